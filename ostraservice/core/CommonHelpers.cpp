#include "ostraservice/core/CommonHelpers.h"

#include <fcntl.h>

#include <cerrno>
#include <clocale>

#include "common/crypto/HLXCrypto.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "common/util/HLXUtils.h"
#include "common/winutil/WinSignature.h"
#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

namespace CommonHelpers {

namespace {

// Windows 10 build 17134 or later.
bool hasUtf8Locale(int major, int minor, int build) {
    return major > 10 || (major == 10 && (minor > 0 || build >= 17134));
}

// Logs a failed check the way verifySignature does; true for a maker's signature.
bool acceptSignatureResult(int result, const std::string& path) {
    if (result == 0) return true;
    HLXLogLine(JV::LogLevel::Debug, "CommonHelpers::verifySignature")
        << "Signature check res:" << result << ", for file:" << path;
    return false;
}

}  // namespace

bool setupServiceProcess() {
    int major = 0;
    int minor = 0;
    int build = 0;
    if (HLXUtils::currentOSVersion(major, minor, build) && hasUtf8Locale(major, minor, build)) {
        HLXLogLine(JV::LogLevel::Debug, "CommonHelpers::setupServiceProcess") << "set utf-8 locale";
        // Multibyte functions follow LC_CTYPE here; there is no separate code page to set.
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    HLXCrypto::initOpenSsl();
    SettingsManager::instance();
    return true;
}

bool verifySignature(const std::u16string& filePath, bool& isSigned) {
    isSigned = false;
    const HLXFilePath path(filePath);
    if (!path.exists()) {
        HLXLogLine(JV::LogLevel::Warning, "CommonHelpers::verifySignature") << "File does not exist in:" << path.path();
        return false;
    }
    isSigned = acceptSignatureResult(static_cast<int>(winutil::checkCorvaltSignature(filePath)), path.path());
    return true;
}

FileLock verifySignatureTakeFileLock(const std::u16string& filePath, bool& isSigned) {
    isSigned = false;
    const HLXFilePath path(filePath);
    plat::UniqueFd fd(::open(path.forwardSlashPath().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        HLXLogLine(JV::LogLevel::Warning, "CommonHelpers::verifySignatureTakeFileLock")
            << "Couldn't open shared read handle to the file, err:"
            << static_cast<unsigned long>(plat::win32ErrorFromErrno(errno));
        return FileLock(nullptr, std::function<void(void*)>());
    }
    const int descriptor = fd.get();
    FileLock lock(new plat::UniqueFd(std::move(fd)), [](void* held) { delete static_cast<plat::UniqueFd*>(held); });
    isSigned = acceptSignatureResult(
        static_cast<int>(winutil::checkOpenFileSignature(descriptor, filePath, winutil::kMakerSignerName)),
        path.path());
    return lock;
}

int fileLockDescriptor(const FileLock& lock) {
    return lock ? static_cast<const plat::UniqueFd*>(lock.get())->get() : -1;
}

}  // namespace CommonHelpers
