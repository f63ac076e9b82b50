#pragma once
// RAS phonebook entries in a phonebook file of the caller's choosing ("vpnprof.pbk", named as the
// product names it: "\" separators are taken, platform/FileSystemPath.h): INI text
// with CRLF line ends, one "[entry name]" section per entry, as the remote-access service keeps
// it. Writing an entry keeps the other sections and every line of its own section that it does
// not set (so "NumCustomPolicy"/"CustomIPSecPolicies" lines others added survive a rewrite);
// an IKEv2-only entry written afresh gets "NumCustomPolicy=0". Files are written 0600 and
// replaced atomically. Any thread; one writer per file at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

inline constexpr DWORD ERROR_CANNOT_OPEN_PHONEBOOK = 615;
inline constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;

inline constexpr DWORD RASEO_RemoteDefaultGateway = 0x00000010;
inline constexpr DWORD RASEO2_IPv6RemoteDefaultGateway = 0x00002000;
inline constexpr DWORD VS_Ikev2Only = 7;

// The fields of RASENTRYW the service sets; everything else is zero.
struct RASENTRYW {
    DWORD dwfOptions = 0;
    std::u16string szLocalPhoneNumber;
    DWORD dwfNetProtocols = 0;
    DWORD dwFramingProtocol = 0;
    std::u16string szDeviceType;
    DWORD dwType = 0;
    DWORD dwEncryptionType = 0;
    DWORD dwCustomAuthKey = 0;
    DWORD dwVpnStrategy = 0;
    DWORD dwfOptions2 = 0;
    DWORD dwRedialCount = 0;
    DWORD dwRedialPause = 0;
};

// 0 or ERROR_CANNOT_OPEN_PHONEBOOK / ERROR_CANNOT_FIND_PHONEBOOK_ENTRY / ERROR_INVALID_NAME.
DWORD RasGetEntryPropertiesW(const std::string& phonebook, const std::u16string& entryName, RASENTRYW& entry);
// An entry name holds no ']', CR or LF; a phone number no CR or LF (else ERROR_INVALID_NAME).
DWORD RasSetEntryPropertiesW(const std::string& phonebook, const std::u16string& entryName, const RASENTRYW& entry);
// The EAP configuration of the entry, kept as hex text ("CustomAuthData=").
DWORD RasSetCustomAuthDataW(const std::string& phonebook, const std::u16string& entryName,
                            const std::vector<uint8_t>& data);
DWORD RasGetCustomAuthDataW(const std::string& phonebook, const std::u16string& entryName,
                            std::vector<uint8_t>& data);

}  // namespace plat
