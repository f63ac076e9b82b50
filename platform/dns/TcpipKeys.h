#pragma once
// The per-adapter TCP/IP keys the DNS stand-in reads and writes: the IPv4 and IPv6
// interface roots of CurrentControlSet, one subkey per adapter GUID, and the few values
// the DNS client cares about (NameServer, DhcpNameServer, InterfaceMetric).
// Any thread; every call opens and closes its own key.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat::dns {

enum class Family { V4, V6 };

// "System\CurrentControlSet\Services\Tcpip\Parameters\Interfaces" (TCPIP6 for V6), under HKLM.
std::u16string interfacesRoot(Family family);
// The adapter's key under that root; `guid` in the form the map keeps ("{...}" lower case).
std::u16string interfaceKey(Family family, const std::string& guid);

// False when the key or the value is missing or not text. `view` adds KEY_WOW64_64KEY or
// KEY_WOW64_32KEY for keys under SOFTWARE.
bool readText(const std::u16string& key, const std::u16string& name, std::string& value, REGSAM view = 0);
// Creates the key when missing; REG_SZ.
bool writeText(const std::u16string& key, const std::u16string& name, const std::string& value, REGSAM view = 0);
bool readDword(const std::u16string& key, const std::u16string& name, DWORD& value);
bool writeDword(const std::u16string& key, const std::u16string& name, DWORD value);
// The names of the key's subkeys (64-bit view) in the registry's order; none when it is missing.
std::vector<std::string> subkeyNames(const std::u16string& key);

// The addresses of a server list as Windows writes it (blank or comma separated); words
// that are no IP address (the markers of the DNS helper) give nothing.
std::vector<std::string> addressesOf(const std::string& list);

}  // namespace plat::dns
