// The GUI's requests as the dispatcher hands them to the agent: post-start, connect and
// disconnect, protocol and site choice, status queries, protection and plain setting toggles,
// bypass applications, update bookkeeping. Scheduler thread.
#include <ctime>
#include <regex>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXBypassAppInfo.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/HLXProtectionLogUser.h"
#include "ostraservice/protection/HLXTrustedNetworks.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "ostraservice/core/OstraAgent.h"
#include "ostraservice/protection/HLXNetworkInfoProvider.h"
#include "ostraservice/protection/HLXWfpAppNameHelpers.h"

namespace {

// Eight tenths of two minutes, 96000 ms. A poll with a two-minute rhythm may come up to 24 seconds
// early and still pass.
constexpr int64_t kForegroundStatusIntervalMs = 120000 * 8 / 10;
// Eight tenths of an hour, 2880000 ms or 48 minutes.
constexpr int64_t kBackgroundStatusIntervalMs = 3600000 * 8 / 10;

// Texts that become parts of setting names: a version names "UpdateAttempts_<version>", a
// message id "<id>_sysnf".
bool isSafeVersion(const std::string& text) {
    // Dots are allowed so that "2.4.1" passes. The whole text must match, so an empty text, one
    // over 64 characters or one with a slash or space is refused.
    static const std::regex pattern("[A-Za-z0-9._-]{1,64}");
    return std::regex_match(text, pattern);
}
// As for versions, but without the dot.
bool isSafeId(const std::string& text) {
    static const std::regex pattern("[A-Za-z0-9_-]{1,64}");
    return std::regex_match(text, pattern);
}

}  // namespace

// A failure is logged and not returned, so the callers go on with their request either way. Those
// with nothing to pass on hand in an empty UiInitData.
void OstraAgent::ensurePostStart(const UiInitData& data) {
    if (!private_->handlePostStart(data)) {
        HLXLogLine(JV::LogLevel::Warning, "OstraAgent::ensurePostStart") << "postStart failed";
    }
}

// Tells whether a request was created; uiGetStatus moves its time stamp only on true.
bool OstraAgent::requestClientStatusFromBackend(bool withRetries) {
    if (isShuttingDown()) return false;
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::requestClientStatusFromBackend") << "request client status from backend";
    return provisioningManager_->createStatusRequest("", withRetries);
}

// Serves a GUI that has just connected: it gets the current status and site list, may set off the
// automatic connect, and otherwise triggers the driver installations.
void OstraAgent::uiInit(const UiInitData& data) {
    constexpr const char* tag = "OstraAgent::uiInit";
    HLXLogLine(JV::LogLevel::Info, tag) << "vpn state:" << vpnState_.load();
    ensurePostStart(data);
    // The post-start above still runs during a shutdown; the notifications and driver work do not.
    if (isShuttingDown()) return;
    notifyCurrentServiceStatus();
    // The list is otherwise pushed only when it changes: a client that comes (or comes back)
    // after that would have none.
    if (hasDeliveredSiteList()) notifySiteList();
    // Without a site list, or after an automatic start, the status and driver work is skipped.
    bool skipDriverWork = false;
    if (!provisioningManager_->hasSiteList()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "missing site list";
        skipDriverWork = true;
    } else if ((isVpnOff() || isVpnNotStarted()) && settings_->isLaunchAtStartup() && private_->isPlatformClient()) {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::clearVpnStoppedStateIfAllowed");
        // With several GUIs connected, one of them opening must not undo a stop that the user made
        // in another. The automatic connect below is then still tried, and startVpn refuses it.
        if (stoppedByUser_ && uiIpcServer_.hasMultipleClients()) {
            HLXLogLine(JV::LogLevel::Debug, "OstraAgent::clearVpnStoppedStateIfAllowed")
                << "Clear not allowed due multiple connected clients";
        } else {
            stoppedByUser_ = false;
        }
        killswitchHandler_->resetAutoRetryAttempts();
        // True when the connect has started: startVpn has by then announced the state and seen to
        // the tunneling driver, so the block below is not needed.
        skipDriverWork = doVpnAutoStart();
    }
    if (!skipDriverWork) {
        notifyVpnStatusChanged();
        doAsyncTunnelingDriverInstallation();
        doAsyncWfpCalloutDriverInstallation();
    }
    provisioningManager_->uiInitialized();
    checkCertRenewal();
}

void OstraAgent::uiGetSiteList() { notifySiteList(); }

// Handles a connect request by state: a running tunnel changes site, an inactive VPN is started,
// and other states answer with an error. An empty id means the current or default site.
void OstraAgent::uiConnectVpn(const std::string& requestedSiteId) {
    constexpr const char* tag = "OstraAgent::uiConnectVpn";
    if (isShuttingDown()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ignore, shutting down";
        return;
    }
    ensurePostStart(UiInitData());
    killswitchHandler_->resetAutoRetryAttempts();
    // Must be cleared before startVpn, which otherwise switches to off and refuses.
    stoppedByUser_ = false;
    private_->handleUiConnectVpn();
    // A copy is needed: uiSetVpnProtocol passes currentSite_.id itself, and the assignments to
    // currentSite_ below would change the text behind the reference.
    std::string siteId = requestedSiteId;
    if (!siteId.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Using client provided site id:" << siteId;
        settings_->addRecentlyUsedSite(siteId);
    } else {
        siteId = private_->getCurrentSiteIdOrDefault();
    }
    const OstraVpnState state = vpnState_.load();
    if (state == kVpnConnecting || state == kVpnConnected) {
        // Asking again for the site in use does not restart the tunnel, even if it is still
        // connecting.
        if (!currentSite_.id.empty() && currentSite_.id == siteId) {
            HLXLogLine(JV::LogLevel::Info, tag) << "same site";
            return;
        }
        currentSite_ = provisioningManager_->getSiteConfig(siteId);
        if (currentSite_.id.empty()) {
            HLXLogLine(JV::LogLevel::Error, tag) << "no site selected";
            return;
        }
        HLXLogLine(JV::LogLevel::Info, tag) << "change site while active, new site:" << currentSite_.id;
        startVpn();
    } else if (state == kVpnOff || state == kVpnNotStarted) {
        HLXLogLine(JV::LogLevel::Info, tag) << "connect to " << siteId;
        currentSite_ = provisioningManager_->getSiteConfig(siteId);
        // Set ahead of startVpn, so the kill switch and the GUI react before address checks and a
        // possible driver installation. startVpn sets it again when it gets that far, or sets off
        // when it gives up.
        setVpnState(kVpnConnecting);
        startVpn();
    } else {
        notifyError(102);
    }
}

void OstraAgent::uiDisconnectVpn() {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::uiDisconnectVpn");
    // Set before the disconnect, so a retry that comes in while the tunnel goes down is refused.
    stoppedByUser_ = true;
    private_->handleUiDisconnectVpn();
    killswitchHandler_->resetAutoRetryAttempts();
    disconnectVpn();
}

void OstraAgent::uiSetAutomaticSiteSelection(bool isAutomatic) {
    constexpr const char* tag = "OstraAgent::uiSetAutomaticSiteSelection";
    HLXLogLine(JV::LogLevel::Info, tag) << "Is enabled:" << isAutomatic;
    // An unchanged choice neither moves the tunnel nor notifies anyone.
    if (isAutomatic == settings_->isAutomaticSelectionEnabled()) return;
    settings_->setBoolValue("AutomaticSelectionEnabled", isAutomatic);
    const std::string nearest = settings_->getNearestSite();
    // The site moves only when the selection is switched on and a different nearest site is known.
    // Switching it off keeps the current site.
    if (isAutomatic && !nearest.empty() && nearest != currentSite_.id) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Automatic site selection enabled, changing from current site:"
                                            << currentSite_.id << " to suggested site:" << nearest;
        // Not through uiSetCurrentSiteId, which would switch the automatic selection off again.
        doSetCurrentSiteId(nearest);
    }
    notifyCurrentServiceStatus();
}

void OstraAgent::uiSetCurrentSiteId(const std::string& siteId) {
    constexpr const char* tag = "OstraAgent::uiSetCurrentSiteId";
    HLXLogLine(JV::LogLevel::Info, tag) << "UI selected new site: " << siteId;
    doSetCurrentSiteId(siteId);
    // Picking a site by hand ends the automatic selection, even when the picked site was already
    // current.
    if (settings_->isAutomaticSelectionEnabled()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Disabling automatic site selection due setCurrentSite";
        settings_->setBoolValue("AutomaticSelectionEnabled", false);
        notifyCurrentServiceStatus();
    }
}

// Switches protocol in the order store, disconnect, change type, connect. Nothing happens for a
// value out of range, for 0, or for the type already in use.
void OstraAgent::uiSetVpnProtocol(int32_t protocolType) {
    constexpr const char* tag = "OstraAgent::uiSetVpnProtocol";
    HLXLogLine(JV::LogLevel::Info, tag) << "ui vpn protocol:" << protocolType;
    if (protocolType > kProtocolOpenVpnTcp || protocolType < 0) {
        HLXLogLine(JV::LogLevel::Warning, "convertVpnProtocolToServiceSideValue") << "Cannot convert protocol value";
        return;
    }
    if (protocolType == 0 || protocolType == currentProtocolType_) return;
    // Stored first: a choice the disk cannot keep is refused before the tunnel is touched, and
    // the status sent shows the protocol still in use. The store reads from disk and a failed
    // write leaves the old value there, so reading back tells whether the choice was kept.
    settings_->setIntValue("VpnProtocol", protocolType);
    // The default is the bitwise complement, which can never equal the requested value: for 2 it
    // is -3. A setting that is missing after the write is therefore treated as not stored.
    if (settings_->getIntValueOrDefault("VpnProtocol", ~protocolType) != protocolType) {
        HLXLogLine(JV::LogLevel::Error, tag) << "The VPN protocol could not be stored, keeping:" << currentProtocolType_;
        notifyCurrentServiceStatus();
        return;
    }
    // Remembered because the disconnect below makes isVpnActive false, and the reconnect depends
    // on it.
    const bool wasActive = isVpnActive();
    if (wasActive) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Protocol changed while VPN is active, disconnect current protocol";
        // Raised before the disconnect and lowered after the connect, so setVpnStateOff keeps the
        // traffic block in the gap.
        switchingProtocol_ = true;
        // Held here so that the object can still be waited for after the disconnect.
        const std::shared_ptr<IHLXVpnProtocolBase> previous = currentVpnProtocol();
        uiDisconnectVpn();
        // The old OpenVPN ends only after it has told its server so (a second or so), and takes
        // its routes down on its way out. It must have gone first: between UDP and TCP the new
        // one takes the same adapter (the first start would fail on a busy device), and IKEv2
        // keeps the route to its gateway that it finds at connect, which could be one of the
        // old client's, gone a moment later and the gateway's traffic with it into the tunnel.
        const auto openVpn = [](int32_t type) { return type == kProtocolOpenVpnUdp || type == kProtocolOpenVpnTcp; };
        if (previous && openVpn(currentProtocolType_)) previous->ensureFullyDisconnected();
    }
    // Changed only after the disconnect, because currentVpnProtocol looks up by this value and
    // would otherwise take down the wrong protocol.
    currentProtocolType_ = protocolType;
    notifyCurrentServiceStatus();
    if (wasActive) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Connect new protocol";
        // Also clears stoppedByUser_, which the disconnect above had set; startVpn on its own
        // would refuse.
        uiConnectVpn(currentSite_.id);
        switchingProtocol_ = false;
        // A connect that did not start leaves the VPN off: the block goes as a disconnect takes it.
        if (!isVpnActive()) killswitchHandler_->removeBlockIfNotNeeded();
    }
}

// A query the user asked for goes straight to the backend. Periodic ones are limited, with
// separate time stamps for foreground and background, so polls of one kind do not hold up the
// other.
void OstraAgent::uiGetStatus(bool isPeriodic, bool isForeground) {
    constexpr const char* tag = "OstraAgent::uiGetStatus";
    if (!isPeriodic) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "get client status";
        requestClientStatusFromBackend(false);
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "get client status periodically, is at fg:" << isForeground;
    // A reference, so that the assignment at the end moves the time stamp that was checked. In the
    // foreground, a poll 60 seconds after the last is dropped and one after 100 seconds passes.
    int64_t& last = isForeground ? lastPeriodicStatusForeground_ : lastPeriodicStatusBackground_;
    const int64_t minimumMs = isForeground ? kForegroundStatusIntervalMs : kBackgroundStatusIntervalMs;
    const int64_t now = scheduler_->now();
    const int64_t sinceMs = (now - last) / HLX::kTicksPerMillisecond;
    // A clock that went back does not block the query.
    if (now >= last && sinceMs < minimumMs) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "client status query ignored as too frequent, " << sinceMs
                                             << " millisecs since last attempt";
        return;
    }
    // A request that was not created leaves the time stamp alone, so the next poll may try at
    // once.
    if (requestClientStatusFromBackend(false)) last = now;
}

void OstraAgent::uiGetStatusWithResult(const std::string& requestId) {
    constexpr const char* tag = "OstraAgent::uiGetStatusWithResult";
    if (isShuttingDown()) return;
    HLXLogLine(JV::LogLevel::Debug, tag) << "get client status, req id:" << requestId;
    const int64_t now = scheduler_->now();
    // Whole seconds, rounded down.
    const int64_t seconds = (now - lastClientStatusRequest_) / HLX::kTicksPerSecond;
    // Zero means that no request was made yet, and a negative difference, from a clock set back,
    // lets the request through. The limit itself is still refused, so the next request passes one
    // second beyond it.
    if (lastClientStatusRequest_ != 0 && seconds >= 0 && seconds <= SettingsManager::minClientStatusRequestIntervalSecs) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Client status requested too frequently, secs since last:" << seconds;
        // The refusal is reported under the request's id, so the asking client is not left
        // waiting. The time stamp stays, so asking repeatedly does not lengthen the wait.
        notifyServerRequestFailure(requestId, 122, 0);
        return;
    }
    lastClientStatusRequest_ = now;
    provisioningManager_->createStatusRequest(requestId, false);
}

void OstraAgent::uiReadyForEvent(const std::string& userId, const std::string& eventName) {
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::uiReadyForEvent") << "userId:" << userId << " eventName:" << eventName;
    if (eventName == "backend_message" && queuedBackendMessage_) {
        HLXLogLine(JV::LogLevel::Info, "OstraAgent::uiReadyForEvent") << "Notify queued MOTD";
        // Taken out of the member before delivery, so the message goes out once and a new one
        // queued during the call is not cleared by the reset.
        const std::shared_ptr<BackendErrorContainer> queued = std::move(queuedBackendMessage_);
        queuedBackendMessage_.reset();
        onMOTDOrBackendAPIFailWithTextExplanation(queued->messageId, queued->reason, queued->title, queued->message,
                                                  queued->url, queued->urlText);
    } else if (eventName == "telemetry_event") {
        private_->sendQueuedTelemetryEvents();
    }
}

void OstraAgent::setServerConfiguration(const std::string& backendUrl, const std::string& backendCaPem) {
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::setServerConfiguration") << "setting server configuration";
    UiInitData data;
    data.backendUrlFromClient = backendUrl;
    data.backendCaPemFromClient = backendCaPem;
    ensurePostStart(data);
}

void OstraAgent::updateTrackingProtection(bool enabled) {
    constexpr const char* tag = "OstraAgent::updateTrackingProtection";
    HLXLogLine(JV::LogLevel::Info, tag) << enabled;
    ensurePostStart(UiInitData());
    // Compared before the write. A setting that does not exist yet counts as changed, so a first
    // "false" is also announced.
    const bool changed = !settings_->contains("TrackingProtection") || settings_->getBoolValue("TrackingProtection") != enabled;
    settings_->setBoolValue("TrackingProtection", enabled);
    // Called even when the value is the same; only the notification to the clients depends on a
    // change.
    provisioningManager_->trackingProtectionChanged();
    if (changed) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "notify all clients about change";
        notifyCurrentServiceStatus();
    }
}

void OstraAgent::updateBrowsingProtection(bool enabled) {
    constexpr const char* tag = "OstraAgent::updateBrowsingProtection";
    HLXLogLine(JV::LogLevel::Info, tag) << enabled;
    ensurePostStart(UiInitData());
    // Works like the tracking switch: compare first, treat a missing setting as changed, then
    // write.
    const bool changed = !settings_->contains("BrowsingProtection") || settings_->getBoolValue("BrowsingProtection") != enabled;
    settings_->setBoolValue("BrowsingProtection", enabled);
    provisioningManager_->browsingProtectionChanged();
    if (changed) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "notify all clients about change";
        notifyCurrentServiceStatus();
    }
}

void OstraAgent::updateTrackingProtectionHttpsMode(int32_t mode) {
    constexpr const char* tag = "OstraAgent::updateTrackingProtectionHttpsMode";
    HLXLogLine(JV::LogLevel::Info, tag) << "Tracking protection HTTPS mode:" << mode;
    ensurePostStart(UiInitData());
    // When the settings do not take the mode, neither the provisioning manager nor the clients are
    // told.
    if (!settings_->setTrackingProtectionHttpsMode(mode)) return;
    provisioningManager_->trackingProtectionChanged();
    HLXLogLine(JV::LogLevel::Debug, tag) << "notify all clients about change";
    notifyCurrentServiceStatus();
}

void OstraAgent::updateBrowsingProtectionHttpsMode(int32_t mode) {
    constexpr const char* tag = "OstraAgent::updateBrowsingProtectionHttpsMode";
    HLXLogLine(JV::LogLevel::Info, tag) << "Browsing protection HTTPS mode:" << mode;
    ensurePostStart(UiInitData());
    if (!settings_->setBrowsingProtectionHttpsMode(mode)) return;
    provisioningManager_->browsingProtectionChanged();
    HLXLogLine(JV::LogLevel::Debug, tag) << "notify all clients about change";
    notifyCurrentServiceStatus();
}

void OstraAgent::updateLaunchAtStartup(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::updateLaunchAtStartup") << enabled;
    settings_->setBoolValue("LaunchVelmoraWhenSystemStarts", enabled);
}

void OstraAgent::updateNotificationsEnabled(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::updateNotificationsEnabled") << enabled;
    settings_->setBoolValue("NotificationsEnabled", enabled);
}

void OstraAgent::updateConnectAtStartup(bool enabled) {
    // isLaunchAtStartup is the condition that doVpnAutoStart and uiInit check before connecting on
    // their own, so this handler governs the automatic connect.
    if (settings_->isLaunchAtStartup() == enabled) return;
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::updateConnectAtStartup") << "connect at startup changed, is enabled:"
                                                                       << enabled;
    settings_->setLaunchAtStartup(enabled);
    notifyCurrentServiceStatus();
}

void OstraAgent::updateImproveServiceEnabled(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::updateImproveServiceEnabled") << enabled;
    settings_->setBoolValue("ImproveServiceEnabled", enabled);
}

void OstraAgent::updateKillswitchEnabled(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::updateKillswitchEnabled") << "new is enabled:" << enabled;
    settings_->setBoolValue("KillSwitchEnabled", enabled);
    // The opposite value is the default, so a setting that is missing after the write also counts
    // as not stored.
    if (settings_->getBoolValueOrDefault("KillSwitchEnabled", !enabled) != enabled) {
        // Not kept (read back from disk): the block stays as the stored setting has it, and the
        // status shows that setting.
        HLXLogLine(JV::LogLevel::Error, "OstraAgent::updateKillswitchEnabled") << "The kill switch setting could not be stored";
        notifyCurrentServiceStatus();
        return;
    }
    killswitchHandler_->updateBlockingDueKillswitchSettingChange(enabled);
}

void OstraAgent::updateLoweredProtection(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::updateLoweredProtection") << "lowered protection enabled temporarily:"
                                                                        << enabled;
    // The lowering lasts at most until the next change to connected or off, since both switch it
    // back and notify the clients.
    if (killswitchHandler_->setLoweredProtectionEnabled(enabled)) notifyCurrentServiceStatus();
}

void OstraAgent::setProtectionLogNotificationShown() {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::setProtectionLogNotificationShown");
    settings_->setBoolValue("ProtLogEndedNotificationShown", true);
}

void OstraAgent::setPulseEventSentTime(int32_t time) { settings_->setIntValue("PulseEventSentTime", time); }

void OstraAgent::setSurvey1ShownCounter(int32_t counter) { settings_->setIntValue("Survey1ShownCounter", counter); }

void OstraAgent::setProtectionLogTutorialShown() { settings_->setBoolValue("ProtectionLogTutorialShown", true); }

void OstraAgent::setImproveServiceOptInOutStatusSentOnce() {
    settings_->setBoolValue("ImproveServiceOptInOutStatusSentOnce", true);
}

void OstraAgent::tutorialOnButtonShown() {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::tutorialOnButtonShown");
    settings_->setBoolValue("TutorialCompletedMainScreenONButton", true);
    // Tells the clients that the tutorial state has changed.
    notifyStatisticsUpdate();
}

void OstraAgent::tutorialLocationsShown() {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::tutorialLocationsShown");
    settings_->setBoolValue("TutorialCompletedMainScreenLocations", true);
    notifyStatisticsUpdate();
}

// Keeps two settings per version. For "2.4.1" they are UpdateAttempts_2.4.1 and
// UpdateAttemptTime_2.4.1, which is why the text is checked before it becomes part of a name.
void OstraAgent::setUpdateAttemptsPerVersion(const std::string& version, int32_t attempts) {
    constexpr const char* tag = "OstraAgent::setUpdateAttemptsPerVersion";
    if (!isSafeVersion(version)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Refused version text";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << version << " " << attempts;
    settings_->setIntValue("UpdateAttempts_" + version, attempts);
    // Holds the time of this call in seconds. A count of zero or less sets it to 0, which clears
    // the time together with the count.
    settings_->setLongLongValue("UpdateAttemptTime_" + version,
                                attempts > 0 ? scheduler_->now() / HLX::kTicksPerSecond : 0);
}

void OstraAgent::setCurrentlyDownloadedUpdateVersion(const std::string& version) {
    constexpr const char* tag = "OstraAgent::setCurrentlyDownloadedUpdateVersion";
    if (!isSafeVersion(version)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Refused version text";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << version;
    settings_->setStringValue("CurrentlyDownloadedUpdateVersion", version);
}

void OstraAgent::triggerDaemonToInstallUpgrade(const std::string&, const std::string&) {
    HLXLogLine(JV::LogLevel::Warning, "OstraAgent::triggerDaemonToInstallUpgrade") << "Not implemented!";
}

void OstraAgent::systemNotificationShownForBackendMessage(const std::string& messageId) {
    constexpr const char* tag = "OstraAgent::systemNotificationShownForBackendMessage";
    HLXLogLine(JV::LogLevel::Info, tag) << "system nofication for backend message show for id:" << messageId;
    // An empty id is passed over quietly, while a malformed one is worth a warning.
    if (messageId.empty()) return;
    if (!isSafeId(messageId)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Refused message id";
        return;
    }
    settings_->storeSystemNotificationShownTime(messageId);
}

// Filters the list, stores it, and then brings the driver and the redirection in line with it.
// Entries that fail are left out and the rest are kept.
void OstraAgent::setVpnBypassApps(const std::vector<std::string>& apps) {
    constexpr const char* tag = "OstraAgent::setVpnBypassApps";
    HLXLogLine(JV::LogLevel::Info, tag) << "set bypass apps, num apps:" << apps.size();
    // Only what can be bypassed is kept: a desktop entry must name a program (a FIFO, a
    // device, a folder or a file nobody may run would be matched by nothing, or by whatever
    // later takes its place).
    std::vector<std::string> kept;
    for (const std::string& text : apps) {
        const std::shared_ptr<HLXBypassAppInfo> info = HLXBypassAppInfo::createFromIpcFormattedIdentifier(text);
        // An entry that yields no object is dropped without a log line; one that parses but does
        // not qualify is logged below.
        if (!info) continue;
        if (!info->isValid() ||
            (info->getType() == HLXBypassAppType::DesktopApp &&
             (info->getIdentifier().front() != '/' || !getAppIdFromPath(info->getIdentifierW())))) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to parse app info:" << text;
            continue;
        }
        // The text is stored as it came, not rebuilt from the parsed form.
        kept.push_back(text);
    }
    settings_->setVpnBypassApps(kept);
    placeBypassedProgramsAtStart();
    // Without a tunnel the driver can be installed in the background. With one, the installation
    // is done in place, because the redirection right after it depends on the driver.
    if (!isVpnActive()) {
        doAsyncWfpCalloutDriverInstallation();
    } else {
        bool rebootNeeded = false;
        if (!installWfpCalloutDriverIfNeeded(rebootNeeded)) {
            HLXLogLine(JV::LogLevel::Error, "OstraAgent::doSyncWfpCalloutDriverInstallation")
                << "Failed to install wfp callout driver with driver tool. reboot needed: " << rebootNeeded;
            if (rebootNeeded) private_->handleWfpCalloutDriverInstallRequiresReboot();
        }
        // Run even after a failed installation; a redirection that does not start is logged there.
        updateVpnBypassFiltering();
    }
    notifyCurrentServiceStatus();
}

// Rebuilds the stored list from the networks known now. With A and C trusted and B not, trusting B
// stores all three, and withdrawing A stores C alone. An id that matches nothing leaves the
// trusted ones as they were.
void OstraAgent::setIsTrustedNetwork(const std::string& networkId, bool trusted) {
    constexpr const char* tag = "OstraAgent::setIsTrustedNetwork";
    HLXLogLine(JV::LogLevel::Info, tag) << "id:" << networkId << ", is trusted:" << trusted;
    const HLXNetworkInfoHelper::NetInfoList networks =
        HLXNetworkInfoProvider().getNetworks(settings_->getTrustedNetworks(), true);
    // Only trusted networks are stored: the named one by the request, the others as they are.
    HLXNetworkInfoHelper::NetInfoList kept;
    for (const std::shared_ptr<HLXNetworkInfoHelper::NetInfo>& network : networks) {
        if (network->matchesId(networkId)) {
            // Trust is withdrawn by leaving the network out of the new list.
            if (!trusted) continue;
            network->setTrusted(true);
            kept.push_back(network);
        } else if (network->isTrusted()) {
            kept.push_back(network);
        }
    }
    const std::string blob = HLXTrustedNetworks::serializeTrustedNetworks(kept);
    HLXLogLine(JV::LogLevel::Debug, tag) << "Saving:" << blob.size() << " bytes";
    settings_->setTrustedNetworks(std::vector<uint8_t>(blob.begin(), blob.end()));
    // With a tunnel up and the kill switch on, the blocking is worked out again at once instead of
    // waiting for the next connection.
    if (isVpnConnected() && settings_->isKillSwitchEnabled()) killswitchHandler_->handleConnectedStateBlocking(false);
}

void OstraAgent::updateProtectionLogConfig(const std::string& accountId, bool enabled) {
    constexpr const char* tag = "OstraAgent::updateProtectionLogConfig";
    if (isShuttingDown()) return;
    HLXLogLine(JV::LogLevel::Info, tag) << "update protectionLog config, enabled:" << enabled;
    HLXLogLine(JV::LogLevel::Debug, tag) << "id:" << accountId;
    ensurePostStart(UiInitData());
    // The account id is turned into a user record first, and the request carries both the id and
    // the digest from it.
    const HLXProtectionLogUser user = makeProtectionLogUser(accountId);
    provisioningManager_->createProtectionLogConfigRequest(user.accountId, user.accountDigest, enabled, false, false);
}
