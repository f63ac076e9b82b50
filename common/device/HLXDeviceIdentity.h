#pragma once
// Identifier hashes of this machine and the salts they are made with. Every hash is SHA-256
// as 64 lower-case hex digits. The salts are not built into the programs: each comes from a
// setting of the product key (HKLM, so only root can change it) and falls back to a default
// that every program shares, so the service, the GUI and the SDK agree on the identifiers.
// Stateless: any thread.
#include <string>

namespace HLXDeviceIdentity {

// Setting that holds the salt of the device identifier (24 letters and digits).
inline constexpr const char* kDeviceIdSaltSetting = "DeviceIdSalt";
// Setting that holds the salt of the GUI's single-instance key (24 letters and digits).
inline constexpr const char* kInstanceKeySaltSetting = "InstanceKeySalt";
inline constexpr std::size_t kSaltLength = 24;

std::string defaultDeviceIdSalt();
std::string defaultInstanceKeySalt();

// Exactly 24 ASCII letters and digits.
bool isValidSalt(const std::string& salt);

// SHA-256 of `text` followed by `salt`.
std::string makeSaltedSha256Str(const std::string& text, const std::string& salt);
// SHA-256 of `text`.
std::string sha256HexOfString(const std::string& text);

}  // namespace HLXDeviceIdentity
