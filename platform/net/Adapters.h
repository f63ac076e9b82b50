#pragma once
// The adapter listing the system asks the IP helper for (GetAdaptersAddresses with gateways),
// read from rtnetlink dumps of links, addresses and routes. Each link keeps a stable adapter
// GUID in the interface map (drawn at first sight) and gets its PnP instance id written
// under the network class key, as the system's ignore rules read it from there.
// Any thread: every call reads the kernel afresh and keeps nothing.
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat::net {

// IF_OPER_STATUS values.
inline constexpr DWORD IfOperStatusUp = 1;
inline constexpr DWORD IfOperStatusDown = 2;
inline constexpr DWORD IfOperStatusTesting = 3;
inline constexpr DWORD IfOperStatusUnknown = 4;
inline constexpr DWORD IfOperStatusDormant = 5;
inline constexpr DWORD IfOperStatusNotPresent = 6;
inline constexpr DWORD IfOperStatusLowerLayerDown = 7;

// IANA interface types the callers tell apart.
inline constexpr DWORD IfTypeOther = 1;
inline constexpr DWORD IfTypeEthernet = 6;
inline constexpr DWORD IfTypePpp = 23;
inline constexpr DWORD IfTypeLoopback = 24;
inline constexpr DWORD IfTypeIeee80211 = 71;
inline constexpr DWORD IfTypeTunnel = 131;

// Suffix origins of an address; 5 marks a temporary (privacy) IPv6 address.
inline constexpr int SuffixOriginOther = 0;
inline constexpr int SuffixOriginManual = 1;
inline constexpr int SuffixOriginDhcp = 3;
inline constexpr int SuffixOriginLinkLayerAddress = 4;
inline constexpr int SuffixOriginRandom = 5;

struct UnicastAddress {
    sockaddr_storage address{};  // IPv6 link-local ones carry the link index as scope
    int prefixLength = 0;
    int suffixOrigin = SuffixOriginOther;
};

struct AdapterInfo {
    unsigned index = 0;
    std::string name;           // the link's name; also what the system calls the friendly name
    std::string guid;           // "{...}" lower case; empty when none could be kept
    DWORD operStatus = IfOperStatusUnknown;
    DWORD ifType = IfTypeOther;
    std::vector<std::uint8_t> physicalAddress;  // none for loopback and tun
    std::vector<UnicastAddress> unicast;        // in the kernel's order
    sockaddr_storage firstGateway{};            // ss_family 0: none
    bool ipv4DefaultRoute = false;              // a default route of the family leaves through it
    bool ipv6DefaultRoute = false;
    std::string pnpInstanceId;  // pnpInstanceIdFor, or "VIRTUAL\<KIND>\0000" for a veth or
                                // bridge link that carries a default route
};

// Every link, in index order. ERROR_SUCCESS, else ERROR_GEN_FAILURE (netlink failed).
DWORD listAdapters(std::vector<AdapterInfo>& adapters);

// Where sysfs is read: $JV_SYSFS_ROOT, else "/sys".
std::string sysfsRoot();

// The IANA type of a link of ARPHRD type `arphrd`: 71 when sysfs shows it wireless.
DWORD ianaTypeFor(unsigned arphrd, const std::string& name, const std::string& sysfs);
// The IF_OPER_STATUS of an RFC 2863 state; "unknown" with IFF_UP and a carrier (what tun
// reports) counts as up.
DWORD operStatusFor(unsigned char operState, unsigned flags);
// The PnP instance id: the bus form of the link's sysfs device ("PCI\VEN_8086&DEV_15D7&...",
// "USB\VID_0BDA&PID_8153\..."), else "ROOT\<KIND>\0000" from the link kind ("ROOT\NET\0000"
// without one).
std::string pnpInstanceIdFor(const std::string& name, const std::string& kind, const std::string& sysfs);

// "SYSTEM\CurrentControlSet\Control\Network\{4D36E972-E325-11CE-BFC1-08002BE10318}\<guid>\Connection".
std::u16string connectionKey(const std::string& guid);

// The address as the system's address-to-text conversion writes it: IPv6 with "%" and the
// scope when it has one. False for another family.
bool addressToText(const sockaddr_storage& address, std::string& text);

}  // namespace plat::net
