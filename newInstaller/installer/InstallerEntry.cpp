/*
 * Carries one installer run from opening the log to the exit code. It takes a lock shared by all
 * installer processes, reads the framework's settings from environment variables and hands over to
 * the main logic. Only when that returns done or reboot needed are the update entries marked and
 * the module's folder recorded. A standard exception becomes an exit code of its own, and a
 * failing result is also printed on standard error after the log is closed.
 */
#include "newInstaller/installer/InstallerEntry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "newInstaller/installer/MainLogic.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"

namespace {

constexpr const char* kInstallerEntryTag = "WinMain";
constexpr int kExceptionResult = 7;
// The Global prefix puts the mutex in the namespace shared by all sessions, so installers started
// from different sessions meet at it. Installers that use different names do not wait for each
// other.
constexpr const char16_t* kInstallationMutex = u"Global\\VelmoraInstaller_6E1F0C52-3B8A-4D7E-9F21-5A0C8B9D3E47";

// One installation at a time: a second installer started meanwhile (the framework run twice)
// waits for the first and then works on what that one left; side by side both would remove
// and make the tunnel adapter and start the service. A holder that died (kill -9) leaves the
// mutex abandoned, which the next one takes.
class InstallationLock {
public:
    // Created without initial ownership, so the first installer and a later one both take it
    // through the same wait.
    InstallationLock() : mutex_(plat::CreateMutexW(nullptr, 0, kInstallationMutex)) {
        // Without rights there is none; the main logic refuses before it changes anything.
        if (!mutex_) return;
        // The wait of zero length tries the lock, so the message is logged only if there is
        // something to wait for. An abandoned mutex does not give WAIT_TIMEOUT and is taken here.
        if (plat::WaitForSingleObject(mutex_, 0) != plat::WAIT_TIMEOUT) return;
        jvBrxLogPrintW(kInfo, kInstallerEntryTag, u"Another installation is running, waiting for it to finish");
        plat::WaitForSingleObject(mutex_, plat::INFINITE);
    }
    ~InstallationLock() {
        // A mutex belongs to the thread that took it, so the lock has to be destroyed on the
        // thread that made it.
        if (!mutex_) return;
        plat::ReleaseMutex(mutex_);
        plat::CloseHandle(mutex_);
    }
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

private:
    const plat::HANDLE mutex_;
};

std::u16string executableFolder() {
    const std::string path = plat::modulePath();
    // "/opt/app/setup" gives "/opt/app", "/setup" gives "/", and a path without a slash gives an
    // empty text.
    const std::size_t cut = path.rfind('/');
    return plat::toUtf16(cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut));
}

void markUpdateEntries(const std::u16string& root, const std::u16string& module, const std::u16string& version) {
    Win32Registry registry;
    const std::u16string updatesKey = root + u"\\updates\\" + module;
    std::vector<std::u16string> entries;
    registry.getSubKeys(updatesKey, entries);
    for (const std::u16string& entry : entries) {
        // The comparison is exact: with entries 1.0 and 2.0 and version 2.0, the first becomes
        // inactive and the second active. A version without an entry gets none and leaves all of
        // them inactive.
        const bool active = entry == version;
        jvBrxLogPrintW(kInfo, kInstallerEntryTag, active ? u"Activating update %ls" : u"Deactivating update %ls", entry.c_str());
        registry.setString(updatesKey + u"\\" + entry, std::u16string(u"status"),
                           std::u16string(active ? u"active" : u"inactive"));
    }
}

int run() {
    // Declared first, so it is released last: the registry writes after the main logic are covered
    // too, and an exception also frees it.
    const InstallationLock lock;
    const std::u16string root = trimmedRegistryRoot(getEnvironmentVariable(u"yp_reg_root"));
    if (!root.empty()) jvBrxLogPrintW(kInfo, kInstallerEntryTag, u"YPA registry root: %ls", root.c_str());
    const std::u16string module = getEnvironmentVariable(u"yp_module");
    std::u16string title = getEnvironmentVariable(u"yp_title");
    const std::u16string version = getEnvironmentVariable(u"yp_version");
    const bool silent = getEnvironmentVariable(u"yp_silent_installation") == u"yes";
    if (title.empty()) title = module + u" " + version;
    if (!version.empty() && !module.empty())
        jvBrxLogPrintW(kInfo, kInstallerEntryTag, u"Installing %ls, version %ls. title: %ls", module.c_str(), version.c_str(),
                       title.c_str());

    jvBrxLogPrintW(kInfo, kInstallerEntryTag, u"Executing main logic...");
    const int result = MainLogic().execute(silent);
    jvBrxLogPrintW(kInfo, kInstallerEntryTag, u"Main logic returned: %d", result);
    if (result != MainLogic::Done && result != MainLogic::RebootNeeded) return result;
    if (!version.empty() && !module.empty() && !root.empty()) markUpdateEntries(root, module, version);
    Win32Registry registry;
    registry.createKeyPath(std::u16string(kModuleKey));
    // The main logic reads this value as the folder of the last finished installation. It has to
    // be written after a successful run only; written earlier, it would lose the trace of a folder
    // that an unfinished upgrade left behind.
    registry.setString(std::u16string(kModuleKey), std::u16string(u"path"), executableFolder());
    return result;
}

}  // namespace

std::u16string getEnvironmentVariable(const std::u16string& name) {
    try {
        const char* value = std::getenv(plat::toUtf8(name).c_str());
        return value ? plat::toUtf16(value) : std::u16string();
    } catch (const std::exception& e) {
        // A value that cannot be converted looks like an unset one to the caller; only the log
        // tells them apart.
        jvBrxLogPrintW(kError, "getEnvironmentVariable", u"Exception: %hs", e.what());
        return std::u16string();
    }
}

std::u16string trimmedRegistryRoot(const std::u16string& root) {
    // "HKLM\SOFTWARE\X" gives "SOFTWARE\X"; a text without a backslash gives an empty root, and
    // run() then leaves the update entries alone.
    const std::size_t cut = root.find(u'\\');
    return cut == std::u16string::npos ? std::u16string() : root.substr(cut + 1);
}

int installerMain() {
    jvBrxLogOpen(u"hlx", u"Velmora", u"install-velmora-win32", 4, 0);
    int result = kExceptionResult;
    std::string reason;
    try {
        result = run();
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kError, kInstallerEntryTag, u"Exception %hs", e.what());
        result = kExceptionResult;
        reason = e.what();
    }
    jvBrxLogPrintW(kInfo, kInstallerEntryTag, u"Returning: %d", result);
    jvBrxLogClose();
    // The framework shows what the program prints; the log may be unwritable (a read-only
    // state root), so a failure never rests on the log alone.
    if (result != MainLogic::Done && result != MainLogic::RebootNeeded) {
        if (reason.empty()) reason = failureText(result);
        // One line: a system message inside an exception's text ends in a line break.
        std::string line;
        // A run of line breaks becomes one space: in "a\r\nb" the "\r" adds it and the "\n" finds
        // it there, giving "a b". Breaks at the start are dropped.
        for (const char c : reason) {
            if (c != '\r' && c != '\n') line += c;
            else if (!line.empty() && line.back() != ' ') line += ' ';
        }
        reason = line;
        std::fprintf(stderr, "VelmoraInstaller: the installation failed (%d): %s\n", result, reason.c_str());
    }
    return result;
}

std::string failureText(int result) {
    switch (result) {
    case MainLogic::NoRights:
        return "administrator rights are needed";
    case MainLogic::NoCustomization:
        return "the program's customization could not be read";
    default:
        return "see the installer's log";
    }
}
