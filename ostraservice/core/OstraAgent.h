#pragma once
// The service's central object: owns the backend client, the UI IPC server, the user-session
// helper, the DNS helper, the kill-switch handler, the route monitor, the agent-private state
// and the protocol objects, and is the one place where the VPN state changes.
//
// Threads: construction and destruction on the service main thread (the destructor after the
// scheduler loop ended or from a thread other than the loop's); every other operation on the
// agent's scheduler thread, except the state queries of IHLXServiceStateProvider (any thread)
// and the error-telemetry log hook (any logging thread; it only posts).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "ostraservice/core/AgentServiceInterfaces.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "ostraservice/core/UiIpcServer.h"

class HLXAgentPrivate;
class HLXIpcMessageErrorInfo;
class HLXUserSessionHelper;
class SettingsManager;

class OstraAgent : public IHLXServiceStateProvider,
                   public IHLXServiceStateControl,
                   public IHLXVpnStatusMonitorObserver,
                   public IHLXIpcServerObserver,
                   public IProvisioningManagerObserver {
public:
    // The backend text message kept while no GUI is ready.
    struct BackendErrorContainer {
        std::string messageId, reason, title, message, url, urlText;
    };

    // `factory` builds the collaborators; null: the inert ones of the running service.
    OstraAgent(HLX::TaskScheduler* scheduler, std::shared_ptr<HLX::TaskScheduler> schedulerOwner,
               std::shared_ptr<IAgentServicesFactory> factory = nullptr);
    ~OstraAgent() override;
    OstraAgent(const OstraAgent&) = delete;
    OstraAgent& operator=(const OstraAgent&) = delete;

    // The agent of the process, or null (read under agentRecordMutex()).
    static OstraAgent* processAgent();
    static std::mutex& agentRecordMutex();

    // ---- IHLXServiceStateProvider
    bool isVpnNotStarted() const override;
    bool isVpnConnected() const override;
    bool isVpnConnecting() const override;
    bool isVpnActive() const override;
    bool isVpnOff() const override;
    bool isShuttingDown() const override;
    bool isVpnStoppedByUser() const override;
    bool isIpv6Supported() override;
    std::shared_ptr<IHLXVpnProtocolBase> currentVpnProtocol() override;
    bool isVpnOperationsAllowed(const IHLXVpnProtocolBase& caller) override;
    bool isConnectingDelayed() const override;
    bool isSleepState() const override;
    int64_t millisecondsSinceWakeUp() const override;
    std::vector<HLXIpAddressInfo> currentAddressList() override;

    // ---- IHLXServiceStateControl
    void setVpnState(OstraVpnState state) override;
    bool startVpn() override;
    bool tryVpnReconnect(OstraError error) override;
    bool checkCaptivePortalIfNeeded(bool force) override;
    void changeDnsSettings() override;
    bool restoreDnsSettingsIfNeeded() override;
    IHLXKillswitchHandler& killswitchHandler() override;
    int connectionHealthCheckState() const override;
    bool doConnectionHealthCheckAsync(int64_t delayMs) override;
    void updateTrafficCounters(int64_t received, int64_t sent) override;
    void exitService() override;
    void updateCurrentIpAddresses() override;
    HLX::TaskScheduler& taskScheduler() override;
    bool updateVpnBypassFiltering() override;

    // ---- IHLXVpnStatusMonitorObserver
    void routingModified(bool trafficThroughTunnel) override;

    // ---- IHLXIpcServerObserver
    void uiInit(const UiInitData& data) override;
    void uiGetSiteList() override;
    void updateTrackingProtection(bool enabled) override;
    void updateBrowsingProtection(bool enabled) override;
    void uiReadyForEvent(const std::string& userId, const std::string& eventName) override;
    void getProtectionLogStatus(const std::string& accountId, bool forced) override;
    void updateProtectionLogConfig(const std::string& accountId, bool enabled) override;
    void clearProtectionLog(const std::string& accountId) override;
    void clearExpiredProtectionLog() override;
    void requestProtectionLog(const std::string& accountId) override;
    void updateLaunchAtStartup(bool enabled) override;
    void updateNotificationsEnabled(bool enabled) override;
    void changeCurrentLanguage(const std::string& language) override;
    void updateConnectAtStartup(bool enabled) override;
    void updateImproveServiceEnabled(bool enabled) override;
    void updateKillswitchEnabled(bool enabled) override;
    void updateLoweredProtection(bool enabled) override;
    void setProtectionLogNotificationShown() override;
    void hideTrayNotification(bool hidden) override;
    void uiConnectVpn(const std::string& siteId) override;
    void uiDisconnectVpn() override;
    void uiSetAutomaticSiteSelection(bool isAutomatic) override;
    void uiSetCurrentSiteId(const std::string& siteId) override;
    void uiSetVpnProtocol(int32_t protocolType) override;
    void uiGetStatus(bool isPeriodic, bool isForeground) override;
    void uiGetStatusWithResult(const std::string& requestId) override;
    void setPulseEventSentTime(int32_t time) override;
    void setSurvey1ShownCounter(int32_t counter) override;
    void setProtectionLogTutorialShown() override;
    void setImproveServiceOptInOutStatusSentOnce() override;
    void oemWelcomeScreenShown() override;
    void tutorialOnButtonShown() override;
    void tutorialLocationsShown() override;
    void setUpdateAttemptsPerVersion(const std::string& version, int32_t attempts) override;
    void setCurrentlyDownloadedUpdateVersion(const std::string& version) override;
    void triggerDaemonToInstallUpgrade(const std::string& installer, const std::string& version) override;
    void setIsTrustedNetwork(const std::string& networkId, bool trusted) override;
    void updateBrowsingProtectionHttpsMode(int32_t mode) override;
    void updateTrackingProtectionHttpsMode(int32_t mode) override;
    void enableLocaleChangeNotification(bool enabled) override;
    void acknowledgeBackendMessageAsSeen(const std::string& messageId) override;
    void systemNotificationShownForBackendMessage(const std::string& messageId) override;
    void getSiteFlag(const std::string& flagId, const std::string& flagFilePath, bool forceDownload) override;
    void setVpnBypassApps(const std::vector<std::string>& apps) override;
    void setServerConfiguration(const std::string& backendUrl, const std::string& backendCaPem) override;

    // ---- IProvisioningManagerObserver
    void provisioningUpdate(OstraError error, int requestKind, int httpStatus, const std::string& requestId,
                            const std::string& reasonTitle, const std::string& reason) override;
    void onMOTDOrBackendAPIFailWithTextExplanation(const std::string& messageId, const std::string& reason,
                                                   const std::string& title, const std::string& message,
                                                   const std::string& url, const std::string& urlText) override;
    void protectionLogConfigResponse(const std::string& accountId, const std::string& body) override;
    void protectionLogDataResponse(const std::string& accountId, const std::string& body) override;
    void onConnectionHealthCheckRequestCompleted(bool succeeded) override;

    // ---- notifications to the GUI
    void notifyCurrentServiceStatus();
    void notifyVpnStatusChanged();
    void notifyStatisticsUpdate();
    void notifyError(OstraError code);
    void notifyError(HLXIpcMessageErrorInfo& message);
    void notifyServerRequestFailure(const std::string& requestId, OstraError code, int httpCode);
    void notifySiteList();
    // The backend has answered with a site list, an empty one included.
    bool hasDeliveredSiteList();
    void notifySiteFlagUpdated(const std::string& flagId, const std::string& flagFilePath, bool succeeded,
                               bool retryScheduled, const std::vector<uint8_t>& data);
    void notifyConnectionRestored();

    // ---- start, stop and connection control
    bool start();
    void setDelayedVpnConnecting(int64_t delayMs);
    void updateAvailableVpnProtocols();
    bool setCurrentSiteIdValueAndNotify(const std::string& siteId);
    bool disconnectVpn();
    void doVpnToggledTelemetryEvent(bool activated);
    void handleDpiAwareness();
    // False (and no log line) without IKEv2; otherwise whether the client's identity was removed.
    bool removeIpSecCertificate();

    // ---- network, routing and sleep signals (handleIpInterfaceChange, enterSleepState and
    // leaveSleepState from other threads; they only post)
    void handleIpInterfaceChange();
    void checkIpInterfaceChanges();
    void checkRoutingProblem(bool routeOk);
    void completeRoutingCheck();
    void enterSleepState();
    void leaveSleepState();

    // ---- DNS, certificate and driver triggers
    void doRestoreDnsSettingsAtOffState(bool retryAllowed);
    bool checkCertRenewal();
    void doAsyncTunnelingDriverInstallation();
    void doAsyncWfpCalloutDriverInstallation();
    bool installTunnelingDriverIfNeeded(bool& rebootNeeded);
    bool installWfpCalloutDriverIfNeeded(bool& rebootNeeded);
    void scheduleAutoConnectSkippedNotice();

    // ---- request handler steps and site selection
    void ensurePostStart(const UiInitData& data);
    bool requestClientStatusFromBackend(bool withRetries);
    // What a failed backend request shows the GUI.
    void handleProvisioningError(OstraError error, int requestKind, int httpStatus, const std::string& requestId,
                                 const std::string& reasonTitle, const std::string& reason);
    // {"onlyForUserId":<userId>,<responseKey>:<reply as JSON, null when empty or not JSON>}.
    static void getProtectionLogResponseForUser(const std::string& responseKey, const std::string& userId,
                                                const std::string& reply, std::vector<uint8_t>& out);
    bool doSetCurrentSiteId(const std::string& siteId);
    bool doVpnAutoStart();
    bool handleSiteConfigChangeWhileConnected();
    // Where a site flag comes from and where the service keeps it (named by the flag id).
    static std::string siteFlagUrl(const std::string& apiBase, const std::string& flagId);
    static std::string siteFlagCacheFile(const std::string& flagId);

    // ---- task plumbing (the agent's named tasks)
    void stopFromMainThread();
    void startDelayedConnectingTimer(int64_t delayMs);
    void stopDelayedConnecting();
    bool startDelayedConnectionHealthCheck(int64_t delayMs);
    void stopDelayedConnectionHealthCheck();
    bool scheduleConnectedStateBlockingCheckIfNeeded();
    void stopConnectedStateBlockingCheck();
    // Posts "connectedcheck"; called from the connected-check timer's thread.
    void scheduleConnectedChecks();
    void vpnReconnectAsync();
    void handleSleepStateChangeAsync();
    void cancelRoutingCheck();

    // Installs the log handler that turns error lines into telemetry events.
    void installErrorTelemetryHook();

    // ---- operations other parts of the agent provide (called by the tasks and the private state)
    void stop();
    void timerChecksWhileConnected();
    void checkConnectionHealth();
    void handleSleepStateChange();
    void autoStartVpnIfNeeded();
    void periodicBackgroundUpdate();
    void onCaptivePortalCheckCompleted(bool isCaptivePortal, bool networkProblem);

    // ---- members other parts of the service read
    UiIpcServer& uiIpcServer() { return uiIpcServer_; }
    IHLXProvisioningManager& provisioningManager() { return *provisioningManager_; }
    HLXAgentPrivate& agentPrivate() { return *private_; }
    HLXUserSessionHelper& userSessionHelper() { return *userSessionHelper_; }
    SettingsManager& settings() { return *settings_; }
    IAgentServicesFactory& servicesFactory() { return *factory_; }
    IHLXVpnStatusMonitor& vpnStatusMonitor() { return *vpnStatusMonitor_; }
    int64_t accumulatedTrafficIn() const { return trafficInAccumulated_; }
    int64_t accumulatedTrafficOut() const { return trafficOutAccumulated_; }
    std::shared_ptr<HLX::TaskScheduler> schedulerOwner() const { return schedulerOwner_; }
    OstraVpnState vpnState() const { return vpnState_.load(); }
    int currentProtocolType() const { return currentProtocolType_; }
    const std::map<int, std::shared_ptr<IHLXVpnProtocolBase>>& protocols() const { return protocols_; }
    HLXSiteConfigPriv& currentSite() { return currentSite_; }

private:
    void setCurrentVpnProtocol(int32_t type);
    void setVpnStateConnecting(OstraVpnState old);
    void setVpnStateConnected();
    void setVpnStateOff(OstraVpnState old);
    void initializeSpecialSettings();
    void checkIpInterfaceChangesNow();
    void updateOptionalProtocol(int type, bool supported, const char* adding, const char* failed,
                                const char* removing, bool& changed);
    void postAgentTask(const std::string& name, int64_t delayMs, bool replacing, std::function<void()> body);
    // A restore that did not give the resolver file back is tried again while the VPN is off.
    bool restoreDnsSettingsTrying(int attempt);
    void changeDnsSettingsTrying(int attempt);
    // The last restore of a stop, once the tunnel's program has ended: retried for a while
    // here, as no later task will run.
    void restoreDnsSettingsAtStop(IHLXVpnProtocolBase& protocol);
    // Hands the bypass list in use (none when bypass is not in use) to the callout helper,
    // whose programs are then placed as they start.
    void placeBypassedProgramsAtStart();
    void postFuncTask(int64_t delayMs, std::function<void()> body);
    // Stops the agent, then the scheduler.
    void callStop();
    bool isReadyForBackendResults(const char* tag) const;
    void sendProtectionLogAnswer(const char* tag, const char* responseKey, const std::string& accountId,
                                 const std::string& body);
    void sendErrorTelemetry(JV::LogLevel level, const std::string& eventName, const std::string& text);

    // Built first, so that the collaborators below can be built through it.
    std::shared_ptr<IAgentServicesFactory> factory_;
    HLX::TaskScheduler* scheduler_;
    std::shared_ptr<HLX::TaskScheduler> schedulerOwner_;
    std::atomic<bool> shuttingDown_{false};
    bool stoppedByUser_ = false;
    // A protocol switch is a disconnect and a connect: the block stays in force between them.
    bool switchingProtocol_ = false;
    SettingsManager* settings_;
    std::unique_ptr<IHLXProvisioningManager> provisioningManager_;
    UiIpcServer uiIpcServer_;
    std::atomic<OstraVpnState> vpnState_{kVpnNotStarted};
    HLXSiteConfigPriv currentSite_;
    int64_t trafficInAccumulated_ = 0;
    int64_t trafficInLast_ = 0;
    int64_t trafficOutAccumulated_ = 0;
    int64_t trafficOutLast_ = 0;
    int adapterRestartPauseMs_ = 2000;
    int64_t lastPeriodicStatusForeground_ = 0;
    int64_t lastPeriodicStatusBackground_ = 0;
    int healthCheckState_ = 0;
    int64_t lastClientStatusRequest_ = 0;
    std::shared_ptr<BackendErrorContainer> queuedBackendMessage_;
    // Set by start right before the backend client's set-up; backend results wait for it.
    bool readyForBackendResults_ = false;
    // Error 103 reported; the next successful backend exchange says the connection is back.
    bool connectionFailureReported_ = false;
    std::shared_ptr<HLXUserSessionHelper> userSessionHelper_;
    std::unique_ptr<IHLXDnsHelper> dnsHelper_;
    std::unique_ptr<IHLXKillswitchHandler> killswitchHandler_;
    std::unique_ptr<IHLXVpnStatusMonitor> vpnStatusMonitor_;
    HLXDeviceInfoProvider* deviceInfoProvider_;
    // Changed only on the scheduler thread, under protocolsMutex_; the route monitor's thread
    // reads the current protocol (currentVpnProtocol) under the mutex too.
    std::map<int, std::shared_ptr<IHLXVpnProtocolBase>> protocols_;
    std::atomic<int> currentProtocolType_{kProtocolOpenVpnUdp};
    mutable std::mutex protocolsMutex_;
    bool delayedConnecting_ = false;
    bool delayedConnectingInProgress_ = false;
    std::shared_ptr<IHLXWfpCalloutHelper> wfpCalloutHelper_;
    std::unique_ptr<IHLXDriverInstaller> driverInstaller_;
    std::unique_ptr<HLXAgentPrivate> private_;
};
