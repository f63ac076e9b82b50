#include "platform/dns/ResolverAccount.h"

#include <pwd.h>

#include <vector>

namespace plat::dns {

std::optional<std::uint32_t> systemResolverAccount() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwnam_r("systemd-resolve", &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return static_cast<std::uint32_t>(found->pw_uid);
}

}  // namespace plat::dns
