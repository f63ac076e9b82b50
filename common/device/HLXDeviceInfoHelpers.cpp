#include "common/device/HLXDeviceInfoHelpers.h"

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "platform/Registry.h"

namespace {

constexpr plat::DWORD kGuidBufferBytes = 510;  // 255 UTF-16 units
constexpr plat::DWORD kGuidChars = 36;
constexpr plat::DWORD kMinGuidBytes = (kGuidChars + 1) * sizeof(char16_t);

}  // namespace

namespace HLXDeviceInfoHelpers {

std::u16string readGuidFromRegistry(const std::u16string& subKey, const std::u16string& valueName) {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, subKey.c_str(), 0,
                            plat::KEY_QUERY_VALUE | plat::KEY_WOW64_64KEY, &key) != plat::ERROR_SUCCESS) {
        return std::u16string();
    }
    char16_t buffer[kGuidBufferBytes / sizeof(char16_t)] = {};
    plat::DWORD size = kGuidBufferBytes;
    plat::DWORD type = 0;
    const plat::LSTATUS status = plat::RegQueryValueExW(key, valueName.c_str(), nullptr, &type,
                                                        reinterpret_cast<plat::BYTE*>(buffer), &size);
    plat::RegCloseKey(key);
    if (status != plat::ERROR_SUCCESS) return std::u16string();
    if (size < kMinGuidBytes) {
        HLXLogLine(JV::LogLevel::Warning, "HLXDeviceInfoHelpers::readGuidFromRegistry")
            << "Invalid guid in registry, read len:" << static_cast<unsigned long>(size);
        return std::u16string();
    }
    return std::u16string(buffer, kGuidChars);
}

std::string getMachineGuid(bool& fromCache) {
    fromCache = false;
    return HLXStringUtils::wideToUtf8(readGuidFromRegistry(u"Software\\Microsoft\\Cryptography", u"MachineGuid"));
}

}  // namespace HLXDeviceInfoHelpers
