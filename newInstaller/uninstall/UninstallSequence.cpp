#include "newInstaller/uninstall/UninstallSequence.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/SafeOpen.h"
#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/AccessControl.h"
#include "newInstaller/install-common/ExecuteApplication.h"
#include "newInstaller/install-common/InstallationFolder.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "newInstaller/install-common/ShortcutCreator.h"
#include "newInstaller/install-common/UninstallService.h"
#include "newInstaller/uninstall/FilteringLeftovers.h"
#include "newInstaller/uninstall/RegistryCleaner.h"
#include "newInstaller/uninstall/UninstallConfiguration.h"
#include "platform/OsVersion.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace yp {
namespace {

constexpr int kDriverAlreadyCurrent = 7;
constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char16_t* kUninstallEntry = u"Corvalt Velmora";

// "<word> <company> <product> <driver> <namespace>"
std::u16string driverArguments(Configuration& configuration, const char* word, const std::u16string& driver) {
    return plat::toUtf16(std::string(word) + " " + configuration.company() + " " + configuration.product() + " ") +
           driver + u" " + plat::toUtf16(HLXNamespace::instance().name("hlx"));
}

// The tool's exit code, or -1 after an exception (logged with the step's tag).
int runDriverTool(Configuration& configuration, const char* tag, const char* word, const std::u16string& driver) {
    try {
        const std::u16string folder = configuration.getAppPath();
        const int code = ExecuteApplication::executeUtility(getDriveliftPath(configuration),
                                                            driverArguments(configuration, word, driver), folder);
        jvBrxLogPrintW(kInfo, tag, u"drivelift.exe %hs returned %d", word, code);
        return code;
    } catch (const std::exception&) {
        jvBrxLogPrintW(kError, tag, u"drivelift.exe %hs returned exception", word);
        return -1;
    }
}

void uninstallTunnelingDriver(Configuration& configuration) {
    const char* tag = "uninstallTunnelingDriver";
    jvBrxLogPrintW(kInfo, tag, u"Uninstalling tunneling driver");
    runDriverTool(configuration, tag, "uninstall", configuration.tunnelingDriverName());
}

void uninstallCalloutDriver(Configuration& configuration) {
    const char* tag = "uninstallCalloutDriver";
    jvBrxLogPrintW(kInfo, tag, u"Uninstalling callout driver");
    runDriverTool(configuration, tag, "calloutuninstall", configuration.wfpCalloutDriverName());
}

void uninstallTunnelingDriverIfRequired(Configuration& configuration, bool& rebootRequired) {
    const char* tag = "uninstallTunnelingDriverIfRequired";
    jvBrxLogPrintW(kInfo, tag, u"Uninstalling tunneling driver if required");
    if (runDriverTool(configuration, tag, "uninstall_if_update_required", configuration.tunnelingDriverName()) ==
        kDriverAlreadyCurrent) {
        jvBrxLogPrintW(kInfo, tag, u"Correct driver already installed, driver uninstall skipped");
        return;
    }
    const std::vector<std::u16string> drivers = configuration.doGetServices(true);
    jvBrxLogPrintW(kInfo, tag, u"Stop driver services");
    stopServices(drivers);
    jvBrxLogPrintW(kInfo, tag, u"Uninstall driver services");
    uninstallServices(drivers, rebootRequired);
}

void uninstallCalloutDriverIfRequired(Configuration& configuration) {
    const char* tag = "uninstallCalloutDriverIfRequired";
    jvBrxLogPrintW(kInfo, tag, u"Uninstalling callout driver if required");
    if (runDriverTool(configuration, tag, "calloutuninstall_if_update_required",
                      configuration.wfpCalloutDriverName()) == kDriverAlreadyCurrent)
        jvBrxLogPrintW(kInfo, tag, u"Correct callout driver already installed, driver uninstall skipped");
}

int finish(bool rebootRequired) {
    const int result = rebootRequired ? kRebootRequired : 0;
    jvBrxLogPrintW(kInfo, "doUninstall", u"Returning: %d", result);
    if (rebootRequired) jvBrxLogPrintW(kWarning, "doUninstall", u"Reboot required");
    return result;
}

void requestCertificateRemoval(Configuration& configuration) {
    Win32Registry registry;
    int error = 0;
    if (!registry.setDword(configuration.productRegistryKey(), "UninstallCertRequested", 1, &error))
        jvBrxLogPrintW(kWarning, "yp::Configuration::setCertificateRemovalRequestedViaRegistry",
                       u"Error requesting cert removal: %d", error);
}

// Clears the read-only mode of every regular file in the open folder and below; false ends the
// walk. Everything is reached from its folder's descriptor, never through a link, so a name
// changed meanwhile cannot send the mode changes anywhere else.
bool removeReadOnlyFlagsIn(int folder) {
    const int copy = ::dup(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(copy >= 0 ? ::fdopendir(copy) : nullptr, ::closedir);
    if (!listing) {
        if (copy >= 0) ::close(copy);
        return false;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISDIR(status.st_mode)) {
            const jvdiag::UniqueFd inner(jvdiag::openChildFolder(folder, name));
            if (!inner.valid() || !removeReadOnlyFlagsIn(inner.get())) return false;
        } else if (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0) {
            const jvdiag::UniqueFd file(jvdiag::openChildFile(folder, name));
            if (!file.valid() || ::fstat(file.get(), &status) != 0 ||
                ::fchmod(file.get(), (status.st_mode & 07777) | S_IWUSR) != 0)
                jvBrxLogPrintW(kWarning, "removeReadOnlyFlagsRecursivelly", u"Failed to remove read only attribute");
        }
    }
    return true;
}

// Read-only here is a regular file without its owner's write permission. A link given as
// the path is not followed.
void removeReadOnlyFlagsRecursivelly(const std::u16string& path) {
    std::string name;
    const jvdiag::UniqueFd parent(jvdiag::openParentFolder(plat::toUtf8(path), name));
    if (!parent.valid()) return;
    const jvdiag::UniqueFd folder(jvdiag::openChildFolder(parent.get(), name));
    if (folder.valid()) removeReadOnlyFlagsIn(folder.get());
}

// A regular file left below the path sets the flag; folders left are only logged.
void checkWhatRemains(const std::u16string& path, bool& rebootRequired) {
    const char* tag = "doUninstall";
    std::error_code error;
    fs::recursive_directory_iterator walk(plat::toUtf8(path), fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const std::u16string entry = plat::toUtf16(walk->path().string());
        if (!walk->is_symlink(error) && walk->is_directory(error)) {
            jvBrxLogPrintW(kWarning, tag, u"Still there: directory %ls", entry.c_str());
        } else if (!walk->is_symlink(error) && walk->is_regular_file(error)) {
            jvBrxLogPrintW(kWarning, tag, u"Reboot is required: can't remove file: %ls", entry.c_str());
            rebootRequired = true;
            return;
        }
    }
}

void removeUninstallEntry() {
    const char* tag = "UninstallationEntries::Uninstall";
    jvBrxLogPrintW(kInfo, tag, u"Removing uninstall entries");
    Win32Registry registry;
    int error = 0;
    if (!registry.deleteTree(std::u16string(kUninstallKey), std::u16string(kUninstallEntry), &error))
        jvBrxLogPrintW(kError, tag, u"Failed to delete uninstallation entry '%ls'!. Error = %d", kUninstallEntry,
                       error);
}

// The program the uninstall entry starts (empty without an entry).
std::u16string uninstallEntryProgram() {
    Win32Registry registry;
    std::u16string program;
    int error = 0;
    const std::u16string entry = std::u16string(kUninstallKey) + u"\\" + kUninstallEntry;
    if (!registry.getString(entry, u"UninstallString", program, &error)) return {};
    return program;
}

// Each folder taken over, its read-only modes cleared and deleted, or scheduled for the reboot.
// The program the uninstall entry starts (`entryProgram`) stays runnable, with the folders on the
// way to it, until `removeEntry` has run after all the rest: a run stopped before that is started
// again from the entry and finishes the job, and no entry is ever left naming a program that is
// gone. A folder holding it is therefore first emptied around it without being taken over (that
// would leave the program a mode it cannot run with; root needs no ownership to delete), and
// taken over and deleted once the entry is gone.
void removeFolders(Configuration& configuration, const std::u16string& entryProgram,
                   const std::function<void()>& removeEntry, bool& rebootRequired) {
    const char* tag = "doUninstall";
    AdministratorSid sid = getAdministratorSid();
    const Acl acl = getACL(sid.get());
    std::unique_ptr<ProcessToken> token = getProcessToken();
    bool scheduled = false;
    const auto takeOverAndDelete = [&](const std::u16string& path) {
        takeOwnershipRecursive(path, sid.get(), acl, *token);
        removeReadOnlyFlagsRecursivelly(path);
        if (jvdiag::deleteFolderTree(path, false)) return;
        jvBrxLogPrintW(kWarning, tag, u"Plain removal failed, registering directory to be removed after reboot");
        scheduled = true;
        if (!jvdiag::deleteFolderTree(path, true))
            jvBrxLogPrintW(kError, tag, u"Can't remove directory: %ls", path.c_str());
    };
    std::vector<std::u16string> holdingTheProgram;
    const std::vector<std::u16string>& paths = configuration.getPathsToRemove();
    for (const std::u16string& path : paths) {
        jvBrxLogPrintW(kInfo, tag, u"Removing directory: %ls", path.c_str());
        if (!entryProgram.empty() && isSubfolder(path, entryProgram)) {
            jvdiag::deleteFolderTreeKeeping(path, entryProgram);
            holdingTheProgram.push_back(path);
        } else {
            takeOverAndDelete(path);
        }
    }
    removeEntry();
    // An entry that could not go (a full or read-only registry) still names the program: its
    // folders stay with it, so that the entry can start it again to finish.
    const bool entryGone = holdingTheProgram.empty() || uninstallEntryProgram().empty();
    for (const std::u16string& path : holdingTheProgram) {
        if (entryGone)
            takeOverAndDelete(path);
        else
            jvBrxLogPrintW(kWarning, tag, u"Keeping %ls: the uninstall entry still names %ls", path.c_str(),
                           entryProgram.c_str());
    }
    if (!scheduled) return;
    for (const std::u16string& path : paths) {
        if (rebootRequired) break;
        checkWhatRemains(path, rebootRequired);
    }
}

}  // namespace

std::u16string getDriveliftPath(Configuration& configuration) {
    return jvdiag::joinPath(configuration.getAppPath(), plat::isWow64() ? u"x64/drivelift64" : u"drivelift32");
}

int doUninstall(Configuration& configuration) {
    const char* tag = "doUninstall";
    const int type = configuration.installationType();
    bool rebootRequired = false;
    jvBrxLogPrintW(kInfo, tag, u"Installation type:%d", type);
    if (type == 3) {
        uninstallTunnelingDriverIfRequired(configuration, rebootRequired);
        uninstallCalloutDriverIfRequired(configuration);
        return finish(rebootRequired);
    }
    if (type == 0 || type == 1) requestCertificateRemoval(configuration);

    jvBrxLogPrintW(kInfo, tag, u"Stopping services");
    std::vector<std::u16string> services = configuration.doGetServices(false);
    stopServices(services);
    if (type == 0 || type == 1) {
        uninstallTunnelingDriver(configuration);
        uninstallCalloutDriver(configuration);
        jvBrxLogPrintW(kInfo, tag, u"Include drivers in uninstalled services");
        const std::vector<std::u16string> drivers = configuration.doGetServices(true);
        stopServices(drivers);
        services.insert(services.end(), drivers.begin(), drivers.end());
        // Nothing runs any more that would take these up at its next start.
        removeFilteringLeftovers();
    }
    uninstallServices(services, rebootRequired);

    if (type == 0) {
        const std::u16string appPath = configuration.getAppPath();
        // Only the GUI of this installation: an unrecorded or system folder would match copies
        // elsewhere.
        if (!appPath.empty() && whyFolderIsSystemFolder(appPath).empty())
            ExecuteApplication::killProcessesByName(u"Velmora.exe", 4000, appPath.c_str());
        ShortcutCreator().RemoveOldShortcuts();
    }
    RegistryCleaner cleaner(&configuration);
    if (type == 2) {
        jvBrxLogPrintW(kInfo, tag, u"Registry and file removals skipped for SDK uninstallation for update");
    } else {
        jvBrxLogPrintW(kInfo, tag, u"Doing registry and file removals");
        cleaner.uninstallKeepingProductKey();
        if (type == 0)
            removeFolders(configuration, uninstallEntryProgram(), removeUninstallEntry, rebootRequired);
        else
            removeFolders(configuration, {}, [] {}, rebootRequired);
    }
    // The product key goes last: its installation root is what tells a later run that the
    // product is installed, so a run stopped before this point (power loss, a kill) can be
    // run again to finish the job. The folders were listed when the configuration was built.
    if (type != 2) cleaner.removeProductKey();
    return finish(rebootRequired);
}

}  // namespace yp
