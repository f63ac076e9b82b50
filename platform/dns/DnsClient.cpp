/*
 * Turns name servers kept in per-interface registry keys into the resolver configuration file and
 * takes the change back out again. startDnsClient works from file to keys: it spreads the
 * configured servers over the links they are routed through and records what those keys render to.
 * renderResolverConfiguration works from keys to file: it compares what renderedNameServers gives
 * now with that record, then leaves the file alone, rewrites it or restores it. Two files under
 * the state root, the original copy and the seeded list, carry the state between calls and
 * processes. Without a seeded list a render leaves the file untouched, so the start has to come
 * first. When systemd-resolved manages the file, both paths go to its links instead.
 */
#include "platform/dns/DnsClient.h"

#include <arpa/inet.h>
#include <net/if.h>
// After net/if.h: IFF_LOWER_UP only.
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "platform/InterfaceMap.h"
#include "platform/StateRoot.h"
#include "platform/dns/ResolvConf.h"
#include "platform/dns/ResolvedLinks.h"
#include "platform/dns/RouteLookup.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/Netlink.h"

namespace plat::dns {
namespace {

bool isIpv4(const std::string& address) {
    unsigned char bytes[4];
    return inet_pton(AF_INET, address.c_str(), bytes) == 1;
}

// "::ffff:a.b.c.d" is the same server as "a.b.c.d": the file lists it once, as IPv4.
std::string canonicalServer(const std::string& address) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!std::equal(mappedPrefix, mappedPrefix + 12, bytes)) return address;
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, bytes + 12, text, sizeof text) ? std::string(text) : address;
}

// An empty list gives an empty string, which seed writes as the value of a link without servers.
std::string joinWith(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// access() follows symbolic links, so a dangling link counts as missing.
bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// False means the list could not be read, which callers take as "not seeded"; an empty file is a
// valid list of no servers. On failure the caller's vector is left as it was.
bool readSeeded(std::vector<std::string>& seeded) {
    std::string text;
    if (!readWholeFile(seededListPath(), text)) return false;
    seeded.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline still counts, and empty lines are dropped.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) seeded.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// Why the file is not ours to render; Active when it is.
ClientState fileState(const std::string& path) {
    // Asked before the existence test, so a managed path is reported as such whether or not a file
    // is there.
    if (isManagedBySystemdResolved(path)) return ClientState::SystemdResolved;
    if (!fileExists(path)) return ClientState::NoFile;
    return ClientState::Active;
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// The original goes back byte for byte and the copy is deleted.
bool restoreOriginal(const std::string& path, std::string* error) {
    std::string original;
    if (!readWholeFile(originalCopyPath(), original)) {
        setError(error, "cannot read " + originalCopyPath());
        return false;
    }
    // The copy is deleted after this write has succeeded; if the write fails, the copy stays for
    // another attempt.
    if (!rewriteInPlace(path, original)) {
        setError(error, "cannot write " + path);
        return false;
    }
    ::unlink(originalCopyPath().c_str());
    return true;
}

// Looks up the link each server is routed through, writes DhcpNameServer for every registered
// link, then stores the list those keys render to. NameServer values are not touched. A server
// without a route gets no key.
bool seed(const std::string& path, const std::string& current, std::string* error) {
    const std::vector<std::string> servers = nameServersOf(current);
    std::map<std::string, std::string> linkOfServer;
    for (const auto& server : servers) {
        const std::string link = routeInterfaceName(server);
        if (link.empty()) continue;
        linkOfServer[server] = link;
        // Registered before the loop below walks the map, so a link met here for the first time
        // gets its keys in the same pass.
        if (guidForInterfaceName(link).empty()) registerInterface(guidForLinkName(link), link);
    }
    // Links without servers are written too: the empty value replaces a DhcpNameServer left from
    // an earlier start.
    for (const auto& [guid, link] : registeredInterfaces()) {
        std::vector<std::string> v4, v6;
        for (const auto& server : servers) {
            const auto found = linkOfServer.find(server);
            if (found == linkOfServer.end() || found->second != link) continue;
            (isIpv4(server) ? v4 : v6).push_back(server);
        }
        if (!writeText(interfaceKey(Family::V4, guid), u"DhcpNameServer", joinWith(v4, " ")) ||
            !writeText(interfaceKey(Family::V6, guid), u"DhcpNameServer", joinWith(v6, " "))) {
            setError(error, "cannot write the interface keys of " + link);
            return false;
        }
    }
    // Taken from the keys just written and not from the file: order, duplicates and skipped links
    // may make the two differ, and later renders compare their own renderedNameServers result with
    // this list.
    std::string list;
    for (const auto& server : renderedNameServers()) list += server + "\n";
    // Written after all keys, so a first start that fails earlier leaves no list and renders keep
    // off the file.
    if (!makeDirectories(statePath("Network")) || !writeAtomically(seededListPath(), list)) {
        setError(error, "cannot write " + seededListPath());
        return false;
    }
    (void)path;
    return true;
}

// Nothing of the helper's is in the tree any more: no mapped link's key holds a NameServer (a
// key that cannot be read holds none), and what the keys still give is only what was seeded.
// A lost or damaged hive renders no server at all, never the seeded list: without this the
// original, although held, would never go back.
bool nothingChanged(const std::vector<std::string>& servers, const std::vector<std::string>& seeded) {
    // A subset test that ignores order: with A and B seeded, an empty result or B alone passes,
    // while A and C fails.
    for (const auto& server : servers)
        if (std::find(seeded.begin(), seeded.end(), server) == seeded.end()) return false;
    // Skipped links are looked at as well, so a NameServer on an absent link, or one equal to a
    // seeded server, still counts as a change.
    for (const auto& [guid, link] : registeredInterfaces()) {
        for (Family family : {Family::V4, Family::V6}) {
            std::string value;
            if (readText(interfaceKey(family, guid), u"NameServer", value) && !value.empty()) return false;
        }
    }
    return true;
}

}  // namespace

// The servers of a tunnel device's last connection are not used once nothing holds it, as a
// disconnected adapter's are not. The carrier, not IFF_RUNNING: the kernel derives the latter
// from the operational state on its link-watch worker, which under load lags the attach by
// hundreds of milliseconds (up to its one-second batching): after OpenVPN's hook has written
// the servers and the helper has rendered them.
bool linkCarries(const std::string& link) {
    const unsigned index = if_nametoindex(link.c_str());
    // An unknown name counts as carrying; renderedLinks sorts out absent links by their index
    // before it asks.
    if (index == 0) return true;
    // Zero-filled header and ifinfomsg. Without NLM_F_DUMP the kernel answers for the one link
    // whose index is set below.
    std::string request(NLMSG_LENGTH(sizeof(ifinfomsg)), '\0');
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(request.size());
    header->nlmsg_type = RTM_GETLINK;
    header->nlmsg_flags = NLM_F_REQUEST;
    header->nlmsg_seq = 1;
    reinterpret_cast<ifinfomsg*>(NLMSG_DATA(header))->ifi_index = static_cast<int>(index);
    bool tunnel = false;
    unsigned flags = 0;
    const bool answered = net::netlinkRequest(NETLINK_ROUTE, request, [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWLINK) return;
        flags = static_cast<const ifinfomsg*>(NLMSG_DATA(&message))->ifi_flags;
        tunnel = net::linkKindOf(net::attributesOf(message, sizeof(ifinfomsg))) == "tun";
    });
    // A failed query must not drop a link's servers, and links of another kind count even when
    // they are down.
    if (!answered || !tunnel) return true;
    return (flags & IFF_UP) != 0 && (flags & IFF_LOWER_UP) != 0;
}

std::string originalCopyPath() { return statePath("Network/resolv.conf.original"); }
std::string seededListPath() { return statePath("Network/resolv.conf.seeded"); }

// The result keys the link's registry entries, so a change to the prefix, the offsets or the
// format would cut existing links off from their keys.
std::string guidForLinkName(const std::string& name) {
    // Two FNV-1a passes with different offsets: 128 stable bits from the name.
    auto fnv = [&](std::uint64_t hash) {
        // The unsigned char matters: a signed one would extend bytes above 0x7f into the high bits
        // of the hash and change the GUID.
        for (unsigned char c : "velmora-link:" + name) {
            hash ^= c;
            hash *= 0x100000001b3ULL;
        }
        return hash;
    };
    const std::uint64_t high = fnv(0xcbf29ce484222325ULL);
    const std::uint64_t low = fnv(0x84222325cbf29ce4ULL);
    char text[40];
    // The masks fix six bits to give the form of a version 5 UUID: low bits 0x1234 of high become
    // 0x5234, and top bits 0xffff of low become 0xbfff. The text is 38 characters plus the
    // terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%04x-%012llx}", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>((high & 0x0fff) | 0x5000),
                  static_cast<unsigned>(((low >> 48) & 0x3fff) | 0x8000),
                  static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

// Metrics and servers are filled in for skipped links too, so a caller can see what they would
// give; renderedNameServers is what leaves them out.
std::vector<LinkRender> renderedLinks() {
    std::vector<LinkRender> links;
    for (const auto& [guid, link] : registeredInterfaces()) {
        LinkRender entry;
        entry.guid = guid;
        entry.link = link;
        entry.index = if_nametoindex(link.c_str());
        if (entry.index == 0) entry.skipped = "absent";  // not connected: its servers are not used
        else if (!linkCarries(link)) entry.skipped = "no carrier";
        for (Family family : {Family::V4, Family::V6}) {
            const int at = family == Family::V4 ? 0 : 1;
            const std::u16string key = interfaceKey(family, guid);
            DWORD metric = 0;
            if (!readDword(key, u"InterfaceMetric", metric) || metric == 0) metric = kAutomaticMetric;
            entry.metric[at] = metric;
            std::string list;
            // NameServer replaces DhcpNameServer and is not merged with it. A non-empty value that
            // yields no address still blocks the fallback.
            if (!readText(key, u"NameServer", list) || list.empty()) {
                list.clear();
                readText(key, u"DhcpNameServer", list);
            }
            entry.servers[at] = addressesOf(list);
        }
        links.push_back(std::move(entry));
    }
    return links;
}

std::vector<std::string> renderedNameServers() {
    struct Entry {
        DWORD metric;
        const std::vector<std::string>* servers;
    };
    // The entries below point into this vector, so it has to outlive them and stay unchanged.
    const std::vector<LinkRender> links = renderedLinks();
    std::vector<Entry> entries;
    for (const auto& link : links) {
        if (link.skipped) continue;
        for (int at : {0, 1}) entries.push_back({link.metric[at], &link.servers[at]});
    }
    // Each family sorts by its own metric, and ties keep map order with IPv4 before IPv6. With
    // link A at 10000/10000 and a later link B at 5/10000 the order is B IPv4, A IPv4, A IPv6, B
    // IPv6.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.metric < b.metric; });
    std::vector<std::string> servers;
    for (const auto& entry : entries) {
        for (const auto& server : *entry.servers) {
            const std::string canonical = canonicalServer(server);
            // Compared in canonical form, so a server listed on two links keeps the place of its
            // lower metric.
            if (std::find(servers.begin(), servers.end(), canonical) == servers.end()) servers.push_back(canonical);
        }
    }
    return servers;
}

bool renderResolverConfiguration(std::string* error) {
    const std::string path = resolvConfPath();
    const ClientState state = fileState(path);
    if (state == ClientState::SystemdResolved) {
        ResolvedBus bus;
        // A bus that is not available counts as nothing to do, not as an error.
        return !bus.available() || renderResolvedLinks(bus, error);
    }
    if (state != ClientState::Active) return true;
    std::vector<std::string> seeded;
    if (!readSeeded(seeded)) return true;  // never started here: the file is not ours yet
    const std::vector<std::string> servers = renderedNameServers();
    const bool copyHeld = fileExists(originalCopyPath());
    // The first comparison is exact, order included: the same servers in another order go on to
    // nothingChanged. Without a held copy the file was not rewritten, so there is nothing to
    // restore.
    if (servers == seeded || nothingChanged(servers, seeded)) return copyHeld ? restoreOriginal(path, error) : true;

    std::string current;
    if (!readWholeFile(path, current)) {
        setError(error, "cannot read " + path);
        return false;
    }
    std::string original = current;
    // The copy must be on disk before the file changes, or a crash in between would lose the
    // original. A copy already held is read and not replaced, since the current file may be an
    // earlier render.
    if (copyHeld) {
        if (!readWholeFile(originalCopyPath(), original)) {
            setError(error, "cannot read " + originalCopyPath());
            return false;
        }
    } else if (!makeDirectories(statePath("Network")) || !writeAtomically(originalCopyPath(), current)) {
        setError(error, "cannot keep the original in " + originalCopyPath());
        return false;
    }
    // Built from the original each time, so servers of an earlier render do not pile up. An
    // identical result is not written.
    const std::string rendered = withNameServers(original, servers);
    if (rendered != current && !rewriteInPlace(path, rendered)) {
        setError(error, "cannot write " + path);
        return false;
    }
    return true;
}

StartResult startDnsClient() {
    StartResult result;
    const std::string path = resolvConfPath();
    result.state = fileState(path);
    if (result.state == ClientState::SystemdResolved) {
        ResolvedBus bus;
        // The state stays SystemdResolved here, and the detail carries the bus error along with
        // the path.
        if (!bus.available()) {
            result.detail = path + " (" + bus.lastError() + ")";
            return result;
        }
        result.state = ClientState::ResolvedLinks;
        if (!prepareResolvedLinks(&result.detail) || !renderResolvedLinks(bus, &result.detail))
            result.state = ClientState::Failed;
        return result;
    }
    if (result.state != ClientState::Active) {
        result.detail = path;
        return result;
    }
    if (fileExists(originalCopyPath())) {
        // A copy outlived its process: put the original back if nothing is changed any more.
        std::vector<std::string> seeded;
        const bool seedKnown = readSeeded(seeded);
        const std::vector<std::string> servers = renderedNameServers();
        // The keys already agree with the seeded list, so the original goes back and no new
        // seeding is needed.
        if (seedKnown && servers == seeded) {
            result.restoredOriginal = restoreOriginal(path, &result.detail);
            if (!result.restoredOriginal) result.state = ClientState::Failed;
            return result;
        }
        // The change still holds, so it is rendered again and not seeded: the file may list
        // rendered servers, which would otherwise be taken for the configured ones. Without a
        // readable seeded list the render returns at once, and both file and copy stay.
        if (!seedKnown || !nothingChanged(servers, seeded)) {
            if (!renderResolverConfiguration(&result.detail)) result.state = ClientState::Failed;
            return result;
        }
        // The keys were lost with the hive: the original goes back and seeds them again.
        result.restoredOriginal = restoreOriginal(path, &result.detail);
        if (!result.restoredOriginal) {
            result.state = ClientState::Failed;
            return result;
        }
    }
    // Read after any restore above, so the keys are seeded from the original servers.
    std::string current;
    if (!readWholeFile(path, current)) {
        result.state = ClientState::Failed;
        result.detail = "cannot read " + path;
        return result;
    }
    result.seeded = seed(path, current, &result.detail);
    if (!result.seeded) result.state = ClientState::Failed;
    return result;
}

// Unlike restoreOriginal this keeps the copy, so changesHeld stays true and a later render still
// starts from the original.
bool putOriginalBack(std::string* error) {
    if (!fileExists(originalCopyPath())) return true;
    std::string original, current;
    if (!readWholeFile(originalCopyPath(), original)) {
        setError(error, "cannot read " + originalCopyPath());
        return false;
    }
    const std::string path = resolvConfPath();
    // An unreadable file is not an error here; it falls through to the write.
    if (readWholeFile(path, current) && current == original) return true;
    if (!rewriteInPlace(path, original)) {
        setError(error, "cannot write " + path);
        return false;
    }
    return true;
}

// Goes by the existence of the two state files alone and does not compare any content.
bool changesHeld() { return fileExists(originalCopyPath()) || fileExists(resolvedStatePath()); }

BOOL DnsFlushResolverCache() { return renderResolverConfiguration() ? TRUE : FALSE; }

// The arguments are ignored: whichever adapter is named, the whole configuration is rendered again
// from the keys. Having nothing to do counts as success.
DWORD DhcpNotifyConfigChange(LPWSTR, LPWSTR, BOOL, DWORD, DWORD, DWORD, int) {
    return renderResolverConfiguration() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

}  // namespace plat::dns
