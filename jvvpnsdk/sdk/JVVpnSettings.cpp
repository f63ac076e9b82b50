// The core's settings requests: one synchronous request each, the mirror updated only where
// the service's next status would otherwise leave the GUI showing a stale value.
#include <algorithm>
#include <string>

#include "common/settings/HLXBypassAppInfo.h"
#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"
#include "jvvpnsdk/sdk/JVVpnValuesPrivate.h"
#include "platform/WinTypes.h"

namespace JVVpnSDK {

// Announces the wanted state before the request goes out and takes it back if the send fails. The
// request is built first, so a failed build returns with neither the mirror nor the callbacks
// touched. From off, a refused switch-on gives the callbacks true and then false.
bool JVVpnImpl::setVpnEnabled(bool enabled) {
    JVVpnLog::logInfo(kImplLogTag, "setVpnEnabled:%d", enabled ? 1 : 0);
    std::unique_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequest());
    if (!request) return false;
    std::string siteId;
    if (automaticSelection_) {
        JVVpnLog::logInfo(kImplLogTag, "setVpnEnabled, use automatic site selection");
    } else {
        JVVpnLog::logInfo(kImplLogTag, "setVpnEnabled, using site id:%s", requestedSiteId_.c_str());
        siteId = requestedSiteId_;
    }
    if (!buildSetVpnEnabledRequest(*request, enabled, siteId)) return false;
    const bool before = vpnEnabled_;
    auto announce = [this](bool state) {
        JVVpnLog::logInfo(kImplLogTag, "setCurrentVpnEnabledState, state:%d", state ? 1 : 0);
        vpnEnabled_ = state;
        notifyCallbacks(statusCallbacks_, [state](IVpnStatusCallback* cb) { cb->onVpnEnabledStatusChange(state); });
    };
    // The GUI shows the switch at once; a refused request puts it back.
    if (enabled != vpnEnabled_) announce(enabled);
    if (sendRequestAndCheck(*request)) return true;
    // Compares with the present value: asking for the state already held announced nothing, so
    // nothing is undone.
    if (vpnEnabled_ != before) announce(before);
    return false;
}

// The mirror changes only after the send succeeded, as setVpnEnabled reads it to decide whether to
// put the site id into its request.
bool JVVpnImpl::setAutomaticSiteSelection(bool enabled) {
    JVVpnLog::logInfo(kImplLogTag, "setAutomaticSiteSelection:%d", enabled ? 1 : 0);
    if (!sendSynchronous([enabled](JVVpnIpcData& r) { return buildSetAutomaticSiteSelectionRequest(r, enabled); })) {
        JVVpnLog::logError(kImplLogTag, "setAutomaticSiteSelection, failed to send IPC");
        return false;
    }
    automaticSelection_ = enabled;
    return true;
}

// Sends first and mirrors after, so a failed send needs no undoing: the field still holds the old
// value. The browsing, HTTPS mode, lowered protection and startup setters below keep the same
// order.
bool JVVpnImpl::setTrackingProtectionEnabled(bool enabled) {
    JVVpnLog::logInfo(kImplLogTag, "setTrackingProtectionEnabled:%d", enabled ? 1 : 0);
    if (!sendSynchronous([enabled](JVVpnIpcData& r) { return buildUpdateTrackingProtectionRequest(r, enabled); }))
        return false;
    trackingProtection_ = enabled;
    return true;
}

bool JVVpnImpl::setBrowsingProtectionEnabled(bool enabled) {
    JVVpnLog::logInfo(kImplLogTag, "setBrowsingProtectionEnabled:%d", enabled ? 1 : 0);
    if (!sendSynchronous([enabled](JVVpnIpcData& r) { return buildUpdateBrowsingProtectionRequest(r, enabled); }))
        return false;
    browsingProtection_ = enabled;
    return true;
}

bool JVVpnImpl::setTrackingProtectionHttpsMode(int mode) {
    JVVpnLog::logInfo(kImplLogTag, "setTrackingProtectionHttpsMode:%d", mode);
    if (!sendSynchronous([mode](JVVpnIpcData& r) { return buildTrackingHttpsModeRequest(r, mode); })) return false;
    trackingHttpsMode_ = mode;
    return true;
}

bool JVVpnImpl::setBrowsingProtectionHttpsMode(int mode) {
    JVVpnLog::logInfo(kImplLogTag, "setBrowsingProtectionHttpsMode:%d", mode);
    if (!sendSynchronous([mode](JVVpnIpcData& r) { return buildBrowsingHttpsModeRequest(r, mode); })) return false;
    browsingHttpsMode_ = mode;
    return true;
}

// Numbers each request so that a late repeat of an older one can be told apart. If request 4 times
// out and request 5 follows, a repeat of 4 finds 5 in killswitchRequests_ and ends without
// sending.
bool JVVpnImpl::setKillswitchEnabled(bool enabled) {
    JVVpnLog::logInfo(kImplLogTag, "setKillswitchEnabled:%d", enabled ? 1 : 0);
    // Held over numbering and sending together, so requests leave in the order of their numbers
    // and no repeat slips in between.
    std::unique_lock<std::mutex> sending(killswitchSendMutex_);
    const unsigned requestNumber = ++killswitchRequests_;
    killswitchResend_.disarm();  // this request supersedes an older one's repeats
    std::unique_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequest());
    if (!buildSetKillswitchRequest(*request, enabled)) return false;
    int transportError = 0;
    const bool accepted = sendRequestAndCheck(*request, transportError);
    sending.unlock();
    if (accepted) {
        killswitch_ = enabled;
        return true;
    }
    // Unanswered (a frozen or stalled service): it takes the request once it runs again but
    // sends no status for it, so the GUI would go on showing the old switch. Its answer to the
    // same request tells what holds.
    if (transportError == static_cast<int>(plat::ERROR_TIMEOUT)) {
        JVVpnLog::logWarning(kImplLogTag, "setKillswitchEnabled, no answer, sending again until answered");
        // The number is captured by value: it must stay the one this request was sent under, not
        // follow the counter.
        killswitchResend_.arm([this, enabled, requestNumber] { return resendKillswitch(enabled, requestNumber); });
    }
    // False after a time-out too: the caller is told of failure now, and a later answer reaches
    // the mirror through resendKillswitch.
    return false;
}

// One repeat of a killswitch request that got no answer. False asks for another round; true ends
// the repeats, whether the request was accepted, refused or overtaken by a newer one.
bool JVVpnImpl::resendKillswitch(bool enabled, unsigned requestNumber) {
    std::unique_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequest());
    if (!buildSetKillswitchRequest(*request, enabled)) return true;
    int transportError = 0;
    bool accepted = false;
    {
        std::lock_guard<std::mutex> sending(killswitchSendMutex_);
        // Tested under the same mutex as the send: otherwise a newer request could go out between
        // test and send, and this older value would reach the service last.
        if (requestNumber != killswitchRequests_) return true;  // a newer request decides
        accepted = sendRequestAndCheck(*request, transportError);
    }
    if (transportError == static_cast<int>(plat::ERROR_TIMEOUT)) return false;
    // A stop holds the facade mutex while it joins this thread: never wait for it here.
    std::unique_lock<std::recursive_mutex> facade(facadeMutex(), std::try_to_lock);
    // The next round sends the request again. It names the wanted state instead of toggling, so
    // sending it twice asks for the same thing.
    if (!facade.owns_lock()) return false;
    // Tested again because the send mutex has been free since the first test, and a newer request
    // may have been numbered meanwhile.
    if (requestNumber != killswitchRequests_) return true;  // a newer request decides
    if (!accepted) {
        // Refused, or the service is gone (its return brings the whole status).
        JVVpnLog::logWarning(kImplLogTag, "setKillswitchEnabled, not taken when sent again, err:%d", transportError);
        return true;
    }
    JVVpnLog::logInfo(kImplLogTag, "setKillswitchEnabled, answered when sent again:%d", enabled ? 1 : 0);
    setCurrentKillswitchState(enabled);
    return true;
}

bool JVVpnImpl::setTemporarilyLoweredProtection(bool enabled) {
    JVVpnLog::logInfo(kImplLogTag, "setTemporarilyLoweredProtection, isEnabled:%d", enabled ? 1 : 0);
    if (!sendSynchronous([enabled](JVVpnIpcData& r) { return buildSetLoweredProtectionRequest(r, enabled); }))
        return false;
    loweredProtection_ = enabled;
    return true;
}

bool JVVpnImpl::setConnectAtStartup(bool enabled) {
    JVVpnLog::logInfo(kImplLogTag, "setConnectAtStartup:%d", enabled ? 1 : 0);
    if (!sendSynchronous([enabled](JVVpnIpcData& r) { return buildSetConnectAtStartupRequest(r, enabled); })) {
        JVVpnLog::logError(kImplLogTag, "setConnectAtStartup, failed to send IPC");
        return false;
    }
    connectAtStartup_ = enabled;
    return true;
}

// Keeps no mirror: the return value is the sole result here. A null id is refused before it is
// logged or copied.
bool JVVpnImpl::setTrustedNetwork(const char* networkId, bool trusted) {
    if (!networkId) {
        JVVpnLog::logWarning(kImplLogTag, "setTrustedNetwork, networkID missing");
        return false;
    }
    JVVpnLog::logInfo(kImplLogTag, "setTrustedNetwork, net:%s, isTrusted:%d", networkId, trusted ? 1 : 0);
    const std::string id(networkId);
    return sendSynchronous([&id, trusted](JVVpnIpcData& r) { return buildSetTrustedNetworkRequest(r, id, trusted); });
}

// Takes only protocols in supportedProtocols_; with an empty list each one is refused and nothing
// is sent.
bool JVVpnImpl::setVpnProtocol(int protocol) {
    JVVpnLog::logInfo(kImplLogTag, "setVpnProtocol:%d", protocol);
    if (std::find(supportedProtocols_.begin(), supportedProtocols_.end(), protocol) == supportedProtocols_.end()) {
        JVVpnLog::logWarning(kImplLogTag, "Failed to set VPN protocol, protocol not supported");
        return false;
    }
    // A refused change must not leave the GUI showing a protocol the service never took.
    const int previous = vpnProtocol_;
    // Mirrored before the send, unlike the protection setters: from 1 to 2 the field reads 2 while
    // the request is under way, and 1 again after a failure.
    vpnProtocol_ = protocol;
    if (sendSynchronous([protocol](JVVpnIpcData& r) { return buildSetVpnProtocolRequest(r, protocol); })) return true;
    JVVpnLog::logWarning(kImplLogTag, "setVpnProtocol, failed to send IPC");
    vpnProtocol_ = previous;
    return false;
}

bool JVVpnImpl::setCurrentLanguage(const char* language) {
    // Null must be turned away first: the comparison, the assignment and the copy below all read
    // the text.
    if (!language) return false;
    if (language_ == language) return true;
    language_ = language;
    JVVpnLog::logInfo(kImplLogTag, "setCurrentLanguage, lang:%s", language);
    const std::string text(language);
    return sendSynchronous([&text](JVVpnIpcData& r) { return buildSetLanguageRequest(r, text); });
}

// Allowed only once ipcInitialized_ is set. The address and the certificates go in one request, a
// null one as an empty text, and this method stores neither in the core.
bool JVVpnImpl::setServerConfiguration(const char* backendUrl, const char* caPem) {
    if (!ipcInitialized_.load()) {
        JVVpnLog::logWarning(kImplLogTag, "setServerConfiguration not allowed without initialize");
        return false;
    }
    JVVpnLog::logInfo(kImplLogTag, "Setting server configuration");
    if (backendUrl) {
        JVVpnLog::logInfo(kImplLogTag, "Set backend url from client");
        JVVpnLog::logDebug(kImplLogTag, "url:%s", backendUrl);
    }
    if (caPem) {
        JVVpnLog::logInfo(kImplLogTag, "Set backend CAs from client, pem length:%d", static_cast<int>(std::string(caPem).size()));
    }
    const std::string url = backendUrl ? backendUrl : "";
    const std::string pem = caPem ? caPem : "";
    if (sendSynchronous([&url, &pem](JVVpnIpcData& r) { return buildSetServerConfigurationRequest(r, url, pem); }))
        return true;
    JVVpnLog::logWarning(kImplLogTag, "setServerConfiguration, failed to send IPC");
    return false;
}

// Turns each app into an identifier in the IPC format and sends them in one request, in the order
// given. An app with both a container id and a path goes by its container id; an empty vector
// still sends a request.
bool JVVpnImpl::applyBypassAppChanges(const std::vector<BypassAppFields>& apps) {
    JVVpnLog::logInfo(kImplLogTag, "applyBypassAppChanges");
    std::vector<std::string> identifiers;
    for (const BypassAppFields& app : apps) {
        std::shared_ptr<HLXBypassAppInfo> record;
        if (!app.containerAppId.empty()) {
            JVVpnLog::logInfo(kImplLogTag, "vpn bypass app with id:%s", app.containerAppId.c_str());
            record = HLXBypassAppInfo::create(HLXBypassAppType::ContainerApp, app.containerAppId);
        } else {
            JVVpnLog::logInfo(kImplLogTag, "vpn bypass app with path:%s", app.path.c_str());
            record = HLXBypassAppInfo::create(HLXBypassAppType::DesktopApp, app.path);
        }
        // An app for which create returns null is left out, and the others still go.
        if (record) identifiers.push_back(record->getIpcFormattedIdentifier());
    }
    // The core's own list follows the service's next status.
    return sendSynchronous([&identifiers](JVVpnIpcData& r) { return buildSetVpnBypassAppsRequest(r, identifiers); });
}

// The caller owns the returned list, as its holder releases it here. Null means the feature is not
// supported, not that no app is set.
VpnBypassAppsList* JVVpnImpl::getVpnBypassApps() {
    if (!bypassSupported_) {
        JVVpnLog::logInfo(kImplLogTag, "getVpnBypassApps, bypass feature not supported, return null");
        return nullptr;
    }
    return JVVpnValueFactory::bypassAppsList(JVVpnValueFactory::bypassAppsOf(*bypassApps_)).release();
}

// Makes the list match the identifiers and returns whether it had to change it. Order counts: A, B
// against B, A is rebuilt. Texts that give no valid record are dropped before comparing, so A, B
// and one bad text leave a list of A, B alone.
bool JVVpnImpl::syncVpnBypassAppsList(VpnBypassAppsList& list, const std::vector<std::string>& identifiers) {
    HLXBypassAppInfoList records;
    for (const std::string& text : identifiers) {
        std::shared_ptr<HLXBypassAppInfo> record = HLXBypassAppInfo::createFromIpcFormattedIdentifier(text);
        if (record && record->isValid()) records.push_back(record);
    }
    // Counts come first: with equal sizes each index below is valid in both lists, and the loop
    // stops at the first difference.
    bool changed = records.size() != list.numBypassApps();
    for (std::size_t i = 0; !changed && i < records.size(); ++i) {
        const VpnBypassAppInfo* app = list.getBypassAppAt(static_cast<std::uint32_t>(i));
        const std::string own = app->isContainerApp() ? app->getAppId() : app->getAppPath();
        changed = records[i]->getIdentifier() != own;
    }
    if (!changed) return false;
    while (list.numBypassApps() > 0) list.removeVpnBypassApp(list.getBypassAppAt(0));
    // The list is empty now, so adding in record order gives the order the comparison above
    // expects.
    for (const std::shared_ptr<HLXBypassAppInfo>& record : records) {
        if (record->getType() == HLXBypassAppType::DesktopApp) {
            list.addVpnBypassAppWithPath(record->getIdentifier().c_str());
        } else if (record->getType() == HLXBypassAppType::ContainerApp) {
            list.addVpnBypassAppWithContainerAppId(record->getIdentifier().c_str());
        }
    }
    return true;
}

}  // namespace JVVpnSDK
