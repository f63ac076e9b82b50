#include "ostraservice/core/HLXDriverInstaller.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "platform/OsVersion.h"
#include "platform/Process.h"
#include "platform/Sessions.h"
#include "platform/Text.h"
#include "platform/dns/SystemCommand.h"

namespace {

// One set per service process; scheduler thread only.
struct DriverCheckFlags {
    bool tunnelingCheckPending = true;
    bool tunnelingLastAttemptFailed = false;
    bool calloutCheckPending = true;
    bool calloutLastAttemptFailed = false;
};
DriverCheckFlags g_flags;

std::atomic<int64_t> g_toolTimeoutMs{300000};

constexpr int kResultOk = 0;
constexpr int kResultFailed = 1;
constexpr int kResultRebootNeeded = 2;
constexpr int kResultNotStarted = 3;
constexpr plat::DWORD kExitAlreadyInstalled = 7;

bool equalsIgnoringCase(const std::string& text, const std::string& lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    }
    return true;
}

// The first active session but the isolated services one; -1 when nobody is logged on.
int64_t findActiveConnectedSessionIDToShowMsgBox() {
    constexpr const char* tag = "findActiveConnectedSessionIDToShowMsgBox";
    const std::vector<plat::SessionRecord> sessions = plat::currentSessions();
    HLXLogLine(JV::LogLevel::Debug, tag) << "WTSEnumerateSessions() returned " << sessions.size() << " sessions";
    for (const plat::SessionRecord& session : sessions) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Session " << session.id << " state is " << session.state;
        if (equalsIgnoringCase(session.station, "services")) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Session " << session.id << " is the isolated System session";
            continue;
        }
        if (session.state == plat::WTSActive) return session.id;
    }
    return -1;
}

// Waits for the child on its pidfd until the bound after `started` passes; false then. The
// bound is read again at least once a second, so a test can end a wait it shortens.
bool waitWithinBound(int pidfd, std::chrono::steady_clock::time_point started) {
    for (;;) {
        const auto deadline = started + std::chrono::milliseconds(g_toolTimeoutMs.load());
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{pidfd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// The settings name folders with "\"; the file system takes "/", and the tool's path is
// appended after a final one.
std::string fileSystemFolder(const std::string& folder) {
    std::string path = HLXFilePath(folder).forwardSlashPath();
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool isUnsafeConnectionName(const std::string& name) {
    for (const unsigned char c : name) {
        if (c == '"' || c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

DriveliftIdentity DriveliftIdentity::fromCustomization() {
    return {HLXCustomizationConfig::sdkCompanyName(), HLXCustomizationConfig::sdkProductName(),
            HLXCustomizationConfig::openVpnTapDriverName(), HLXCustomizationConfig::openVpnTunnelingDriverName(),
            HLXCustomizationConfig::wfpCalloutDriverName()};
}

HLXDriverInstaller::HLXDriverInstaller(SettingsManager& settings, IHLXServiceStateProvider& state,
                                       DriveliftIdentity identity, std::string applicationFolder)
    : settings_(settings),
      state_(state),
      identity_(std::move(identity)),
      applicationFolder_(fileSystemFolder(applicationFolder)) {}

void HLXDriverInstaller::setToolTimeoutMsForTesting(int64_t ms) { g_toolTimeoutMs = ms; }

void HLXDriverInstaller::resetProcessFlagsForTesting() { g_flags = DriverCheckFlags(); }

bool HLXDriverInstaller::isWfpCalloutCheckPending() const { return g_flags.calloutCheckPending; }

std::u16string HLXDriverInstaller::logPrefix() const {
    return plat::toUtf16(HLXNamespace::instance().name("hlx"));
}

std::u16string HLXDriverInstaller::buildDriveliftCommandLine(const std::u16string& command,
                                                             const std::u16string& company,
                                                             const std::u16string& product,
                                                             const std::u16string& driverName,
                                                             const std::u16string& logPrefix) {
    return command + u" " + company + u" " + product + u" " + driverName + u" " + logPrefix;
}

int HLXDriverInstaller::runTool(const std::string& command, const std::string& driverName, bool& alreadyInstalled) {
    return runDrivelift({plat::toUtf16(command), plat::toUtf16(identity_.company), plat::toUtf16(identity_.product),
                         plat::toUtf16(driverName), logPrefix()},
                        alreadyInstalled);
}

int HLXDriverInstaller::runDrivelift(const std::vector<std::u16string>& words, bool& alreadyInstalled) {
    alreadyInstalled = false;
    if (state_.isShuttingDown()) return kResultOk;
    const std::string executable =
        applicationFolder_ + (plat::isWow64() ? "x64/drivelift64" : "drivelift32");
    plat::DWORD exitCode = 0;
    if (!launchAppInActiveUserSessionWithSYSTEMRights(plat::toUtf16(executable), words,
                                                      plat::toUtf16(applicationFolder_), exitCode))
        return kResultNotStarted;
    if (exitCode == 0) return kResultOk;
    if (exitCode == kExitAlreadyInstalled) {
        alreadyInstalled = true;
        return kResultOk;
    }
    return exitCode == 1 ? kResultRebootNeeded : kResultFailed;
}

bool HLXDriverInstaller::launchAppInActiveUserSessionWithSYSTEMRights(const std::u16string& executable,
                                                                      const std::vector<std::u16string>& words,
                                                                      const std::u16string& workingFolder,
                                                                      plat::DWORD& exitCode) {
    constexpr const char* tag = "launchAppInActiveUserSessionWithSYSTEMRights";
    std::u16string arguments;
    for (const std::u16string& word : words) arguments += (arguments.empty() ? u"" : u" ") + word;
    const std::string program = plat::toUtf8(executable);
    const std::string commandLine = "\"" + program + "\" " + plat::toUtf8(arguments);
    HLXLogLine(JV::LogLevel::Info, tag) << "Launching '" << program << "' with cmd line '" << commandLine << "'";

    const int64_t session = findActiveConnectedSessionIDToShowMsgBox();
    if (session < 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No one is logged in, cannot execute";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Current session:" << session;

    // Root already: the tool runs as the service's own account, its own process group so a
    // run past the bound can be ended with all it started; stdio on /dev/null, nothing else.
    plat::SpawnRequest request;
    request.program = program;
    request.arguments.push_back(program);
    for (const std::u16string& word : words) request.arguments.push_back(plat::toUtf8(word));
    request.workingDirectory = plat::toUtf8(workingFolder);
    request.newProcessGroup = true;
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    if (!plat::spawnProcess(request, child, error)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to start " << program << " " << plat::toUtf8(arguments)
                                             << " Error: " << error;
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Process started for user";

    const bool ended = waitWithinBound(child.pidfd.get(), std::chrono::steady_clock::now());
    if (!ended) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Process did not end within " << g_toolTimeoutMs.load()
                                             << " ms, killing it";
        ::kill(-child.pid, SIGKILL);
    }
    const std::atomic<bool> terminated{!ended};
    plat::DWORD code = 0;
    if (!plat::waitForExit(child.pidfd.get(), terminated, code)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to wait for " << program;
        return false;
    }
    if (!ended) return false;
    HLXLogLine(JV::LogLevel::Debug, tag) << "Process returned:" << code;
    exitCode = code;
    return true;
}

int HLXDriverInstaller::ensureTunnelingDriverInstallation(bool& alreadyInstalled) {
    constexpr const char* tag = "ensureTunnelingDriverInstallation";
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    const std::string selected = settings_.currentlySelectedDriverName();
    HLXLogLine(JV::LogLevel::Debug, tag) << "selected driver is:" << selected;
    const std::string& tap = identity_.tapDriver;
    const std::string& tunneling = identity_.tunnelingDriver;

    std::string oldDriver;
    if ((settings_.isWintunSupported() || selected != tunneling) && !settings_.isTunnelingDriverChangeDone())
        oldDriver = selected != tunneling ? tunneling : (tap == tunneling ? std::string() : tap);
    const bool changing = !oldDriver.empty();
    if (changing) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Changing from:" << oldDriver << ", to:" << selected;
        bool ignored = false;
        const int uninstalled = runTool("uninstall", oldDriver, ignored);
        HLXLogLine(JV::LogLevel::Info, tag) << "Uninstall old driver res:" << uninstalled;
    }
    const int result = runTool("install", selected, alreadyInstalled);
    if (changing) {
        alreadyInstalled = false;
        if (result == kResultOk) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Changing driver to:" << selected << " completed";
            settings_.setTunnelingDriverChangeDone(true);
        } else {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Changing driver to:" << selected << " failed";
        }
    }
    return result;
}

bool HLXDriverInstaller::installTunnelingDriverIfNeeded(bool& rebootNeeded) {
    rebootNeeded = false;
    const std::shared_ptr<IHLXVpnProtocolBase> protocol = state_.currentVpnProtocol();
    const bool tapStartFailed = protocol && protocol->isTapDriverStartFailed();
    if (!g_flags.tunnelingCheckPending && !tapStartFailed && !g_flags.tunnelingLastAttemptFailed) return true;

    bool alreadyInstalled = false;
    const int result = ensureTunnelingDriverInstallation(alreadyInstalled);
    g_flags.tunnelingLastAttemptFailed = result != kResultOk;
    if (result == kResultOk) {
        g_flags.tunnelingCheckPending = false;
        if (alreadyInstalled && settings_.getBoolValueOrDefault(HLXSettingsKeys::RestartAdapterAfterReboot.name, false)) {
            HLXLogLine(JV::LogLevel::Info, "installTunnelingDriverIfNeeded") << "Restarting VPN network adapter after reboot";
            restartNetworkAdapter(500);
        }
    }
    rebootNeeded = result == kResultRebootNeeded;
    return !g_flags.tunnelingLastAttemptFailed;
}

int HLXDriverInstaller::ensureWfpCalloutDriverInstallation(bool& alreadyInstalled) {
    constexpr const char* tag = "ensureWfpCalloutDriverInstallation";
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    return runTool("calloutinstall", identity_.calloutDriver, alreadyInstalled);
}

bool HLXDriverInstaller::installWfpCalloutDriverIfNeeded(bool& rebootNeeded) {
    constexpr const char* tag = "installWfpCalloutDriverIfNeeded";
    if (!settings_.isVpnBypassInUse()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Wfp callout driver not needed";
        return true;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    rebootNeeded = false;
    if (!g_flags.calloutCheckPending && !g_flags.calloutLastAttemptFailed) return true;

    bool alreadyInstalled = false;
    const int result = ensureWfpCalloutDriverInstallation(alreadyInstalled);
    g_flags.calloutLastAttemptFailed = result != kResultOk;
    if (result == kResultOk) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Wfp callout driver installation ok";
        g_flags.calloutCheckPending = false;
    }
    rebootNeeded = result == kResultRebootNeeded;
    return !g_flags.calloutLastAttemptFailed;
}

bool HLXDriverInstaller::restartNetworkAdapter(int pauseMs) {
    constexpr const char* tag = "restartNetworkAdapter";
    HLXLogLine(JV::LogLevel::Info, tag) << "Trying to restart network adapter";
    const std::string name = settings_.getDriverInterfaceName();
    if (name.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot restart network adapter due missing adapter name";
        return false;
    }
    if (changeAdapterState(name, false)) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    return changeAdapterState(name, true);
}

bool HLXDriverInstaller::changeAdapterState(const std::string& adapterName, bool enable) {
    constexpr const char* tag = "changeAdapterState";
    // The name comes from a setting: it must not be able to end the quoted field.
    if (isUnsafeConnectionName(adapterName)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Refusing adapter name with a quote or control character";
        return false;
    }
    const std::u16string command = u"netsh interface set interface name=\"" + plat::toUtf16(adapterName) +
                                   u"\" admin=" + (enable ? u"enabled" : u"disabled");
    std::fflush(nullptr);
    HLXLogLine(JV::LogLevel::Info, tag) << "Running command:" << plat::toUtf8(command);
    errno = 0;
    const int returned = plat::dns::runSystemCommand(command);
    const int savedErrno = errno;
    HLXLogLine(JV::LogLevel::Info, tag) << "system returned:" << returned << ", errno:" << savedErrno;
    return returned == 0;
}
