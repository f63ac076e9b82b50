/*
 * Installs or upgrades the product around the folder the running program lies in. It registers and
 * stops the service, clears away the previous installation, writes the registry records, installs
 * the tunnel driver, starts the service again and only then removes old folders. The old folder is
 * read from the registry before the new one replaces it, and the removal checks that record again.
 * Most failing steps are logged and passed over or turned into a request for a reboot; missing
 * rights, missing customization and required values that do not read back end the run.
 */
#include "newInstaller/installer/MainLogic.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/ExecuteApplication.h"
#include "newInstaller/install-common/InstallationFolder.h"
#include "newInstaller/install-common/JVVpnCustomization.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "newInstaller/install-common/ShortcutCreator.h"
#include "newInstaller/install-common/UpdatedService.h"
#include "newInstaller/installer/PendingFileOperations.h"
#include "newInstaller/installer/UninstallationEntries.h"
#include "platform/KnownFolders.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/Text.h"

namespace {

constexpr const char* kMainLogicTag = "MainLogic::execute";
// Counted in UTF-16 units. A value of 1022 units is still used; a longer one is not cut but
// replaced by the default.
constexpr std::size_t kMaxVariableUnits = 1022;

constexpr const char16_t* kServiceName = u"Velmora Service";
constexpr const char16_t* kServiceText = u"Corvalt Velmora Service";
constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr const char16_t* kProductKey = u"SOFTWARE\\Corvalt\\Velmora";
constexpr const char16_t* kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char16_t* kLoggingKey = u"SOFTWARE\\Corvalt\\BRX\\Logging";

std::u16string programFolder() {
    // "/opt/v/setup" gives "/opt/v", "/setup" gives "/", and a path without a slash gives an empty
    // folder.
    std::u16string path = plat::toUtf16(plat::modulePath());
    const std::size_t cut = path.rfind(u'/');
    return cut == std::u16string::npos || cut == 0 ? path.substr(0, cut == 0 ? 1 : 0) : path.substr(0, cut);
}

std::u16string defaultRootDirectory() {
    return plat::toUtf16(plat::knownFolderPath(plat::KnownFolder::ProgramFilesX86, std::nullopt, false)) +
           u"/Corvalt/Velmora";
}

std::u16string words(std::initializer_list<std::string> parts) {
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : " ") + part;
    return plat::toUtf16(line);
}

// One driver tool run, its exit code logged; a tool that cannot be started is logged and
// reported as nothing.
bool runTool(const std::u16string& folder, const std::u16string& arguments, const char16_t* what, int& exitCode) {
    // On an exception exitCode keeps the value the caller gave it. A caller that starts with 0
    // must therefore look at the returned bool first, or a tool that never ran would look like a
    // success.
    try {
        exitCode = ExecuteApplication::executeUtility(driveliftPath(folder), arguments, folder);
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"drivelift.exe %ls returned %d", what, exitCode);
        return true;
    } catch (const std::exception&) {
        jvBrxLogPrintW(kError, kMainLogicTag, u"drivelift.exe %ls returned exception", what);
        return false;
    }
}

// Ends the programs of that name running from the folder; never for a system folder ("/"
// would end every copy on the machine).
void endProgramsIn(const std::u16string& folder, const char16_t* name, std::uint32_t waitMs) {
    const std::string reason = whyFolderIsSystemFolder(folder);
    if (!reason.empty()) {
        jvBrxLogPrintW(kWarning, kMainLogicTag, u"Not ending %ls in %ls: %hs", name, folder.c_str(), reason.c_str());
        return;
    }
    ExecuteApplication::killProcessesByName(name, waitMs, folder.c_str());
}

// Uses the driver tool that lies in the old folder. The exit codes are only logged and the results
// of runTool ignored, so an old folder whose tool is missing or fails does not stop the upgrade.
void removeOldDrivers(const std::u16string& oldFolder, bool repair) {
    const std::string company = setup::JVVpnCustomization::getSdkCompanyName();
    const std::string product = setup::JVVpnCustomization::getSdkProductName();
    const std::string tunneling = setup::JVVpnCustomization::getOpenVpnTunnelingDriverName();
    const std::string tap = setup::JVVpnCustomization::getOpenVpnTapDriverName();
    int code = 0;
    // A repair (the same folder again) keeps the tunnel adapter, its identity and its records
    // when the driver tool finds it current (7); only an outdated one is removed and made anew.
    runTool(oldFolder, words({repair ? "uninstall_if_update_required" : "uninstall", company, product, tunneling}),
            u"uninstall", code);
    // When both names are the same, this plain uninstall would remove the adapter that the call
    // above may just have kept for a repair.
    if (setup::JVVpnCustomization::isWintunSupported() && tap != tunneling) {
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"Uninstall old TAP driver as Wintun is used instead");
        runTool(oldFolder, words({"uninstall", company, product, tap}), u"uninstall old tap", code);
    }
    jvBrxLogPrintW(kInfo, kMainLogicTag, u"Uninstall callout driver");
    runTool(oldFolder, words({"calloutuninstall", company, product, setup::JVVpnCustomization::getWfpCalloutDriverName()}),
            u"calloutuninstall", code);
}

bool sameFolder(const std::u16string& one, const std::u16string& other) {
    std::error_code error;
    // Compares the folders themselves, not their spelling: "/opt/v", "/opt/v/" and a symbolic link
    // to it count as the same. A path that does not exist counts as different, so a folder deleted
    // by hand is not taken for a repair.
    return std::filesystem::equivalent(plat::toUtf8(one), plat::toUtf8(other), error) && !error;
}

void endOldPrograms(const std::u16string& folder) {
    endProgramsIn(folder, u"Velmora", 4000);
    endProgramsIn(folder, u"openvpn", 8000);
}

void cleanUpOldInstallation(const std::u16string& oldFolder, const std::u16string& newFolder) {
    // Whatever lies in a system folder such as "/" is nothing of ours to run.
    const std::string reason = whyFolderIsSystemFolder(oldFolder);
    if (reason.empty()) removeOldDrivers(oldFolder, sameFolder(oldFolder, newFolder));
    else jvBrxLogPrintW(kWarning, kMainLogicTag, u"Old installation folder %ls left alone: %hs", oldFolder.c_str(), reason.c_str());
    // Called for a system folder as well, since endProgramsIn makes the same check for itself and
    // only logs.
    endOldPrograms(oldFolder);
    Win32Registry registry;
    registry.deleteValue(std::u16string(kProductKey), std::u16string(u"UiStartedOnceAfterInstallation"));
    registry.deleteValue(std::u16string(kProductKey), std::u16string(u"OEMInstallationDetected"));
}

// The folder of the last finished installation when a later run recorded another folder and
// then stopped (killed, or a step that threw) before it removed that one: nothing else names
// it any more. Empty when there is none.
std::u16string folderLeftBehind(const std::u16string& oldFolder, const std::u16string& newFolder) {
    // Example: A was finished, then an upgrade to B recorded B as AppPath and was killed. The next
    // run finds B as the old folder, but the module's path still names A, because it is written
    // only after a successful run; so A is returned.
    std::u16string finished;
    Win32Registry().getString(std::u16string(kModuleKey), std::u16string(u"path"), finished);
    std::error_code error;
    // A folder that is gone needs no work, the new folder must stay, and the recorded old folder
    // is already handled by the caller; listing it here would put it in the removal list twice.
    if (finished.empty() || !std::filesystem::is_directory(plat::toUtf8(finished), error) ||
        sameFolder(finished, newFolder) || (!oldFolder.empty() && sameFolder(finished, oldFolder)))
        return std::u16string();
    return finished;
}

// Old folders go only once the record names the new folder: while it still names an old one
// (its write failed, a full disk), that folder is what the uninstall entry and the next run
// rely on.
bool removeOldFolders(const std::vector<std::u16string>& folders, const std::u16string& newFolder) {
    std::u16string recorded;
    Win32Registry().getString(std::u16string(kProductKey), std::u16string(u"AppPath"), recorded);
    // An exact text comparison is enough, because execute() writes AppPath from this same
    // newFolder.
    if (recorded != newFolder) {
        jvBrxLogPrintW(kWarning, kMainLogicTag, u"Keeping the old folders: the record names %ls, not %ls",
                       recorded.c_str(), newFolder.c_str());
        return false;
    }
    bool removed = true;
    // The call stands left of the && on purpose: the other way round, one folder that could not be
    // removed would keep the later ones from being tried.
    for (const std::u16string& folder : folders) removed = removeInstallationFolder(folder, newFolder) && removed;
    return removed;
}

// Values the product cannot do without: the service, the GUI, the uninstaller and the next run
// read them. One that does not read back as it should (a full or read-only disk) ends the run
// as a failed step does, instead of a success with nothing recorded.
void requireValues(const std::u16string& key, std::initializer_list<std::pair<const char16_t*, std::u16string>> values) {
    Win32Registry registry;
    for (const auto& [name, expected] : values) {
        std::u16string value;
        // Reading back catches a lost write without relying on what the setters return; callers
        // ignore those results. A missing value and a different one are treated alike.
        if (registry.getString(key, std::u16string(name), value) && value == expected) continue;
        jvBrxLogPrintW(kError, kMainLogicTag, u"Registry value %ls\\%ls was not written", key.c_str(), name);
        // Nothing in execute() catches this. It ends the run through installerMain, which logs the
        // text, prints it on standard error and returns the exit code for exceptions, so the first
        // value that fails hides any later one.
        throw std::runtime_error("the registry value " + plat::toUtf8(key + u"\\" + name) + " could not be written");
    }
}

}  // namespace

std::u16string GetEnvVariable(const std::u16string& name, const std::u16string& defaultValue) {
    const char* value = std::getenv(plat::toUtf8(name).c_str());
    const std::u16string wide = value ? plat::toUtf16(value) : std::u16string();
    // A variable that is set but empty counts as unset. Unlike getEnvironmentVariable, this
    // function catches nothing, so a failing conversion would end the run.
    if (wide.empty() || wide.size() > kMaxVariableUnits) {
        jvBrxLogPrintW(kWarning, "GetEnvVariable", u"Using default value for %ls", name.c_str());
        return defaultValue;
    }
    return wide;
}

bool IsWow64() { return plat::isWow64(); }

// The tool is looked up in the folder it is given: the old folder when drivers are removed, the
// new one when they are installed.
std::u16string driveliftPath(const std::u16string& folder) {
    return jvdiag::joinPath(folder, IsWow64() ? u"x64/drivelift64" : u"drivelift32");
}

int MainLogic::execute(bool silent) {
    if (!plat::isElevated()) {
        jvBrxLogPrintW(kError, kMainLogicTag, u"Not enough rights.");
        return NoRights;
    }
    const std::u16string applicationName = GetEnvVariable(u"velmora_app_name", u"Velmora");
    const std::u16string rootDirectory = GetEnvVariable(u"YP_ROOT_DIR", defaultRootDirectory());
    const std::u16string modelId = GetEnvVariable(u"velmora_app_model_id", u"Corvalt.Velmora");
    jvBrxLogPrintW(kInfo, kMainLogicTag, u"Installation root directory: \"%ls\"", rootDirectory.c_str());
    jvBrxLogPrintW(kInfo, kMainLogicTag, u"Application name: \"%ls\"", applicationName.c_str());
    jvBrxLogPrintW(kInfo, kMainLogicTag, u"App model id: \"%ls\"", modelId.c_str());
    if (silent) jvBrxLogPrintW(kInfo, kMainLogicTag, u"Doing silent installation!");

    // Values that are already installed are kept, and only a missing set is loaded. This has to
    // come before any change, since the company, product and driver names for the driver tool are
    // taken from it. A set that loads but is empty counts as not loaded.
    if (!setup::JVVpnCustomization::hasValues()) {
        std::unique_ptr<setup::CustomizationValues> values = setup::JVVpnCustomization::instance(true).loadValues();
        if (values && !values->empty()) setup::JVVpnCustomization::installValues(std::move(values));
    }
    if (!setup::JVVpnCustomization::hasValues()) {
        jvBrxLogPrintW(kFatal, kMainLogicTag, u"Failed to initialize config");
        return NoCustomization;
    }
    // The system folders the later steps write into exist from here on.
    plat::prepareStateRoot();

    // The installation folder is the one this program runs from, not rootDirectory. The service,
    // the driver tool, the uninstaller and the shortcuts' programs are all expected beside it; no
    // step here copies them there.
    const std::u16string newFolder = programFolder();
    jv::yp::UpdatedServiceList services;
    // The constructor already registers the service, or points an existing one to the new path.
    // The quotes keep a folder with spaces in its name in one piece on the command line.
    services.add(std::make_unique<jv::yp::UpdatedService>(
        kServiceName, u"\"" + jvdiag::joinPath(newFolder, u"jvvpnservice") + u"\"", std::u16string()));
    services.services().back()->makeAutomaticallyRestarteable();
    // Stopped before the old drivers are removed and the old programs ended. A service that was
    // created just now is left alone; one that does not stop in time asks for a reboot instead of
    // failing the run.
    for (const auto& service : services.services()) service->stop();

    Win32Registry registry;
    std::u16string oldFolder;
    // Has to be read before AppPath is overwritten further down; after that the old folder could
    // no longer be found here. An empty result means a first installation.
    registry.getString(std::u16string(kProductKey), std::u16string(u"AppPath"), oldFolder);
    const bool upgrade = !oldFolder.empty();
    if (!upgrade) {
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"First time installation");
    } else {
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"Upgrade scenario, old installation detected in: %ls", oldFolder.c_str());
        cleanUpOldInstallation(oldFolder, newFolder);
    }
    // What an unfinished upgrade left goes like the old folder (its drivers went in that run);
    // a repair's old folder is the new one, kept.
    const std::u16string leftBehind = folderLeftBehind(oldFolder, newFolder);
    std::vector<std::u16string> oldFolders;
    // An upgrade from A to B lists A. With A left behind, an upgrade from B to C lists B and then
    // A, while a repair of B lists only A. A first installation lists nothing unless a folder was
    // left behind.
    if (upgrade && (leftBehind.empty() || !sameFolder(oldFolder, newFolder))) oldFolders.push_back(oldFolder);
    if (!leftBehind.empty()) {
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"Unfinished upgrade, earlier installation left in: %ls",
                       leftBehind.c_str());
        // Only the programs are ended here; the drivers are not touched again.
        endOldPrograms(leftBehind);
        oldFolders.push_back(leftBehind);
    }

    {
        ShortcutCreator oldShortcuts;
        oldShortcuts.RemoveOldShortcuts();
    }

    const std::u16string serviceKey = std::u16string(kServicesKey) + kServiceName;
    registry.createKeyPath(serviceKey);
    // Written on every run, because UpdatedService gives a new service its own name as display
    // name and leaves that of an existing one as it was.
    registry.setString(serviceKey, std::u16string(u"DisplayName"), std::u16string(kServiceText));
    registry.setString(serviceKey, std::u16string(u"Description"), std::u16string(kServiceText));

    registry.createKeyPath(std::u16string(kProductKey));
    registry.setString(std::u16string(kProductKey), std::u16string(u"InstallationRootDirectory"), rootDirectory);
    // From here on the next run takes newFolder for the old installation. If this run stops before
    // the end, the folder it replaces can be found only through the module's path.
    registry.setString(std::u16string(kProductKey), std::u16string(u"AppPath"), newFolder);
    registry.setString(std::u16string(kProductKey), std::u16string(u"ProductName"), applicationName);
    requireValues(kProductKey,
                  {{u"InstallationRootDirectory", rootDirectory}, {u"AppPath", newFolder}, {u"ProductName", applicationName}});

    if (registry.valueExists(std::u16string(kRunKey), std::u16string(u"VelmoraAutoStart")) != 0) {
        const bool removed = registry.deleteValue(std::u16string(kRunKey), std::u16string(u"VelmoraAutoStart"));
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"Remove VelmoraAutoStart registry succeeded:%d", removed ? 1 : 0);
    }

    // The flags stay with the registry object, so they are set back to 0 after the logging key;
    // otherwise the driver mark written below through the same object would go to the 32-bit view
    // too.
    registry.setAccessFlags(plat::KEY_WOW64_32KEY);
    registry.createKeyPath(std::u16string(kLoggingKey));
    // Set only when absent, so a size chosen on the machine survives upgrades and repairs.
    if (registry.valueExists(std::u16string(kLoggingKey), std::u16string(u"LogMaxSizeKB")) == 0)
        registry.setDword(std::u16string(kLoggingKey), std::u16string(u"LogMaxSizeKB"), 5000);
    registry.setAccessFlags(0);

    bool driverRebootRequired = false;
    int installCode = 0;
    const std::u16string installArguments =
        words({"install", setup::JVVpnCustomization::getSdkCompanyName(), setup::JVVpnCustomization::getSdkProductName(),
               setup::JVVpnCustomization::getOpenVpnTunnelingDriverName()});
    // A tool that could not be started leaves installCode at 0, so this case is split off before
    // the code is looked at. It asks for a reboot and does not fail the installation.
    if (!runTool(newFolder, installArguments, u"install", installCode)) {
        driverRebootRequired = true;
    } else {
        // Only code 0 may set the mark. Code 1 asks for a reboot and sets none; any other code
        // does neither and the run goes on.
        if (installCode == 0 && setup::JVVpnCustomization::isWintunSupported()) {
            jvBrxLogPrintW(kInfo, kMainLogicTag, u"Mark wintun driver installation completed");
            registry.setString(std::u16string(kProductKey), std::u16string(u"TunnelingDriverChangeDone"),
                               std::u16string(u"true"));
        }
        // The service installs the driver at its first connection when this run failed (2).
        driverRebootRequired = installCode == 1;
    }

    const std::u16string uninstaller = jvdiag::joinPath(newFolder, u"jvvpnuninstall");
    // Written after the product records have been checked, so a run that ends there adds no entry
    // for this folder.
    UninstallationEntries::Install(applicationName, uninstaller);
    // Without these the entry neither lists the product nor removes it.
    requireValues(std::u16string(UninstallationEntries::kUninstallKey) + u"\\" + UninstallationEntries::kEntryName,
                  {{u"UninstallString", uninstaller}, {u"DisplayName", applicationName},
                   {u"DisplayVersion", getProductVersionText()}});

    {
        ShortcutCreator shortcuts;
        shortcuts.UpdateShortcuts(applicationName, modelId, jvdiag::joinPath(newFolder, u"Velmora"),
                                  jvdiag::joinPath(newFolder, u"jvdiag_32"));
    }

    const auto& list = services.services();
    // The reverse of the order in which the services were stopped. With the single service of
    // today it makes no difference; it matters as soon as a second one is added to the list.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // Also false for a service that is already running. Either way the run goes on and ends
        // with a request for a reboot, not with a failure.
        if (!jv::yp::ServiceBase::startService((*it)->name())) {
            jvBrxLogPrintW(kWarning, "jv::yp::UpdatedService::start", u"%ls service can't be started, require reboot",
                           (*it)->name().c_str());
            (*it)->setRebootRequired();
        }
    }

    // Comes after the start attempts, when the record names the new folder and the old programs
    // have been told to end. A folder that cannot be removed is only logged and changes neither
    // the result nor the reboot request.
    if (!oldFolders.empty()) {
        const bool removed = removeOldFolders(oldFolders, newFolder);
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"Old data removed: %d", removed ? 1 : 0);
    }
    // With the slash at the end, the text is no prefix of a neighbour: "/opt/v/" does not match
    // "/opt/v2/file".
    removePendingFileOperationsInFolder(newFolder + u"/");

    bool rebootRequired = driverRebootRequired;
    // Collects the reasons from all steps: the driver tool, a service that did not stop in time
    // and one that did not start. One of them is enough.
    for (const auto& service : list) rebootRequired = rebootRequired || service->rebootRequired();
    if (!rebootRequired) {
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"DONE.");
        return Done;
    }
    // A silent run leaves the services and programs as they are and only returns the code; the
    // caller has to tell the user about the reboot.
    if (silent) {
        jvBrxLogPrintW(kInfo, kMainLogicTag, u"DONE. Reboot requested. Handle notification at UI side");
        return RebootNeeded;
    }
    jvBrxLogPrintW(kInfo, kMainLogicTag, u"DONE. Reboot requested. Stop product");
    services.stopAll();
    // Looks in the configured root directory, not in newFolder, and like the other calls does
    // nothing if that is a system folder. Both paths return the same code, so the caller cannot
    // tell from it whether the product was stopped.
    endProgramsIn(rootDirectory, u"Velmora", 4000);
    return RebootNeeded;
}
