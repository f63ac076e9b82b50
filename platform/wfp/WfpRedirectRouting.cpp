#include "platform/wfp/WfpRedirectRouting.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "platform/Process.h"

namespace plat::wfp {
namespace {

struct Output {
    bool ok = false;
    std::string text;
};

// `ip` with these arguments (no shell); its standard output.
Output ip(const std::vector<std::string>& arguments) {
    SpawnRequest request;
    request.program = "/usr/sbin/ip";
    if (::access(request.program.c_str(), X_OK) != 0) request.program = "/sbin/ip";
    request.arguments = {"ip"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.pipeStdout = true;
    SpawnedProcess child;
    DWORD error = 0;
    Output out;
    if (!spawnProcess(request, child, error)) return out;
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

// "default via X dev L ..." of the main table for that link: the gateway, or empty.
std::string gatewayOf(const char* family, const std::string& link) {
    const Output out = ip({family, "route", "show", "default", "dev", link});
    const auto via = out.text.find("via ");
    if (via == std::string::npos) return {};
    const auto end = out.text.find(' ', via + 4);
    return out.text.substr(via + 4, end - via - 4);
}

std::string rpFilterPath(const std::string& link) { return "/proc/sys/net/ipv4/conf/" + link + "/rp_filter"; }

// Links whose reverse-path filter was loosened, with the value to restore.
std::map<std::string, std::string>& loosened() {
    static auto* links = new std::map<std::string, std::string>;
    return *links;
}

void restoreReversePathFilters() {
    for (const auto& [link, value] : loosened()) std::ofstream(rpFilterPath(link)) << value;
    loosened().clear();
}

void loosenReversePathFilter(const std::string& link) {
    if (loosened().count(link)) return;
    std::string value;
    std::ifstream(rpFilterPath(link)) >> value;
    if (value.empty()) return;
    loosened()[link] = value;
    std::ofstream(rpFilterPath(link)) << "2";
}

void clearFamily(const char* family) {
    const std::string table = std::to_string(kRedirectTable);
    // Every copy of the rule (a crash may have left one beside a new one).
    for (int i = 0; i < 8 && ip({family, "rule", "del", "pref", std::to_string(kRedirectRulePriority)}).ok; ++i) {
    }
    ip({family, "route", "flush", "table", table});
}

bool routeFamily(const char* family, int af, const void* address, std::string* error) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(af, address, text, sizeof text);
    const std::string link = linkOf(af, address);
    if (link.empty()) {
        if (error) *error = std::string("no link holds ") + text;
        return false;
    }
    const std::string gateway = gatewayOf(family, link);
    const std::string table = std::to_string(kRedirectTable);
    std::vector<std::string> route = {family, "route", "replace", "default"};
    if (!gateway.empty()) route.insert(route.end(), {"via", gateway});
    route.insert(route.end(), {"dev", link, "src", text, "table", table});
    char mark[16];
    std::snprintf(mark, sizeof mark, "0x%x", kRedirectMark);
    if (!ip(route).ok ||
        !ip({family, "rule", "add", "pref", std::to_string(kRedirectRulePriority), "fwmark", mark, "lookup", table}).ok) {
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

bool setRedirectRouting(const std::optional<RedirectTarget>& target, std::string* error) {
    if (target == current()) return true;
    clearFamily("-4");
    clearFamily("-6");
    restoreReversePathFilters();
    current().reset();
    if (!target) return true;
    bool ok = true;
    if (target->v4) {
        const std::uint32_t net = htonl(target->v4);
        ok = routeFamily("-4", AF_INET, &net, error);
    }
    if (ok && target->v6) ok = routeFamily("-6", AF_INET6, target->v6->data(), error);
    if (!ok) {
        clearFamily("-4");
        clearFamily("-6");
        restoreReversePathFilters();
        return false;
    }
    current() = target;
    return true;
}

void clearStaleRedirectRouting() {
    clearFamily("-4");
    clearFamily("-6");
}

bool policyRoutingAvailable() { return ip({"-4", "rule", "show"}).ok; }

}  // namespace plat::wfp
