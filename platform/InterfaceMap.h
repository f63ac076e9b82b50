#pragma once
// The interface map: which Linux network interface stands for a Windows adapter GUID. On
// Windows the tunnel adapter, DNS settings and filters name an interface by its GUID text
// ("{xxxxxxxx-...}"); here the same adapter is a tun device with a name of at most 15 bytes.
// The map is kept in one file under the state root ("Network/interfaces", one "guid name"
// line each), so every program of the installation sees the same pairs.
//
// Any thread, any process: changes are read-modify-write under an flock of the file and
// replace it atomically. Writing needs the rights on the state root (the service, root).
#include <string>
#include <utility>
#include <vector>

namespace plat {

inline constexpr std::size_t kMaxInterfaceNameBytes = 15;

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case from that form with or without
// braces in either case; empty for anything else.
std::string normalizeGuidText(const std::string& guid);

// A name Linux takes for an interface and the map accepts: 1 to 15 bytes of letters,
// digits, '-', '_' and '.', not "." or "..".
bool isValidInterfaceName(const std::string& name);

// The name given to an adapter GUID that has none yet: "jvtun" and the first 8 hex digits.
// Empty for a GUID text that does not parse.
std::string defaultInterfaceName(const std::string& guid);

// Pairs `guid` with `name`, replacing the GUID's earlier name. False (nothing changed) for
// an invalid GUID or name, a name that another GUID holds, or a file that cannot be written.
bool registerInterface(const std::string& guid, const std::string& name);
// Drops the GUID's pair; true when it was there and the file was written.
bool unregisterInterface(const std::string& guid);

// The registered name, or empty.
std::string interfaceNameForGuid(const std::string& guid);
// The registered GUID (normalised form), or empty.
std::string guidForInterfaceName(const std::string& name);
// Every registered pair (GUID, name), in GUID order.
std::vector<std::pair<std::string, std::string>> registeredInterfaces();

}  // namespace plat

namespace plat {

// Makes the adapter of `guid` exist while no tunnel runs, as the installed adapter does on
// Windows: the GUID's tun (named by the map, registered under its default name when new) is
// created persistent, so its index is known before OpenVPN starts and OpenVPN attaches to it
// by name. True when the device exists afterwards (made now or already there); false with
// `error` saying why otherwise. Needs CAP_NET_ADMIN.
bool ensurePersistentTunnel(const std::string& guid, std::string* error = nullptr);
// Removes the GUID's persistent tun (no one may be attached); true when it is gone.
bool removePersistentTunnel(const std::string& guid);

}  // namespace plat
