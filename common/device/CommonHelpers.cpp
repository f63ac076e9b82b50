#include "common/device/CommonHelpers.h"

#include <cstdlib>
#include <memory>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/text/HLXStringUtils.h"
#include "platform/KnownFolders.h"

namespace CommonHelpers {

namespace {

constexpr const char* kImageStateKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State";
constexpr const char* kImageStateComplete = "IMAGE_STATE_COMPLETE";

std::shared_ptr<HLXSettingsStorage> openSystemKeyReadOnly(const std::string& path) {
    return HLXSettingsStorage::create(path, HLXSettingsStorage::LocalMachineReadOnly,
                                      jv::registry::RegistryView::Default);
}

bool auditModeDetectionEnabled(const std::string& value) {
    return value == "1" || value == "true" || value == "yes";
}

}  // namespace

std::string getCurrentModulePath(bool withoutFileName) {
    constexpr plat::DWORD kBufferChars = 520;
    char16_t buffer[kBufferChars] = {};
    const plat::DWORD length = plat::GetModuleFileNameW(nullptr, buffer, kBufferChars);
    if (length == 0) {
        const plat::DWORD error = plat::GetLastError();
        HLXLogLine(JV::LogLevel::Fatal, "CommonHelpers::getCurrentModulePath") << "GetModuleFileNameW failed";
        // The fatal line may have touched the thread's last error.
        plat::SetLastError(error);
        HLXLog::logLastError();
        return std::string();
    }
    std::u16string path(buffer, length < kBufferChars ? length : kBufferChars - 1);
    if (withoutFileName) {
        // The platform hands out '/' paths; the system's own texts use '\'.
        const std::size_t cut = path.find_last_of(u"\\/");
        if (cut != std::u16string::npos) path.resize(cut);
    }
    return HLXStringUtils::wideToUtf8(path);
}

bool isInOEMAuditMode() {
    constexpr const char* tag = "CommonHelpers::isInOEMAuditMode";
    const auto product = openSystemKeyReadOnly(HLXCustomizationConfig::productRegistryKeyPath(false));
    if (!product) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Cannot read velmora registry";
        return false;
    }
    if (!auditModeDetectionEnabled(product->getString("AuditModeDetectionEnabled", ""))) return false;

    const auto imageState = openSystemKeyReadOnly(kImageStateKey);
    if (!imageState) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Cannot read image state storage registry";
        return false;
    }
    const std::string state = imageState->getString("ImageState", "");
    if (state.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "ImageState not found";
        return false;
    }
    if (state == kImageStateComplete) return false;
    HLXLogLine(JV::LogLevel::Info, tag) << "Running in audit mode!";
    return true;
}

bool setCorrectOpenSslConfPath() {
    HLXFilePath path(getCurrentModulePath(true));
    path.cd("openssl.cnf");
    if (::setenv("OPENSSL_CONF", path.forwardSlashPath().c_str(), 1) != 0) {
        HLXLogLine(JV::LogLevel::Error, "CommonHelpers::setCorrectOpenSslConfPath") << "Failed to set OpenSSL conf path";
        return false;
    }
    return true;
}

}  // namespace CommonHelpers
