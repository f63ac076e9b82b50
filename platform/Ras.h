#pragma once
// RAS dialling on strongSwan: a phonebook entry (platform/RasPhonebook.h) dialled as an IKEv2
// connection of a private charon that the layer starts on first dial, in its own mount
// namespace (charon's fixed pid file lands in <state root>/Ras/run) with its own strongswan.conf
// and VICI socket under <state root>/Ras. The entry's phone number is the gateway's address and
// identity; the client authenticates with EAP-TLS using the "MY" certificate (with key) whose
// usages include one the entry's EAP document lists; the gateway must chain to a "ROOT"
// certificate (the account's or the machine's trust store, platform/CertStore.h); proposals are AES-GCM only. ESP runs in user space (kernel-libipsec) on its
// own tun. The route the gateway has at the dial stays outside the tunnel (a host route
// through the same router) whatever routes through the tun afterwards, so charon's own
// packets never loop into it. Any thread; calls are serialised inside the layer, except for the
// wait on charon while a dial is in progress.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "platform/WinTypes.h"

namespace plat {

using HRASCONN = uintptr_t;  // 0: none

inline constexpr DWORD ERROR_BUFFER_TOO_SMALL_RAS = 603;
inline constexpr DWORD ERROR_USER_DISCONNECTION = 631;  // a hang-up ended the dial
inline constexpr DWORD ERROR_NO_CONNECTION = 668;
inline constexpr DWORD ERROR_AUTHENTICATION_FAILURE = 691;
inline constexpr DWORD ERROR_NO_EAPTLS_CERTIFICATE = 798;
inline constexpr DWORD ERROR_RAS_SERVICE_UNAVAILABLE = 711;  // charon could not be started or reached
inline constexpr DWORD RASCS_Connected = 0x2000;
inline constexpr DWORD RASCS_Disconnected = 0x2001;

struct RASCONNW {
    HRASCONN hrasconn = 0;
    std::u16string szEntryName;
};

struct RASCONNSTATUSW {
    DWORD rasconnstate = 0;
    DWORD dwError = 0;
};

struct RAS_STATS {
    DWORD dwSize = 60;
    uint64_t dwBytesXmited = 0;
    uint64_t dwBytesRcved = 0;
};

// Dials the entry and blocks until the IKE and first CHILD SA are up or the dial failed. While it
// dials, the connection is listed and has a status; RasHangUpW of its handle (from
// RasEnumConnectionsW, on another thread) ends the dial with ERROR_USER_DISCONNECTION.
DWORD RasDialW(const std::string& phonebook, const std::u16string& entryName, HRASCONN& connection);
// Closes the connection (IKE SA deleted, configuration unloaded); ERROR_NO_CONNECTION when
// nothing of it is left, ERROR_INVALID_HANDLE for an unknown handle.
DWORD RasHangUpW(HRASCONN connection);
// ERROR_INVALID_HANDLE once hung up; ERROR_NO_CONNECTION when charon has no SA of it.
DWORD RasGetConnectStatusW(HRASCONN connection, RASCONNSTATUSW& status);
// The connections charon holds that this process dialled.
DWORD RasEnumConnectionsW(std::vector<RASCONNW>& connections);
// Bytes through the connection's CHILD SAs as charon counts them.
DWORD RasGetConnectionStatistics(HRASCONN connection, RAS_STATS& stats);

// The tun of a dialled connection carries the entry name as its alias (the adapter's friendly
// name), sits in the interface map and gets the gateway's name servers as DhcpNameServer; a
// hang-up clears both. The index of the link named after `entryName`, 0 when none.
uint32_t rasInterfaceIndexForEntry(const std::u16string& entryName);
// The adapter GUID of the link (from the interface map, drawn at first sight); false when the
// link is gone.
bool rasInterfaceGuidForIndex(uint32_t index, GUID& guid);

// Stops the private charon (tests, service shutdown) and reaps it.
void rasStopCharon();
// The VICI socket of the private charon.
std::string rasViciSocketPath();
// The program that dials (charon): it sends the IKE packets and looks the gateway's name up.
std::string rasDialerProgram();

}  // namespace plat
