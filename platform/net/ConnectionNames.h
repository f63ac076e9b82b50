#pragma once
// Network connection names as Windows keeps them: `Name` under
// `Control\Network\{4D36E972-...}\<adapter GUID>\Connection` (net/Adapters.h connectionKey),
// unique among the connections ignoring letter case. Any thread; writing needs root.
#include <string>

namespace plat::net {

// The connection's name, or empty.
std::string connectionName(const std::string& guid);
// The GUID (as its key is named) whose connection has this name (letter case ignored), or empty.
std::string guidForConnectionName(const std::string& name);
// False when the key cannot be written.
bool setConnectionName(const std::string& guid, const std::string& name);
// "Ethernet", else "Ethernet 2", "Ethernet 3", ...: the first no connection holds.
std::string nextFreeConnectionName();

}  // namespace plat::net
