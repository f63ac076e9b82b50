/*
 * Turns the uninstaller's command line into one uninstall and an exit code. A full uninstall
 * normally takes two processes: the first checks that the product is installed, copies its own
 * executable to a new temporary folder and starts that copy with a marker argument, and the copy
 * then does the work. SDK uninstalls, and a full one whose copy could not be started, carry on in
 * the same process. The working process holds a named mutex while it builds the configuration and
 * hands it to doUninstall. Customization values and the namespace must be set before that, and
 * every exit after the log is opened closes it.
 */
#include "newInstaller/uninstall/UninstallerEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "common/paths/NamePart.h"
#include "newInstaller/install-common/ExecuteApplication.h"
#include "newInstaller/install-common/JVVpnCustomization.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "newInstaller/uninstall/SessionMessage.h"
#include "newInstaller/uninstall/UninstallConfiguration.h"
#include "newInstaller/uninstall/UninstallSequence.h"
#include "platform/Guid.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/KnownFolders.h"
#include "platform/RebootOps.h"
#include "platform/Security.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace yp {
namespace {

constexpr const char* kTag = "wWinMain";
// Written by copyToTempAndExecute and looked for by parseUninstallerArguments. Without it the copy
// would take itself for the first instance and start yet another copy.
constexpr const char16_t* kMarker = u"-copiedAwayFromInstallationFolder";
// removeEarlierCopies recognises old copies by this name too, so after a change it would no longer
// clear away those left under the former name.
constexpr const char16_t* kCopyName = u"jvvpnuninstall";
constexpr const char16_t* kMutexSuffix = u"_71232A58-E12A-4A85-AB3F-A5821C419548";
constexpr const char16_t* kRebootAtom = u"VL-584E49E3-1369-413B-BAAD-6E54785A0C78";
// D:P keeps out entries inherited from the temporary folder, and OICI passes each entry on to
// files and folders created inside. Administrators and SYSTEM get full access, while anonymous,
// network and local service logons are denied.
constexpr const char16_t* kFolderSddl =
    u"D:P(D;OICI;GA;;;AN)(D;OICI;GA;;;NU)(D;OICI;GA;;;LS)(A;OICI;0x1200a9;;;BG)(A;OICI;0x1200a9;;;BU)"
    u"(A;OICI;GA;;;BA)(A;OICI;GA;;;LA)(A;OICI;GA;;;SY)";
// Starts the copy in a session of its own and returns once it is started, so the copy
// outlives this instance (a child started directly would be ended with it).
constexpr const char16_t* kDetacher = u"/usr/bin/setsid";
// Returned for each refusal in uninstallerMain and for an exception out of run. It must stay
// different from 0 and kRebootRequired, the results doUninstall gives.
constexpr int kFailure = -1;

// The message goes to standard error, the log and, as a notification, to the desktop of the
// active session's user (the copy's output reaches nobody).
void ShowMessageBox(const std::u16string& message, const std::u16string& title) {
    jvBrxLogPrintW(kInfo, "ShowMessageBox", u"Message: '%ls' with title '%ls'", message.c_str(), title.c_str());
    std::fprintf(stderr, "%s: %s\n", plat::toUtf8(title).c_str(), plat::toUtf8(message).c_str());
    sendSessionMessage(title, message);
}

std::u16string quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

// Both names stand for the plain product, so instanceName adds no suffix for either.
bool isDefaultNamespace(const std::u16string& name) { return name == u"hlx" || name == u"default"; }

// Quoting is lost: the elements "-namespace" and "a b" become "-namespace a b". The result
// therefore serves for logging and the marker search, not for parsing again.
std::u16string joined(const std::vector<std::u16string>& elements) {
    std::u16string text;
    for (const std::u16string& element : elements) text += (text.empty() ? u"" : u" ") + element;
    return text;
}

// Empty when no GUID could be made or converted; createTemporaryFolder then falls back to a
// counted name.
std::u16string uuidText() {
    plat::GUID guid{};
    if (plat::CoCreateGuid(&guid) != 0) return std::u16string();
    plat::RPC_WSTR text = nullptr;
    if (plat::UuidToStringW(&guid, &text) != 0 || text == nullptr) {
        jvBrxLogPrintW(kWarning, "createTemporaryFolder", u"Failed to convert uuid to string");
        return std::u16string();
    }
    // Copied first, because the text belongs to the RPC runtime and is gone after RpcStringFreeW.
    std::u16string result(text);
    plat::RpcStringFreeW(&text);
    return result;
}

std::u16string temporaryFolder() {
    char16_t buffer[plat::MAX_PATH + 1] = {};
    const plat::DWORD length = plat::GetTempPathW(plat::MAX_PATH + 1, buffer);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so a
    // length above MAX_PATH means the buffer holds no usable path.
    if (length == 0 || length > plat::MAX_PATH) return std::u16string();
    return std::u16string(buffer, length);
}

// Only shows the message. Both callers see to the log entry and the failure result themselves, so
// a quiet run still fails.
void showNotInstalled(const UninstallerArguments& arguments, const std::string& company, const std::string& product) {
    if (!arguments.quiet) ShowMessageBox(plat::toUtf16(company + " " + product + " is not installed!"), u"Error!");
}

// Accepts 32 hexadecimal digits of either case in groups of 8-4-4-4-12, without braces. The dashes
// follow from that: 8, then 8+1+4=13, 18 and 23, for 36 characters in all.
bool isUuidText(const std::string& name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// Compares the target of each /proc/<pid>/exe link with the program's path. Entries that are no
// process, or whose link cannot be read, yield an empty path and so do not match.
bool isRunning(const fs::path& program) {
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(process.path() / "exe", unreadable) == program) return true;
    }
    return false;
}

// Earlier uninstallers' copies (a folder of the temporary folder named as createTemporaryFolder
// names it, holding the copy alone) go at the next start once they no longer run: the copy
// cannot delete the folder it runs from.
void removeEarlierCopies() {
    const std::string base = plat::toUtf8(temporaryFolder());
    if (base.empty()) return;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || entry.is_symlink() ||
            !(isUuidText(name) || name.rfind("JV_VELMORA_UNINSTALL", 0) == 0))
            continue;
        std::error_code listing;
        auto inside = fs::directory_iterator(entry.path(), listing);
        // An empty folder is left alone: it may belong to another instance that has created it but
        // not yet copied itself into it.
        if (listing || inside == fs::directory_iterator()) continue;
        // Taken by value, since advancing the iterator below invalidates what it pointed to.
        const fs::directory_entry only = *inside;
        // Advancing must reach the end, which proves that the folder holds a single entry. That
        // entry must also be a regular file with the copy's name that no process is running.
        if (++inside != fs::directory_iterator() || only.path().filename() != plat::toUtf8(kCopyName) ||
            !only.is_regular_file() || only.is_symlink() || isRunning(only.path()))
            continue;
        std::error_code removal;
        fs::remove_all(entry.path(), removal);
        jvBrxLogPrintW(removal ? kWarning : kInfo, "removeEarlierCopies",
                       removal ? u"Could not remove an earlier copy: %hs" : u"Removed an earlier copy: %hs",
                       entry.path().c_str());
    }
}

// Does the uninstall with names that are already settled; uninstallerMain turns exceptions from
// here into kFailure.
int run(const UninstallerArguments& arguments, const std::string& company, const std::string& product,
        const std::u16string& namespaceName) {
    // The folders to delete are listed during construction, so company and product must be final
    // by now.
    Configuration configuration(arguments.installationType, company, product);
    configuration.setTunnelingDriverName(
        plat::toUtf16(setup::JVVpnCustomization::getOpenVpnTunnelingDriverName()));
    configuration.setWfpCalloutDriverName(plat::toUtf16(setup::JVVpnCustomization::getWfpCalloutDriverName()));
    // A recorded fallback driver takes precedence over the customization's name, so that the
    // driver tool is asked to remove the one that was really used.
    const std::u16string fallback = configuration.getFallbackTunnelingDriverName();
    if (!fallback.empty() && fallback != configuration.tunnelingDriverName()) {
        jvBrxLogPrintW(kInfo, kTag, u"Fallback tunneling driver was used, uninstall it:%ls", fallback.c_str());
        configuration.setTunnelingDriverName(fallback);
    }
    // Set only by the SDK switches; a full uninstall keeps the configuration's default service
    // name.
    if (!arguments.sdkServiceName.empty()) configuration.setServiceName(arguments.sdkServiceName);

    // A full uninstall has asked this before, but in the first process; the product may have gone
    // by the time the copy gets here.
    if (!configuration.isInstalled()) {
        showNotInstalled(arguments, company, product);
        throw std::runtime_error("App is not installed");
    }
    jvBrxLogPrintW(kInfo, kTag, u"Product name: %ls", configuration.getProductName().c_str());
    jvBrxLogPrintW(kInfo, kTag, u"InstallationRoot %ls", configuration.getInstallationRoot().c_str());
    jvBrxLogPrintW(kInfo, kTag, u"AppPath %ls", configuration.getAppPath().c_str());
    jvBrxLogPrintW(kInfo, kTag, u"UpdateRoot %ls", configuration.getUpdateRoot().c_str());
    jvBrxLogPrintW(kInfo, kTag, u"Namespace %ls", namespaceName.c_str());
    return doUninstall(configuration);
}

}  // namespace

// Unknown elements are skipped, and of several SDK switches the last one wins. For example
// "-doSdkUninstall svc -quiet" gives type 1, service "svc" and quiet.
UninstallerArguments parseUninstallerArguments(const std::vector<std::u16string>& elements) {
    UninstallerArguments result;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::u16string& element = elements[i];
        const bool hasValue = i + 1 < elements.size();
        int type = -1;
        if (element == u"-quiet") {
            result.quiet = true;
        } else if (element == u"-doSdkUninstall") {
            type = 1;
        } else if (element == u"-doSdkUninstallForUpdate") {
            type = 2;
        } else if (element == u"-doSdkDriverUninstallIfRequired") {
            type = 3;
        } else if (element == u"-namespace") {
            // The value is consumed with its switch, so it is not read as a switch itself. As the
            // last element, "-namespace" leaves the name empty and chooseNamespace decides.
            if (hasValue) result.namespaceName = elements[++i];
        }
        if (type > 0) {
            result.installationType = type;
            // The next element is taken as the service name whatever it looks like. With none left
            // the name stays empty, which uninstallerMain refuses for SDK types.
            result.sdkServiceName = hasValue ? elements[++i] : std::u16string();
        }
    }
    // Searched in the joined text, so the marker counts at any position, even as part of a longer
    // element.
    result.copiedAway = joined(elements).find(kMarker) != std::u16string::npos;
    return result;
}

std::u16string chooseNamespace(const std::u16string& given, bool hlxUserAgent) {
    if (!given.empty()) return given;
    return hlxUserAgent ? u"hlx" : u"default";
}

// Keeps installations in different namespaces apart in the mutex name: "Velmora" with "beta" gives
// "Velmora_ns_beta", with "hlx" or "default" just "Velmora".
std::u16string instanceName(const std::u16string& product, const std::u16string& namespaceName) {
    return isDefaultNamespace(namespaceName) ? product : product + u"_ns_" + namespaceName;
}

// Tries names until one is unused and returns that folder's path; empty when there is no temporary
// folder or the creation fails.
std::u16string createTemporaryFolder() {
    const char* tag = "createTemporaryFolder";
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    unsigned counter = static_cast<unsigned>(std::rand());
    const std::u16string base = temporaryFolder();
    if (base.empty()) return std::u16string();
    for (;;) {
        std::u16string name = uuidText();
        // The counter grows with each use, so a taken name is not tried again: after 41 comes
        // "JV_VELMORA_UNINSTALL42".
        if (name.empty()) name = u"JV_VELMORA_UNINSTALL" + plat::toUtf16(std::to_string(++counter));
        const std::u16string candidate = jvdiag::joinPath(base, name);
        const std::string path = plat::toUtf8(candidate);
        struct stat status {};
        // lstat rather than stat, so that a dangling link also counts as a name in use.
        if (::lstat(path.c_str(), &status) == 0) continue;
        std::error_code error;
        fs::create_directories(path, error);
        if (error) {
            jvBrxLogPrintW(kWarning, tag, u"CreatePath failed %ls", candidate.c_str());
            return std::u16string();
        }
        // A failure here is only logged, and the folder is still used.
        if (plat::applySddl(path, kFolderSddl) != 0)
            jvBrxLogPrintW(kWarning, tag, u"ConvertStringSecurityDescriptorToSecurityDescriptor failed %u", 0u);
        return candidate;
    }
}

// Returns 0 once the copy is started, 1 without a folder, 2 when copying failed and 3 when
// starting failed. On any other result than 0 the caller goes on uninstalling in its own process.
int copyToTempAndExecute(const UninstallerArguments& arguments) {
    const char* tag = "copyToTempAndExecute";
    const std::u16string folder = createTemporaryFolder();
    if (folder.empty()) {
        jvBrxLogPrintW(kWarning, tag, u"Failed to create temp folder");
        return 1;
    }
    const std::u16string copy = jvdiag::joinPath(folder, kCopyName);
    std::error_code error;
    fs::copy_file(plat::modulePath(), plat::toUtf8(copy), fs::copy_options::overwrite_existing, error);
    if (error) {
        jvBrxLogPrintW(kWarning, tag, u"Failed to copy to %ls, error %d", copy.c_str(), error.value());
        return 2;
    }
    // The copy works on the same installation as this instance.
    std::u16string line = u"-f " + quoted(copy) + u" " + kMarker;
    // Passes on the name as given, not the chosen one; when it is empty the copy makes the same
    // choice from its own customization. SDK switches need no passing on, since only a full
    // uninstall comes here.
    if (!arguments.namespaceName.empty()) line += u" -namespace " + quoted(arguments.namespaceName);
    if (arguments.quiet) line += u" -quiet";
    // Stays -1 when executeUtility throws, which ends in result 3. A 0 comes from setsid, which
    // with -f forks and returns at once, so it says nothing about how the copy's work ends.
    int started = -1;
    try {
        started = ExecuteApplication::executeUtility(kDetacher, line, folder);
    } catch (const std::exception&) {
    }
    jvBrxLogPrintW(kInfo, tag, u"jvvpnuninstall.exe started app: %d", started);
    return started == 0 ? 0 : 3;
}

// Order matters: customization, arguments, namespace, elevation, log, copy, mutex, then the work.
// The result is the process's exit code, with kRebootRequired passed through unchanged.
int uninstallerMain(const std::vector<std::u16string>& elements) {
    std::string company = "Corvalt";
    std::string product = "Velmora";
    if (!setup::JVVpnCustomization::hasValues()) {
        std::unique_ptr<setup::CustomizationValues> values =
            setup::JVVpnCustomization::instance(true).loadValues();
        if (values && !values->empty()) setup::JVVpnCustomization::installValues(std::move(values));
    }
    // Read after the attempt to load. An SDK uninstall needs the values for its names and is
    // refused at once without them; a full one is refused further down, when the log is open.
    const bool configurationRead = setup::JVVpnCustomization::hasValues();
    const UninstallerArguments arguments = parseUninstallerArguments(elements);
    // The namespace names the data folder this run deletes: a name that leads elsewhere is refused.
    if (!JVNamePart::isValidNamePart(arguments.namespaceName)) {
        std::fprintf(stderr, "%s\n",
                     JVNamePart::invalidNamePartMessage("namespace", plat::toUtf8(arguments.namespaceName)).c_str());
        return kFailure;
    }
    if (arguments.installationType != 0) {
        if (arguments.sdkServiceName.empty() || !configurationRead) return kFailure;
        company = setup::JVVpnCustomization::getSdkCompanyName();
        product = setup::JVVpnCustomization::getSdkProductName();
    }
    // The customization is asked about the user agent only when its values are present.
    const std::u16string namespaceName =
        chooseNamespace(arguments.namespaceName, configurationRead && setup::JVVpnCustomization::isHlxUserAgentApp());
    // Shared by the whole process; the driver tool's arguments in the uninstall sequence are built
    // from it, so it must be set before any work starts.
    HLXNamespace::instance().setName(plat::toUtf8(namespaceName));
    const std::u16string instance = instanceName(plat::toUtf16(product), namespaceName);

    // Without administrator rights every step would fail, and the files left would then read
    // as a removal pending the reboot. Refused before anything is touched, the log included.
    if (!plat::isElevated()) {
        std::fprintf(stderr, "jvvpnuninstall: administrator rights are needed to uninstall %s %s\n", company.c_str(),
                     product.c_str());
        return kFailure;
    }

    jvBrxLogOpen(namespaceName.c_str(), plat::toUtf16(product).c_str(), u"uninstall", 4, 0);
    jvBrxLogPrintW(kInfo, kTag, u"Cmd line: %ls", joined(elements).c_str());
    if (!configurationRead) {
        jvBrxLogPrintW(kError, kTag, u"Could not read embedded configuration!");
        std::fprintf(stderr, "jvvpnuninstall: Could not read embedded configuration!\n");
        jvBrxLogClose();
        return kFailure;
    }
    jvBrxLogPrintW(kInfo, kTag, u"Uninstaller version:%hs", setup::JVVpnCustomization::getVersion().c_str());

    // SDK types skip both the copying and the wait.
    if (arguments.installationType == 0) {
        if (!arguments.copiedAway) {
            removeEarlierCopies();
            // Asked here as well as by the copy: the copy's output reaches nobody and its exit
            // code no caller, so "not installed" would otherwise be a silent success.
            if (!Configuration(arguments.installationType, company, product).isInstalled()) {
                showNotInstalled(arguments, company, product);
                jvBrxLogPrintW(kError, kTag, u"Exception: %hs", "App is not installed");
                jvBrxLogClose();
                return kFailure;
            }
            if (copyToTempAndExecute(arguments) == 0) {
                jvBrxLogPrintW(kInfo, kTag, u"Started uninstallation from temp, exiting");
                jvBrxLogClose();
                return 0;
            }
            jvBrxLogPrintW(kWarning, kTag, u"Continue uninstalling from installation folder, will require reboot");
        }
        // Gives the instance that started this copy time to close its log and end before the
        // installation folder is removed.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // The Global prefix makes the name count across all sessions. It is taken only now, after the
    // copying step, so the first instance never blocks the copy it has just started.
    const std::u16string mutexName = u"Global\\" + instance + kMutexSuffix;
    plat::HANDLE mutex = plat::CreateMutexW(nullptr, 1, mutexName.c_str());
    // The last error must be read directly after the creation. An existing mutex still yields a
    // handle, but not ownership, so it is closed here without a release. A null handle does not
    // stop the run.
    if (mutex != nullptr && plat::GetLastError() == plat::ERROR_ALREADY_EXISTS) {
        jvBrxLogPrintW(kWarning, kTag, u"Another copy of jvvpnuninstall.exe is running");
        plat::CloseHandle(mutex);
        jvBrxLogClose();
        return kFailure;
    }

    int result = kFailure;
    // Catching here lets a failed run still reach the closing of the log and the release of the
    // mutex.
    try {
        result = run(arguments, company, product, namespaceName);
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kError, kTag, u"Exception: %hs", e.what());
        result = kFailure;
    }

    if (result == kRebootRequired) {
        const plat::LPCWSTR atom = kRebootAtom;
        // Looked up first because adding an existing atom would raise its reference count. SDK
        // uninstalls leave no atom, only the message.
        if (arguments.installationType == 0 && plat::GlobalFindAtomW(atom) == 0) plat::GlobalAddAtomW(atom);
        // Before the log closes, so that the message is in it.
        if (!arguments.quiet)
            ShowMessageBox(plat::toUtf16("Please reboot your machine to complete " + company + " " + product +
                                         " uninstallation"),
                           u"Reboot required");
    }
    jvBrxLogClose();
    if (mutex != nullptr) {
        plat::ReleaseMutex(mutex);
        plat::CloseHandle(mutex);
    }
    return result;
}

}  // namespace yp
