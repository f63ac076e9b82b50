// The agent's notifications to the GUI: each takes a snapshot of agent state into one
// message and hands it to the UI IPC server. Nothing is built (or logged) without a GUI,
// except the error warning, which is always written.
#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/messages/HLXIpcMessageCurrentServiceStatus.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"

namespace {

// Protocol numbers of the IPC messages: 1 to 4 as they are, anything else 0.
int convertVpnProtocol(int type) {
    if (type >= 1 && type <= 4) return type;
    HLXLogLine(JV::LogLevel::Warning, "OstraAgent::convertVpnProtocol") << "unknown protocol type:" << type;
    return 0;
}

}  // namespace

void OstraAgent::notifyCurrentServiceStatus() {
    if (!uiIpcServer_.isUIChannelActive()) return;
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::notifyCurrentServiceStatus");
    SettingsManager& settings = *settings_;
    HLXIpcMessageCurrentServiceStatus status;
    status.trackingProtectionEnabled = settings.boolSetting(HLXSettingsKeys::TrackingProtection);
    status.browsingProtectionEnabled = settings.boolSetting(HLXSettingsKeys::BrowsingProtection);
    status.trackingProtectionHttpsMode = settings.getTrackingProtectionHttpsMode();
    status.browsingProtectionHttpsMode = settings.getBrowsingProtectionHttpsMode();
    status.bytesTransferred = settings.int64Setting(HLXSettingsKeys::TrafficCounterIn) +
                              settings.int64Setting(HLXSettingsKeys::TrafficCounterOut);
    status.trackingAttempts = settings.int64Setting(HLXSettingsKeys::AntiTrackingCounter);
    status.harmfulSites = settings.int64Setting(HLXSettingsKeys::BrowsingProtectionCounter);
    status.state = vpnState_.load();
    status.selectedSiteId = currentSite_.id;
    status.currentVpnProtocol = convertVpnProtocol(currentProtocolType_);

    std::vector<std::pair<int, std::shared_ptr<IHLXVpnProtocolBase>>> byPriority;
    // Null entries are left out. A type outside 1 to 4 stays in the list as 0, with a warning
    // logged for it.
    for (const auto& [type, protocol] : protocols_) {
        if (protocol) byPriority.emplace_back(convertVpnProtocol(type), protocol);
    }
    // Highest priority first, and the client receives this order. The sort is stable, so equal
    // priorities keep the order of protocols_: types 1, 2 and 3 visited in that order with
    // priorities 10, 30 and 10 are sent as 2, 1, 3.
    std::stable_sort(byPriority.begin(), byPriority.end(),
                     [](const auto& a, const auto& b) { return a.second->priority() > b.second->priority(); });
    for (const auto& entry : byPriority) status.supportedVpnProtocols.push_back(entry.first);

    status.killswitchEnabled = settings.isKillSwitchEnabled();
    status.bypassSupported = SettingsManager::isSupportedOsForVpnBypassFeature();
    // Filled only where the feature is supported, so an empty list can mean no chosen apps or no
    // support; bypassSupported tells the two apart.
    if (status.bypassSupported) status.bypassApps = settings.getVpnBypassApps();
    status.loweredProtectionEnabled = killswitchHandler_->isLoweredProtectionEnabled();
    status.automaticSiteSelectionEnabled = settings.boolSetting(HLXSettingsKeys::AutomaticSelectionEnabled);
    status.connectAtStartupEnabled = settings.boolSetting(HLXSettingsKeys::LaunchAtStartup);
    status.rebootRequired = private_->isDeviceRebootRequired();
    uiIpcServer_.sendMessage(status);
}

// A small message for state changes, with state and site only. Settings, counters and protocols go
// out with notifyCurrentServiceStatus.
void OstraAgent::notifyVpnStatusChanged() {
    if (!uiIpcServer_.isUIChannelActive()) return;
    HLXIpcMessageVpnStatusChanged message;
    message.state = vpnState_.load();
    message.selectedSiteId = currentSite_.id;
    uiIpcServer_.sendMessage(message);
}

// Carries the two protection counters but not the traffic total, which is part of the full status.
void OstraAgent::notifyStatisticsUpdate() {
    if (!uiIpcServer_.isUIChannelActive()) return;
    HLXIpcMessageStatisticsUpdate message;
    message.harmfulSites = settings_->int64Setting(HLXSettingsKeys::BrowsingProtectionCounter);
    message.trackingAttempts = settings_->int64Setting(HLXSettingsKeys::AntiTrackingCounter);
    uiIpcServer_.sendMessage(message);
}

void OstraAgent::notifyError(OstraError code) {
    HLXIpcMessageErrorInfo message;
    message.error = code;
    // Marks the message as saying nothing about the site list, as opposed to the yes or no that
    // notifySiteList looks up.
    message.hasSiteList = kSiteListUnset;
    HLXLogLine(JV::LogLevel::Warning, "OstraAgent::notifyError") << code;
    if (uiIpcServer_.isUIChannelActive()) uiIpcServer_.sendMessage(message);
}

// For callers that fill in more than the code: the message goes out as it was passed, so its
// hasSiteList is the caller's to set, unlike in the overload above.
void OstraAgent::notifyError(HLXIpcMessageErrorInfo& message) {
    HLXLogLine(JV::LogLevel::Warning, "OstraAgent::notifyError") << message.error;
    if (uiIpcServer_.isUIChannelActive()) uiIpcServer_.sendMessage(message);
}

void OstraAgent::notifyServerRequestFailure(const std::string& requestId, OstraError code, int httpCode) {
    if (!uiIpcServer_.isUIChannelActive()) return;
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::notifyServerRequestFailure");
    HLXIpcServerRequestCompletionInfo message;
    // The id goes back with the failure, so that the receiver can tell which of its requests it
    // belongs to.
    message.requestId = requestId;
    message.error = code;
    message.httpCode = httpCode;
    uiIpcServer_.sendMessage(message);
}

// True in two cases: a list is held, or the backend is known to offer no sites. Testing
// hasSiteList() alone would report the second as a list still awaited.
bool OstraAgent::hasDeliveredSiteList() {
    return provisioningManager_->hasSiteList() || provisioningManager_->offersNoSites();
}

void OstraAgent::notifySiteList() {
    if (!uiIpcServer_.isUIChannelActive()) return;
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::notifySiteList");
    HLXIpcMessageSiteListChange message;
    // The same text is sent even if no list was ever delivered, so a receiver has to go by
    // hasSiteList and not by the status.
    message.status = "updated";
    // A backend that offers no sites has delivered a list, an empty one: the client drops the
    // rows it held. Only a list never delivered is "none".
    message.hasSiteList = hasDeliveredSiteList() ? kSiteListYes : kSiteListNo;
    // Sites and groups are sent whole, not as a difference to the last message, so a receiver can
    // replace what it holds.
    message.setSites(provisioningManager_->getSites());
    message.setGroups(provisioningManager_->getSiteGroups());
    message.currentSite = private_->getCurrentSiteIdOrDefault();
    message.suggestedSite = settings_->getNearestSite();
    message.isAutomatic = settings_->isAutomaticSelectionEnabled();
    uiIpcServer_.sendMessage(message);
}

void OstraAgent::notifySiteFlagUpdated(const std::string& flagId, const std::string& flagFilePath, bool succeeded,
                                       bool retryScheduled, const std::vector<uint8_t>& data) {
    if (!uiIpcServer_.isUIChannelActive()) return;
    HLXIpcMessageSiteFlagUpdated message;
    message.flagId = flagId;
    // Path and retry flag are sent on failure too; only the image bytes depend on success.
    message.flagFilePath = flagFilePath;
    message.succeeded = succeeded;
    message.retryScheduled = retryScheduled;
    // A failure never carries image bytes, whatever the caller passed.
    if (succeeded) message.flagData = data;
    uiIpcServer_.sendMessage(message);
}

void OstraAgent::notifyConnectionRestored() {
    // Logged before the GUI is tested, so a restored connection leaves a log line even when nobody
    // is there to be told.
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::notifyConnectionRestored");
    if (!uiIpcServer_.isUIChannelActive()) return;
    const nlohmann::json restored = {{"connection_restored", true}};
    // An indent of -1 gives compact JSON on one line, here {"connection_restored":true}. The 28
    // bytes are sent raw, without a message class around them and without a closing zero byte, so
    // the length has to come from the vector.
    const std::string text = restored.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    uiIpcServer_.sendRawMessage(std::vector<uint8_t>(text.begin(), text.end()));
}
