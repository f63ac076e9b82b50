#include "jvvpnsdk/sdk/JVVpnAppInfoResolver.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "platform/FileVersion.h"
#include "platform/KnownFolders.h"

namespace JVVpnSDK {
namespace {

constexpr const char* kJVVpnAppInfoResolverTag = "JVVpnAppInfoResolver";
constexpr plat::DWORD kMaxModulePath = 260;
constexpr std::size_t kMaxVersionUnits = 32;


const std::regex& unsupportedCharacter() {
    static const std::regex pattern("[^a-zA-Z0-9_\\-\\.]", std::regex::ECMAScript);
    return pattern;
}

// The four numbers of the version block, or the system error that kept them from us.
bool readFixedVersion(std::u16string& text, plat::DWORD& error) {
    char16_t path[kMaxModulePath + 1] = {};
    const plat::DWORD pathLength = plat::GetModuleFileNameW(nullptr, path, kMaxModulePath);
    if (pathLength == 0 || pathLength >= kMaxModulePath) {
        error = pathLength == 0 ? plat::GetLastError() : plat::ERROR_INSUFFICIENT_BUFFER;
        return false;
    }
    plat::DWORD handle = 0;
    const plat::DWORD size = plat::GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) {
        error = plat::GetLastError();
        return false;
    }
    std::vector<uint8_t> block(size);
    if (!plat::GetFileVersionInfoW(path, handle, size, block.data())) {
        error = plat::GetLastError();
        return false;
    }
    void* fixed = nullptr;
    plat::UINT fixedLength = 0;
    if (!plat::VerQueryValueW(block.data(), u"\\", &fixed, &fixedLength) || fixedLength < sizeof(plat::VS_FIXEDFILEINFO)) {
        error = plat::ERROR_RESOURCE_TYPE_NOT_FOUND;
        return false;
    }
    plat::VS_FIXEDFILEINFO info{};
    std::memcpy(&info, fixed, sizeof info);
    if (info.dwSignature != plat::VS_FFI_SIGNATURE) {
        error = plat::ERROR_INVALID_DATA;
        return false;
    }
    const std::string numbers = std::to_string(info.dwFileVersionMS >> 16) + "." +
                                std::to_string(info.dwFileVersionMS & 0xFFFF) + "." +
                                std::to_string(info.dwFileVersionLS >> 16) + "." +
                                std::to_string(info.dwFileVersionLS & 0xFFFF);
    text.assign(numbers.begin(), numbers.end());
    return true;
}

}  // namespace

std::string JVVpnAppInfoResolver::appNameFromConfig() {
    const std::string name = HLXCustomizationConfig::userAgentAppName();
    JVVpnLog::logInfo(kJVVpnAppInfoResolverTag, "Using app name from embedded config:%s", name.c_str());
    if (std::regex_search(name, unsupportedCharacter())) {
        JVVpnLog::logWarning(kJVVpnAppInfoResolverTag, "App name has unsupported character(s)");
        return std::string();
    }
    return name;
}

std::string JVVpnAppInfoResolver::executableVersion() {
    std::u16string version;
    plat::DWORD error = 0;
    if (!readFixedVersion(version, error)) {
        JVVpnLog::logWarning(kJVVpnAppInfoResolverTag, "Failed to resolve version. err:%d", static_cast<int>(error));
        version = u"0.0.0.0";
    }
    return sanitizeVersion(version);
}

std::string JVVpnAppInfoResolver::sanitizeAppName(const std::string& name) {
    return std::regex_replace(name, unsupportedCharacter(), "_");
}

std::string JVVpnAppInfoResolver::sanitizeVersion(const std::u16string& version) {
    static const char digits[] = "0123456789";
    std::string result;
    const std::size_t count = std::min(version.size(), kMaxVersionUnits);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = version[i];
        const char low = static_cast<char>(unit & 0xFF);
        if (low == '.' || (low >= '0' && low <= '9')) {
            result += low;
        } else {
            result += digits[static_cast<uint16_t>(unit) % 10];
        }
    }
    return result;
}

}  // namespace JVVpnSDK
