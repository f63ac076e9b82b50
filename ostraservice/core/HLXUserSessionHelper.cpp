#include "ostraservice/core/HLXUserSessionHelper.h"

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTask.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "common/text/HLXStringUtils.h"
#include "platform/Handles.h"
#include "platform/Sessions.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"

namespace {

constexpr int32_t kDefaultUiStartDelayMs = 10000;
// A desktop may announce its session before its display is up: the start at logon looks for
// the display this often, for at most this long.
constexpr int32_t kDisplayPollMs = 500;
constexpr int32_t kDisplayWaitMs = 60000;

namespace Keys = HLXSettingsKeys;

// Owners of what one session's launch obtains, released in reverse order.
struct SessionResources {
    plat::LPWSTR userName = nullptr;
    plat::HANDLE token = nullptr;
    plat::HANDLE profile = nullptr;
    void* environment = nullptr;

    ~SessionResources() {
        if (token && profile) plat::UnloadUserProfile(token, profile);
        if (environment) plat::DestroyEnvironmentBlock(environment);
        if (token) plat::CloseHandle(token);
        if (userName) plat::WTSFreeMemory(userName);
    }
};

std::string lastErrorText() { return std::to_string(static_cast<unsigned long>(plat::GetLastError())); }

}  // namespace

HLXUserSessionHelper::HLXUserSessionHelper(SettingsManager* settings, std::shared_ptr<HLX::TaskScheduler> scheduler)
    : settings_(settings), scheduler_(std::move(scheduler)) {}

HLXUserSessionHelper::~HLXUserSessionHelper() {
    if (scheduler_) scheduler_->removeTasksOfOwner(this);
}

std::set<uint32_t> HLXUserSessionHelper::launchedSessions() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return launched_;
}

int32_t HLXUserSessionHelper::pendingLogonSession() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pendingLogon_;
}

std::string HLXUserSessionHelper::chooseCommandLine(const std::string& executable) {
    constexpr const char* tag = "HLXUserSessionHelper::launchGUIForUserSessions";
    const std::string quoted = "\"" + executable + "\"";
    if (settings_->getBoolValue(Keys::OEMInstallationDetected.name))
        settings_->setBoolValue(Keys::UiStartedOnceAfterInstallation.name, true);
    if (settings_->boolSetting(Keys::UiStartedOnceAfterInstallation)) {
        if (!settings_->isLaunchWhenSystemStarts()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "GUI launch at startup is disabled";
            return std::string();
        }
        // -m: the GUI's switch for a start at logon.
        return quoted + " -m";
    }
    // The first start after installation shows the GUI.
    settings_->setBoolValue(Keys::UiStartedOnceAfterInstallation.name, true);
    return quoted;
}

void HLXUserSessionHelper::launchGUIForUserSessions(int64_t sessionId) {
    constexpr const char* tag = "HLXUserSessionHelper::launchGUIForUserSessions";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string appName = HLXCustomizationConfig::autoLaunchAppName();
    HLXLogLine(JV::LogLevel::Debug, tag) << "Starting GUI for session(s):" << sessionId << ", app name:" << appName;
    if (appName.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Autolaunch is disabled";
        return;
    }
    const HLXFilePath folder(settings_->applicationFolder());
    HLXFilePath executable(folder);
    executable.cd(appName);
    const std::string executablePath = executable.forwardSlashPath();
    const std::string folderPath = folder.forwardSlashPath();

    const std::string commandLine = chooseCommandLine(executablePath);
    if (commandLine.empty()) return;
    HLXLogLine(JV::LogLevel::Info, tag) << "Launching '" << executablePath << "' with cmd line '" << commandLine << "'";

    plat::WTS_SESSION_INFOW* sessions = nullptr;
    plat::DWORD count = 0;
    if (!plat::WTSEnumerateSessionsW(plat::WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "WTSEnumerateSessions failed. LE=" << lastErrorText();
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "WTSEnumerateSessions() session count:" << count;
    for (plat::DWORD i = 0; i < count; ++i) {
        const plat::WTS_SESSION_INFOW& session = sessions[i];
        if (sessionId != -1 && static_cast<int64_t>(session.SessionId) != sessionId) continue;
        if (launched_.count(session.SessionId)) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Already started GUI for sessionId:" << session.SessionId;
        } else {
            HLXLogLine(JV::LogLevel::Warning, tag)
                << "Session:" << session.SessionId << ", state is:" << static_cast<int>(session.State);
            const std::u16string station = session.pWinStationName ? session.pWinStationName : u"";
            if (plat::equalsNoCase(station, u"Services")) {
                HLXLogLine(JV::LogLevel::Warning, tag)
                    << "Session:" << session.SessionId << ", is the isolated System session";
            } else if (session.State == plat::WTSActive || session.State == plat::WTSDisconnected) {
                launchInSession(session.SessionId, executablePath, folderPath, commandLine);
            }
        }
        // A requested session is the last one looked at.
        if (sessionId != -1) break;
    }
    plat::WTSFreeMemory(sessions);
}

void HLXUserSessionHelper::launchInSession(uint32_t sessionId, const std::string& executable,
                                           const std::string& folder, const std::string& commandLine) {
    constexpr const char* tag = "HLXUserSessionHelper::launchGUIForUserSessions";
    HLXLogLine(JV::LogLevel::Warning, tag) << "Running the process in session:" << sessionId;
    SessionResources held;
    plat::DWORD bytes = 0;
    if (!plat::WTSQuerySessionInformationW(plat::WTS_CURRENT_SERVER_HANDLE, sessionId, plat::WTSUserName,
                                           &held.userName, &bytes)) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Failed to WTSQuerySessionInformation, session:" << sessionId << ", error:" << lastErrorText();
        return;
    }
    if (!held.userName || !*held.userName) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "There is no logged on user, ignoring session:" << sessionId;
        return;
    }
    const std::string userName = plat::toUtf8(held.userName);
    HLXLogLine(JV::LogLevel::Warning, tag) << "Session user name:" << userName;

    if (!plat::WTSQueryUserToken(sessionId, &held.token)) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Failed to WTSQueryUserToken, session:" << sessionId << ", error:" << lastErrorText();
        return;
    }
    plat::PROFILEINFOW profile{};
    profile.dwSize = sizeof profile;
    profile.lpUserName = held.userName;
    if (plat::LoadUserProfileW(held.token, &profile)) {
        held.profile = profile.hProfile;
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to load user profile, error:" << lastErrorText();
    }
    if (!plat::CreateEnvironmentBlock(&held.environment, held.token, plat::FALSE)) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Failed to create environment block, use default, error:" << lastErrorText();
        held.environment = nullptr;
    }

    std::u16string application = plat::toUtf16(executable);
    std::u16string command = plat::toUtf16(commandLine);
    const std::u16string directory = plat::toUtf16(folder);
    plat::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    plat::PROCESS_INFORMATION process{};
    // The layer closes every descriptor above 2 in the new process: the GUI inherits none of
    // the service's, whatever the inherit flag says.
    if (plat::CreateProcessAsUserW(held.token, application.c_str(), command.data(), nullptr, nullptr, plat::TRUE,
                                   plat::CREATE_UNICODE_ENVIRONMENT | plat::DETACHED_PROCESS, held.environment,
                                   directory.c_str(), &startup, &process)) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Process started for user:" << userName;
        // The GUI is not watched.
        if (process.hThread) plat::CloseHandle(process.hThread);
        if (process.hProcess) plat::CloseHandle(process.hProcess);
        launched_.insert(sessionId);
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "UI failed to start '" << commandLine << "'. Last error:" << lastErrorText();
    }
}

bool HLXUserSessionHelper::launchGUIForAllUserSessions() {
    launchGUIForUserSessions(-1);
    return true;
}

void HLXUserSessionHelper::handleUserLogon(uint32_t sessionId) {
    HLXLogLine(JV::LogLevel::Debug, "HLXUserSessionHelper::handleUserLogon") << "sessionId:" << sessionId;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (launched_.count(sessionId)) return;
    pendingLogon_ = static_cast<int32_t>(sessionId);
    displayWaitedMs_ = 0;
    launchGuiForCurrentSessionWithDelay();
}

void HLXUserSessionHelper::handleUserLogoff(uint32_t sessionId) {
    constexpr const char* tag = "HLXUserSessionHelper::handleUserLogoff";
    HLXLogLine(JV::LogLevel::Debug, tag) << "sessionId:" << sessionId;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    launched_.erase(sessionId);
    if (pendingLogon_ == static_cast<int32_t>(sessionId)) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Canceled pending logon handling";
        // The queued task stays and finds nothing to do.
        pendingLogon_ = -1;
    }
}

void HLXUserSessionHelper::launchGuiForCurrentSessionWithDelay() {
    int32_t delay = settings_->getUiStartDelay();
    if (delay <= 0) delay = kDefaultUiStartDelayMs;
    HLXLogLine(JV::LogLevel::Debug, "HLXUserSessionHelper::launchGuiForCurrentSessionWithDelay")
        << "Using UI start delay (msecs):" << delay;
    if (!scheduler_) return;
    // Replacing: a second logon before the start restarts the delay; the latest logon wins.
    scheduler_->postTaskReplacing(
        std::make_unique<HLX::UniqueFuncTask>(kDelayedStartTask, [this] { runDelayedStart(); }, this, false), delay,
        0);
}

void HLXUserSessionHelper::runDelayedStart() {
    constexpr const char* tag = "HLXUserSessionHelper::launchGuiForCurrentSessionWithDelay";
    HLXLogLine(JV::LogLevel::Debug, tag) << "complete delayed ui start";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    HLXLogLine(JV::LogLevel::Debug, tag) << "current user sessionId:" << pendingLogon_;
    startWhenDisplayIsUp();
}

bool HLXUserSessionHelper::displayPending(uint32_t sessionId) const {
    plat::HANDLE token = nullptr;
    // No token: the launch itself says why.
    if (!plat::WTSQueryUserToken(sessionId, &token)) return false;
    const bool pending = plat::sessionDisplayOf(token) == plat::SessionDisplay::Pending;
    plat::CloseHandle(token);
    return pending;
}

void HLXUserSessionHelper::startWhenDisplayIsUp() {
    constexpr const char* tag = "HLXUserSessionHelper::launchGuiForCurrentSessionWithDelay";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (pendingLogon_ == -1) return;
    const uint32_t sessionId = static_cast<uint32_t>(pendingLogon_);
    if (displayPending(sessionId)) {
        if (displayWaitedMs_ >= kDisplayWaitMs) {
            HLXLogLine(JV::LogLevel::Warning, tag)
                << "The display of session:" << sessionId << " did not come up, the GUI is not started";
            pendingLogon_ = -1;
            return;
        }
        if (displayWaitedMs_ == 0)
            HLXLogLine(JV::LogLevel::Info, tag) << "Waiting for the display of session:" << sessionId;
        displayWaitedMs_ += kDisplayPollMs;
        if (scheduler_)
            scheduler_->postTaskReplacing(
                std::make_unique<HLX::UniqueFuncTask>(kDelayedStartTask, [this] { startWhenDisplayIsUp(); }, this, false),
                kDisplayPollMs, 0);
        return;
    }
    launchGUIForUserSessions(sessionId);
    pendingLogon_ = -1;
}

void HLXUserSessionHelper::stop() {
    HLXLogLine(JV::LogLevel::Debug, "HLXUserSessionHelper::stop") << "HLXUserSessionHelper::stop";
    if (scheduler_) scheduler_->removeTasks(kDelayedStartTask, 0);
}
