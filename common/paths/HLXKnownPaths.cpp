/*
 * Each location asks the Windows utility layer first and turns to a folder under the state root
 * only when that answer is empty. The fallback is created if nothing stands there and then
 * examined afresh, so a new folder and one found in place pass the same test. A refused fallback
 * comes back as an empty path, which callers must be ready for.
 */
#include "common/paths/HLXKnownPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/logging/HLXLogLine.h"
#include "common/winutil/WinFolders.h"
#include "platform/StateRoot.h"

namespace HLXKnownPaths {

namespace {

constexpr const char* kFallbackFolder = "tmp";

HLXFilePath orFallback(const std::u16string& folder, const char* tag, const char* message) {
    if (!folder.empty()) return HLXFilePath(folder);
    HLXLogLine(JV::LogLevel::Warning, tag) << message;
    return fallbackLocation();
}

}  // namespace

HLXFilePath configLocation() {
    return orFallback(winutil::getShellFolderPath(winutil::LocalAppData), "HLXKnownPaths::configLocation",
                      "conf dir empty, using fallback");
}

HLXFilePath tempLocation() {
    return orFallback(winutil::getTempDirectory(), "HLXKnownPaths::tempLocation", "temp dir empty, using fallback");
}

HLXFilePath fallbackLocation() {
    const std::string folder = plat::statePath(kFallbackFolder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        plat::makeDirectories(plat::stateRoot());
        ::mkdir(folder.c_str(), 0700);
    }
    const uid_t me = ::geteuid();
    // The second look also catches a failed mkdir, whose result is not checked. Mode 0755 passes,
    // 0775 is refused for its group write bit; root accepts only root's folder.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_uid != 0 && info.st_uid != me) ||
        (me == 0 && info.st_uid != 0) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        HLXLogLine(JV::LogLevel::Error, "HLXKnownPaths::fallbackLocation")
            << "Fallback folder refused (must be a folder of root or this user, writable by nobody else):" << folder;
        return HLXFilePath();
    }
    return HLXFilePath(folder);
}

}  // namespace HLXKnownPaths
