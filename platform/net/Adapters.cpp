/*
 * Builds a list of the machine's network links in the terms of Windows adapter records, joining
 * netlink dumps with what sysfs tells about the devices. listAdapters drives it: the link dump
 * creates the records, the address dump fills them by link index, and two route dumps supply the
 * default gateways. Only then is each record given its final instance id and its GUID, published
 * under its connection key and appended to the caller's list. The sysfs helpers turn a device's
 * bus data into an instance id and yield empty text when the data is absent.
 */
#include "platform/net/Adapters.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/Guid.h"
#include "platform/InterfaceMap.h"
#include "platform/Text.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/Netlink.h"

namespace plat::net {
namespace {

bool exists(const std::string& path) {
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// "KEY=value" lines of a sysfs uevent file.
std::map<std::string, std::string> ueventOf(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        // Split at the first '=', so a value may contain more of them. Lines without one are
        // skipped, and a file that cannot be opened gives an empty map.
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string realBaseName(const std::string& path) {
    char real[4096];
    // The "device" entry in sysfs is a link, so its own name says nothing; resolving it gives the
    // device's name, such as "0000:00:1f.6". If that fails, the last part of the path as given is
    // used.
    return ::realpath(path.c_str(), real) ? baseName(real) : baseName(path);
}

// "8086:15d7" -> ("8086", "15D7"); empty parts when the text has another form.
std::pair<std::string, std::string> hexPair(const std::string& text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string::npos) return {};
    return {asciiUpper(text.substr(0, at)), asciiUpper(text.substr(at + 1))};
}

std::string padHex(const std::string& hex, std::size_t digits) {
    return hex.size() >= digits ? hex : std::string(digits - hex.size(), '0') + hex;
}

// PCI_ID=8086:15D7, PCI_SUBSYS_ID=17AA:2245, revision 0x21 and slot 0000:00:1f.6 give
// PCI\VEN_8086&DEV_15D7&SUBSYS_224517AA&REV_21\0000:00:1F.6. Without PCI_ID the result is empty
// and pnpInstanceIdFor falls back to the subsystem name.
std::string pciInstanceId(const std::string& device) {
    const auto values = ueventOf(device + "/uevent");
    const auto id = values.find("PCI_ID");
    if (id == values.end()) return std::string();
    const auto [vendor, product] = hexPair(id->second, ':');
    std::string text = "PCI\\VEN_" + vendor + "&DEV_" + product;
    const auto subsys = values.find("PCI_SUBSYS_ID");
    if (subsys != values.end()) {
        const auto [subVendor, subDevice] = hexPair(subsys->second, ':');
        // The subsystem device goes before its vendor, the reverse of the order in the uevent
        // file.
        text += "&SUBSYS_" + subDevice + subVendor;
    }
    const std::string revision = firstLine(device + "/revision");
    if (revision.size() > 2 && revision.compare(0, 2, "0x") == 0) text += "&REV_" + padHex(asciiUpper(revision.substr(2)), 2);
    const auto slot = values.find("PCI_SLOT_NAME");
    return text + "\\" + asciiUpper(slot != values.end() ? slot->second : realBaseName(device));
}

std::string usbInstanceId(const std::string& device) {
    // PRODUCT=bda/8153/3000 on the interface the link hangs off.
    const auto values = ueventOf(device + "/uevent");
    const auto product = values.find("PRODUCT");
    if (product == values.end()) return std::string();
    const auto first = product->second.find('/');
    // When there is no first slash, npos is passed on as it is; npos + 1 would wrap to 0 and
    // search from the start.
    const auto second = product->second.find('/', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::string();
    // For "bda/8153/3000" the slashes are at 3 and 8, so the vendor "BDA" is padded to "0BDA" and
    // the product is the four characters from 4, giving USB\VID_0BDA&PID_8153 before the device
    // name.
    return "USB\\VID_" + padHex(asciiUpper(product->second.substr(0, first)), 4) + "&PID_" +
           padHex(asciiUpper(product->second.substr(first + 1, second - first - 1)), 4) + "\\" + asciiUpper(realBaseName(device));
}

std::string newGuidText() {
    GUID guid{};
    if (CoCreateGuid(&guid) != S_OK) return std::string();
    RPC_WSTR text = nullptr;
    if (UuidToStringW(&guid, &text) != RPC_S_OK) return std::string();
    const std::string result = "{" + toUtf8(text) + "}";
    // UuidToStringW allocates the text, so it must be released after the copy is made.
    RpcStringFreeW(&text);
    return result;
}

// The adapter GUID the interface map keeps for `name`, drawn and kept at first sight.
std::string adapterGuid(const std::string& name) {
    std::string guid = guidForInterfaceName(name);
    if (!guid.empty()) return guid;
    guid = newGuidText();
    // A GUID that could not be registered is not handed out, because the next call would draw a
    // different one for the same name.
    if (guid.empty() || !registerInterface(guid, name)) return std::string();
    return guid;
}

void publishPnpInstanceId(const AdapterInfo& adapter) {
    if (adapter.guid.empty()) return;
    const std::u16string key = connectionKey(adapter.guid);
    std::string stored;
    // The stored id decides whether anything is written, so repeated listings of an unchanged
    // adapter leave the key alone.
    if (dns::readText(key, u"PnpInstanceID", stored) && stored == adapter.pnpInstanceId) return;
    // Without the rights (not the service) the key stays as it was; readers then see no id.
    dns::writeText(key, u"PnpInstanceID", adapter.pnpInstanceId);
    dns::writeText(key, u"Name", adapter.name);
}

// Reads a number from an attribute's raw bytes. A missing or too short attribute gives the
// fallback, and memcpy is used because the bytes need not be aligned for T.
template <typename T>
T scalarOf(const std::map<int, std::string>& attributes, int type, T fallback) {
    const auto found = attributes.find(type);
    if (found == attributes.end() || found->second.size() < sizeof(T)) return fallback;
    T value;
    std::memcpy(&value, found->second.data(), sizeof value);
    return value;
}

struct Gateway {
    sockaddr_storage address{};
    std::uint32_t metric = 0;
};

// Per link index: its lowest-metric default route's gateway of one family.
void collectGateways(unsigned char family, std::map<unsigned, Gateway>& byLink) {
    routeDump(RTM_GETROUTE, family, sizeof(rtmsg), [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWROUTE) return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
        // A destination length of 0 marks a default route; blackhole and other non-unicast kinds
        // lead nowhere and are skipped.
        if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
        const auto attributes = attributesOf(message, sizeof(rtmsg));
        // The table number in the header has only 8 bits, so the 32-bit attribute is preferred
        // when it is there.
        if (scalarOf<std::uint32_t>(attributes, RTA_TABLE, route->rtm_table) != RT_TABLE_MAIN) return;
        const auto gateway = attributes.find(RTA_GATEWAY);
        const auto link = scalarOf<std::uint32_t>(attributes, RTA_OIF, 0);
        if (gateway == attributes.end() || link == 0) return;
        const auto metric = scalarOf<std::uint32_t>(attributes, RTA_PRIORITY, 0);
        const auto known = byLink.find(link);
        // The lowest metric wins and the first route wins a tie: after 100, a route with 50
        // replaces it, and a second one with 50 does not.
        if (known != byLink.end() && known->second.metric <= metric) return;
        Gateway chosen;
        chosen.metric = metric;
        if (family == AF_INET && gateway->second.size() == 4) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&chosen.address);
            v4->sin_family = AF_INET;
            std::memcpy(&v4->sin_addr, gateway->second.data(), 4);
        } else if (family == AF_INET6 && gateway->second.size() == 16) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&chosen.address);
            v6->sin6_family = AF_INET6;
            std::memcpy(&v6->sin6_addr, gateway->second.data(), 16);
            // A link-local address means something only together with its link, so the link index
            // goes into the scope id.
            if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) v6->sin6_scope_id = link;
        } else {
            return;
        }
        byLink[link] = chosen;
    });
}

UnicastAddress unicastOf(const ifaddrmsg& header, const std::map<int, std::string>& attributes) {
    // When the address bytes are missing or of the wrong size, the result goes back with address
    // family 0, and listAdapters drops it.
    UnicastAddress result;
    result.prefixLength = header.ifa_prefixlen;
    // The header has room for only 8 flag bits; the attribute holds the full 32.
    const std::uint32_t flags = scalarOf<std::uint32_t>(attributes, IFA_FLAGS, header.ifa_flags);
    if (header.ifa_family == AF_INET) {
        // IFA_LOCAL is the link's own address; IFA_ADDRESS the peer's on point-to-point links.
        auto found = attributes.find(IFA_LOCAL);
        if (found == attributes.end()) found = attributes.find(IFA_ADDRESS);
        if (found == attributes.end() || found->second.size() != 4) return result;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&result.address);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, found->second.data(), 4);
        result.suffixOrigin = (flags & IFA_F_PERMANENT) ? SuffixOriginManual : SuffixOriginDhcp;
    } else {
        const auto found = attributes.find(IFA_ADDRESS);
        if (found == attributes.end() || found->second.size() != 16) return result;
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.address);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, found->second.data(), 16);
        if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) v6->sin6_scope_id = header.ifa_index;
        // Temporary is tested first, since such an address would otherwise usually match the
        // non-permanent case below. A permanent fe80:: address counts as link-layer, and a
        // permanent global one as manual.
        if (flags & IFA_F_TEMPORARY)
            result.suffixOrigin = SuffixOriginRandom;
        else if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) || !(flags & IFA_F_PERMANENT))
            result.suffixOrigin = SuffixOriginLinkLayerAddress;
        else
            result.suffixOrigin = SuffixOriginManual;
    }
    return result;
}

}  // namespace

std::string sysfsRoot() {
    // An empty variable counts as unset. The environment is read on each call, and listAdapters
    // keeps one result for the whole listing.
    const char* root = std::getenv("JV_SYSFS_ROOT");
    return root && *root ? std::string(root) : std::string("/sys");
}

DWORD ianaTypeFor(unsigned arphrd, const std::string& name, const std::string& sysfs) {
    const std::string link = sysfs + "/class/net/" + name;
    // Must precede the switch: Wi-Fi links commonly report ARPHRD_ETHER and would be taken for
    // Ethernet.
    if (exists(link + "/wireless") || exists(link + "/phy80211")) return IfTypeIeee80211;
    switch (arphrd) {
        case ARPHRD_ETHER:
            return IfTypeEthernet;
        case ARPHRD_PPP:
            return IfTypePpp;
        case ARPHRD_LOOPBACK:
            return IfTypeLoopback;
        case ARPHRD_IEEE80211:
        case ARPHRD_IEEE80211_PRISM:
        case ARPHRD_IEEE80211_RADIOTAP:
            return IfTypeIeee80211;
        case ARPHRD_NONE:
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
            return IfTypeTunnel;
        default:
            return IfTypeOther;
    }
}

DWORD operStatusFor(unsigned char operState, unsigned flags) {
    switch (operState) {
        case IF_OPER_UP:
            return IfOperStatusUp;
        case IF_OPER_DOWN:
            return IfOperStatusDown;
        case IF_OPER_TESTING:
            return IfOperStatusTesting;
        case IF_OPER_DORMANT:
            return IfOperStatusDormant;
        case IF_OPER_NOTPRESENT:
            return IfOperStatusNotPresent;
        case IF_OPER_LOWERLAYERDOWN:
            return IfOperStatusLowerLayerDown;
        default:
            // Some links, such as loopback, report no definite state. They count as up only if
            // they are both enabled and have a carrier; otherwise the state stays unknown.
            return (flags & IFF_UP) && (flags & IFF_LOWER_UP) ? IfOperStatusUp : IfOperStatusUnknown;
    }
}

std::string pnpInstanceIdFor(const std::string& name, const std::string& kind, const std::string& sysfs) {
    const std::string device = sysfs + "/class/net/" + name + "/device";
    if (exists(device)) {
        char target[4096];
        // readlink does not terminate its result, so the text is built from the returned length. A
        // target ending in "bus/pci" gives "pci".
        const ssize_t length = ::readlink((device + "/subsystem").c_str(), target, sizeof target - 1);
        const std::string subsystem = length > 0 ? baseName(std::string(target, static_cast<std::size_t>(length))) : "";
        std::string id;
        if (subsystem == "pci") id = pciInstanceId(device);
        if (subsystem == "usb") id = usbInstanceId(device);
        if (!id.empty()) return id;
        // Reached for other buses, or when the PCI or USB data is incomplete: a virtio device
        // named virtio0 becomes VIRTIO\VIRTIO0.
        if (!subsystem.empty()) return asciiUpper(subsystem) + "\\" + asciiUpper(realBaseName(device));
    }
    // Links without a device entry, such as tunnels, get an id from their kind: "tun" gives
    // ROOT\TUN\0000, and no kind gives ROOT\NET\0000.
    return "ROOT\\" + (kind.empty() ? std::string("NET") : asciiUpper(kind)) + "\\0000";
}

std::u16string connectionKey(const std::string& guid) {
    return u"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + toUtf16(guid) +
           u"\\Connection";
}

bool addressToText(const sockaddr_storage& address, std::string& text) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        if (!::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, buffer, sizeof buffer))
            return false;
        text = buffer;
        return true;
    }
    if (address.ss_family != AF_INET6) return false;
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (!::inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof buffer)) return false;
    text = buffer;
    // Adds the scope as a number, as in "fe80::1%3". `text` is left as it was when the function
    // returns false.
    if (v6.sin6_scope_id != 0) text += "%" + std::to_string(v6.sin6_scope_id);
    return true;
}

// A veth or bridge link carrying a default route is the host's way out (a container's or a
// VM's only link), not a virtual adapter beside a real one: it gets an id of its own so it
// counts as usable. Our own tunnel is a tun link, never one of these.
static std::string uplinkInstanceId(const std::string& kind) {
    return kind == "veth" || kind == "bridge" ? "VIRTUAL\\" + asciiUpper(kind) + "\\0000" : std::string();
}

DWORD listAdapters(std::vector<AdapterInfo>& adapters) {
    std::map<unsigned, AdapterInfo> byIndex;
    std::map<unsigned, std::string> kinds;
    const std::string sysfs = sysfsRoot();
    // Links are read first because the later dumps only add to known indexes; an address on a link
    // that appears in between is dropped.
    const bool linksRead = routeDump(RTM_GETLINK, AF_UNSPEC, sizeof(ifinfomsg), [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWLINK) return;
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
        const auto attributes = attributesOf(message, sizeof(ifinfomsg));
        const auto name = attributes.find(IFLA_IFNAME);
        if (name == attributes.end()) return;
        AdapterInfo adapter;
        adapter.index = static_cast<unsigned>(link->ifi_index);
        // The attribute includes the terminating NUL, and going through c_str cuts it off.
        adapter.name = std::string(name->second.c_str());
        adapter.operStatus = operStatusFor(scalarOf<unsigned char>(attributes, IFLA_OPERSTATE, IF_OPER_UNKNOWN),
                                           link->ifi_flags);
        adapter.ifType = ianaTypeFor(link->ifi_type, adapter.name, sysfs);
        const auto hardware = attributes.find(IFLA_ADDRESS);
        if (hardware != attributes.end() && link->ifi_type != ARPHRD_LOOPBACK && link->ifi_type != ARPHRD_NONE)
            adapter.physicalAddress.assign(hardware->second.begin(), hardware->second.end());
        const std::string kind = linkKindOf(attributes);
        adapter.pnpInstanceId = pnpInstanceIdFor(adapter.name, kind, sysfs);
        kinds[adapter.index] = kind;
        byIndex[adapter.index] = std::move(adapter);
    });
    if (!linksRead) return ERROR_GEN_FAILURE;

    const bool addressesRead = routeDump(RTM_GETADDR, AF_UNSPEC, sizeof(ifaddrmsg), [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWADDR) return;
        const auto* header = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
        if (header->ifa_family != AF_INET && header->ifa_family != AF_INET6) return;
        const auto found = byIndex.find(header->ifa_index);
        if (found == byIndex.end()) return;
        const UnicastAddress address = unicastOf(*header, attributesOf(message, sizeof(ifaddrmsg)));
        if (address.address.ss_family != 0) found->second.unicast.push_back(address);
    });
    if (!addressesRead) return ERROR_GEN_FAILURE;

    std::map<unsigned, Gateway> v4;
    std::map<unsigned, Gateway> v6;
    collectGateways(AF_INET, v4);
    collectGateways(AF_INET6, v6);
    for (auto& [index, adapter] : byIndex) {
        const auto gateway4 = v4.find(index);
        const auto gateway6 = v6.find(index);
        adapter.ipv4DefaultRoute = gateway4 != v4.end();
        adapter.ipv6DefaultRoute = gateway6 != v6.end();
        // With default routes of both families, the IPv4 gateway is the one reported.
        if (gateway4 != v4.end())
            adapter.firstGateway = gateway4->second.address;
        else if (gateway6 != v6.end())
            adapter.firstGateway = gateway6->second.address;
        const std::string uplink = uplinkInstanceId(kinds[index]);
        // Replaces the ROOT\VETH\0000 form set during the link dump, and only for links that have
        // a default route. It has to happen before publishPnpInstanceId so that the final id is
        // the one stored.
        if (!uplink.empty() && (adapter.ipv4DefaultRoute || adapter.ipv6DefaultRoute)) adapter.pnpInstanceId = uplink;
        adapter.guid = adapterGuid(adapter.name);
        publishPnpInstanceId(adapter);
        // The move empties the record, so it comes last. Records are appended in index order after
        // whatever the vector already held, and a failed link or address dump returns before any
        // is added.
        adapters.push_back(std::move(adapter));
    }
    return ERROR_SUCCESS;
}

}  // namespace plat::net
