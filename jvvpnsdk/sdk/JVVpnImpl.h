#pragma once
// The one object behind the SDK's facade: initialisation and the "init" handshake, request
// sending (synchronous, queued until the first successful "init", and with a waited-for
// reply), the status poller and the conflicting-product check.
//
// Threads: the facade calls it with the facade mutex held (prepareForStop without it); the
// sender thread drains the request queue; the poller thread runs handleClientStatusRequest
// without the facade mutex (it reads only atomics and the request path); the IPC library's
// receive thread delivers completions under the facade mutex.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/tasks/HLXTaskClock.h"
#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "jvvpnsdk/sdk/JVVpnPoller.h"
#include "jvvpnsdk/sdk/JVVpnServiceWatch.h"
#include "jvvpnsdk/sdk/JVVpnUnansweredResend.h"

class HLXIpcMessageBackendErrorWithText;
class HLXIpcMessageCurrentServiceStatus;

namespace JVVpnSDK {

// The log tag of the facade's implementation, whichever of its files logs.
inline constexpr const char* kImplLogTag = "JVVpnImpl";

struct BypassAppFields;

class JVVpnImpl : public IRetryProvider {
public:
    static constexpr std::size_t kMaxQueuedRequests = 20;
    static constexpr std::size_t kMaxPendingStatusRequests = 5;
    static constexpr int kInitFailureReason = 3;

    static JVVpnImpl& instance();
    ~JVVpnImpl() override;

    bool retryInitialization() override;

    bool init(const char* userAgent, const char* language, const char* backendUrl, const char* caPem);
    bool doInit(bool force);
    int initializationErrorReason() const { return initializationErrorReason_.load(); }
    std::string resolveUserAgent(const std::string& clientUserAgent);
    const std::string& getClientIpcId();
    void enableTestMode();
    bool setPrivateSdkMode(bool enabled);
    bool isPrivateSdkMode() const { return privateSdkMode_; }
    void prepareForStop();
    void stop();
    bool isConflictingVpnAppActive();
    bool isConflictingVpnAppInstalled();

    // Request sending.
    // Sends at once when the response channel runs, else queues (at most 20, oldest first).
    // Also queued while the service has taken "init" without answering it and no "init" has
    // been accepted yet: such a send would only wait out its time-out on the caller's thread.
    void queueIpcRequest(const std::shared_ptr<JVVpnIpcData>& request);
    // Builds with `build` into a kind-1 request and sends it on this thread; true when the
    // service accepted it.
    template <typename Build>
    bool sendSynchronous(Build build);
    static void handleClientStatusRequest(void* core, bool timedOut, bool forced);
    void setAppForegroundState(bool foreground);
    void refreshClientStatus();
    bool requestStatusFromServer(NetworkRequestCallback* callback);
    void handleServerRequestCompleted(const std::string& requestId, int error, int httpCode);
    NetworkInfoList* getNetworkInfoList();
    bool bringOtherUiInstanceToForeground();
    // The service's error code of a failed status request as the callback receives it.
    static int statusRequestError(int serviceError);

    // Callback registry (the facade holds the facade mutex).
    void registerStatusCallback(IVpnStatusCallback* callback);
    void unregisterStatusCallback(IVpnStatusCallback* callback);
    void registerErrorCallback(IVpnErrorCallback* callback);
    void unregisterErrorCallback(IVpnErrorCallback* callback);
    void registerBackendMessageCallback(IVpnBackendMessageCallback* callback);
    void unregisterBackendMessageCallback(IVpnBackendMessageCallback* callback);
    bool registerTelemetryCallback(ITelemetryCallback* callback);
    void unregisterTelemetryCallback(ITelemetryCallback* callback);
    void registerCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback* callback);
    void unregisterCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback* callback);
    bool registerPrivateCallbacks(IJVVpnPrivateCallbacks* callback);
    bool unregisterPrivateCallbacks(IJVVpnPrivateCallbacks* callback);

    // The notification dispatch, on the IPC library's receive thread; true when handled.
    bool handleSdkCallback(JVVpnIpcData* envelope);
    // Raw data to the private callbacks (the IPC client calls it under the facade mutex).
    void notifyPrivateCallbacks(JVVpnIpcData* envelope);
    static int toVpnConnectionStatus(int serviceState);
    bool acknowledgeClientMessage(const ClientMessage* message);
    bool acknowledgeBackendMessageAsSeen(const std::string& motdId, bool systemNotificationShown);
    static constexpr std::size_t kMaxBackendMessagesInProgress = 1000;
    std::size_t backendMessagesInProgressCount() const { return backendMessagesInProgress_.size(); }

    // Error reporting.
    bool handleIpcError(int error, int hasSiteList);
    bool notifyError(int kind, bool initializationFailed, bool restartRequired);
    void addPrivateErrorCode(int code);
    bool isErrorReportAllowed();
    void updateDeviceRestartRequired(bool required, bool force);
    bool isDeviceRestartRequired() const { return deviceRestartRequired_; }
    std::size_t queuedErrorCount() const { return queuedErrors_.size(); }

    // Mirror getters.
    bool isVpnEnabled() const { return vpnEnabled_; }
    bool isTrackingProtectionEnabled() const { return trackingProtection_; }
    bool isBrowsingProtectionEnabled() const { return browsingProtection_; }
    bool isKillswitchEnabled() const { return killswitch_; }
    int getTrackingProtectionHttpsMode() const { return trackingHttpsMode_; }
    int getBrowsingProtectionHttpsMode() const { return browsingHttpsMode_; }
    int64_t getVpnByteCount() const { return byteCount_; }
    int getVpnProtocol() const { return vpnProtocol_; }
    const std::vector<int>& supportedVpnProtocols() const { return supportedProtocols_; }
    bool isTemporarilyLoweredProtectionEnabled() const { return loweredProtection_; }
    bool isAutomaticSiteSelectionEnabled() const { return automaticSelection_; }
    bool isConnectAtStartupEnabled() const { return connectAtStartup_; }

    // Settings requests (JVVpnSettings.cpp): one synchronous request each; true when the
    // service accepted it.
    bool setVpnEnabled(bool enabled);
    bool setAutomaticSiteSelection(bool enabled);
    bool setTrackingProtectionEnabled(bool enabled);
    bool setBrowsingProtectionEnabled(bool enabled);
    bool setTrackingProtectionHttpsMode(int mode);
    bool setBrowsingProtectionHttpsMode(int mode);
    bool setKillswitchEnabled(bool enabled);
    bool setTemporarilyLoweredProtection(bool enabled);
    bool setConnectAtStartup(bool enabled);
    bool setTrustedNetwork(const char* networkId, bool trusted);
    bool setVpnProtocol(int protocol);
    bool setCurrentLanguage(const char* language);
    bool setServerConfiguration(const char* backendUrl, const char* caPem);
    const std::string& requestedSiteId() const { return requestedSiteId_; }
    // Sends the edited bypass list; runs on the GUI's thread without the facade mutex.
    bool applyBypassAppChanges(const std::vector<BypassAppFields>& apps);
    // A copy of the service's bypass list; null while the service does not support bypass.
    VpnBypassAppsList* getVpnBypassApps();
    // Rebuilds `list` from the service's "t1_"/"t2_" texts; true when it changed.
    static bool syncVpnBypassAppsList(VpnBypassAppsList& list, const std::vector<std::string>& identifiers);
    bool isBypassSupported() const { return bypassSupported_; }

    // Sites, site groups and flags (JVVpnSites.cpp). The getters hand out new objects the
    // caller frees; the cache is guarded by the site-list mutex.
    void updateSiteList(const HLXSiteConfigList& sites, const HLXSiteGroupList& groups,
                        const std::string& suggestedSiteId, const std::string& currentSiteId);
    void updateCurrentSite(const std::string& siteId);
    SiteList* getAllSites();
    SiteGroupList* getSiteGroups();
    Site* getCurrentSite();
    Site* getDefaultSite();
    bool setCurrentSite(const std::string& siteId);
    bool getSiteFlag(const char* flagId, const char* flagFilePath);
    void handleSiteFlagUpdated(const std::string& flagId, const std::string& flagFilePath, bool succeeded,
                               bool retryScheduled, const std::vector<std::uint8_t>& flagData);
    static bool sitesEqual(const HLXSiteConfigList& a, const HLXSiteConfigList& b);
    static bool siteGroupsEqual(const HLXSiteGroupList& a, const HLXSiteGroupList& b);
    std::size_t pendingFlagRequestCount(const std::string& flagId);

    // The mirror this part reads and resets.
    int vpnConnectionStatus() const { return vpnConnectionStatus_.load(); }
    void setVpnConnectionStatus(int status) { vpnConnectionStatus_.store(status); }
    bool isIpcInitialized() const { return ipcInitialized_.load(); }
    // The live statistics object: the same object for the life of the core.
    const ProtectionFeatureStatistics& statistics() const { return *statistics_; }
    ProtectionFeatureStatistics& mutableStatistics() { return *statistics_; }

    // For tests: the clock of the poller's waits and of the status throttle (set before the
    // first setAppForegroundState); how many threads the core runs now.
    void setClockForTesting(std::shared_ptr<HLX::TaskClock> clock);
    std::size_t pendingStatusRequestCount();
    // How often the service watch has seen the service's channel go.
    int serviceLossesSeen() const { return serviceLossesSeen_.load(); }
    std::size_t queuedRequestCount();
    JVVpnPoller* pollerForTesting();
    // For tests that share one process: what a stop keeps on purpose (the site cache and its
    // ids, queued errors, pending status requests, backend messages, HTTPS modes, byte count,
    // bypass list, private error codes, the process's first-status flag) back to a new
    // core's values; the service-loss count to 0 and the system clock again. Callback lists
    // stay: their owners unregister. Call it after stop.
    void resetForTesting();

private:
    JVVpnImpl();
    JVVpnImpl(const JVVpnImpl&) = delete;
    JVVpnImpl& operator=(const JVVpnImpl&) = delete;

    void setupLogging();
    bool sendRequestAndCheck(const JVVpnIpcData& request);
    // As above; `transportError` gets the transport's result (0 when the service answered).
    bool sendRequestAndCheck(const JVVpnIpcData& request, int& transportError);
    void asyncSendThreadFunc();
    // The service watch's report (its thread): true once acted on.
    bool handleServiceChannelChange(bool running);
    void wireIpcHandlers();
    void handleFullStatus(const HLXIpcMessageCurrentServiceStatus& status);
    void handleBackendMessage(const HLXIpcMessageBackendErrorWithText& message);
    void handleTelemetryEvent(const std::string& eventId, const std::string& contextData, const std::string& errorText,
                              int category);
    void setCurrentByteCount(int64_t count);
    void setProtectionStatistics(int64_t harmfulSites, int64_t trackingAttempts);
    void setCurrentVpnState(int status, bool force);
    void setCurrentAutomaticSelectionState(bool enabled);
    // The kill switch as the service holds it; the status callbacks hear of a change.
    void setCurrentKillswitchState(bool enabled);
    // The resend's try of an unanswered kill-switch request (its thread): true when done.
    bool resendKillswitch(bool enabled, unsigned request);
    void updateVpnProtocols(int current, const std::vector<int>& supported);
    void updateBypassApps(bool supported, const std::vector<std::string>& identifiers);
    // Calls `action` on each entry of a copy of `list` that is still registered.
    template <typename Callback, typename Action>
    static void notifyCallbacks(const std::vector<Callback*>& list, Action action);
    // resetForTesting's part in the dispatch: the next status counts as the process's first.
    static void forgetFirstServiceStatusForTesting();

    std::vector<IJVVpnPrivateCallbacks*> privateCallbacks_;
    std::vector<IVpnStatusCallback*> statusCallbacks_;
    std::vector<IVpnErrorCallback*> errorCallbacks_;
    std::vector<IVpnBackendMessageCallback*> backendMessageCallbacks_;
    std::vector<ITelemetryCallback*> telemetryCallbacks_;
    std::vector<ICaptivePortalDetectionCallback*> captivePortalCallbacks_;
    bool trackingProtection_ = false;
    bool browsingProtection_ = false;
    bool killswitch_ = false;
    int trackingHttpsMode_ = 0;
    int browsingHttpsMode_ = 0;
    int64_t byteCount_ = 0;
    int vpnProtocol_ = 0;
    std::vector<int> supportedProtocols_;
    bool loweredProtection_ = false;
    bool automaticSelection_ = false;
    bool connectAtStartup_ = false;
    bool privateSdkMode_ = false;
    // The site a "connect" names when automatic selection is off; empty until one is chosen.
    std::string requestedSiteId_;
    std::unordered_map<const ClientMessage*, std::shared_ptr<ClientMessage>> backendMessagesInProgress_;
    bool bypassSupported_ = false;
    std::unique_ptr<VpnBypassAppsList> bypassApps_;

    // The site cache: records in the service's order and the three site ids.
    std::recursive_mutex siteListMutex_;
    HLXSiteConfigList sites_;
    HLXSiteGroupList siteGroups_;
    std::string currentSiteId_;
    std::string suggestedSiteId_;
    // Flag id -> normalised paths, one per outstanding getSiteFlag.
    std::map<std::string, std::vector<std::string>> pendingFlagRequests_;
    const HLXSiteConfigPriv* cachedSite(const std::string& siteId) const;
    // A new copy of the cached site with that id, logged under the operation's name.
    Site* copyOfCachedSite(const std::string& siteId, const char* operation, const char* which);
    void notifyCaptivePortalDetected();
    // (kind, initialisation-failure flag | restart flag << 8), oldest first.
    std::deque<std::pair<int, int>> queuedErrors_;
    std::set<int> privateErrorCodes_;
    int errorReportIntervalMs_ = 60000;
    // Monotonic ticks of the last reported filtered error; none while errorStamped_ is false.
    int64_t lastErrorReportTicks_ = 0;
    bool errorStamped_ = false;
    bool deviceRestartRequired_ = false;

    std::recursive_mutex queueMutex_;  // the request queue, and in stop the flags and the poller
    std::list<std::shared_ptr<JVVpnIpcData>> requestQueue_;
    std::atomic<bool> ipcInitialized_{false};
    std::atomic<bool> initSentSuccessfully_{false};
    // The last "init" went unanswered until its time-out (a hung or stopped service); set and
    // cleared under queueMutex_.
    bool initUnanswered_ = false;
    std::atomic<int> initializationErrorReason_{0};
    bool initializationFailureReported_ = false;
    bool loggingSetUp_ = false;
    bool vpnEnabled_ = false;
    std::atomic<int> vpnConnectionStatus_{0};
    std::unique_ptr<ProtectionFeatureStatistics> statistics_;
    std::atomic<bool> appForeground_{true};  // set on the caller's thread, read on the poller's
    std::unique_ptr<JVVpnPoller> poller_;
    std::shared_ptr<HLX::TaskClock> clock_;
    // Monotonic ticks of the last periodic status request; 0 means none yet.
    std::atomic<int64_t> lastPeriodicStatusTicks_{0};
    std::atomic<bool> periodicStatusSent_{false};
    std::atomic<int> periodicStatusIntervalMs_{60000};
    std::unique_ptr<std::thread> senderThread_;
    // From the first accepted "init" on: a service that comes back is sent "init" again.
    std::unique_ptr<JVVpnServiceWatch> serviceWatch_;
    std::atomic<int> serviceLossesSeen_{0};
    // The kill switch is the one setting the service changes without a status: a request it
    // left unanswered is sent again until it answers. Each setKillswitchEnabled counts here:
    // an older request is not sent again, nor its answer taken, once a newer one was made.
    // Sends of the switch, first and repeated, go one at a time (killswitchSendMutex_), so a
    // repeat never overtakes a newer request on its way to the service.
    std::atomic<unsigned> killswitchRequests_{0};
    std::mutex killswitchSendMutex_;
    JVVpnUnansweredResend killswitchResend_{std::chrono::milliseconds(1000)};
    std::string language_;
    std::string clientUserAgent_;
    std::string backendUrl_;
    std::string caPem_;
    std::string clientId_;
    std::deque<std::pair<std::string, NetworkRequestCallback*>> pendingStatusRequests_;
};

}  // namespace JVVpnSDK

namespace JVVpnSDK {

template <typename Callback, typename Action>
void JVVpnImpl::notifyCallbacks(const std::vector<Callback*>& list, Action action) {
    const std::vector<Callback*> copy = list;
    for (Callback* callback : copy) {
        bool registered = false;
        for (Callback* live : list) registered = registered || live == callback;
        if (registered) action(callback);
    }
}

template <typename Build>
bool JVVpnImpl::sendSynchronous(Build build) {
    std::unique_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequest());
    if (!build(*request)) return false;
    return sendRequestAndCheck(*request);
}

}  // namespace JVVpnSDK
