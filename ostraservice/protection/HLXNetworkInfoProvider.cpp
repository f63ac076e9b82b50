/*
 * Reports the networks and the IP addresses of the machine's real, active adapters.
 * iterateNetworkAdapters is the common filter: fillNetworks and getCurrentIpAddresses each give it
 * a callback that collects what they need from the adapters it lets through. getNetworks then
 * merges the networks found with the stored trusted ones, while fillAddresses can narrow addresses
 * to the private ranges kept in d. Failures of the system queries are logged and leave the result
 * empty, so callers can't tell them from a machine without networks.
 */
#include "ostraservice/protection/HLXNetworkInfoProvider.h"

#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXNetworkInfoProviderPrivate.h"
#include "ostraservice/protection/HLXTrustedNetworks.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/net/Adapters.h"
#include "platform/net/NetworkList.h"

namespace {

// Used only as the error number in a log line.
constexpr int kErrorNotFound = 1168;  // what the system answers for a link it has no GUID of

// The cast matters: UTF-8 bytes above 127 may be negative as plain char, and std::tolower is
// undefined for such values.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The sizes are compared first because strncasecmp looks at a.size() characters only: "{ab" would
// otherwise equal "{abcd".
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Case-sensitive. A text shorter than the prefix does not match, while an empty prefix matches any
// text, so callers must rule that out where it matters.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "{xxxxxxxx-...}" -> "xxxxxxxx-..."
std::string unbraced(const std::string& guid) {
    // The size is tested first because front() and back() are undefined on an empty string.
    if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') return guid.substr(1, guid.size() - 2);
    return guid;
}

// The PnpInstanceID under the adapter's connection key; false when the key cannot be opened.
bool readPnpInstanceId(const std::string& guid, std::string& id) {
    // Leaves id untouched when the value is missing, so the caller has to pass an empty string to
    // recognize that case.
    plat::HKEY key = nullptr;
    const std::u16string path = plat::net::connectionKey(guid);
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &key) != plat::ERROR_SUCCESS)
        return false;
    char16_t buffer[512] = {};
    // The size is counted in bytes, not characters: 512 units of char16_t are 1024 bytes.
    plat::DWORD size = sizeof buffer;
    if (plat::RegGetValueW(key, nullptr, u"PnpInstanceID", plat::RRF_RT_REG_SZ, nullptr, buffer, &size) ==
        plat::ERROR_SUCCESS)
        id = plat::toUtf8(buffer);
    plat::RegCloseKey(key);
    // True even if the value could not be read, since the result tells only whether the key
    // opened.
    return true;
}

// Gives 1 for wired, 0 for wireless and 2 for other types. fillNetworks stores the number as the
// interface type of a network and uses the same 2 as its fallback.
int interfaceTypeOf(plat::DWORD ianaType, const std::string& guid) {
    constexpr const char* kTag = "HLXNetworkInfoProvider::fillNetworks";
    switch (ianaType) {
        case 6:
        case 26:
        case 62:
        case 69:
        case 117:
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Wired interface:" << ianaType << ", guid:" << guid;
            return 1;
        case 71:
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Wireless interface:" << ianaType << ", guid:" << guid;
            return 0;
        default:
            HLXLogLine(JV::LogLevel::Verbose, kTag) << "Unknown type of interface:" << ianaType << ", guid:" << guid;
            return 2;
    }
}

}  // namespace

HLXNetworkInfoProvider::HLXNetworkInfoProvider() : d(std::make_unique<HLXNetworkInfoProviderPrivate>()) {}

// Defined here, where the included private header makes HLXNetworkInfoProviderPrivate complete; a
// unique_ptr needs the complete type to delete it.
HLXNetworkInfoProvider::~HLXNetworkInfoProvider() = default;

std::string HLXNetworkInfoProvider::serializeTrustedNetworks(const HLXNetworkInfoHelper::NetInfoList& networks) {
    return HLXTrustedNetworks::serializeTrustedNetworks(networks);
}

HLXNetworkInfoHelper::NetInfoList HLXNetworkInfoProvider::deserializeTrustedNetworks(const std::string& blob) {
    return HLXTrustedNetworks::deserializeTrustedNetworks(blob);
}

// A plain text test that expects lower case, as fillAddresses writes it: "fe80::1%3" matches,
// "FE80::1" does not.
bool HLXNetworkInfoProvider::isLinkLocalAddress(const HLXIpAddressInfo& address) {
    return startsWith(address.address, "169.254") || startsWith(address.address, "fe80::");
}

// Decides in two steps: by the adapter's PnP instance id, where root-enumerated devices are
// ignored unless white-listed, and then by its name. Adapters without a readable id are ignored at
// once, except PPP links.
bool HLXNetworkInfoProvider::isIgnorableInterface(const std::string& guid, const std::string& name, bool isPpp) {
    constexpr const char* kTag = "HLXNetworkInfoProvider::isIgnorableInterface";
    std::string pnpId;
    if (!readPnpInstanceId(guid, pnpId)) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Could not read connection settings from path:"
                                             << plat::toUtf8(plat::net::connectionKey(guid));
        // A PPP link goes on with an empty id. The ROOT test then can't match, and its name alone
        // decides.
        if (!isPpp) return true;
    }
    HLXLogLine(JV::LogLevel::Verbose, kTag) << "pnp instance id:" << pnpId;
    if (pnpId.empty() && !isPpp) return true;

    bool ignorable = false;
    // An id such as "ROOT\VMS_MP\0000" begins with a white-list entry and is kept; "ROOT\NET\0000"
    // is ignored unless a configured entry matches its beginning. The comparison is
    // case-sensitive, so entries must be spelled as in the registry.
    if (startsWith(pnpId, "ROOT\\")) {
        std::vector<std::string> whiteList = {"ROOT\\VMS_MP", "ROOT\\IANSMINIPORT"};
        const std::vector<std::string> configured = SettingsManager::readOnlyInstance().getWhiteListedVirtualInterfaces();
        whiteList.insert(whiteList.end(), configured.begin(), configured.end());
        ignorable = std::none_of(whiteList.begin(), whiteList.end(),
                                 [&](const std::string& entry) { return startsWith(pnpId, entry); });
    }
    const std::string lower = lowerCase(name);
    // These tests can only set the flag, so a tunneling name is ignored even if the device is on
    // the white list. The prefixes are lower case to fit the lowered name.
    if (startsWith(lower, "teredo tunneling ") || startsWith(lower, "6to4_") || startsWith(lower, "isatap.") ||
        startsWith(lower, "iphttps") || lower.find('*') != std::string::npos)
        ignorable = true;
    if (ignorable) HLXLogLine(JV::LogLevel::Verbose, kTag) << "Ignorable ifGuid:" << guid << ", name:" << name;
    return ignorable;
}

// Runs the callback for each adapter that passes the filters, in the order of the system's list.
// False means that the list could not be read; true may still mean that the callback never ran.
// The references handed to the callback point into a local vector, so it must copy what it wants
// to keep.
bool HLXNetworkInfoProvider::iterateNetworkAdapters(bool skipPpp, const std::string& leaveOut,
                                                    const AdapterCallback& callback) {
    constexpr const char* kTag = "HLXNetworkInfoProvider::iterateNetworkAdapters";
    std::vector<plat::net::AdapterInfo> adapters;
    const plat::DWORD result = plat::net::listAdapters(adapters);
    if (result != plat::ERROR_SUCCESS) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Could not get adapter addresses, res:" << result;
        return false;
    }
    for (const plat::net::AdapterInfo& adapter : adapters) {
        const std::string& guid = adapter.guid;
        if (guid.empty()) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to convert if luid to guid, err:" << kErrorNotFound;
            continue;
        }
        const std::string& name = adapter.name;
        const bool isPpp = adapter.ifType == plat::net::IfTypePpp;
        if ((adapter.operStatus & 1) == 0) {
            HLXLogLine(JV::LogLevel::Verbose, kTag) << "Ignore non active interface:" << guid
                                                   << ", operstatus:" << adapter.operStatus << ", name:" << name;
            continue;
        }
        // An empty leaveOut excludes nothing. The comparison ignores case because GUID texts may
        // come from different sources.
        if (!leaveOut.empty() && equalsIgnoringCase(leaveOut, guid)) {
            HLXLogLine(JV::LogLevel::Verbose, kTag) << "Ignoring interface:" << guid << ", name:" << name;
            continue;
        }
        if (skipPpp && isPpp) {
            HLXLogLine(JV::LogLevel::Verbose, kTag) << "Ignoring ppp interface:" << guid << ", name:" << name;
            continue;
        }
        // Having no hardware address is what marks a loopback interface here. PPP links are exempt
        // so that this test doesn't drop them when they have none.
        if (adapter.physicalAddress.empty() && !isPpp) {
            HLXLogLine(JV::LogLevel::Verbose, kTag) << "Ignoring loopback interface:" << guid << ", name:" << name;
            continue;
        }
        // Comes last because it reads the registry and the settings, whereas the tests above need
        // only the adapter record.
        if (isIgnorableInterface(guid, name, isPpp)) {
            HLXLogLine(JV::LogLevel::Verbose, kTag) << "Ignoring virtual interface:" << guid << ", name:" << name;
            continue;
        }
        callback(adapter, guid, name);
    }
    return true;
}

// Joins two system lists by adapter GUID: the adapters that pass the filter and the connected
// networks. It appends one entry per network connection, so a network reached over two adapters
// appears twice with the same network id. When either list can't be read, networks stays as it
// was.
void HLXNetworkInfoProvider::fillNetworks(HLXNetworkInfoHelper::NetInfoList& networks) const {
    constexpr const char* kTag = "HLXNetworkInfoProvider::fillNetworks";
    const std::string driverName = SettingsManager::readOnlyInstance().getDriverInterfaceName();
    HLXLogLine(JV::LogLevel::Debug, kTag) << "VPN driver interface name is:" << driverName;

    std::vector<std::string> adapterGuids;
    std::map<std::string, int> typeOf;  // by lower-case GUID text
    // PPP links are skipped here, unlike in getCurrentIpAddresses. No adapter is left out by GUID;
    // the VPN's own network is recognized by its name further down.
    const bool listed = iterateNetworkAdapters(
        true, std::string(), [&](const plat::net::AdapterInfo& adapter, const std::string& guid, const std::string& name) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "If index:" << adapter.index << ", guid:" << guid << ", name:" << name;
            adapterGuids.push_back(guid);
            // Keyed by the lowered GUID, because the network list may spell the same GUID in
            // another case.
            typeOf[lowerCase(guid)] = interfaceTypeOf(adapter.ifType, guid);
        });
    if (!listed) return;

    std::vector<plat::net::Network> found;
    const plat::DWORD result = plat::net::enumerateConnectedNetworks(found);
    if (result != plat::ERROR_SUCCESS) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Could not get networks, res:" << result;
        return;
    }
    for (const plat::net::Network& network : found) {
        bool allowed = true;
        const std::string& networkId = network.networkId;
        HLXLogLine(JV::LogLevel::Debug, kTag) << "network id:" << networkId;
        switch (network.networkClass) {
            case plat::net::NetworkClassIdentified:
                HLXLogLine(JV::LogLevel::Debug, kTag) << "Network identified, allow";
                allowed = true;
                break;
            case plat::net::NetworkClassUnidentified:
                HLXLogLine(JV::LogLevel::Debug, kTag) << "Network unidentified, ignore";
                allowed = false;
                break;
            case plat::net::NetworkClassIdentifying:
                HLXLogLine(JV::LogLevel::Debug, kTag) << "Network identifying, ignore";
                allowed = false;
                break;
            default:
                // A class not named above leaves allowed at true, so such a network is reported.
                break;
        }
        const std::string& displayName = network.name;
        HLXLogLine(JV::LogLevel::Debug, kTag) << "network name:" << displayName;
        HLXLogLine(JV::LogLevel::Debug, kTag) << "is connected (network level):" << network.connected;
        HLXLogLine(JV::LogLevel::Debug, kTag) << "connectivity (network level):" << network.connectivity;
        // Skipped only if it is neither connected nor has any connectivity. A network that is
        // still coming up but already carries traffic is kept.
        if (!network.connected) {
            if (network.connectivity == plat::net::ConnectivityDisconnected) {
                HLXLogLine(JV::LogLevel::Debug, kTag) << "Skip as not connected (network level)";
                continue;
            }
            HLXLogLine(JV::LogLevel::Debug, kTag) << "not connected fully but has already connectivity (network level)";
        }
        // The test for an empty name is needed because an empty prefix would match, and so drop,
        // every network. As only the beginning is compared, a network called like the driver with
        // " 2" appended is dropped as well.
        if (!driverName.empty() && startsWith(displayName, driverName)) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Ignoring own VPN network";
            continue;
        }
        if (!allowed) continue;

        for (const plat::net::NetworkConnection& connection : network.connections) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "is connected (connection level):"
                                                 << (connection.connected ? "yes" : "no");
            HLXLogLine(JV::LogLevel::Debug, kTag) << "connectivity (connection level):" << connection.connectivity;
            // The same rule as for the network, applied to the single connection: one without full
            // connection but with some connectivity goes on.
            if (!connection.connected) {
                if (connection.connectivity == plat::net::ConnectivityDisconnected) {
                    HLXLogLine(JV::LogLevel::Debug, kTag) << "Skip as not connected (connection level)";
                    continue;
                }
                HLXLogLine(JV::LogLevel::Debug, kTag)
                    << "not connected fully but has already connectivity (connection level)";
            }
            const std::string& adapterGuid = connection.adapterGuid;
            // Carries the adapter filter over to the networks: a connection over an adapter that
            // iterateNetworkAdapters left out, for example a virtual one, is dropped here.
            const bool known = std::any_of(adapterGuids.begin(), adapterGuids.end(),
                                           [&](const std::string& guid) { return equalsIgnoringCase(guid, adapterGuid); });
            if (!known) {
                HLXLogLine(JV::LogLevel::Debug, kTag) << "Ignored adapter:" << adapterGuid;
                continue;
            }
            auto info = std::make_shared<HLXNetworkInfoHelper::NetInfo>();
            info->setNetworkId(networkId);
            info->setDisplayName(displayName);
            // Set for each entry that gets this far, including those that have connectivity
            // without being fully connected.
            info->setConnected(true);
            // Stored lower case and without braces: "{AB12...}" becomes "ab12...".
            // HLXIpAddressInfo::interfaceId keeps its braces, so the two forms can't be compared
            // directly.
            info->setAdapterId(unbraced(lowerCase(adapterGuid)));
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Has adapter:" << info->getAdapterId();
            const auto type = typeOf.find(lowerCase(adapterGuid));
            // A known adapter has its entry in typeOf, since the same callback fills both
            // containers; 2 is only a fallback.
            info->setInterfaceType(type == typeOf.end() ? 2 : type->second);
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Connection type is:" << info->getInterfaceType();
            networks.push_back(std::move(info));
        }
        HLXLogLine(JV::LogLevel::Debug, kTag) << "No more network connections";
    }
}

// If fillNetworks fails, current is empty and the merge still runs with the stored networks alone.
// The blob is copied byte for byte, zero bytes included.
HLXNetworkInfoHelper::NetInfoList HLXNetworkInfoProvider::getNetworks(const std::vector<uint8_t>& trustedNetworks,
                                                                      bool includeStored) const {
    HLXNetworkInfoHelper::NetInfoList current;
    fillNetworks(current);
    const HLXNetworkInfoHelper::NetInfoList stored =
        deserializeTrustedNetworks(std::string(trustedNetworks.begin(), trustedNetworks.end()));
    return HLXTrustedNetworks::mergeTrustedNetworks(current, stored, includeStored);
}

// PPP adapters are included, and leaveOut lets the caller exclude one adapter by its GUID. An
// empty result may mean a failed listing as well as no addresses; only the log tells them apart.
std::vector<HLXIpAddressInfo> HLXNetworkInfoProvider::getCurrentIpAddresses(const std::string& leaveOut,
                                                                            bool lanOnly) const {
    constexpr const char* kTag = "HLXNetworkInfoProvider::getCurrentIpAddresses";
    HLXLogLine(JV::LogLevel::Debug, kTag) << "get current IP addresses";
    std::vector<HLXIpAddressInfo> addresses;
    const bool listed = iterateNetworkAdapters(
        false, leaveOut, [&](const plat::net::AdapterInfo& adapter, const std::string& guid, const std::string& name) {
            fillAddresses(adapter, guid, name, lanOnly, addresses);
        });
    if (!listed) HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to get IP addresses";
    return addresses;
}

// Appends one entry per usable unicast address of the adapter. An address that can't be converted
// or fails the LAN tests is skipped without affecting the others.
void HLXNetworkInfoProvider::fillAddresses(const plat::net::AdapterInfo& adapter, const std::string& guid,
                                           const std::string& name, bool lanOnly,
                                           std::vector<HLXIpAddressInfo>& addresses) const {
    constexpr const char* kTag = "HLXNetworkInfoProvider::fillAddresses";
    std::string gateway;
    // There is one gateway per adapter, shared by its addresses of both families. An IPv6 address
    // can therefore carry an IPv4 gateway, which is why the entry records the gateway's family
    // separately.
    const int gatewayFamily = adapter.firstGateway.ss_family;
    if ((gatewayFamily == AF_INET || gatewayFamily == AF_INET6) &&
        !plat::net::addressToText(adapter.firstGateway, gateway)) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to convert gateway address, err:" << EAFNOSUPPORT;
        // The addresses are still reported, just without a gateway, as for an adapter that has
        // none.
        gateway.clear();
    }
    for (const plat::net::UnicastAddress& unicast : adapter.unicast) {
        const int family = unicast.address.ss_family;
        if (family != AF_INET && family != AF_INET6) {
            HLXLogLine(JV::LogLevel::Verbose, kTag) << "Unknown address family";
            continue;
        }
        std::string text;
        if (!plat::net::addressToText(unicast.address, text)) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to convert address, err:" << EAFNOSUPPORT;
            continue;
        }
        if (lanOnly) {
            // Stays -1 when the address lies in none of the private ranges of d, which cannot be
            // confused with a real prefix length.
            int rangePrefix = -1;
            if (family == AF_INET) {
                // The address is stored in network byte order, so the first byte is the first part
                // of the dotted text.
                const auto* bytes =
                    reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in&>(unicast.address).sin_addr);
                if (const auto range = d->findIpv4Range(bytes)) rangePrefix = range->prefixLength;
            } else {
                const auto* bytes =
                    reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6&>(unicast.address).sin6_addr);
                if (const auto range = d->findIpv6Range(bytes)) rangePrefix = range->prefixLength;
            }
            if (rangePrefix < 0) {
                HLXLogLine(JV::LogLevel::Warning, kTag) << "Ignore non-private-range address:" << text << ", if:" << name;
                continue;
            }
            // A prefix shorter than the range's means a subnet that reaches beyond the private
            // range. For a range with prefix 16, an address with prefix 24 passes, while one with
            // prefix 8 is dropped because its subnet would take in public addresses.
            if (unicast.prefixLength < rangePrefix) {
                HLXLogLine(JV::LogLevel::Warning, kTag)
                    << "Ignore due invalid subnet mask, address:" << text << ", prefix len : " << unicast.prefixLength
                    << ", if : " << name;
                continue;
            }
        }
        HLXIpAddressInfo info;
        // Lowered because HLXIpAddressInfo compares addresses as text, where "FE80::1" and
        // "fe80::1" would differ.
        info.address = lowerCase(text);
        info.prefixLength = unicast.prefixLength;
        info.interfaceId = lowerCase(guid);
        info.isIpv6 = family == AF_INET6;
        info.gateway = lowerCase(gateway);
        // Taken from the family alone, so it can be true while the gateway text is empty after a
        // failed conversion. Check the text first.
        info.gatewayIsIpv6 = gatewayFamily == AF_INET6;
        info.isTemporary = unicast.suffixOrigin == plat::net::SuffixOriginRandom;
        HLXLogLine(JV::LogLevel::Debug, kTag) << "if:" << name << ", addr:" << info.address << ", prefix len:"
                                             << info.prefixLength << ", gw:" << info.gateway
                                             << ", temp:" << info.isTemporary;
        addresses.push_back(std::move(info));
    }
}
