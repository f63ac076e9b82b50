/*
 * Groups the adapters that are up into networks and gives each network an id, a name, a class and
 * its connectivity. networksOf derives a signature per adapter from the SSID, else the gateway's
 * MAC, else the adapter GUID; adapters with equal signatures share one network. For the first two
 * kinds profileFor looks up or stores the id and name in the registry, so they last between calls.
 * enumerateConnectedNetworks feeds it the live adapter listing, with wirelessSsid and gatewayMac
 * as the sources.
 */
#include "platform/net/NetworkList.h"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <cstring>
#include <set>

#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/Netlink.h"
#include "platform/net/Wireless.h"

namespace plat::net {
namespace {

const std::u16string kSignatures =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkList\\Signatures\\Unmanaged";
const std::u16string kProfiles = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkList\\Profiles";

// Two digits per byte, so an SSID holding a backslash or bytes that are not text still makes a
// single valid key name: "a\b" becomes "615c62". The unsigned char keeps bytes from 0x80 up from
// turning into negative indexes.
std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

// The names the stored profiles already carry.
std::set<std::string> profileNames() {
    std::set<std::string> names;
    HKEY profiles = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfiles.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &profiles) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char16_t subkey[256];
        // RegEnumKeyExW overwrites the length with that of the name it returned, so it is set
        // afresh for each subkey.
        DWORD length = 256;
        if (RegEnumKeyExW(profiles, i, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::string name;
        if (dns::readText(kProfiles + u"\\" + subkey, u"ProfileName", name, KEY_WOW64_64KEY)) names.insert(name);
    }
    RegCloseKey(profiles);
    return names;
}

// The id has no braces; profileFor adds them where it names the profile's key. Empty when no GUID
// could be made, which networksOf takes as a reason to skip the adapter.
std::string newNetworkId() {
    GUID guid{};
    if (CoCreateGuid(&guid) != S_OK) return std::string();
    RPC_WSTR text = nullptr;
    if (UuidToStringW(&guid, &text) != RPC_S_OK) return std::string();
    const std::string result = toUtf8(text);
    RpcStringFreeW(&text);
    return result;
}

struct Profile {
    std::string id;
    std::string name;
};

// The profile of a signature, made and kept at first sight. `preferredName` (the SSID) is
// the name when given; else the first free one of "Network", "Network 2", ...
Profile profileFor(const std::string& signature, const std::string& preferredName) {
    const std::u16string signatureKey = kSignatures + u"\\" + toUtf16(signature);
    Profile profile;
    // An empty stored id counts as none, and a new profile is made.
    if (dns::readText(signatureKey, u"ProfileGuid", profile.id, KEY_WOW64_64KEY) && !profile.id.empty()) {
        // The stored name wins over `preferredName`, so a profile renamed in the registry keeps
        // its new name.
        dns::readText(kProfiles + u"\\{" + toUtf16(profile.id) + u"}", u"ProfileName", profile.name, KEY_WOW64_64KEY);
        return profile;
    }
    profile.id = newNetworkId();
    profile.name = preferredName;
    if (profile.name.empty()) {
        const std::set<std::string> taken = profileNames();
        profile.name = "Network";
        // With "Network" and "Network 2" taken, n reaches 3 and the name is "Network 3". An SSID
        // skips this search and may equal a name already in use.
        for (int n = 2; taken.count(profile.name); ++n) profile.name = "Network " + std::to_string(n);
    }
    // Without the rights to keep it the network still gets this id for the call.
    dns::writeText(kProfiles + u"\\{" + toUtf16(profile.id) + u"}", u"ProfileName", profile.name, KEY_WOW64_64KEY);
    // Written after the profile, so that the signature does not lead to an id whose name has yet
    // to be stored.
    dns::writeText(signatureKey, u"ProfileGuid", profile.id, KEY_WOW64_64KEY);
    return profile;
}

// Combines one bit per address family in use. An adapter with IPv4 and IPv6 addresses but only an
// IPv4 default route gets ConnectivityIpv4Internet | ConnectivityIpv6LocalNetwork. This reads the
// routes alone; no traffic is sent to test them.
DWORD connectivityOf(const AdapterInfo& adapter) {
    DWORD connectivity = ConnectivityDisconnected;
    for (const UnicastAddress& address : adapter.unicast) {
        if (address.address.ss_family == AF_INET)
            connectivity |= adapter.ipv4DefaultRoute ? ConnectivityIpv4Internet : ConnectivityIpv4LocalNetwork;
        else
            connectivity |= adapter.ipv6DefaultRoute ? ConnectivityIpv6Internet : ConnectivityIpv6LocalNetwork;
    }
    return connectivity;
}

}  // namespace

std::vector<std::uint8_t> gatewayMac(const AdapterInfo& adapter) {
    std::vector<std::uint8_t> mac;
    const int family = adapter.firstGateway.ss_family;
    if (family != AF_INET && family != AF_INET6) return mac;
    // The raw address bytes in network order, 4 or 16 of them, the same form as the NDA_DST
    // payload they are compared with below.
    const std::string gateway =
        family == AF_INET
            ? std::string(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in&>(adapter.firstGateway).sin_addr), 4)
            : std::string(reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6&>(adapter.firstGateway).sin6_addr), 16);
    // The dump covers the neighbours of all links, so the callback filters by interface. It cannot
    // end the dump early; once a MAC is found, later messages are ignored. A failed dump leaves
    // the result empty, as for an unresolved gateway.
    routeDump(RTM_GETNEIGH, static_cast<unsigned char>(family), sizeof(ndmsg), [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWNEIGH || !mac.empty()) return;
        const auto* neighbour = static_cast<const ndmsg*>(NLMSG_DATA(&message));
        if (static_cast<unsigned>(neighbour->ndm_ifindex) != adapter.index) return;
        // Takes the states in which the kernel holds a usable link-layer address, stale ones
        // included; incomplete and failed entries are passed over.
        if (!(neighbour->ndm_state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT))) return;
        const auto attributes = attributesOf(message, sizeof(ndmsg));
        const auto destination = attributes.find(NDA_DST);
        const auto hardware = attributes.find(NDA_LLADDR);
        if (destination == attributes.end() || hardware == attributes.end() || destination->second != gateway) return;
        mac.assign(hardware->second.begin(), hardware->second.end());
    });
    return mac;
}

std::vector<Network> networksOf(const std::vector<AdapterInfo>& adapters, const NetworkSources& sources) {
    std::vector<Network> networks;
    std::vector<std::string> signatures;
    for (const AdapterInfo& adapter : adapters) {
        // The GUID must be present because the "link-" signature below takes its braces off, and
        // substr(1, ...) throws on an empty string.
        if (adapter.guid.empty() || adapter.ifType == IfTypeLoopback || adapter.operStatus != IfOperStatusUp ||
            adapter.unicast.empty())
            continue;
        std::string signature;
        std::string preferredName;
        DWORD networkClass = NetworkClassUnidentified;
        const std::string ssid = adapter.ifType == IfTypeIeee80211 ? sources.ssidOf(adapter) : std::string();
        if (!ssid.empty()) {
            signature = "ssid-" + hexOf(ssid);
            preferredName = ssid;
            networkClass = NetworkClassIdentified;
        } else if (adapter.firstGateway.ss_family != 0) {
            // A gateway is known from here on, so a missing MAC means Identifying; an adapter
            // without a gateway stays Unidentified.
            const std::vector<std::uint8_t> mac = sources.gatewayMacOf(adapter);
            if (!mac.empty()) {
                // `preferredName` stays empty here, which makes profileFor pick a free "Network"
                // name. Two adapters behind the same gateway MAC, say one wired and one wireless
                // without an SSID, get the same signature and so one network.
                signature = "gw-" + hexOf(std::string(mac.begin(), mac.end()));
                networkClass = NetworkClassIdentified;
            } else {
                networkClass = NetworkClassIdentifying;
            }
        }
        if (signature.empty()) {
            // Not identified (yet): a network of its own per link.
            signature = "link-" + adapter.guid.substr(1, adapter.guid.size() - 2);
            preferredName = networkClass == NetworkClassIdentifying ? "Identifying..." : "Unidentified network";
        }
        NetworkConnection connection;
        connection.adapterGuid = adapter.guid;
        connection.connected = true;
        connection.connectivity = connectivityOf(adapter);

        // `signatures` runs parallel to `networks`: the entry at one index describes the network
        // at the same index, so both grow together below.
        std::size_t at = 0;
        while (at < signatures.size() && signatures[at] != signature) ++at;
        if (at == signatures.size()) {
            // Only identified networks are kept; the others get a fresh id each time.
            const Profile profile = networkClass == NetworkClassIdentified ? profileFor(signature, preferredName)
                                                                           : Profile{newNetworkId(), preferredName};
            // Leaves before either vector grows, which keeps the two in step; the adapter is then
            // missing from the result.
            if (profile.id.empty()) continue;
            Network network;
            network.networkId = profile.id;
            network.name = profile.name;
            network.networkClass = networkClass;
            networks.push_back(network);
            signatures.push_back(signature);
        }
        // Taken after the push_back, which may move the elements. For a new network `at` is the
        // old size and so the index of the entry just added.
        Network& network = networks[at];
        network.connected = true;
        // The network has the union of its connections' bits: one link with IPv4 internet and
        // another with local IPv6 give both.
        network.connectivity |= connection.connectivity;
        network.connections.push_back(connection);
    }
    return networks;
}

DWORD enumerateConnectedNetworks(std::vector<Network>& networks) {
    std::vector<AdapterInfo> adapters;
    const DWORD result = listAdapters(adapters);
    // On failure the caller's `networks` is left as it was; on success its old content is
    // replaced.
    if (result != ERROR_SUCCESS) return result;
    const NetworkSources sources{[](const AdapterInfo& adapter) { return wirelessSsid(adapter.index); }, &gatewayMac};
    networks = networksOf(adapters, sources);
    return ERROR_SUCCESS;
}

}  // namespace plat::net
