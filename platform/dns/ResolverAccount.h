#pragma once
// The account the system's resolver service (systemd-resolved) sends its queries as, when this
// machine has one: a filter may let that account's name lookups out without letting out
// everyone's.
#include <cstdint>
#include <optional>

namespace plat::dns {

std::optional<std::uint32_t> systemResolverAccount();

}  // namespace plat::dns
