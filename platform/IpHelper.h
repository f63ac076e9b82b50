#pragma once
// What the IP Helper gives the route check and the IPv6 check, on rtnetlink and getifaddrs:
//
// - route-change notification (NotifyRouteChange2): a thread of its own reads RTM_NEWROUTE and
//   RTM_DELROUTE from a netlink socket and calls the callback once per route;
//   CancelMibChangeNotify2 stops it and, unless it runs on that very thread, returns only
//   after the last callback returned, so the context may be freed afterwards;
// - the best route (GetBestInterfaceEx): one RTM_GETROUTE question, as `ip route get` asks;
// - the adapter list with index and name (GetInterfaceInfo): every link but loopback, named
//   "\DEVICE\TCPIP_" + the adapter GUID from the interface map, else + the link's name;
// - IPv6 unicast addresses per adapter (GetAdaptersAddresses, AF_INET6): tunnel links
//   (ARPHRD_NONE, ipip, sit, gre, ip6tnl, ...) carry a non-zero tunnel type.
//
// Any thread.
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

inline constexpr DWORD ERROR_NO_DATA = 232;

enum MIB_NOTIFICATION_TYPE {
    MibParameterNotification = 0,
    MibAddInstance = 1,
    MibDeleteInstance = 2,
    MibInitialNotification = 3,
};

// One route as the notification reports it, and as CreateIpForwardEntry2 takes it.
struct MIB_IPFORWARD_ROW2 {
    int family = AF_UNSPEC;
    std::string destination;  // numeric text
    uint8_t prefixLength = 0;
    uint32_t interfaceIndex = 0;
    std::string nextHop;  // numeric text; empty: on-link
    // Set by InitializeIpForwardEntry and the caller; the notification leaves them as they are.
    uint32_t metric = 0;
    uint32_t protocol = 0;  // MIB_IPPROTO_*
    uint32_t validLifetime = 0xFFFFFFFF;
    uint32_t preferredLifetime = 0xFFFFFFFF;
    uint8_t sitePrefixLength = 0;
    bool loopback = false;
    bool autoconfigureAddress = false;
    bool publish = false;
    bool immortal = false;
};

inline constexpr uint32_t MIB_IPPROTO_LOCAL = 2;
inline constexpr DWORD ERROR_OBJECT_ALREADY_EXISTS = 5010;

// Defaults of a new row: unspecified family and next hop, infinite lifetimes.
void InitializeIpForwardEntry(MIB_IPFORWARD_ROW2* row);
// Adds the route to the main table with the row's metric (RTM_NEWROUTE, exclusive, no next
// hop: on-link through the interface). NO_ERROR; ERROR_OBJECT_ALREADY_EXISTS for a route that
// is already there; ERROR_INVALID_PARAMETER for a bad row; else the errno's Win32 code.
DWORD CreateIpForwardEntry2(const MIB_IPFORWARD_ROW2* row);
// Deletes that route (prefix, interface, metric). NO_ERROR; ERROR_NOT_FOUND when absent.
DWORD DeleteIpForwardEntry2(const MIB_IPFORWARD_ROW2* row);
// The route the kernel picks for `destination` (numeric text): interface and next hop, the
// destination as a host prefix. NO_ERROR; ERROR_NOT_FOUND without a route.
DWORD GetBestRoute2(const std::string& destination, MIB_IPFORWARD_ROW2* row);

using PIPFORWARD_CHANGE_CALLBACK = void (*)(void* context, MIB_IPFORWARD_ROW2* row, MIB_NOTIFICATION_TYPE type);

struct RouteNotification;
using MibNotificationHandle = RouteNotification*;

// family AF_UNSPEC, AF_INET or AF_INET6. NO_ERROR with *handle set; else a Win32 code.
DWORD NotifyRouteChange2(int family, PIPFORWARD_CHANGE_CALLBACK callback, void* context, bool initialNotification,
                         MibNotificationHandle* handle);
// NO_ERROR; ERROR_INVALID_PARAMETER for a null handle. Frees the handle.
DWORD CancelMibChangeNotify2(MibNotificationHandle handle);

// The interface index of the best route to `address` (sockaddr_in or sockaddr_in6).
// NO_ERROR; ERROR_INVALID_PARAMETER for another family; ERROR_NOT_FOUND without a route.
DWORD GetBestInterfaceEx(const sockaddr* address, DWORD* index);

struct IP_ADAPTER_INDEX_MAP {
    uint32_t Index = 0;
    std::u16string Name;
};
// NO_ERROR with the adapters in index order; ERROR_NO_DATA when there is none.
DWORD GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP>& adapters);

inline constexpr uint32_t TUNNEL_TYPE_NONE = 0;
inline constexpr uint32_t TUNNEL_TYPE_OTHER = 1;

struct IP_ADAPTER_ADDRESSES {
    std::string AdapterName;  // the link's name
    uint32_t TunnelType = TUNNEL_TYPE_NONE;
    std::vector<std::string> UnicastAddresses;  // IPv6 numeric texts, in the kernel's order
};
// The links (in index order) with their IPv6 addresses. NO_ERROR or a Win32 code.
DWORD GetAdaptersAddressesIpv6(std::vector<IP_ADAPTER_ADDRESSES>& adapters);

}  // namespace plat
