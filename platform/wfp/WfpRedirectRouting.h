#pragma once
// The policy routing behind redirected (bypass) sockets: packets the session tables mark
// with `kRedirectMark` look up `kRedirectTable`, which holds the default route of the link
// owning the redirect address; that link's reverse-path filter is loose meanwhile, so the
// replies, which the tunnel's routes would claim, are taken. Route and rule are set and the
// link's gateway read over rtnetlink (a process costs far more than the work); clearing is one
// forced `ip` batch per family, started only when that family holds a piece of it. All in the
// caller's network namespace. Any thread; callers serialise (the engine lock).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace plat::wfp {

inline constexpr std::uint32_t kRedirectMark = 0x4a560001;
inline constexpr unsigned kRedirectTable = 19030;
inline constexpr unsigned kRedirectRulePriority = 19030;

using V6Bytes = std::array<std::uint8_t, 16>;

struct RedirectTarget {
    std::uint32_t v4 = 0;           // host order; 0: none
    std::optional<V6Bytes> v6;
    bool operator==(const RedirectTarget& o) const { return v4 == o.v4 && v6 == o.v6; }
};

// Makes the routing send marked packets out where `target` lives; nullopt clears it. False
// (and cleared) when the address is on no link.
bool setRedirectRouting(const std::optional<RedirectTarget>& target, std::string* error = nullptr);
// Removes what an earlier run may have left (rule and table) and puts back the reverse-path
// filters it loosened (recorded under the state root); nothing is marked without a session
// table, so this only tidies.
void clearStaleRedirectRouting();
// Whether policy routing can be used here (`ip` is there and the kernel answers a rule dump).
bool policyRoutingAvailable();

}  // namespace plat::wfp
