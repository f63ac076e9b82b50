#pragma once
// Starts the GUI in users' sessions as the logged-on user: in every qualifying session once
// the service is ready, after a delay when a user logs on (and once a desktop session's
// display is up, for at most a minute), never twice in a session before its user logs off. Sessions, tokens, profiles and the launch come from platform/Sessions.h
// and platform/UserProcess.h.
// Threads: logon and logoff come from the control handler's thread, the launches run on the
// scheduler's thread; one recursive mutex serialises every public operation.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class SettingsManager;

namespace HLX {
class TaskScheduler;
}

class HLXUserSessionHelper {
public:
    static constexpr const char* kDelayedStartTask = "uidelayedstart";

    HLXUserSessionHelper(SettingsManager* settings, std::shared_ptr<HLX::TaskScheduler> scheduler);
    virtual ~HLXUserSessionHelper();
    HLXUserSessionHelper(const HLXUserSessionHelper&) = delete;
    HLXUserSessionHelper& operator=(const HLXUserSessionHelper&) = delete;

    // One session id, or -1 for every session.
    void launchGUIForUserSessions(int64_t sessionId);
    bool launchGUIForAllUserSessions();
    void handleUserLogon(uint32_t sessionId);
    void handleUserLogoff(uint32_t sessionId);
    void launchGuiForCurrentSessionWithDelay();
    // Drops a queued delayed start.
    void stop();

    // For tests: the sessions the GUI was started in and the pending logon (-1 none).
    std::set<uint32_t> launchedSessions() const;
    int32_t pendingLogonSession() const;

private:
    // The command line for this launch; empty when launching is switched off.
    std::string chooseCommandLine(const std::string& executable);
    void launchInSession(uint32_t sessionId, const std::string& executable, const std::string& folder,
                         const std::string& commandLine);
    void runDelayedStart();
    // The start at logon once the session's display is up (polled, bounded).
    void startWhenDisplayIsUp();
    // The session is a desktop's whose display is not up yet.
    bool displayPending(uint32_t sessionId) const;

    SettingsManager* const settings_;
    const std::shared_ptr<HLX::TaskScheduler> scheduler_;
    mutable std::recursive_mutex mutex_;
    std::set<uint32_t> launched_;
    int32_t pendingLogon_ = -1;
    int32_t displayWaitedMs_ = 0;
};
