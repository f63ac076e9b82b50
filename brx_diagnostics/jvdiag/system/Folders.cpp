#include "brx_diagnostics/jvdiag/system/Folders.h"

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "common/winutil/WinFolders.h"
#include "platform/KnownFolders.h"

namespace jvdiag {

std::u16string knownFolderPath(int kind, const std::u16string& userSid) {
    return winutil::getShellFolderPathForUser(kind, userSid);
}

void profilePathOfSid(std::u16string& path, const std::u16string& userSid) {
    winutil::resolveUserProfilePath(path, userSid);
}

std::u16string systemFolder() { return winutil::getSystemDirectory(); }

std::u16string windowsFolder() {
    return winutil::readWin32String(
        [](char16_t* buffer, plat::DWORD size) { return plat::GetWindowsDirectoryW(buffer, size); });
}

std::u16string tempFolder() { return winutil::getTempDirectory(); }

std::u16string sysnativeFolder() { return joinPath(windowsFolder(), u"Sysnative"); }

void expandEnvironment(std::u16string& text) { text = plat::expandEnvironmentStrings(text); }

}  // namespace jvdiag
