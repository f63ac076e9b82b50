#include "common/settings/HLXBypassAppInfo.h"

#include "common/logging/HLXLogLine.h"

namespace {

constexpr const char* kDesktopPrefix = "t1_";
constexpr const char* kContainerPrefix = "t2_";
constexpr std::size_t kPrefixLength = 3;

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, kPrefixLength, prefix) == 0; }

}  // namespace

std::shared_ptr<HLXBypassAppInfo> HLXBypassAppInfo::createFromIpcFormattedIdentifier(const std::string& text) {
    auto info = std::make_shared<HLXBypassAppInfo>();
    if (!info->parseIpcFormattedIdentifier(text)) {
        HLXLogLine(JV::LogLevel::Warning, "HLXBypassAppInfo::createFromIpcFormattedIdentifier")
            << "Failed to parse app info:" << text;
        return nullptr;
    }
    return info;
}

bool HLXBypassAppInfo::parseIpcFormattedIdentifier(const std::string& text) {
    const char* prefix = nullptr;
    HLXBypassAppType type = HLXBypassAppType::Invalid;
    if (startsWith(text, kDesktopPrefix)) {
        prefix = kDesktopPrefix;
        type = HLXBypassAppType::DesktopApp;
    } else if (startsWith(text, kContainerPrefix)) {
        prefix = kContainerPrefix;
        type = HLXBypassAppType::ContainerApp;
    } else {
        return false;
    }
    // Repeated prefixes all go: "t1_t1_" + path names the path.
    std::size_t start = 0;
    while (text.compare(start, kPrefixLength, prefix) == 0) start += kPrefixLength;
    type_ = type;
    identifier_ = text.substr(start);
    ipcFormattedIdentifier_ = text;
    return true;
}
