#include "platform/wfp/WfpNftRender.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/wfp/FwpmEngine.h"

namespace plat::wfp {
namespace {

std::string hex8(const GUID& key) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", key.Data1);
    return text;
}

std::string v4Text(std::uint32_t hostOrder) {
    const std::uint32_t net = htonl(hostOrder);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &net, text, sizeof text);
    return text;
}

std::string v6Text(const std::vector<std::uint8_t>& bytes) {
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

// The prefix length of a contiguous mask, or -1.
int prefixOf(std::uint32_t mask) {
    int length = 0;
    while (length < 32 && (mask & (0x80000000u >> length))) ++length;
    const std::uint32_t contiguous = length == 0 ? 0 : ~0u << (32 - length);
    return contiguous == mask ? length : -1;
}

bool isPortField(const GUID& f) { return f == FWPM_CONDITION_IP_LOCAL_PORT || f == FWPM_CONDITION_IP_REMOTE_PORT; }

// One condition as an nft expression; nullopt when the rule can never match, "" when the
// condition always holds.
std::optional<std::string> expression(const GUID& layer, const StoredCondition& c, const RenderContext& ctx) {
    const bool out = isConnectLayer(layer);
    const std::string op = c.match == FWP_MATCH_NOT_EQUAL ? "!= " : "";
    if (c.field == FWPM_CONDITION_IP_LOCAL_PORT)
        return std::string(out ? "th sport " : "th dport ") + op + std::to_string(c.number);
    if (c.field == FWPM_CONDITION_IP_REMOTE_PORT)
        return std::string(out ? "th dport " : "th sport ") + op + std::to_string(c.number);
    if (c.field == FWPM_CONDITION_IP_PROTOCOL) return "meta l4proto " + op + std::to_string(c.number);
    if (c.field == FWPM_CONDITION_FLAGS) return std::string(out ? "oifname" : "iifname") + " != \"lo\"";
    if (c.field == FWPM_CONDITION_ALE_USER_ID) return "meta skuid " + op + std::to_string(c.number);
    if (c.field == FWPM_CONDITION_IP_LOCAL_INTERFACE) {
        const std::string name = ctx.interfaceOf ? ctx.interfaceOf(c.number) : std::string();
        if (name.empty()) return c.match == FWP_MATCH_EQUAL ? std::nullopt : std::optional<std::string>("");
        return std::string(out ? "oifname " : "iifname ") + op + "\"" + name + "\"";
    }
    if (c.field == FWPM_CONDITION_IP_REMOTE_ADDRESS) {
        const std::string dir = out ? " daddr " : " saddr ";
        if (c.type == FWP_V6_ADDR_MASK)
            return "ip6" + dir + op + v6Text(c.bytes) + "/" + std::to_string(c.prefixLength);
        const std::uint32_t mask = c.type == FWP_V4_ADDR_MASK ? c.v4Mask : ~0u;
        const std::uint32_t addr = (c.type == FWP_V4_ADDR_MASK ? c.v4Addr : static_cast<std::uint32_t>(c.number)) & mask;
        const int prefix = prefixOf(mask);
        if (prefix >= 0) return "ip" + dir + op + v4Text(addr) + "/" + std::to_string(prefix);
        return "ip" + dir + "& " + v4Text(mask) + " " + (op.empty() ? "== " : op) + v4Text(addr);
    }
    if (c.field == FWPM_CONDITION_ALE_APP_ID) {
        // Always the positive form: `socket cgroupv2 level N` does not match at all for a
        // packet without a socket or a socket in a shallower cgroup, so a negated one would
        // never hold for most processes. NOT_EQUAL is made of it by the caller.
        const auto cgroup = ctx.cgroupOf ? ctx.cgroupOf(c.bytes) : std::nullopt;
        if (!cgroup) return c.match == FWP_MATCH_EQUAL ? std::nullopt : std::optional<std::string>("");
        return "socket cgroupv2 level " + std::to_string(cgroup->level) + " \"" + cgroup->nftPath + "\"";
    }
    return std::nullopt;
}

// One filter as nft rules: one per combination of its EQUAL alternatives. Apps a filter
// excludes (app id NOT_EQUAL) cannot be a negated match (see `expression`): such a rule jumps
// to a chain of its own that returns for each excluded app and holds the verdict.
struct FilterRules {
    std::vector<std::string> rules;     // without verdict when `exempt` is not empty
    std::vector<std::string> exempt;    // positive matches of the excluded apps
};

FilterRules rulesOf(const StoredFilter& f, const RenderContext& ctx) {
    std::string fixed = isV6Layer(f.layer) ? "meta nfproto ipv6" : "meta nfproto ipv4";
    if (std::any_of(f.conditions.begin(), f.conditions.end(), [](const auto& c) { return isPortField(c.field); }))
        fixed += " meta l4proto { tcp, udp, udplite, sctp, dccp }";
    FilterRules out;
    std::map<GUID, std::vector<std::string>> alternatives;
    for (const StoredCondition& c : f.conditions) {
        const auto e = expression(f.layer, c, ctx);
        if (c.match == FWP_MATCH_EQUAL) {
            auto& list = alternatives[c.field];
            if (e) list.push_back(*e);
        } else if (!e) {
            return {};
        } else if (e->empty()) {
            continue;
        } else if (c.field == FWPM_CONDITION_ALE_APP_ID) {
            out.exempt.push_back(*e);
        } else {
            fixed += " " + *e;
        }
    }
    std::vector<std::string> rules{fixed};
    for (const auto& [field, list] : alternatives) {
        if (list.empty()) return {};  // no alternative can match
        std::vector<std::string> next;
        for (const auto& rule : rules)
            for (const auto& alt : list) next.push_back(alt.empty() ? rule : rule + " " + alt);
        rules.swap(next);
    }
    if (out.exempt.empty())
        for (auto& rule : rules) rule += f.action == FWP_ACTION_PERMIT ? " accept" : " drop";
    out.rules = std::move(rules);
    return out;
}

// The route chain marks the redirected apps' packets (so the routing sends them out of the
// target's link) before the filter chains see them; postrouting gives them that link's
// address as source, since the socket chose its own along the tunnel's route.
std::string redirectChains(const std::string& table, const RedirectRender& redirect, const RenderContext& ctx) {
    char mark[16];
    std::snprintf(mark, sizeof mark, "0x%08x", kRedirectMark);
    std::vector<std::string> families;
    if (redirect.target.v4) families.push_back("ipv4");
    if (redirect.target.v6) families.push_back("ipv6");
    std::string rules;
    for (const auto& appId : redirect.apps) {
        const auto cgroup = ctx.cgroupOf ? ctx.cgroupOf(appId) : std::nullopt;
        if (!cgroup) continue;
        for (const auto& family : families)
            rules += "add rule inet " + table + " bypass_route meta nfproto " + family + " socket cgroupv2 level " +
                     std::to_string(cgroup->level) + " \"" + cgroup->nftPath + "\" meta mark set " + mark + "\n";
    }
    if (rules.empty()) return {};
    std::string text = "add chain inet " + table + " bypass_route { type route hook output priority mangle; policy accept; }\n";
    text += rules;
    text += "add chain inet " + table + " bypass_nat { type nat hook postrouting priority srcnat; policy accept; }\n";
    if (redirect.target.v4)
        text += "add rule inet " + table + " bypass_nat meta mark " + mark + " meta nfproto ipv4 snat ip to " +
                v4Text(redirect.target.v4) + "\n";
    if (redirect.target.v6)
        text += "add rule inet " + table + " bypass_nat meta mark " + mark + " meta nfproto ipv6 snat ip6 to " +
                v6Text(std::vector<std::uint8_t>(redirect.target.v6->begin(), redirect.target.v6->end())) + "\n";
    return text;
}

}  // namespace

bool canRender(const GUID& layer, const StoredCondition& c) {
    if (c.match != FWP_MATCH_EQUAL && c.match != FWP_MATCH_NOT_EQUAL && c.match != FWP_MATCH_FLAGS_NONE_SET)
        return false;
    if (c.field == FWPM_CONDITION_FLAGS)
        return c.match == FWP_MATCH_FLAGS_NONE_SET && c.number == FWP_CONDITION_FLAG_IS_LOOPBACK;
    if (c.match == FWP_MATCH_FLAGS_NONE_SET) return false;
    if (isPortField(c.field)) return c.type == FWP_UINT16;
    if (c.field == FWPM_CONDITION_IP_PROTOCOL) return c.type == FWP_UINT8;
    if (c.field == FWPM_CONDITION_IP_LOCAL_INTERFACE) return c.type == FWP_UINT64;
    if (c.field == FWPM_CONDITION_ALE_APP_ID) return c.type == FWP_BYTE_BLOB_TYPE && !c.bytes.empty();
    // The owner is known for what a local socket sends, not for what arrives.
    if (c.field == FWPM_CONDITION_ALE_USER_ID) return c.type == FWP_UINT32 && isConnectLayer(layer);
    if (isRedirectLayer(layer) || layer == FWPM_LAYER_ALE_AUTH_LISTEN_V6) return false;  // applications only
    if (c.field == FWPM_CONDITION_IP_REMOTE_ADDRESS) {
        if (isV6Layer(layer)) return c.type == FWP_V6_ADDR_MASK && c.prefixLength <= 128;
        return c.type == FWP_V4_ADDR_MASK || c.type == FWP_UINT32;
    }
    return false;
}

std::string renderTable(const std::string& table, bool replaceExisting, const std::vector<StoredSublayer>& sublayers,
                        const std::vector<StoredFilter>& filters, const RenderContext& ctx, DWORD* error) {
    std::string text;
    if (replaceExisting) text += "delete table inet " + table + "\n";
    text += "add table inet " + table + " { flags owner; }\n";
    std::vector<StoredFilter> ordered(filters);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const StoredFilter& a, const StoredFilter& b) { return a.weight > b.weight; });
    for (const StoredSublayer& s : sublayers) {
        for (const bool connect : {true, false}) {
            const std::string chain = std::string(connect ? "connect_" : "accept_") + hex8(s.key);
            std::vector<std::string> rules;
            std::string exemptChains;
            for (const StoredFilter& f : ordered) {
                if (f.sublayer != s.key || isConnectLayer(f.layer) != connect) continue;
                if (!isConnectLayer(f.layer) && !isAcceptLayer(f.layer)) continue;  // no packets to judge
                FilterRules filter = rulesOf(f, ctx);
                if (filter.rules.empty()) continue;
                if (filter.exempt.empty()) {
                    for (auto& rule : filter.rules) rules.push_back(std::move(rule));
                    continue;
                }
                // accept in a jumped-to chain ends the base chain too, as a permit must.
                const std::string sub = chain + "_" + std::to_string(rules.size());
                exemptChains += "add chain inet " + table + " " + sub + "\n";
                for (const auto& app : filter.exempt)
                    exemptChains += "add rule inet " + table + " " + sub + " " + app + " return\n";
                exemptChains += "add rule inet " + table + " " + sub +
                                (f.action == FWP_ACTION_PERMIT ? " accept\n" : " drop\n");
                for (auto& rule : filter.rules) rules.push_back(rule + " jump " + sub);
            }
            if (rules.empty()) continue;
            text += exemptChains;
            // Heavier sublayers first; all run after the bypass route chain (mangle).
            text += "add chain inet " + table + " " + chain + " { type filter hook " +
                    (connect ? "output" : "input") + " priority " + std::to_string(65535 - s.weight) +
                    "; policy accept; }\n";
            // Only new flows are judged; replies to inbound flows pass.
            text += "add rule inet " + table + " " + chain +
                    (connect ? " ct direction reply accept\n" : " ct state != new accept\n");
            for (const auto& rule : rules) text += "add rule inet " + table + " " + chain + " " + rule + "\n";
        }
    }
    if (ctx.redirect) text += redirectChains(table, *ctx.redirect, ctx);
    if (error) *error = 0;
    return text;
}

}  // namespace plat::wfp
