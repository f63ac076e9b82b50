#include "platform/dns/ResolvedLinks.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/InterfaceMap.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"
#include "platform/dns/DnsClient.h"
#include "platform/dns/ResolvConf.h"
#include "platform/dns/TcpipKeys.h"

namespace plat::dns {
namespace {

enum class Change { Tunnel, Route };

struct Entry {
    Change change = Change::Tunnel;
    int ifindex = 0;
    std::string link;
    bool previousDefaultRoute = true;  // Route: what goes back
    std::vector<std::string> servers;  // Tunnel: what is set (not recorded)
};

bool isLoopback(const std::string& link) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "%s", link.c_str());
    return ::ioctl(fd.get(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
}

// The link still is the one recorded: an index is reused once its link is gone.
bool stillThere(const Entry& entry) {
    char name[IF_NAMESIZE] = {};
    return ::if_indextoname(static_cast<unsigned>(entry.ifindex), name) && entry.link == name;
}

std::vector<Entry> readState() {
    std::vector<Entry> entries;
    std::string text;
    if (!readWholeFile(resolvedStatePath(), text)) return entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        Entry entry;
        if (!(words >> kind >> entry.ifindex >> entry.link) || entry.ifindex <= 0) continue;
        if (kind == "tunnel") {
            entry.change = Change::Tunnel;
        } else if (kind == "route") {
            int previous = 1;
            if (!(words >> previous)) continue;
            entry.change = Change::Route;
            entry.previousDefaultRoute = previous != 0;
        } else {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

bool writeState(const std::vector<Entry>& entries) {
    if (entries.empty()) return ::unlink(resolvedStatePath().c_str()) == 0 || errno == ENOENT;
    std::string text;
    for (const auto& entry : entries) {
        text += entry.change == Change::Tunnel ? "tunnel " : "route ";
        text += std::to_string(entry.ifindex) + " " + entry.link;
        if (entry.change == Change::Route) text += entry.previousDefaultRoute ? " 1" : " 0";
        text += "\n";
    }
    return makeDirectories(statePath("Network")) && writeAtomically(resolvedStatePath(), text);
}

const Entry* find(const std::vector<Entry>& entries, const Entry& like) {
    for (const auto& entry : entries)
        if (entry.change == like.change && entry.ifindex == like.ifindex && entry.link == like.link) return &entry;
    return nullptr;
}

// What the keys ask for now, the previous default routes not yet known.
std::vector<Entry> wanted() {
    std::vector<Entry> entries;
    for (const auto& [guid, link] : registeredInterfaces()) {
        const unsigned ifindex = if_nametoindex(link.c_str());
        if (ifindex == 0 || isLoopback(link) || !linkCarries(link)) continue;
        bool takenOver = false;
        std::vector<std::string> servers;
        for (Family family : {Family::V4, Family::V6}) {
            const std::u16string key = interfaceKey(family, guid);
            std::string list;
            if (readText(key, u"NameServer", list) && !list.empty()) {
                takenOver = true;
                continue;
            }
            if (readText(key, u"DhcpNameServer", list))
                for (const auto& server : addressesOf(list)) servers.push_back(server);
        }
        Entry entry;
        entry.ifindex = static_cast<int>(ifindex);
        entry.link = link;
        if (takenOver) {
            entry.change = Change::Route;
        } else if (!servers.empty()) {
            entry.change = Change::Tunnel;
            entry.servers = servers;
        } else {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

std::string resolvedStatePath() { return statePath("Network/resolved.links"); }

bool prepareResolvedLinks(std::string* error) {
    struct if_nameindex* links = if_nameindex();
    if (!links) {
        if (error) *error = "cannot list the links";
        return false;
    }
    bool ok = true;
    for (const struct if_nameindex* link = links; link->if_index != 0; ++link) {
        const std::string name = link->if_name;
        if (isLoopback(name)) continue;
        std::string guid = guidForInterfaceName(name);
        if (guid.empty()) {
            guid = guidForLinkName(name);
            if (!registerInterface(guid, name)) {
                ok = false;
                continue;
            }
        }
        for (Family family : {Family::V4, Family::V6}) {
            std::string present;
            if (!readText(interfaceKey(family, guid), u"DhcpNameServer", present) &&
                !writeText(interfaceKey(family, guid), u"DhcpNameServer", ""))
                ok = false;
        }
    }
    if_freenameindex(links);
    if (!ok && error) *error = "cannot write the interface keys";
    return ok;
}

bool renderResolvedLinks(ResolvedBus& bus, std::string* error) {
    const std::vector<Entry> held = readState();
    std::vector<Entry> wantedNow = wanted();
    bool ok = true;
    auto failed = [&](const std::string& link) {
        if (ok && error) *error = link + ": " + bus.lastError();
        ok = false;
    };

    // The default route a link had before we took it: recorded on the first take only.
    for (auto& entry : wantedNow) {
        if (entry.change != Change::Route) continue;
        if (const Entry* before = find(held, entry)) {
            entry.previousDefaultRoute = before->previousDefaultRoute;
        } else if (!bus.linkDefaultRoute(entry.ifindex, entry.previousDefaultRoute)) {
            failed(entry.link);
            entry.ifindex = 0;  // not taken
        }
    }
    wantedNow.erase(std::remove_if(wantedNow.begin(), wantedNow.end(), [](const Entry& e) { return e.ifindex == 0; }),
                    wantedNow.end());

    // Recorded before anything changes, so a crash in between still hands it all back.
    std::vector<Entry> record = wantedNow;
    for (const auto& entry : held)
        if (!find(record, entry)) record.push_back(entry);
    if (!writeState(record)) {
        if (error) *error = "cannot write " + resolvedStatePath();
        return false;
    }

    std::vector<Entry> stillHeld = wantedNow;
    for (const auto& entry : held) {
        if (find(wantedNow, entry) || !stillThere(entry)) continue;
        const bool handedBack = entry.change == Change::Tunnel
                                    ? bus.revertLink(entry.ifindex)
                                    : bus.setLinkDefaultRoute(entry.ifindex, entry.previousDefaultRoute);
        if (!handedBack && stillThere(entry)) {
            failed(entry.link);
            stillHeld.push_back(entry);
        }
    }
    for (const auto& entry : wantedNow) {
        const bool applied = entry.change == Change::Tunnel
                                 ? bus.setLinkDns(entry.ifindex, entry.servers) &&
                                       bus.setLinkDomains(entry.ifindex, {{".", true}}) &&
                                       bus.setLinkDefaultRoute(entry.ifindex, true)
                                 : bus.setLinkDefaultRoute(entry.ifindex, false);
        if (!applied) failed(entry.link);
    }
    if (!writeState(stillHeld)) {
        if (error && ok) *error = "cannot write " + resolvedStatePath();
        return false;
    }
    return ok;
}

}  // namespace plat::dns
