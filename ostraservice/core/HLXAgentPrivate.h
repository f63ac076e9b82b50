#pragma once
// The agent's private working state: the work done once after start-up, the daily
// background update, the connected-check timer, the sleep state, the driver reboot flags, the
// automatic-retry policy, the stored VPN state text, the site id choice and the telemetry
// events that wait for a GUI. Receives captive-portal and download results for the agent.
//
// Threads: the agent's scheduler thread, except setIsSleepState (the control handler's
// thread, under the agent-record mutex), isSleepState and millisecondsSinceWakeUp (any
// thread) and the timer's tick (the timer's thread; it only posts).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/timers/HLXBackoff.h"
#include "common/timers/HLXTimer.h"
#include "ostraservice/core/AgentServiceInterfaces.h"

class HLXIpcMessageBase;
class OstraAgent;
struct UiInitData;

class HLXAgentPrivate : public IHLXCaptivePortalDetectionObserver, public IHLXCachedDownloaderObserver {
public:
    static constexpr int64_t kConnectedCheckIntervalMs = 7000;
    static constexpr std::size_t kMaxQueuedTelemetryEvents = 10;
    static constexpr int kMaxNetshErrors = 5;
    static constexpr std::size_t kMaxConnectionAttempts = 10;
    static constexpr int64_t kConnectionAttemptWindowMs = 20000;

    // Counts connecting phases that take too long, by what started them (manual, automatic,
    // reconnect, reconnect after resume); reported once a day. Scheduler thread, except the
    // check timer's tick, which only posts.
    class ConnectivityStatistics {
    public:
        explicit ConnectivityStatistics(HLXAgentPrivate* owner);
        virtual ~ConnectivityStatistics();
        ConnectivityStatistics(const ConnectivityStatistics&) = delete;
        ConnectivityStatistics& operator=(const ConnectivityStatistics&) = delete;

        void handleAutoConnectVpn();
        void handleUiConnectVpn();
        void handleUiDisconnectVpn();
        void handleVpnStartedConnecting(bool isReconnect);
        void handleHasIpAddresses();
        void handleNoIpAddresses();
        void handleSuccessfulVpnConnect();

        void handleVpnConnectivityStatisticsCheck();
        void handleVpnConnecitivtyStatisticsReporting();
        void startConnectivityCheckTimer();
        void stopConnectivityCheckTimer();

        int mc() const { return mc_; }
        int ac() const { return ac_; }
        int rc() const { return rc_; }
        int rs() const { return rs_; }
        bool isCheckTimerRunning() const { return checkTimer_.isRunning(); }

    private:
        HLXAgentPrivate* owner_;
        int64_t connectingStart_ = 0;
        bool isReconnect_ = false;
        int mc_ = 0, ac_ = 0, rc_ = 0, rs_ = 0;
        bool hasIpAddresses_ = false;
        bool autoConnect_ = false;
        bool issueRecorded_ = false;
        HLXTimer checkTimer_;
    };

    explicit HLXAgentPrivate(OstraAgent* agent);
    ~HLXAgentPrivate() override;
    HLXAgentPrivate(const HLXAgentPrivate&) = delete;
    HLXAgentPrivate& operator=(const HLXAgentPrivate&) = delete;

    // IHLXCaptivePortalDetectionObserver
    void captivePortalCheckCompleted(bool isCaptivePortal, bool networkProblem) override;
    // IHLXCachedDownloaderObserver
    void downloadCompleted(const std::string& id, const std::string& url, const std::string& targetFile,
                           const std::vector<uint8_t>& data) override;
    void downloadFailed(const std::string& id, const std::string& url, const std::string& targetFile,
                        bool retryScheduled) override;

    bool configureProvisioningManager(const UiInitData& data);
    bool handlePostStart(const UiInitData& data);
    void initPeriodicBackgroundUpdate();
    void startVelmoraConnectedCheckTimer();
    void stopVelmoraConnectedCheckTimer();
    bool isConnectedCheckTimerRunning() const;
    // What each timer tick does: asks the agent to post "connectedcheck".
    void onConnectedCheckTimerTick();

    void setIsSleepState(bool sleeping);
    bool isSleepState() const;
    int64_t millisecondsSinceWakeUp() const;
    bool consumeCheckHealthAfterResume();

    void handleTunnelingDriverInstallationRequiresReboot();
    void handleWfpCalloutDriverInstallRequiresReboot();
    bool isDeviceRebootRequired() const;

    bool isAutoRetryAllowedForError(OstraError error);
    static bool isAdapterRestartError(OstraError error);
    void resetNetshErrorCount() { netshErrorCount_ = 0; }

    void updateVpnStateInSettings(OstraVpnState state);
    std::string getCurrentSiteIdOrDefault();

    void sendOrQueueTelemetryEvent(std::shared_ptr<HLXIpcMessageBase> message);
    void sendQueuedTelemetryEvents();
    std::size_t queuedTelemetryEventCount() const { return telemetryQueue_.size(); }

    void handleSuccessfulVpnConnect();

    // ---- connectivity statistics (the agent calls them here)
    ConnectivityStatistics& statistics() { return *statistics_; }
    void handleAutoConnectVpn() { statistics_->handleAutoConnectVpn(); }
    void handleUiConnectVpn() { statistics_->handleUiConnectVpn(); }
    void handleUiDisconnectVpn() { statistics_->handleUiDisconnectVpn(); }
    void handleVpnStartedConnecting(bool isReconnect) { statistics_->handleVpnStartedConnecting(isReconnect); }
    void handleVpnConnecitivtyStatisticsReporting() { statistics_->handleVpnConnecitivtyStatisticsReporting(); }
    void clearCheckHealthAfterResume() { checkHealthAfterResume_.store(false); }
    // Resume time in 100-ns ticks, 0 when the machine has not resumed since start.
    int64_t resumeTime() const { return resumeTime_.load(); }

    // ---- captive-portal check
    bool isCaptiveCheckAllowed();
    bool isCaptivePortalCheckRunning() const { return captiveDetection_ != nullptr; }
    bool startCaptivePortalCheck();
    void stopCaptivePortalCheck();
    bool setIsCaptivePortalCheckDone(bool done, bool failed);
    bool sslContextErrorSuspected = false;
    int captiveCheckFailures() const { return captiveCheckFailures_; }

    // ---- address list
    std::vector<HLXIpAddressInfo> currentIpAddresses();
    void updateAddressList(const std::vector<HLXIpAddressInfo>& addresses, bool logEach);
    bool hasNewIpAddresses(const std::vector<HLXIpAddressInfo>& addresses, bool& allLinkLocal) const;
    bool hasValidIpAddresses() const { return containsValidIpAddress(addressList_); }
    static bool containsValidIpAddress(const std::vector<HLXIpAddressInfo>& addresses);
    static bool isLinkLocalAddress(const std::string& address);
    const std::vector<HLXIpAddressInfo>& addressList() const { return addressList_; }

    // ---- connection-attempt throttling
    void recordConnectionAttempt();
    bool isTooFrequentConnectionAttempt() const;
    int64_t nextConnectionAttemptDelay();
    void recordTooFrequentConnectionAttempt();

    // IPv6 support as the agent found it (kept here so it is asked once); under ipv6Mutex.
    std::mutex ipv6Mutex;
    bool ipv6SupportKnown = false;
    bool ipv6Supported = true;

    IHLXCachedDownloader& cachedDownloader() { return *cachedDownloader_; }
    // The path a GUI named for a flag: echoed back with the result, never written.
    void rememberFlagRequestPath(const std::string& flagId, const std::string& clientPath) {
        flagRequestPaths_[flagId] = clientPath;
    }
    bool isPlatformClient() const { return platformClient_; }

    OstraAgent& agent() { return *agent_; }
    // Current wall time in 100-ns ticks, from the agent's scheduler clock.
    int64_t nowTicks() const;

private:

    OstraAgent* agent_;
    bool backgroundTasksStarted_ = false;
    bool autostartDone_ = false;
    HLXTimer connectedCheckTimer_;
    bool platformClient_;
    bool tunnelingDriverRebootNeeded_ = false;
    bool calloutDriverRebootNeeded_ = false;
    std::atomic<bool> sleepState_{false};
    std::atomic<bool> checkHealthAfterResume_{false};
    std::atomic<int64_t> resumeTime_{0};
    int netshErrorCount_ = 0;
    std::unique_ptr<IHLXCachedDownloader> cachedDownloader_;
    std::unique_ptr<IHLXIpAddressSource> ipAddressSource_;
    std::vector<std::shared_ptr<HLXIpcMessageBase>> telemetryQueue_;
    std::unique_ptr<ConnectivityStatistics> statistics_;

    bool captiveCheckDone_ = false;
    int captiveCheckFailures_ = 0;
    bool captiveSessionReady_ = false;
    std::unique_ptr<IHLXCaptivePortalDetection> captiveDetection_;
    std::vector<HLXIpAddressInfo> addressList_;
    std::map<std::string, std::string> flagRequestPaths_;
    std::vector<int64_t> connectionAttempts_;
    HLXBackoff attemptBackoff_;
};
