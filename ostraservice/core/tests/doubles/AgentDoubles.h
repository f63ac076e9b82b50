/*
 * Lets a test drive an agent whose surroundings it controls through DoublesFactory. Each create
 * method there builds a double and hands it over, and for those a test has to reach it first keeps
 * a pointer in a public member, null until then. Tests queue outcomes that are used up one per
 * call, compare the recorded call strings, and trigger observer callbacks themselves. Plain flags
 * of the factory are copied when a double is created and must be set before that, while values
 * held through shared pointers can be changed later.
 */
#pragma once
// Scripted and recording stand-ins for the agent's collaborators, built from what the agent
// expects of them: protocol objects with a scripted outcome per call, a kill-switch handler
// counting retries with a growing back-off, recording DNS and callout helpers, a captive-portal
// detection that answers when told, a provisioning manager (whose configuration handler is the
// real one, with the double as its recording sender) and a cached downloader with queued
// results. Test code only; each double is used on the agent's scheduler thread.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskClock.h"
#include "common/timers/HLXBackoff.h"
#include "ostraservice/backend/HLXBackendConfigHandler.h"
#include "ostraservice/backend/IProvisioningManagerConfigRequestSender.h"
#include "ostraservice/core/AgentServiceInterfaces.h"
#include "ostraservice/core/OstraAgent.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include <map>

namespace agenttest {

// Pops the next scripted outcome, or `otherwise` when the script ran out.
template <typename T>
T next(std::deque<T>& script, T otherwise) {
    // The script is taken by reference and shrinks with each call: {false} with the fallback true
    // answers false, then true from there on. The type is deduced from both arguments, so script
    // and fallback must agree exactly.
    if (script.empty()) return otherwise;
    T value = script.front();
    script.pop_front();
    return value;
}

// Stands in for one VPN protocol. Actions are written to `calls` in order and take their result
// from a queue or a fixed flag; plain queries are answered from the public members and leave no
// trace in `calls`.
class ScriptedProtocol : public IHLXVpnProtocolBase {
public:
    ScriptedProtocol(int type, int priority) : type_(type), priority_(priority) {}
    int type() const override { return type_; }
    int priority() const override { return priority_; }
    bool changesSystemDns() const override { return changesDns; }
    int64_t connectedCheckDelayMs() const override { return checkDelayMs; }
    bool isDialing() const override { return dialing; }
    int maxVpnAutoRetries() const override { return maxRetries; }
    void handleConnectedStatePeriodicOperations() override { calls.push_back("periodic"); }
    bool connectVpn(const HLXSiteConfigPriv& site, const std::string&) override {
        calls.push_back("connect:" + site.id);
        // Unlike the other scripts here this one falls back to false, so a test that wants a
        // connection has to queue a true for each attempt.
        return next(connectOutcomes, false);
    }
    bool disconnectVpn() override {
        calls.push_back("disconnect");
        return next(disconnectOutcomes, true);
    }
    void ensureFullyDisconnected() override { calls.push_back("ensureFullyDisconnected"); }
    void releaseAllResources() override { calls.push_back("releaseAllResources"); }
    void getInterfaceIdentifier(std::string& identifier) override { identifier = interfaceId; }
    void handleIpAddressChanged() override { calls.push_back("ipAddressChanged"); }
    bool handleRouteLost() override {
        calls.push_back("routeLost");
        // A fixed answer for each call, not a queued one.
        return routeLostHandled;
    }
    void handleSleepStateChange(bool sleeping) override { calls.push_back(sleeping ? "sleep" : "wake"); }
    bool initialize() override {
        calls.push_back("initialize");
        return next(initializeOutcomes, true);
    }
    bool isReadyToConnect() override { return readyToConnect; }
    bool isTapDriverStartFailed() override { return false; }
    void restartVpn() override { calls.push_back("restart"); }

    std::deque<bool> connectOutcomes, disconnectOutcomes, initializeOutcomes;
    std::vector<std::string> calls;
    bool changesDns = true;
    bool dialing = false;
    bool readyToConnect = true;
    bool routeLostHandled = false;
    int64_t checkDelayMs = 10000;
    // Read by CountingKillswitchHandler: the first two attempts are then immediate and the third
    // is the first with a delay.
    int maxRetries = 2;
    std::string interfaceId = "tun-test";

private:
    int type_;
    int priority_;
};

// Counts automatic retries: immediate while within the protocol's own retries, then a
// growing back-off. The limit is "MaxVpnAutoRetries" (200), none while the agent stops, any
// number with the kill switch on.
class CountingKillswitchHandler : public IHLXKillswitchHandler {
public:
    explicit CountingKillswitchHandler(IHLXServiceStateProvider* agent) : agent_(agent) {}
    void startBlockingIfNeeded(bool dialing) override {
        // Each call adds one entry to all three lists. The two state lists therefore match each
        // other by index, but not `calls`, which also takes the entries of other methods.
        calls.push_back(dialing ? "block:dialing" : "block");
        delayedAtBlock.push_back(agent_ && agent_->isConnectingDelayed());
        // What the agent has announced (and stored) of its state by then.
        storedStateAtBlock.push_back(SettingsManager::instance().getStringValue("CurrentVpnState"));
    }
    void removeBlockIfNotNeeded() override { calls.push_back("unblock"); }
    bool setLoweredProtectionEnabled(bool enabled) override {
        // Reports a change, not success: switching on twice gives true and then false.
        const bool changed = lowered != enabled;
        lowered = enabled;
        return changed;
    }
    bool isLoweredProtectionEnabled() override { return lowered; }
    void setConnectingFromOffState(bool fromOff) override {
        connectingFromOff = fromOff;
        calls.push_back(fromOff ? "fromOff:1" : "fromOff:0");
    }
    void resetAutoRetryAttempts() override {
        calls.push_back("resetRetries");
        attempts = 0;
        // Resets the back-off together with the counter. Otherwise the delays of the next series
        // would carry on from where the last one had grown to.
        backoff.reset();
    }
    bool canAutoRetry() override {
        // The shutdown check comes before the kill switch, so a stopping agent gets no retry even
        // when the number of retries is unlimited. With the limit at 200, the answer is still true
        // after 199 recorded attempts and false after 200.
        if (agent_ && agent_->isShuttingDown()) return false;
        SettingsManager& settings = SettingsManager::instance();
        if (settings.isKillSwitchEnabled()) return true;
        return attempts < settings.intSetting(HLXSettingsKeys::MaxVpnAutoRetries);
    }
    int autoRetryAttempts() const override { return attempts; }
    // Counts the attempt and returns how long to wait before it. With two retries of the protocol,
    // attempts 1 and 2 return 0 and attempt 3 returns the first back-off delay. Without an agent
    // or a current protocol the allowance is 0, so the first attempt is already delayed.
    int64_t recordAutoRetryAttempt() override {
        ++attempts;
        HLXLogLine(JV::LogLevel::Info, "CountingKillswitchHandler") << "retry " << attempts;
        std::shared_ptr<IHLXVpnProtocolBase> protocol = agent_ ? agent_->currentVpnProtocol() : nullptr;
        if (attempts <= (protocol ? protocol->maxVpnAutoRetries() : 0)) return 0;
        // Read before the back-off moves on, or its first delay would be skipped.
        const int64_t delay = backoff.nextDelay();
        backoff.nextAttempt();
        return delay;
    }
    void handleConnectedStateBlocking(bool force) override {
        calls.push_back(force ? "connectedBlocking:1" : "connectedBlocking:0");
    }
    void updateBlockingDueKillswitchSettingChange(bool enabled) override {
        calls.push_back(enabled ? "killswitch:1" : "killswitch:0");
    }
    void setVpnBypassApps(const std::vector<std::string>& apps) override { bypassApps = apps; }

    bool lowered = false;
    bool connectingFromOff = false;
    int attempts = 0;
    HLXBackoff backoff;
    std::vector<std::string> calls;
    std::vector<std::string> bypassApps;
    // Whether a delayed connect was being set up at each blocking decision.
    std::vector<bool> delayedAtBlock;
    std::vector<std::string> storedStateAtBlock;

private:
    // Not owned and may be null: then there is no shutdown check and no protocol to ask. Otherwise
    // the agent has to outlive this object.
    IHLXServiceStateProvider* agent_;
};

class RecordingDnsHelper : public IHLXDnsHelper {
public:
    void initialize() override { calls.push_back("initialize"); }
    void enableMetricBasedDnsLeakPrevention() override { calls.push_back("metric"); }
    void changeDnsSettings(const std::string& interfaceId) override { calls.push_back("change:" + interfaceId); }
    bool restoreDnsSettings() override {
        calls.push_back("restore");
        return next(restoreOutcomes, true);
    }
    // Uses up a scripted answer without recording the call, so code that asks more than once needs
    // as many entries in changeOutcomes.
    bool changeInEffect() override { return next(changeOutcomes, true); }
    std::deque<bool> restoreOutcomes;
    std::deque<bool> changeOutcomes;
    std::vector<std::string> calls;
};

class RecordingCalloutHelper : public IHLXWfpCalloutHelper {
public:
    bool startWfpCalloutRedirection(const std::vector<std::string>& apps) override {
        // Only the number of apps is recorded here, as in "start:2"; their names appear only in
        // the lists passed to placeBypassedProgramsAtStart().
        calls.push_back("start:" + std::to_string(apps.size()));
        return next(outcomes, true);
    }
    bool stopWfpCalloutRedirection() override {
        calls.push_back("stop");
        return next(outcomes, true);
    }
    void placeBypassedProgramsAtStart(const std::vector<std::string>& apps) override { placed.push_back(apps); }
    // Shared by start and stop in the order of the calls: with {true, false}, a start succeeds and
    // the stop after it fails.
    std::deque<bool> outcomes;
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> placed;  // each list handed over, in order
};

// Answers the captive-portal question only when the test calls answer().
class OnDemandCaptivePortalDetection : public IHLXCaptivePortalDetection {
public:
    explicit OnDemandCaptivePortalDetection(IHLXCaptivePortalDetectionObserver& observer) : observer_(observer) {}
    bool checkIfConnectedToCaptivePortalAsync() override {
        // Returning true only says that the check was accepted. The result is left open until the
        // test gives it.
        ++started;
        return true;
    }
    void answer(bool isCaptivePortal, bool networkProblem) {
        // The observer is called directly, inside answer(), so its reaction is complete when
        // answer() returns, apart from anything it schedules. Nothing ties this to `started`: a
        // test may answer without a check having been asked for.
        observer_.captivePortalCheckCompleted(isCaptivePortal, networkProblem);
    }
    int started = 0;

private:
    IHLXCaptivePortalDetectionObserver& observer_;
};

// Plays two roles: the agent's provisioning manager and, when built with the real configuration
// handler, the sender that handler uses. Events go from the agent through this object to the
// handler, and the transfers it decides on come back as configRequests.
class QueuedProvisioningManager : public IHLXProvisioningManager, public IProvisioningManagerConfigRequestSender {
public:
    // Leaves configHandler null, so the event methods below only record their call.
    QueuedProvisioningManager() = default;
    // With the real configuration handler: its transfers land in `configRequests`.
    QueuedProvisioningManager(IHLXServiceStateProvider* state, std::shared_ptr<HLX::TaskScheduler> scheduler,
                              std::shared_ptr<HLX::TaskClock> clock)
        : configHandler(std::make_unique<HLXBackendConfigHandler>(this, state, std::move(scheduler), std::move(clock))) {}
    bool isOpenVpnTcpOnlySupported() override { return tcpOnlySupported; }
    bool isIpSecSupported() override { return ipSecSupported; }
    bool isSetupFinalized() override { return finalized; }
    // Records the address and CA, then takes a scripted result, 0 meaning success. Only a success
    // marks the set-up as final, so after a failure the agent still sees it as open. updateSetup()
    // draws from the same script but leaves that mark alone.
    OstraError finalizeSetup(const UiInitData& data) override {
        calls.push_back("finalize");
        backendUrls.push_back(data.backendUrlFromClient + "|" + data.backendCaPemFromClient);
        const OstraError result = next(setupResults, 0);
        if (result == 0) finalized = true;
        return result;
    }
    OstraError updateSetup(const UiInitData& data) override {
        calls.push_back("update");
        backendUrls.push_back(data.backendUrlFromClient + "|" + data.backendCaPemFromClient);
        return next(setupResults, 0);
    }
    bool hasSiteList() override { return !sites.empty(); }
    // Kept apart from the list because an empty `sites` alone does not tell whether the backend
    // has answered yet.
    bool offersNoSites() override { return noSitesOffered; }
    HLXSiteConfigList getSites() override { return sites; }
    HLXSiteGroupList getSiteGroups() override { return groups; }
    bool beginSetup() override { return beginSetupResult; }
    bool hasClientCredentials() override { return credentials; }
    void handleConnectionStateChange(OstraVpnState state) override { states.push_back(state); }
    HLXSiteConfigPriv getSiteConfig(const std::string& siteId) override {
        for (const HLXSiteConfigPriv& site : sites) {
            if (site.id == siteId) return site;
        }
        // An unknown id gives a default-constructed configuration and no error. The caller has to
        // recognise it by its content.
        return {};
    }
    std::string ipSecCertificateInfo() override { return "cert-info"; }
    bool createStatusRequest(const std::string& requestId, bool withRetries) override {
        // Gives "status:<id>", with ":retries" at the end when retries were asked for. The request
        // is accepted each time; no reply comes by itself.
        calls.push_back("status:" + requestId + (withRetries ? ":retries" : ""));
        return true;
    }
    void sendConnectionHealthCheckRequest() override { calls.push_back("healthcheck"); }
    bool isProtectionLogEnabled() override { return protectionLog; }
    void stopCurrentProtectionLog() override { calls.push_back("stopProtectionLog"); }
    void vpnConnected() override {
        // This and the other event methods record first and forward afterwards, so the event
        // stands in `calls` before anything the handler does in response.
        calls.push_back("vpnConnected");
        if (configHandler) configHandler->vpnConnected();
    }
    void checkCertRenewal() override { calls.push_back("certRenewal"); }
    void uiInitialized() override {
        calls.push_back("uiInitialized");
        if (configHandler) configHandler->uiInitialized();
    }
    void trackingProtectionChanged() override {
        calls.push_back("trackingChanged");
        if (configHandler) configHandler->trackingProtectionChanged();
    }
    void browsingProtectionChanged() override {
        calls.push_back("browsingChanged");
        if (configHandler) configHandler->browsingProtectionChanged();
    }
    void languageChanged() override {
        calls.push_back("languageChanged");
        if (configHandler) configHandler->languageChanged();
    }
    void credentialsRequestCompleted() override {
        calls.push_back("credentialsCompleted");
        if (configHandler) configHandler->credentialsRequestCompleted();
    }
    void refreshIfNeeded() override {
        calls.push_back("refreshIfNeeded");
        if (configHandler) configHandler->refreshIfNeeded();
    }
    void getProtectionLogStatus(const std::string& accountId, const std::string& digest, bool forced) override {
        // The flag is written as a digit, so a forced request ends in ":1".
        calls.push_back("protectionLogStatus:" + accountId + ":" + digest + ":" + std::to_string(forced));
    }
    void clearProtectionLogData(const std::string& accountId, const std::string& digest) override {
        calls.push_back("clearProtectionLog:" + accountId + ":" + digest);
    }
    void clearExpiredProtectionLogData() override { calls.push_back("clearExpiredProtectionLog"); }
    void createProtectionLogRequest(const std::string& accountId, const std::string& digest) override {
        calls.push_back("protectionLogData:" + accountId + ":" + digest);
    }
    bool createCredentialsRequest() override {
        calls.push_back("credentialsRequest");
        // The request is recorded whatever the answer, so refused ones can be counted as well.
        return credentialsRequestResult;
    }
    // A scripted configuration reply: its sites and groups become the lists, as the backend
    // client takes them (all members required); false, lists unchanged, when they do not parse.
    bool applyConfigReply(const nlohmann::json& reply) {
        try {
            // Both lists are parsed before either is assigned. An exception while reading the
            // groups therefore leaves the old sites in place too.
            std::shared_ptr<HLXSiteConfigList> newSites = getSitesFromJson(reply, true);
            std::shared_ptr<HLXSiteGroupList> newGroups = getGroupsFromJson(reply, true);
            if (!newSites) return false;
            sites = *newSites;
            // A reply without groups clears the old ones, while a reply without sites is rejected
            // above.
            groups = newGroups ? *newGroups : HLXSiteGroupList();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // ---- IProvisioningManagerConfigRequestSender (the real handler's transfers)
    bool downloadConfig(bool force) override {
        // true means the transfer was accepted. Nothing is fetched, so a test that wants new lists
        // calls applyConfigReply().
        configRequests.push_back(std::string("downloadConfig:") + (force ? "true" : "false"));
        return true;
    }
    bool uploadConfig(const std::string& body, const std::string& revision) override {
        configRequests.push_back("uploadConfig:" + revision);
        // The bodies count uploads only: the second body belongs to the second "uploadConfig:"
        // entry, however many downloads lie between.
        uploadBodies.push_back(body);
        return true;
    }
    std::string getUserAgent() override { return "test-agent/1"; }
    void createProtectionLogConfigRequest(const std::string& accountId, const std::string& digest, bool enable,
                                          bool deleteLog, bool next) override {
        // The three flags follow as digits in the order of the parameters, so enabling alone ends
        // in ":100". This goes to `calls` and not to configRequests. The parameter `next` hides
        // the function of that name inside this method.
        calls.push_back("protectionLogConfig:" + accountId + ":" + digest + ":" + std::to_string(enable) +
                        std::to_string(deleteLog) + std::to_string(next));
    }

    // Holds a pointer back to this object. It is declared before the lists its requests are
    // written to, so it is built before them and destroyed after them: it may send only between
    // its constructor and its destructor.
    std::unique_ptr<HLXBackendConfigHandler> configHandler;
    // What the configuration handler asked for, in order: "downloadConfig:<force>",
    // "uploadConfig:<revision>"; the upload bodies beside.
    std::vector<std::string> configRequests;
    std::vector<std::string> uploadBodies;
    bool credentialsRequestResult = true;
    bool beginSetupResult = true;
    // Backend address and CA of each set-up, "url|pem".
    std::vector<std::string> backendUrls;
    bool credentials = false;
    bool protectionLog = false;
    std::vector<OstraVpnState> states;
    bool tcpOnlySupported = false;
    bool ipSecSupported = false;
    bool finalized = false;
    // Shared by finalizeSetup() and updateSetup(), one entry per call in the order they are made;
    // 0 once it is empty.
    std::deque<OstraError> setupResults;
    std::vector<std::string> calls;
    HLXSiteConfigList sites;
    HLXSiteGroupList groups;
    // The backend answered with an empty list (sites then empty too).
    bool noSitesOffered = false;
};

// Accepts jobs; the test finishes them in order with complete() or fail().
class QueuedCachedDownloader : public IHLXCachedDownloader {
public:
    struct Job {
        std::string id, url, userAgent, target;
        bool force;
    };
    explicit QueuedCachedDownloader(IHLXCachedDownloaderObserver& observer) : observer_(observer) {}
    bool downloadFile(const std::string& id, const std::string& url, const std::string& userAgent,
                      const std::string& target, bool force) override {
        // Nothing is merged or dropped: a second request for the same id is a second job, whether
        // forced or not.
        jobs.push_back({id, url, userAgent, target, force});
        return true;
    }
    void complete(const std::vector<uint8_t>& data) {
        // The job is taken off the queue before the observer hears of it, so a download requested
        // from within the callback joins the end of the queue and is not mistaken for the finished
        // one.
        Job job = take();
        observer_.downloadCompleted(job.id, job.url, job.target, data);
    }
    void fail(bool retryScheduled) {
        // retryScheduled is only passed on. The job is gone from the queue either way, so a retry
        // shows up here only when someone requests the file again.
        Job job = take();
        observer_.downloadFailed(job.id, job.url, job.target, retryScheduled);
    }
    std::deque<Job> jobs;

private:
    Job take() {
        // The queue must not be empty, since front() on an empty deque is undefined. Tests should
        // check `jobs` before they complete or fail one.
        Job job = jobs.front();
        jobs.pop_front();
        return job;
    }
    IHLXCachedDownloaderObserver& observer_;
};

// Answers with the values fixed at construction. Runs are counted through a pointer, because the
// factory gives the check away without keeping hold of it; the counter has to outlive it.
class ScriptedIpv6Check : public IHLXIpv6Check {
public:
    ScriptedIpv6Check(bool canInitialize, bool succeeds, bool supported, int* runs)
        : canInitialize_(canInitialize), succeeds_(succeeds), supported_(supported), runs_(runs) {}
    bool initialize() override { return canInitialize_; }
    bool check(bool& supported) override {
        ++*runs_;
        // Set also when the check reports failure, so a test can make sure that the caller looks
        // at the result first.
        supported = supported_;
        return succeeds_;
    }

private:
    bool canInitialize_, succeeds_, supported_;
    int* runs_;
};

// Installs nothing: answers as scripted and counts adapter restarts.
class ScriptedDriverInstaller : public IHLXDriverInstaller {
public:
    bool installTunnelingDriverIfNeeded(bool& rebootNeeded) override {
        // Usable and reboot needed are separate answers, so a driver that works only after a
        // restart can be scripted as well as one that works at once. The same holds for the
        // callout driver below.
        rebootNeeded = tunnelRebootNeeded;
        return tunnelUsable;
    }
    bool installWfpCalloutDriverIfNeeded(bool& rebootNeeded) override {
        rebootNeeded = calloutRebootNeeded;
        return calloutUsable;
    }
    bool restartNetworkAdapter(int pauseMs) override {
        // The pause is recorded and not waited for, so tests lose no time here.
        restarts.push_back(pauseMs);
        return true;
    }
    bool isWfpCalloutCheckPending() const override { return calloutCheckPending; }
    // Stays as the test set it; installing the callout driver does not clear it.
    bool calloutCheckPending = true;
    bool tunnelUsable = true, tunnelRebootNeeded = false;
    bool calloutUsable = true, calloutRebootNeeded = false;
    std::vector<int> restarts;
};

// One address record as the network info provider lists it (only what the agent reads).
inline HLXIpAddressInfo addressOn(const std::string& address, const std::string& interfaceId) {
    HLXIpAddressInfo info;
    info.address = address;
    info.interfaceId = interfaceId;
    info.isIpv6 = address.find(':') != std::string::npos;
    return info;
}

// The machine's addresses as the test sets them.
class ListedAddressSource : public IHLXIpAddressSource {
public:
    // Shares the list with the test, so a change made there appears at the next query. Callers get
    // a copy, and both query arguments are ignored: the list is never filtered by interface.
    explicit ListedAddressSource(std::shared_ptr<std::vector<HLXIpAddressInfo>> list) : list_(std::move(list)) {}
    std::vector<HLXIpAddressInfo> getCurrentIpAddresses(const std::string&, bool) override { return *list_; }

private:
    std::shared_ptr<std::vector<HLXIpAddressInfo>> list_;
};

// Builds the doubles above and keeps a pointer to each for the test to script and inspect.
class DoublesFactory : public IAgentServicesFactory {
public:
    // Which protocols the backend allows (type 1 always exists).
    bool tcpOnlySupported = false;
    bool ipSecSupported = false;
    bool ipv6CanInitialize = true, ipv6Succeeds = true, ipv6Supported = true;
    // Counts over all checks this factory created, as each gets its address. The factory must
    // therefore outlive them.
    int ipv6Runs = 0;

    // Plain pointers to doubles whose ownership was handed over. They are valid only while the new
    // owner keeps the object, and creating another of the same kind makes them point to that one.
    QueuedProvisioningManager* provisioning = nullptr;
    RecordingDnsHelper* dns = nullptr;
    CountingKillswitchHandler* killswitch = nullptr;
    QueuedCachedDownloader* downloader = nullptr;
    // Holds the latest double of each type. It shares ownership, so a protocol can still be
    // inspected after the agent has let go of it.
    std::map<int, std::shared_ptr<ScriptedProtocol>> protocols;
    std::shared_ptr<RecordingCalloutHelper> callout;
    ScriptedDriverInstaller* drivers = nullptr;
    OnDemandCaptivePortalDetection* captive = nullptr;
    // Tells how many detections were made, since `captive` shows only the last.
    int captiveCreated = 0;
    // What the route monitor answers.
    std::shared_ptr<bool> routingCorrect = std::make_shared<bool>(true);
    bool captiveSessionWorks = true;
    // The machine's addresses; one usable address unless a test changes it.
    std::shared_ptr<std::vector<HLXIpAddressInfo>> addresses =
        std::make_shared<std::vector<HLXIpAddressInfo>>(std::vector<HLXIpAddressInfo>{addressOn("192.0.2.10", "eth0")});

    std::unique_ptr<IHLXProvisioningManager> createProvisioningManager(OstraAgent& agent, IProvisioningManagerObserver&,
                                                                       HLX::TaskScheduler*,
                                                                       std::shared_ptr<HLX::TaskScheduler> scheduler) override {
        // The agent serves as the handler's state provider. configClock is read at this moment, so
        // a test on a manual clock has to replace it before the agent asks for its provisioning
        // manager.
        auto made = std::make_unique<QueuedProvisioningManager>(&agent, std::move(scheduler), configClock);
        made->tcpOnlySupported = tcpOnlySupported;
        made->ipSecSupported = ipSecSupported;
        // Taken before the object is returned, because `made` is empty once it has been moved out.
        provisioning = made.get();
        return made;
    }
    std::unique_ptr<IHLXDnsHelper> createDnsHelper() override {
        auto made = std::make_unique<RecordingDnsHelper>();
        dns = made.get();
        return made;
    }
    std::unique_ptr<IHLXKillswitchHandler> createKillswitchHandler(OstraAgent& agent) override {
        auto made = std::make_unique<CountingKillswitchHandler>(&agent);
        killswitch = made.get();
        return made;
    }
    std::unique_ptr<IHLXVpnStatusMonitor> createVpnStatusMonitor(IHLXVpnStatusMonitorObserver&, OstraAgent&) override {
        // Answers only when asked and never calls the observer. A lost route is simulated by
        // setting *routingCorrect to false, which the next query sees.
        class Monitor : public IHLXVpnStatusMonitor {
        public:
            explicit Monitor(std::shared_ptr<bool> correct) : correct_(std::move(correct)) {}
            void startMonitoring() override {}
            void stopMonitoring() override {}
            bool isVpnRoutingCorrect() override { return *correct_; }

        private:
            std::shared_ptr<bool> correct_;
        };
        return std::make_unique<Monitor>(routingCorrect);
    }
    std::shared_ptr<IHLXVpnProtocolBase> createProtocol(int type, SettingsManager&, OstraAgent&,
                                                        IHLXServiceStateControl&, HLXDeviceInfoProvider*) override {
        // Gives UDP, TCP and the remaining types different values, so that the order among the
        // protocols is unambiguous.
        const int priority = type == kProtocolOpenVpnUdp ? 300 : type == kProtocolOpenVpnTcp ? 200 : 100;
        auto made = std::make_shared<ScriptedProtocol>(type, priority);
        // A second request for the same type replaces the entry, so outcomes queued on the earlier
        // double do not carry over.
        protocols[type] = made;
        return made;
    }
    std::unique_ptr<IHLXIpv6Check> createIpv6Check() override {
        // The answers are copied now, so changes to the flags affect only checks created later,
        // while the counter is passed by address.
        return std::make_unique<ScriptedIpv6Check>(ipv6CanInitialize, ipv6Succeeds, ipv6Supported, &ipv6Runs);
    }
    std::unique_ptr<IHLXCachedDownloader> createCachedDownloader(std::shared_ptr<HLX::TaskScheduler>,
                                                                 IHLXCachedDownloaderObserver& observer) override {
        auto made = std::make_unique<QueuedCachedDownloader>(observer);
        downloader = made.get();
        return made;
    }
    std::shared_ptr<IHLXWfpCalloutHelper> createWfpCalloutHelper(OstraAgent&, const std::string&) override {
        callout = std::make_shared<RecordingCalloutHelper>();
        return callout;
    }
    std::unique_ptr<IHLXDriverInstaller> createDriverInstaller(OstraAgent&) override {
        auto made = std::make_unique<ScriptedDriverInstaller>();
        drivers = made.get();
        return made;
    }
    std::unique_ptr<IHLXIpAddressSource> createIpAddressSource() override {
        // Passes on the shared list, not its content: replacing *addresses reaches an existing
        // source, but pointing `addresses` at a new list does not.
        return std::make_unique<ListedAddressSource>(addresses);
    }
    bool initCaptivePortalSession() override { return captiveSessionWorks; }
    bool isConflictingProductAutoConnectEnabled() override { return conflictingAutoConnect; }
    bool conflictingAutoConnect = false;
    bool removeIpSecCertificateFromStore(const std::string& commonName) override {
        // Recorded before the answer, so names whose removal is scripted to fail are listed too.
        removedCertificates.push_back(commonName);
        return certificateRemoval;
    }
    // The common names asked to be removed from the store, and the answer.
    std::vector<std::string> removedCertificates;
    bool certificateRemoval = true;
    // The configuration handler's time source (a rig on a manual clock sets its own).
    std::shared_ptr<HLX::TaskClock> configClock = HLX::systemTaskClock();
    std::unique_ptr<IHLXCaptivePortalDetection> createCaptivePortalDetection(
        HLX::TaskScheduler&, IHLXCaptivePortalDetectionObserver& observer) override {
        auto made = std::make_unique<OnDemandCaptivePortalDetection>(observer);
        // Lets the test reach answer() on the detection that the caller now owns.
        captive = made.get();
        ++captiveCreated;
        return made;
    }
};

}  // namespace agenttest
