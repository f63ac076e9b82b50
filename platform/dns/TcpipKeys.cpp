#include "platform/dns/TcpipKeys.h"

#include <arpa/inet.h>

#include <cctype>

#include "platform/Registry.h"
#include "platform/Text.h"

namespace plat::dns {
namespace {

// Closes the key when the scope ends.
struct OpenKey {
    HKEY key = nullptr;
    ~OpenKey() {
        if (key) RegCloseKey(key);
    }
};

}  // namespace

std::u16string interfacesRoot(Family family) {
    return family == Family::V4 ? u"System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces"
                                : u"System\\CurrentControlSet\\Services\\TCPIP6\\Parameters\\Interfaces";
}

std::u16string interfaceKey(Family family, const std::string& guid) {
    return interfacesRoot(family) + u"\\" + toUtf16(guid);
}

bool readText(const std::u16string& key, const std::u16string& name, std::string& value, REGSAM view) {
    OpenKey open;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &open.key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(open.key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::u16string data(size / 2 + 1, u'\0');
    if (RegQueryValueExW(open.key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    data.resize(size / 2);
    while (!data.empty() && data.back() == u'\0') data.pop_back();
    value = toUtf8(data);
    return true;
}

bool writeText(const std::u16string& key, const std::u16string& name, const std::string& value, REGSAM view) {
    OpenKey open;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &open.key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const std::u16string data = toUtf16(value);
    return RegSetValueExW(open.key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * 2)) == ERROR_SUCCESS;
}

bool readDword(const std::u16string& key, const std::u16string& name, DWORD& value) {
    OpenKey open;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &open.key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExW(open.key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    value = data;
    return true;
}

bool writeDword(const std::u16string& key, const std::u16string& name, DWORD value) {
    OpenKey open;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &open.key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(open.key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

std::vector<std::string> subkeyNames(const std::u16string& key) {
    std::vector<std::string> names;
    OpenKey open;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &open.key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(open.key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(toUtf8(std::u16string(name, length)));
    }
    return names;
}

std::vector<std::string> addressesOf(const std::string& list) {
    std::vector<std::string> addresses;
    std::string word;
    auto take = [&] {
        unsigned char buffer[16];
        if (!word.empty() && word.find('\0') == std::string::npos && (inet_pton(AF_INET, word.c_str(), buffer) == 1 ||
                              inet_pton(AF_INET6, word.c_str(), buffer) == 1))
            addresses.push_back(word);
        word.clear();
    };
    for (char c : list) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            take();
        } else {
            word += c;
        }
    }
    take();
    return addresses;
}

}  // namespace plat::dns
