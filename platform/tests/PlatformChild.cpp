// The other process of the cross-process tests. Each command prints its result on one line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Registry.h"
#include "platform/Text.h"

using namespace plat;

namespace {

HKEY rootOf(const char* name) {
    if (std::strcmp(name, "HKLM") == 0) return HKEY_LOCAL_MACHINE;
    if (std::strcmp(name, "HKCU") == 0) return HKEY_CURRENT_USER;
    if (std::strcmp(name, "HKU") == 0) return HKEY_USERS;
    return nullptr;
}

DWORD readDword(HKEY root, const std::u16string& path, const std::u16string& name, DWORD* value) {
    HKEY key = nullptr;
    DWORD err = static_cast<DWORD>(RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key));
    if (err != ERROR_SUCCESS) return err;
    DWORD size = sizeof(DWORD);
    err = static_cast<DWORD>(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size));
    RegCloseKey(key);
    return err;
}

DWORD writeDword(HKEY root, const std::u16string& path, const std::u16string& name, DWORD value) {
    HKEY key = nullptr;
    DWORD err = static_cast<DWORD>(
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
    if (err != ERROR_SUCCESS) return err;
    err = static_cast<DWORD>(
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
    RegCloseKey(key);
    return err;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "set-dword" && argc == 6) {
        const DWORD err = writeDword(rootOf(argv[2]), toUtf16(argv[3]), toUtf16(argv[4]),
                                     static_cast<DWORD>(std::strtoul(argv[5], nullptr, 0)));
        std::printf("%u\n", err);
        return 0;
    }
    if (cmd == "get-dword" && argc == 5) {
        DWORD value = 0;
        const DWORD err = readDword(rootOf(argv[2]), toUtf16(argv[3]), toUtf16(argv[4]), &value);
        std::printf("%u %u\n", err, value);
        return 0;
    }
    std::fprintf(stderr, "usage: platform_test_child set-dword|get-dword ...\n");
    return 2;
}
