#include "platform/wfp/WfpRedirectRouting.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "platform/Process.h"
#include "platform/StateRoot.h"
#include "platform/net/Netlink.h"

namespace plat::wfp {
namespace {

struct Output {
    bool ok = false;
    std::string text;
};

// `ip` with these arguments (no shell), `input` written to its standard input; its
// standard output.
Output ip(const std::vector<std::string>& arguments, const std::string& input = std::string()) {
    SpawnRequest request;
    request.program = "/usr/sbin/ip";
    if (::access(request.program.c_str(), X_OK) != 0) request.program = "/sbin/ip";
    request.arguments = {"ip"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.pipeStdout = true;
    request.pipeStdin = !input.empty();
    SpawnedProcess child;
    DWORD error = 0;
    Output out;
    if (!spawnProcess(request, child, error)) return out;
    if (request.pipeStdin) {
        // A few short lines: they fit the pipe, so writing before reading cannot stall.
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = ::write(child.stdinWrite.get(), input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        child.stdinWrite.reset();
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.stdoutRead.get(), buffer, sizeof buffer)) > 0) out.text.append(buffer, std::size_t(n));
    std::atomic<bool> terminated{false};
    DWORD code = 1;
    out.ok = waitForExit(child.pidfd.get(), terminated, code) && code == 0;
    return out;
}

// The link holding an address (family AF_INET with 4 bytes, AF_INET6 with 16).
std::string linkOf(int family, const void* address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string name;
    for (ifaddrs* a = list; a && name.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != family) continue;
        const void* bytes = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
                                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        if (std::memcmp(bytes, address, family == AF_INET ? 4 : 16) == 0) name = a->ifa_name;
    }
    ::freeifaddrs(list);
    return name;
}

// The gateway of the first default route of the main table through `link` that has one, as
// `ip route show default dev LINK` would list it (read over rtnetlink: no process); empty when
// none.
std::string gatewayOf(int family, const std::string& link) {
    const unsigned index = ::if_nametoindex(link.c_str());
    if (index == 0) return {};
    std::string gateway;
    net::routeDump(RTM_GETROUTE, static_cast<unsigned char>(family), sizeof(rtmsg), [&](const nlmsghdr& message) {
        if (!gateway.empty() || message.nlmsg_type != RTM_NEWROUTE) return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
        if (route->rtm_family != family || route->rtm_dst_len != 0) return;
        const auto attributes = net::attributesOf(message, sizeof(rtmsg));
        std::uint32_t table = route->rtm_table;
        if (const auto found = attributes.find(RTA_TABLE); found != attributes.end() && found->second.size() == 4)
            std::memcpy(&table, found->second.data(), 4);
        std::uint32_t oif = 0;
        if (const auto found = attributes.find(RTA_OIF); found != attributes.end() && found->second.size() == 4)
            std::memcpy(&oif, found->second.data(), 4);
        const auto via = attributes.find(RTA_GATEWAY);
        if (table != RT_TABLE_MAIN || oif != index || via == attributes.end() ||
            via->second.size() != (family == AF_INET ? 4u : 16u))
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (::inet_ntop(family, via->second.data(), text, sizeof text)) gateway = text;
    });
    return gateway;
}

std::string rpFilterPath(const std::string& link) { return "/proc/sys/net/ipv4/conf/" + link + "/rp_filter"; }

// Links whose reverse-path filter was loosened, with the value to restore.
std::map<std::string, std::string>& loosened() {
    static auto* links = new std::map<std::string, std::string>;
    return *links;
}

// "link value" lines under the state root: a process that dies with a filter loosened
// leaves what the next start puts back.
std::string loosenedRecordPath() { return statePath("wfp/rp-filter"); }

void saveLoosened() {
    const std::string file = loosenedRecordPath();
    if (loosened().empty()) {
        ::unlink(file.c_str());
        return;
    }
    makeDirectories(file.substr(0, file.rfind('/')));
    {
        std::ofstream out(file + ".new", std::ios::trunc);
        for (const auto& [link, value] : loosened()) out << link << ' ' << value << '\n';
    }
    ::rename((file + ".new").c_str(), file.c_str());
}

void restoreReversePathFilters() {
    for (const auto& [link, value] : loosened()) std::ofstream(rpFilterPath(link)) << value;
    loosened().clear();
    saveLoosened();
}

void loosenReversePathFilter(const std::string& link) {
    if (loosened().count(link)) return;
    std::string value;
    std::ifstream(rpFilterPath(link)) >> value;
    if (value.empty()) return;
    loosened()[link] = value;
    saveLoosened();  // recorded before the change
    std::ofstream(rpFilterPath(link)) << "2";
}

// The values an ended process recorded and did not put back (links that are gone skipped).
void restoreRecordedReversePathFilters() {
    std::ifstream in(loosenedRecordPath());
    std::string link, value;
    while (in >> link >> value)
        if (!loosened().count(link) && link.find('/') == std::string::npos && link != "." && link != "..")
            std::ofstream(rpFilterPath(link)) << value;
    if (loosened().empty()) ::unlink(loosenedRecordPath().c_str());
}

// Whether the family holds anything to clear: a rule at the redirect priority (whatever it
// looks up) or a route in the redirect table, read over rtnetlink. Also true when the kernel
// cannot be asked, so the clearing then runs as before.
bool redirectRoutingPresent(int af) {
    bool found = false;
    const bool rules = net::routeDump(RTM_GETRULE, static_cast<unsigned char>(af), sizeof(fib_rule_hdr),
                                      [&](const nlmsghdr& message) {
                                          if (found || message.nlmsg_type != RTM_NEWRULE) return;
                                          const auto attributes = net::attributesOf(message, sizeof(fib_rule_hdr));
                                          const auto priority = attributes.find(FRA_PRIORITY);
                                          std::uint32_t value = 0;
                                          if (priority != attributes.end() && priority->second.size() == 4)
                                              std::memcpy(&value, priority->second.data(), 4);
                                          found = value == kRedirectRulePriority;
                                      });
    if (!rules || found) return true;
    const bool routes = net::routeDump(RTM_GETROUTE, static_cast<unsigned char>(af), sizeof(rtmsg),
                                       [&](const nlmsghdr& message) {
                                           if (found || message.nlmsg_type != RTM_NEWROUTE) return;
                                           const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
                                           std::uint32_t table = route->rtm_table;
                                           const auto attributes = net::attributesOf(message, sizeof(rtmsg));
                                           const auto named = attributes.find(RTA_TABLE);
                                           if (named != attributes.end() && named->second.size() == 4)
                                               std::memcpy(&table, named->second.data(), 4);
                                           found = table == kRedirectTable;
                                       });
    return !routes || found;
}

void clearFamily(const char* family, int af) {
    // An `ip` process costs far more than asking the kernel: none when nothing is there.
    if (!redirectRoutingPresent(af)) return;
    // Every copy of the rule (a crash may have left one beside a new one), then the table, in
    // one `ip`: -force goes on past the deletes that find nothing.
    std::string commands;
    for (int i = 0; i < 8; ++i) commands += "rule del pref " + std::to_string(kRedirectRulePriority) + "\n";
    commands += "route flush table " + std::to_string(kRedirectTable) + "\n";
    ip({family, "-force", "-batch", "-"}, commands);
}

// A route or rule request of `type` with its family header (`headerBytes`, family byte first)
// and `flags`; the attributes are appended by the caller.
std::string routingRequest(std::uint16_t type, std::uint16_t flags, std::size_t headerBytes, int af) {
    std::string request(NLMSG_LENGTH(headerBytes), '\0');
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(request.size());
    header->nlmsg_type = type;
    header->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    header->nlmsg_seq = 1;
    request[NLMSG_HDRLEN] = static_cast<char>(af);
    return request;
}

void appendU32(std::string& request, std::uint16_t type, std::uint32_t value) {
    net::appendAttribute(request, type, &value, sizeof value);
}

// `ip route replace default [via GATEWAY] dev LINK src ADDRESS table T` as iproute2 sends it
// (no gateway: scope link).
bool replaceDefaultRoute(int af, const void* address, unsigned link, const std::string& gateway) {
    const std::size_t bytes = af == AF_INET ? 4 : 16;
    unsigned char via[16] = {};
    const bool hasGateway = !gateway.empty() && ::inet_pton(af, gateway.c_str(), via) == 1;
    std::string request = routingRequest(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE, sizeof(rtmsg), af);
    auto* route = reinterpret_cast<rtmsg*>(request.data() + NLMSG_HDRLEN);
    route->rtm_table = RT_TABLE_UNSPEC;  // the table is above 255: named by its attribute
    route->rtm_protocol = RTPROT_BOOT;
    route->rtm_scope = hasGateway ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    route->rtm_type = RTN_UNICAST;
    appendU32(request, RTA_TABLE, kRedirectTable);
    if (hasGateway) net::appendAttribute(request, RTA_GATEWAY, via, bytes);
    appendU32(request, RTA_OIF, link);
    net::appendAttribute(request, RTA_PREFSRC, address, bytes);
    return net::netlinkRequest(NETLINK_ROUTE, request, [](const nlmsghdr&) {});
}

// `ip rule add pref P fwmark M lookup T` as iproute2 sends it: an identical rule already
// there makes it fail.
bool addMarkRule(int af) {
    std::string request = routingRequest(RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL, sizeof(fib_rule_hdr), af);
    auto* rule = reinterpret_cast<fib_rule_hdr*>(request.data() + NLMSG_HDRLEN);
    rule->table = RT_TABLE_UNSPEC;
    rule->action = FR_ACT_TO_TBL;
    appendU32(request, FRA_PRIORITY, kRedirectRulePriority);
    appendU32(request, FRA_FWMARK, kRedirectMark);
    appendU32(request, FRA_TABLE, kRedirectTable);
    return net::netlinkRequest(NETLINK_ROUTE, request, [](const nlmsghdr&) {});
}

bool routeFamily(int af, const void* address, std::string* error) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(af, address, text, sizeof text);
    const std::string link = linkOf(af, address);
    const unsigned index = link.empty() ? 0 : ::if_nametoindex(link.c_str());
    if (index == 0) {
        if (error) *error = std::string("no link holds ") + text;
        return false;
    }
    // The route first, then the rule; the first that fails ends the step.
    if (!replaceDefaultRoute(af, address, index, gatewayOf(af, link)) || !addMarkRule(af)) {
        if (error) *error = std::string("cannot route marked packets through ") + link;
        return false;
    }
    if (af == AF_INET) loosenReversePathFilter(link);
    return true;
}

std::optional<RedirectTarget>& current() {
    static auto* target = new std::optional<RedirectTarget>;
    return *target;
}

}  // namespace

namespace {

bool routeTarget(const RedirectTarget& target, std::string* error) {
    bool ok = true;
    if (target.v4) {
        const std::uint32_t net = htonl(target.v4);
        ok = routeFamily(AF_INET, &net, error);
    }
    if (ok && target.v6) ok = routeFamily(AF_INET6, target.v6->data(), error);
    return ok;
}

void clearAll() {
    clearFamily("-4", AF_INET);
    clearFamily("-6", AF_INET6);
    restoreReversePathFilters();
}

}  // namespace

bool setRedirectRouting(const std::optional<RedirectTarget>& target, std::string* error) {
    if (target == current()) return true;
    // With nothing of ours in place the clearing is skipped (each step is an `ip` process);
    // should a leftover rule make the add fail, everything is cleared and routed once more.
    const bool nothingSet = !current();
    if (!nothingSet) clearAll();
    current().reset();
    if (!target) return true;
    bool ok = routeTarget(*target, nullptr);
    if (!ok) {
        clearAll();
        ok = routeTarget(*target, error);
    }
    if (!ok) {
        clearAll();
        return false;
    }
    current() = target;
    return true;
}

void clearStaleRedirectRouting() {
    clearFamily("-4", AF_INET);
    clearFamily("-6", AF_INET6);
    restoreRecordedReversePathFilters();
}

bool policyRoutingAvailable() {
    // What `ip -4 rule show` would tell, without a process: the tool is there and the kernel
    // answers a rule dump.
    const bool tool = ::access("/usr/sbin/ip", X_OK) == 0 || ::access("/sbin/ip", X_OK) == 0;
    return tool && net::routeDump(RTM_GETRULE, AF_INET, sizeof(fib_rule_hdr), [](const nlmsghdr&) {});
}

}  // namespace plat::wfp
