// Connection names under the network class's Control\Network key.
#include "platform/net/ConnectionNames.h"

#include <vector>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/Adapters.h"

namespace plat::net {
namespace {

constexpr const char16_t* kNetworkClassKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

}  // namespace

// Reads into a fixed buffer of 512 UTF-16 units, terminator included. A missing value, one that is
// not REG_SZ and one too long for the buffer all give an empty string.
std::string connectionName(const std::string& guid) {
    char16_t buffer[512];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, connectionKey(guid).c_str(), u"Name", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return toUtf8(buffer);
}

std::string guidForConnectionName(const std::string& name) {
    // connectionName gives an empty string for a key without a readable name, so an empty `name`
    // would match such a connection.
    if (name.empty()) return {};
    for (const std::string& guid : dns::subkeyNames(kNetworkClassKey))
        if (equalsNoCase(toUtf16(connectionName(guid)), toUtf16(name))) return guid;
    return {};
}

// Creates the key when it is missing. Duplicates are not looked for here, so keeping names unique
// is up to the caller.
bool setConnectionName(const std::string& guid, const std::string& name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, connectionKey(guid).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::u16string text = toUtf16(name);
    // The size is in bytes and counts the terminator: "Ethernet" is 8 units, so (8 + 1) * 2 = 18.
    const LSTATUS status = RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Scans the connections again for each candidate: with "Ethernet" and "ethernet 2" held it returns
// "Ethernet 3". The name is not reserved until setConnectionName writes it.
std::string nextFreeConnectionName() {
    for (unsigned n = 1;; ++n) {
        const std::string candidate = n == 1 ? "Ethernet" : "Ethernet " + std::to_string(n);
        if (guidForConnectionName(candidate).empty()) return candidate;
    }
}

}  // namespace plat::net
