#pragma once
// The network list the system's network list manager keeps, modelled on the adapter listing:
// the links that are up with an address are connected to a network; the network's
// signature is its gateway's hardware address from the neighbour table, or the SSID where
// nl80211 knows one. Each signature gets a network GUID at first sight, kept in the registry
// (NetworkList\Signatures and NetworkList\Profiles, 64-bit view) with a name: the SSID, else
// "Network", "Network 2", ...; links seeing the same signature share one network.
// Any thread: every call reads the kernel afresh.
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/net/Adapters.h"

namespace plat::net {

// NLM_NETWORK_CLASS values.
inline constexpr DWORD NetworkClassIdentifying = 1;
inline constexpr DWORD NetworkClassIdentified = 2;
inline constexpr DWORD NetworkClassUnidentified = 3;

// NLM_CONNECTIVITY bits.
inline constexpr DWORD ConnectivityDisconnected = 0;
inline constexpr DWORD ConnectivityIpv4LocalNetwork = 0x20;
inline constexpr DWORD ConnectivityIpv4Internet = 0x40;
inline constexpr DWORD ConnectivityIpv6LocalNetwork = 0x200;
inline constexpr DWORD ConnectivityIpv6Internet = 0x400;

struct NetworkConnection {
    std::string adapterGuid;  // "{...}" lower case
    bool connected = false;
    DWORD connectivity = ConnectivityDisconnected;
};

struct Network {
    std::string networkId;  // 36 characters, lower case, no braces
    std::string name;
    DWORD networkClass = NetworkClassUnidentified;
    bool connected = false;
    DWORD connectivity = ConnectivityDisconnected;
    std::vector<NetworkConnection> connections;
};

// The connected networks (NLM_ENUM_NETWORK_CONNECTED) in the order their first link lists.
// ERROR_SUCCESS, else the adapter listing's error.
DWORD enumerateConnectedNetworks(std::vector<Network>& networks);

// The same over an adapter listing already taken; `ssidOf` gives a link's SSID, `macOf` its
// gateway's hardware address (empty while unresolved).
struct NetworkSources {
    std::string (*ssidOf)(const AdapterInfo& adapter);
    std::vector<std::uint8_t> (*gatewayMacOf)(const AdapterInfo& adapter);
};
std::vector<Network> networksOf(const std::vector<AdapterInfo>& adapters, const NetworkSources& sources);

// The hardware address the neighbour table holds for the adapter's first gateway.
std::vector<std::uint8_t> gatewayMac(const AdapterInfo& adapter);

}  // namespace plat::net
