// The agent's start and stop, its VPN state changes and what each sets off, the connection
// start with its throttling, the automatic retries, the timed checks while a tunnel is up and
// the traffic counters. Scheduler thread, except stopFromMainThread (any thread, posts only).
#include <chrono>
#include <thread>
#include <cstdlib>
#include <ctime>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"
#include "ostraservice/core/HLXUserSessionHelper.h"
#include "platform/Sessions.h"

namespace {

constexpr int64_t kNoAddressRetryMs = 10000;
// The largest signed 32-bit value, roughly 24.8 days in milliseconds. A retry during sleep is thus
// parked rather than dropped, and the state stays at connecting.
constexpr int64_t kSleepRetryDelayMs = 2147483647;
constexpr uint32_t kNoSession = 0xFFFFFFFF;

// The console session remembered by the connected checks (process-wide, scheduler thread).
uint32_t g_rememberedConsoleSession = kNoSession;

// The session of the active local user, or kNoSession.
uint32_t activeConsoleSessionId() {
    // The first match in list order wins and session 0 is passed over even when active: with 0, 2
    // and 3 active in that order, the result is 2.
    for (const plat::SessionRecord& session : plat::currentSessions()) {
        if (session.state == plat::WTSActive && session.id != 0) return session.id;
    }
    return kNoSession;
}

}  // namespace

// Brings the agent up in a fixed order and returns false at the first step that cannot be done
// without. Steps already taken are not undone here; that is left to the caller.
bool OstraAgent::start() {
    constexpr const char* tag = "OstraAgent::start";
    HLXLogLine(JV::LogLevel::Info, tag);
    if (isShuttingDown()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Already shutting down!";
        return false;
    }
    // Before anything else: a service that ended abnormally with traffic blocked gets its block back.
    const bool blockRestored = killswitchHandler_->restoreBlockAfterAbnormalEnd();
    // A request left from an earlier run would make stop() remove the certificate, so only one
    // made during this run counts.
    settings_->remove("UninstallCertRequested");
    restoreDnsSettingsIfNeeded();
    if (!uiIpcServer_.init(this)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to init UI IPC";
        return false;
    }
    installErrorTelemetryHook();
    for (const auto& entry : protocols_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Initializing prot:" << entry.first;
        if (!entry.second->initialize()) {
            HLXLogLine(JV::LogLevel::Error, tag) << "Protocol initialization failed";
            return false;
        }
    }
    // The totals carry on from the stored values, while the last readings start at zero because
    // they belong to a single connection.
    trafficInAccumulated_ = settings_->getLongLongValue("TrafficCounterIn");
    trafficOutAccumulated_ = settings_->getLongLongValue("TrafficCounterOut");
    trafficInLast_ = 0;
    trafficOutLast_ = 0;
    // Raised before beginSetup, so a result that arrives during setup already finds the flag set.
    readyForBackendResults_ = true;
    if (!provisioningManager_->beginSetup()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to init provisioning manager";
        notifyError(105);
        return false;
    }
    // Has to follow beginSetup, as the provisioning manager is asked which optional protocols are
    // supported.
    updateAvailableVpnProtocols();
    // Seeds the rand() draw in initializeSpecialSettings. Without it, each process would draw from
    // the same sequence.
    srand(static_cast<unsigned>(time(nullptr)));
    initializeSpecialSettings();
    handleDpiAwareness();
    wfpCalloutHelper_ = factory_->createWfpCalloutHelper(*this, HLXCustomizationConfig::wfpCalloutDriverName());
    // Needs the helper created just above and returns without effect when there is none.
    placeBypassedProgramsAtStart();
    // Set before the automatic start, which falls back to another default only while this site is
    // empty.
    currentSite_ = provisioningManager_->getSiteConfig(settings_->getDefaultSite());
    private_->updateVpnStateInSettings(vpnState_.load());
    autoStartVpnIfNeeded();
    // Not reconnecting: as after a lost connection (off, not by the user), where the policy
    // keeps the block until the user's disconnect.
    if (blockRestored && !isVpnActive()) setVpnState(kVpnOff);
    return true;
}

void OstraAgent::initializeSpecialSettings() {
    constexpr const char* tag = "OstraAgent::initializeSpecialSettings";
    // The presence of the setting marks a first start, so the time and the tutorial flags are
    // written once and later starts leave them alone.
    if (!settings_->contains("ProductStartedFirstTime")) {
        settings_->setLongLongValue("ProductStartedFirstTime", static_cast<int64_t>(time(nullptr)), true);
        settings_->setBoolValue("TutorialCompletedMainScreenLocations", false, true);
        settings_->setBoolValue("TutorialCompletedMainScreenONButton", false);
    }
    if (!settings_->contains("ShouldShowSurvey1")) {
        // True for one remainder in four: 13 gives 1 and shows the survey, 14 gives 2 and does
        // not. The draw is stored, so later starts keep the answer.
        const bool show = rand() % 4 == 1;
        settings_->setBoolValue("ShouldShowSurvey1", show);
        HLXLogLine(JV::LogLevel::Info, tag) << "Will show survey 1: " << show;
    }
}

// Ends activity from the outside in: new work is refused, timers are cancelled, the tunnel goes
// down, and then the protocol and the callout helper are released.
void OstraAgent::stop() {
    constexpr const char* tag = "OstraAgent::stop";
    HLXLogLine(JV::LogLevel::Info, tag) << "stopping agent";
    // Read before disconnectVpn, which sets the state to off; asked later, it would be false and
    // the second DNS restore would be skipped.
    const bool wasActive = isVpnActive();
    // Comes first so that startVpn, health checks and telemetry tasks still in the queue give up
    // when they run.
    shuttingDown_.store(true);
    stopDelayedConnecting();
    cancelRoutingCheck();
    stopDelayedConnectionHealthCheck();
    userSessionHelper_->stop();
    private_->stopCaptivePortalCheck();
    disconnectVpn();
    if (settings_->getIntValueOrDefault("UninstallCertRequested", 0) == 1) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Cert removal requested";
        settings_->remove("UninstallCertRequested");
        removeIpSecCertificate();
    }
    if (std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol()) {
        protocol->releaseAllResources();
        // The restore at the disconnect above ran while the tunnel's program still held its
        // link, so the link still gave the tunnel's DNS: now it no longer does.
        if (wasActive) restoreDnsSettingsAtStop(*protocol);
    }
    // Kept until here because the change to off in disconnectVpn still uses the helper to stop the
    // bypass redirection.
    wfpCalloutHelper_.reset();
    HLXLogLine(JV::LogLevel::Info, tag) << "stopping done";
}

// Tries up to 40 times with 50 ms between, so it can hold the calling thread for about two seconds
// plus the time of the attempts. Protocols that leave the system DNS alone return at once.
void OstraAgent::restoreDnsSettingsAtStop(IHLXVpnProtocolBase& protocol) {
    constexpr int kAttempts = 40;
    constexpr auto kPause = std::chrono::milliseconds(50);
    if (!protocol.changesSystemDns()) return;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (dnsHelper_->restoreDnsSettings()) return;
        std::this_thread::sleep_for(kPause);
    }
    HLXLogLine(JV::LogLevel::Error, "OstraAgent::stop") << "DNS settings not restored";
}

// The one place where a state change takes effect. The side effects run even if the state is the
// same as before; only the notification and the stored state depend on a real change. Connecting
// and connected return early, while the other states go on to the DNS restore at the end.
void OstraAgent::setVpnState(OstraVpnState state) {
    constexpr const char* tag = "OstraAgent::setVpnState";
    // The new state is in place before the work below, so whatever asks isVpnActive on the way
    // sees it, and the old value is kept to tell a fresh start from a reconnect.
    const OstraVpnState old = vpnState_.exchange(state);
    if (state == kVpnConnecting) {
        // In force before anyone hears of connecting: nothing leaves while the state is announced.
        std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
        killswitchHandler_->startBlockingIfNeeded(protocol && protocol->isDialing());
    }
    provisioningManager_->handleConnectionStateChange(state);
    if (state != old) {
        notifyVpnStatusChanged();
        private_->updateVpnStateInSettings(state);
    }
    // No branch here stops this timer: timerChecksWhileConnected does so itself once the VPN is no
    // longer active.
    if (state == kVpnConnecting || state == kVpnConnected) private_->startVelmoraConnectedCheckTimer();
    switch (state) {
        case kVpnConnecting:
            setVpnStateConnecting(old);
            return;
        case kVpnConnected:
            setVpnStateConnected();
            return;
        case kVpnOff:
            setVpnStateOff(old);
            break;
        case kVpnErrorOccurred:
            HLXLogLine(JV::LogLevel::Info, tag) << "VpnError";
            break;
        default:
            break;
    }
    // Not reached when connecting or connected; a connected tunnel would otherwise lose the DNS
    // that changeDnsSettings has just set.
    restoreDnsSettingsIfNeeded();
    HLXLogLine(JV::LogLevel::Debug, tag) << "Finished";
}

void OstraAgent::setVpnStateConnecting(OstraVpnState old) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::setVpnState") << "VpnConnecting";
    // Reconnects do not count as switching on. uiConnectVpn sets connecting and startVpn sets it
    // again, but the second time the old state is already connecting, so one event goes out.
    if (old == kVpnNotStarted || old == kVpnOff) {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::sendVpnToggledOnTelemetryEvent")
            << "schedule vpn toggled on telemetry event";
        // Posted so that it runs after the current work. A stop may come in between, which is why
        // the shutdown flag is tested again inside.
        postFuncTask(0, [this] {
            if (isShuttingDown()) return;
            HLXLogLine(JV::LogLevel::Debug, "OstraAgent::sendVpnToggledOnTelemetryEvent")
                << "do vpn toggled on telemetry event";
            doVpnToggledTelemetryEvent(true);
        });
    }
    private_->handleVpnStartedConnecting(old == kVpnConnected);
    vpnStatusMonitor_->stopMonitoring();
    cancelRoutingCheck();
    // This also cancels a pending delayed connect, so a new timer has to be started after the
    // change to connecting, as setDelayedVpnConnecting does.
    stopDelayedConnecting();
    stopDelayedConnectionHealthCheck();
    stopConnectedStateBlockingCheck();
    // A reconnect from a live tunnel gives the DNS settings back before the next tunnel sets its
    // own.
    if (old == kVpnConnected) restoreDnsSettingsIfNeeded();
    if (old == kVpnOff) {
        private_->setIsCaptivePortalCheckDone(false, false);
        killswitchHandler_->setConnectingFromOffState(true);
    }
    updateVpnBypassFiltering();
}

void OstraAgent::setVpnStateConnected() {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::setVpnState") << "VpnConnected";
    private_->handleSuccessfulVpnConnect();
    cancelRoutingCheck();
    stopDelayedConnecting();
    killswitchHandler_->removeBlockIfNotNeeded();
    if (killswitchHandler_->setLoweredProtectionEnabled(false)) notifyCurrentServiceStatus();
    // A connection that came up ends the run of failures, so a later drop starts counting retries
    // afresh.
    killswitchHandler_->resetAutoRetryAttempts();
    changeDnsSettings();
    vpnStatusMonitor_->startMonitoring();
    provisioningManager_->vpnConnected();
}

void OstraAgent::setVpnStateOff(OstraVpnState old) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::setVpnState") << "VpnOff";
    // Leaving the error state for off is not reported as the user switching off.
    const bool toggledOff = old == kVpnConnecting || old == kVpnConnected;
    // The next connection counts from zero; a leftover reading would be taken as its starting
    // point.
    trafficInLast_ = 0;
    trafficOutLast_ = 0;
    vpnStatusMonitor_->stopMonitoring();
    cancelRoutingCheck();
    stopDelayedConnecting();
    stopDelayedConnectionHealthCheck();
    private_->stopCaptivePortalCheck();
    stopConnectedStateBlockingCheck();
    private_->setIsCaptivePortalCheckDone(false, false);
    // uiSetVpnProtocol holds this flag over its disconnect and connect. Lifting the block here
    // would let traffic out between the two tunnels.
    if (switchingProtocol_) {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::setVpnState") << "Block kept over the protocol switch";
    } else {
        killswitchHandler_->removeBlockIfNotNeeded();
    }
    if (killswitchHandler_->setLoweredProtectionEnabled(false)) notifyCurrentServiceStatus();
    updateVpnBypassFiltering();
    if (toggledOff) {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::sendVpnToggledOffTelemetryEvent")
            << "schedule vpn toggled off telemetry event";
        postFuncTask(0, [this] {
            if (isShuttingDown()) return;
            HLXLogLine(JV::LogLevel::Debug, "OstraAgent::sendVpnToggledOffTelemetryEvent")
                << "do vpn toggled off telemetry event";
            doVpnToggledTelemetryEvent(false);
        });
    }
}

// True means that the protocol accepted the connect. False covers two cases the caller can tell
// apart only by the state: off when the attempt was given up, and connecting when it was delayed
// or handed to vpnReconnectAsync.
bool OstraAgent::startVpn() {
    constexpr const char* tag = "OstraAgent::startVpn";
    if (isShuttingDown()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Shutting down";
        setVpnState(kVpnOff);
        return false;
    }
    if (stoppedByUser_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "User stopped vpn";
        setVpnState(kVpnOff);
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, tag);
    // Refreshed first because hasValidIpAddresses below is asked about the addresses held now.
    private_->updateAddressList(private_->currentIpAddresses(), false);
    bool rebootNeeded = false;
    // Only a needed reboot ends the attempt. After another installation failure the connect is
    // still tried.
    if (!installTunnelingDriverIfNeeded(rebootNeeded)) {
        if (rebootNeeded) {
            private_->handleTunnelingDriverInstallationRequiresReboot();
            setVpnState(kVpnOff);
            return false;
        }
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to install driver with driver tool. Keep trying";
    }
    if (currentSite_.id.empty()) {
        notifyError(109);
        setVpnState(kVpnOff);
        return false;
    }
    if (settings_->isDnsLeakPreventionByMetric()) dnsHelper_->enableMetricBasedDnsLeakPrevention();
    // Without a usable address the attempt is put off by ten seconds, and the state already shows
    // connecting.
    if (!private_->hasValidIpAddresses()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Delaying connecting as not having valid IP addresses yet";
        setDelayedVpnConnecting(kNoAddressRetryMs);
        return false;
    }
    // Precedes the throttling, so the kill switch decision is made and older timers are gone
    // before the connect either starts or waits.
    setVpnState(kVpnConnecting);
    // Recorded before the frequency check, so that the present attempt is in the history being
    // judged.
    private_->recordConnectionAttempt();
    if (private_->isTooFrequentConnectionAttempt()) {
        // Read before the too-frequent attempt is recorded, so the wait follows from the state
        // before this one. A delay of zero or less lets the connect go on at once.
        const int64_t delay = private_->nextConnectionAttemptDelay();
        private_->recordTooFrequentConnectionAttempt();
        if (delay > 0) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Delaying connecting due too frequent attempt by " << delay
                                                << " msecs";
            setDelayedVpnConnecting(delay);
            return false;
        }
    }
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    const bool started = protocol && protocol->connectVpn(currentSite_, provisioningManager_->ipSecCertificateInfo());
    if (!started) vpnReconnectAsync();
    return started;
}

// Shows connecting while the actual start waits for a timer. The flag is up only for the duration
// of this call.
void OstraAgent::setDelayedVpnConnecting(int64_t delayMs) {
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::setDelayedVpnConnecting") << "connect after (msecs):" << delayMs;
    // Seen by the connecting state's kill-switch decision through isConnectingDelayed.
    delayedConnectingInProgress_ = true;
    setVpnState(kVpnConnecting);
    // Has to follow setVpnState, because entering connecting runs stopDelayedConnecting and would
    // cancel a timer started earlier.
    startDelayedConnectingTimer(delayMs);
    delayedConnectingInProgress_ = false;
}

// True means a retry was started or scheduled. False means either that the call was ignored with
// the state unchanged, or that retries ended and the VPN was set to off.
bool OstraAgent::tryVpnReconnect(OstraError error) {
    constexpr const char* tag = "OstraAgent::tryVpnReconnect";
    constexpr const char* retryTag = "OstraAgent::autoRetry";
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    if (!protocol || !protocol->isReadyToConnect()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Other VPN start operation already ongoing, ignore this";
        return false;
    }
    if (stoppedByUser_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "User stopped VPN, ignore this";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag);
    if (private_->isAutoRetryAllowedForError(error)) {
        const bool restartAdapter =
            HLXAgentPrivate::isAdapterRestartError(error) && settings_->isRestartAdapterOnDhcpError();
        if (!protocol->isReadyToConnect()) {
            HLXLogLine(JV::LogLevel::Warning, retryTag) << "VPN is starting. We should not be here!";
        } else if (killswitchHandler_->canAutoRetry()) {
            // The adapter is restarted only once a retry is certain to follow, so running out of
            // attempts does not disturb the network for nothing.
            if (restartAdapter) driverInstaller_->restartNetworkAdapter(adapterRestartPauseMs_);
            int64_t delay = killswitchHandler_->recordAutoRetryAttempt();
            // Replaces even a zero delay, so no connect is started at once during sleep. The
            // attempt has been counted by then.
            if (private_->isSleepState()) {
                HLXLogLine(JV::LogLevel::Info, retryTag) << "Delay start due sleep state";
                delay = kSleepRetryDelayMs;
            }
            if (delay <= 0) {
                startVpn();
                checkCaptivePortalIfNeeded(false);
                return true;
            }
            HLXLogLine(JV::LogLevel::Info, retryTag) << "Delaying VPN autoretry by:" << delay << " msecs";
            // What remains of the failed connection is taken down before the wait, so the timed
            // start does not meet it.
            protocol->ensureFullyDisconnected();
            setDelayedVpnConnecting(delay);
            checkCaptivePortalIfNeeded(false);
            return true;
        }
    }
    // Reached when the error does not permit a retry or the attempts are used up. An error of 0
    // switches off without telling the GUI.
    HLXLogLine(JV::LogLevel::Info, retryTag) << "Autoretry was not possible, turn off VPN";
    if (error != 0) notifyError(error);
    setVpnState(kVpnOff);
    return false;
}

void OstraAgent::checkConnectionHealth() {
    constexpr const char* tag = "OstraAgent::checkConnectionHealth";
    if (isShuttingDown()) return;
    // Two stands for a request under way. It is set before sending, so a second call in the
    // meantime returns here instead of sending another.
    if (healthCheckState_ == 2) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Already checking connection health";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag);
    healthCheckState_ = 2;
    provisioningManager_->sendConnectionHealthCheckRequest();
}

// Timer work with two parts: the protocol's own upkeep once connected, and a watch on the console
// session that ends the protection log when another user takes over.
void OstraAgent::timerChecksWhileConnected() {
    if (!isVpnActive()) {
        private_->stopVelmoraConnectedCheckTimer();
        g_rememberedConsoleSession = kNoSession;
        return;
    }
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    if (isVpnConnected() && protocol) protocol->handleConnectedStatePeriodicOperations();
    if (!provisioningManager_->isProtectionLogEnabled()) {
        g_rememberedConsoleSession = kNoSession;
        return;
    }
    // The first pass remembers the session and finds no difference. With 2 remembered, a later 3
    // stops the log, while no active session leaves the 2 in place, so the same user coming back
    // is no switch.
    if (g_rememberedConsoleSession == kNoSession) g_rememberedConsoleSession = activeConsoleSessionId();
    const uint32_t current = activeConsoleSessionId();
    if (g_rememberedConsoleSession != kNoSession && current != kNoSession && current != g_rememberedConsoleSession) {
        HLXLogLine(JV::LogLevel::Info, "OstraAgent::timerChecksWhileConnected")
            << "Stopping protection log because of user switch";
        provisioningManager_->stopCurrentProtectionLog();
        // Forgotten so that the next pass with the log enabled starts from the user present then.
        g_rememberedConsoleSession = kNoSession;
    }
}

void OstraAgent::updateTrafficCounters(int64_t received, int64_t sent) {
    if (isVpnConnecting()) {
        // A new connection's counts start from here.
        trafficInLast_ = received;
        trafficOutLast_ = sent;
        return;
    }
    // A count below the last one means the counter started again: all of it is new.
    trafficInAccumulated_ += received >= trafficInLast_ ? received - trafficInLast_ : received;
    // After a last reading of 1000, a reading of 1500 adds 500 and a reading of 200 adds 200.
    trafficOutAccumulated_ += sent >= trafficOutLast_ ? sent - trafficOutLast_ : sent;
    // Written at each counted update, so that start() can carry the totals on after a restart.
    settings_->setLongLongValue("TrafficCounterIn", trafficInAccumulated_);
    settings_->setLongLongValue("TrafficCounterOut", trafficOutAccumulated_);
    trafficInLast_ = received;
    trafficOutLast_ = sent;
    if (uiIpcServer_.isUIChannelActive()) {
        HLXIpcMessageTrafficUpdate update;
        update.bytes = trafficInAccumulated_ + trafficOutAccumulated_;
        uiIpcServer_.sendMessage(update);
    }
}

void OstraAgent::updateCurrentIpAddresses() {
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::updateCurrentIpAddresses");
    private_->updateAddressList(private_->currentIpAddresses(), false);
}

std::vector<HLXIpAddressInfo> OstraAgent::currentAddressList() { return private_->addressList(); }

void OstraAgent::placeBypassedProgramsAtStart() {
    if (!wfpCalloutHelper_) return;
    // With bypass switched off the helper is still called, with an empty list, so it learns that
    // no program is to be placed.
    wfpCalloutHelper_->placeBypassedProgramsAtStart(settings_->isVpnBypassInUse() ? settings_->getVpnBypassApps()
                                                                                  : std::vector<std::string>());
}

// Brings the redirection in line with the setting and the state. With bypass in use but the VPN in
// a state that is neither off nor active, nothing is changed. The result comes from the stop call;
// the start path returns false whatever the outcome.
bool OstraAgent::updateVpnBypassFiltering() {
    constexpr const char* tag = "OstraAgent::updateVpnBypassFiltering";
    if (!wfpCalloutHelper_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Callout helper not available";
        return false;
    }
    if (settings_->isVpnBypassInUse() && !isVpnOff()) {
        if (isVpnActive()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Start wfp callout";
            const std::vector<std::string> apps = settings_->getVpnBypassApps();
            if (wfpCalloutHelper_->startWfpCalloutRedirection(apps)) {
                // The kill switch learns the applications only after the redirection has started,
                // so a failed start does not change its list.
                killswitchHandler_->setVpnBypassApps(apps);
            } else {
                HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to start WFP callout redirection";
            }
        }
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Wfp callout not needed";
    killswitchHandler_->setVpnBypassApps({});
    return wfpCalloutHelper_->stopWfpCalloutRedirection();
}

bool OstraAgent::setCurrentSiteIdValueAndNotify(const std::string& siteId) {
    constexpr const char* tag = "OstraAgent::setCurrentSiteIdValueAndNotify";
    if (siteId.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Cannot set empty site id";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "set current site id:" << siteId;
    // Compared before currentSite_ is overwritten. The configuration is fetched again even for the
    // same id, so changed details of a site are picked up while the result still says unchanged.
    const bool changed = currentSite_.id.empty() || currentSite_.id != siteId;
    currentSite_ = provisioningManager_->getSiteConfig(siteId);
    settings_->setDefaultSite(currentSite_.id);
    notifySiteList();
    return changed;
}

// Brings one protocol in the map in line with what the backend supports. The changed flag is set
// but never cleared here, so the caller can run several protocols and send a single notification.
void OstraAgent::updateOptionalProtocol(int type, bool supported, const char* adding, const char* failed,
                                        const char* removing, bool& changed) {
    constexpr const char* tag = "OstraAgent::updateAvailableVpnProtocols";
    const bool present = protocols_.count(type) != 0;
    if (supported && !present) {
        HLXLogLine(JV::LogLevel::Info, tag) << adding;
        std::shared_ptr<IHLXVpnProtocolBase> protocol =
            factory_->createProtocol(type, *settings_, *this, *this, deviceInfoProvider_);
        // Initialized before it enters the map, so currentVpnProtocol cannot hand out one that
        // failed.
        if (protocol && protocol->initialize()) {
            std::lock_guard<std::mutex> lock(protocolsMutex_);
            protocols_[type] = protocol;
            changed = true;
        } else {
            HLXLogLine(JV::LogLevel::Error, tag) << failed;
        }
    } else if (!supported && present) {
        HLXLogLine(JV::LogLevel::Info, tag) << removing;
        // Runs while the object is still in the map, as a switch disconnects through
        // currentVpnProtocol. It must also stay outside the lock: that lookup takes the same
        // mutex, and locking it twice on one thread is not allowed.
        uiSetVpnProtocol(kProtocolOpenVpnUdp);
        std::shared_ptr<IHLXVpnProtocolBase> removed;  // goes outside the lock
        // Taken after the variable above is declared. Locals end in reverse order, so the mutex is
        // released before the protocol can be destroyed.
        std::lock_guard<std::mutex> lock(protocolsMutex_);
        removed = std::move(protocols_[type]);
        protocols_.erase(type);
        changed = true;
    }
}

void OstraAgent::updateAvailableVpnProtocols() {
    constexpr const char* tag = "OstraAgent::updateAvailableVpnProtocols";
    HLXLogLine(JV::LogLevel::Debug, tag);
    if (isShuttingDown()) return;
    bool changed = false;
    updateOptionalProtocol(kProtocolIpSec, provisioningManager_->isIpSecSupported(), "Adding IPsec protocol",
                           "Failed to initialize IPsec", "Removing IPsec protocol", changed);
    updateOptionalProtocol(kProtocolOpenVpnTcp, provisioningManager_->isOpenVpnTcpOnlySupported(),
                           "Adding OpenVPN-TCP-only protocol", "Failed to initialize OpenVPN-TCP-only",
                           "Removing OpenVPN-TCP-only protocol", changed);
    if (changed) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Notifying protocols change";
        notifyCurrentServiceStatus();
    }
}

// Ends in the off state and returns true whether or not the protocol reported success; a failure
// shows in the log and in the extra forced disconnect.
bool OstraAgent::disconnectVpn() {
    constexpr const char* tag = "OstraAgent::disconnectVpn";
    HLXLogLine(JV::LogLevel::Info, tag);
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    if (protocol && protocol->disconnectVpn()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Disconnect done";
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Disconnect done with failure";
        // "Off" lifts the kill switch: the tunnel must really be down before it.
        if (protocol) protocol->ensureFullyDisconnected();
    }
    setVpnState(kVpnOff);
    return true;
}
