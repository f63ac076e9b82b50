/*
 * Opens a key in the registry's 32-bit view and reads text values from it through a fixed stack
 * buffer, closing the key with the last shared pointer.
 */
#include "jvvpnsdk/sdk/JVVpnRegistryHelper.h"

#include <algorithm>

#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace JVVpnSDK {
namespace {
constexpr const char* kJVVpnRegistryHelperTag = "JVVpnRegistryHelper";
constexpr plat::DWORD kValueBufferBytes = 512;
}  // namespace

std::shared_ptr<JVVpnRegistryHelper> JVVpnRegistryHelper::open(plat::HKEY root, const std::u16string& subKey,
                                                              bool readOnly) {
    const plat::REGSAM access =
        (readOnly ? plat::KEY_READ : (plat::KEY_READ | plat::KEY_SET_VALUE | plat::KEY_CREATE_SUB_KEY)) |
        plat::KEY_WOW64_32KEY;
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyExW(root, subKey.c_str(), 0, access, &key) != plat::ERROR_SUCCESS || !key) return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<JVVpnRegistryHelper>(new JVVpnRegistryHelper(key));
}

JVVpnRegistryHelper::~JVVpnRegistryHelper() {
    if (key_) plat::RegCloseKey(key_);
}

bool JVVpnRegistryHelper::readStringValue(const std::u16string& name, std::u16string& value) {
    char16_t buffer[kValueBufferBytes / sizeof(char16_t)] = {};
    // In bytes both ways: the room offered, then the length returned. 512 bytes hold 256 UTF-16
    // units; a larger value fails the call and ends in the warning below.
    plat::DWORD size = kValueBufferBytes;
    const plat::LSTATUS status = plat::RegQueryValueExW(key_, name.c_str(), nullptr, nullptr,
                                                        reinterpret_cast<plat::BYTE*>(buffer), &size);
    if (status != plat::ERROR_SUCCESS) {
        JVVpnLog::logWarning(kJVVpnRegistryHelperTag, "Failed to read value:%s, err:%d", plat::toUtf8(name).c_str(),
                             static_cast<int>(status));
        return false;
    }
    // A value that fills the buffer has no terminator: the text ends with the bytes returned.
    const std::size_t units = std::min<std::size_t>(size, kValueBufferBytes) / sizeof(char16_t);
    // For "abc" stored with its terminator the size is 8, so units is 4 and the scan stops at
    // length 3; without the terminator 6 bytes give 3 units and the same length.
    std::size_t length = 0;
    while (length < units && buffer[length] != u'\0') ++length;
    value.assign(buffer, length);
    return true;
}

}  // namespace JVVpnSDK
