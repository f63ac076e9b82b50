// The core's callback registry, notification dispatch and state mirror.
#include <algorithm>
#include <mutex>

#include "jvvpnsdk/messages/HLXIpcMessageCurrentServiceStatus.h"
#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnIpcManager.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/sdk/JVVpnStatusReader.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"

namespace JVVpnSDK {
namespace {

// Checked before the new message is stored: with 50 messages unacknowledged, the next one logs the
// likely cause. Crossing this mark only logs; dropping is decided by
// kMaxBackendMessagesInProgress.
constexpr std::size_t kBackendMessagesWarnFrom = 50;

// Process-wide: the first status of the process fires the enabled and connection callbacks.
std::atomic<bool> firstServiceStatus{true};

// True only when the list really grew; null and repeated pointers are refused. Callers use the
// result to send a ready request or drain queued errors just once per registered callback.
template <typename Callback>
bool addOnce(std::vector<Callback*>& list, Callback* callback) {
    if (!callback || std::find(list.begin(), list.end(), callback) != list.end()) return false;
    list.push_back(callback);
    return true;
}

// Removes a single entry, so a pointer that was pushed twice stays in the list once. False when it
// was not there.
template <typename Callback>
bool removeFirst(std::vector<Callback*>& list, Callback* callback) {
    const auto found = std::find(list.begin(), list.end(), callback);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

// Builds the request that tells the service this client can now take the named event; the result
// is null when building fails.
std::shared_ptr<JVVpnIpcData> readyForEventRequest(const char* event) {
    std::shared_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequest());
    return buildReadyForEventRequest(*request, event) ? request : nullptr;
}

}  // namespace

// Makes the next full status count as the first one again, so its enabled and connection callbacks
// are forced.
void JVVpnImpl::forgetFirstServiceStatusForTesting() { firstServiceStatus.store(true); }

// Connects the IPC manager and the value factory to this object. The lambdas capture this as a raw
// pointer, so the object must outlive any use of these handlers.
void JVVpnImpl::wireIpcHandlers() {
    JVVpnIpcManager::instance().setNotificationHandler([this](JVVpnIpcData* envelope) { return handleSdkCallback(envelope); });
    JVVpnIpcManager::instance().setPrivateHandler([this](JVVpnIpcData* envelope) { notifyPrivateCallbacks(envelope); });
    JVVpnValueFactory::setAcknowledgeHandler([this](const ClientMessage* message) { acknowledgeClientMessage(message); });
    JVVpnValueFactory::setBypassApplyHandler(
        [this](const std::vector<BypassAppFields>& apps) { return applyBypassAppChanges(apps); });
}

void JVVpnImpl::registerStatusCallback(IVpnStatusCallback* callback) {
    // Notifications run with this same mutex held. It is recursive, so a callback may register or
    // unregister from inside a notification on its own thread without deadlocking.
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "registerStatusCallback");
    addOnce(statusCallbacks_, callback);
}
void JVVpnImpl::unregisterStatusCallback(IVpnStatusCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "unregisterStatusCallback");
    removeFirst(statusCallbacks_, callback);
}
void JVVpnImpl::registerErrorCallback(IVpnErrorCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "registerErrorCallback");
    // A null or repeated callback leaves the queue untouched, so the queued errors wait for a
    // callback that is really added.
    if (!addOnce(errorCallbacks_, callback)) return;
    // Replays the errors handleIpcError stored while no error callback existed, oldest first. Each
    // entry is popped before it is reported, so a callback that registers another one from inside
    // the report cannot replay the same entry.
    while (!queuedErrors_.empty()) {
        const std::pair<int, int> entry = queuedErrors_.front();
        queuedErrors_.pop_front();
        JVVpnLog::logDebug(kImplLogTag, "Reporting queued error:%d", entry.first);
        // The low byte carries the initialization flag and the next byte the restart flag, as
        // packed by handleIpcError: 0x001 gives true, false and 0x100 gives false, true.
        notifyError(entry.first, (entry.second & 0xFF) != 0, ((entry.second >> 8) & 0xFF) != 0);
    }
}
void JVVpnImpl::unregisterErrorCallback(IVpnErrorCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "unregisterErrorCallback");
    removeFirst(errorCallbacks_, callback);
}
void JVVpnImpl::registerBackendMessageCallback(IVpnBackendMessageCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "registerBackendMessageCallback");
    // Sent after the callback is in the list, so a message that arrives in answer already finds a
    // receiver; handleBackendMessage drops messages while the list is empty.
    if (addOnce(backendMessageCallbacks_, callback)) queueIpcRequest(readyForEventRequest("backend_message"));
}
void JVVpnImpl::unregisterBackendMessageCallback(IVpnBackendMessageCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "unregisterBackendMessageCallback");
    removeFirst(backendMessageCallbacks_, callback);
}
bool JVVpnImpl::registerTelemetryCallback(ITelemetryCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "registerTelemetryCallback");
    // Only the ready request depends on a real addition; the result is true for a null or repeated
    // callback as well.
    if (addOnce(telemetryCallbacks_, callback)) queueIpcRequest(readyForEventRequest("telemetry_event"));
    return true;
}
void JVVpnImpl::unregisterTelemetryCallback(ITelemetryCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "unregisterTelemetryCallback");
    removeFirst(telemetryCallbacks_, callback);
}
void JVVpnImpl::registerCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "registerCaptivePortalDetectionCallback");
    addOnce(captivePortalCallbacks_, callback);
}
void JVVpnImpl::unregisterCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logInfo(kImplLogTag, "unregisterCaptivePortalDetectionCallback");
    removeFirst(captivePortalCallbacks_, callback);
}
bool JVVpnImpl::registerPrivateCallbacks(IJVVpnPrivateCallbacks* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    // Unlike the other lists this one accepts repeats: a callback registered twice needs two
    // unregister calls to disappear.
    if (callback) privateCallbacks_.push_back(callback);
    return true;
}
bool JVVpnImpl::unregisterPrivateCallbacks(IJVVpnPrivateCallbacks* callback) {
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    return removeFirst(privateCallbacks_, callback);
}

// Entry point of the private IPC handler, so it takes the facade mutex itself. The envelope is
// passed on unparsed.
void JVVpnImpl::notifyPrivateCallbacks(JVVpnIpcData* envelope) {
    std::lock_guard<std::recursive_mutex> lock(facadeMutex());
    notifyCallbacks(privateCallbacks_, [envelope](IJVVpnPrivateCallbacks* cb) { cb->onIpcDataReceived(envelope); });
}

// Translates the service's state codes into the public enumeration. 4002 and 4004 both become
// Disconnected, so a move between them is no change for setCurrentVpnState; a code outside 4001 to
// 4005 becomes Unknown.
int JVVpnImpl::toVpnConnectionStatus(int serviceState) {
    switch (serviceState) {
        case 4001: return IVpnStatusCallback::NoNetwork;
        case 4002: return IVpnStatusCallback::Disconnected;
        case 4003: return IVpnStatusCallback::Connecting;
        case 4004: return IVpnStatusCallback::Disconnected;
        case 4005: return IVpnStatusCallback::Connected;
        default: return IVpnStatusCallback::Unknown;
    }
}

// Entry point for service notifications: parses the envelope, takes the facade mutex and routes
// the message by type to the methods that update the mirror and notify. False means it was not
// handled here: no envelope, unparsable data, an unknown type, or an error that handleIpcError
// declines.
bool JVVpnImpl::handleSdkCallback(JVVpnIpcData* envelope) {
    if (!envelope) return false;
    unsigned int length = 0;
    const unsigned char* bytes = envelope->getData(length);
    {
        // The status the service pushes after every change, read without a JSON tree; any
        // other form takes the general path below.
        HLXIpcMessageCurrentServiceStatus status;
        // Both this path and the general one parse first and lock afterwards, so reading a message
        // does not hold up other threads in the facade. They end in the same handleFullStatus.
        if (readPlainServiceStatus(bytes, length, status)) {
            JVVpnLog::logDebug(kImplLogTag, "handleSdkCallback, messageType:%d", HLXIpcMessageCurrentServiceStatus::kType);
            std::lock_guard<std::recursive_mutex> lock(facadeMutex());
            handleFullStatus(status);
            return true;
        }
    }
    std::shared_ptr<HLXIpcMessageBase> message;
    try {
        // The parser takes a vector, so the envelope's bytes are copied. Only HLXJsonException is
        // turned into a false result; other exceptions pass through to the caller.
        message = createIpcMessageFromJson(std::vector<unsigned char>(bytes, bytes + length));
    } catch (const HLXJsonException& e) {
        JVVpnLog::logWarning(kImplLogTag, "handleSdkCallback, exception when parsing data:%s", e.what());
        return false;
    }
    if (!message) return false;
    const int type = message->messageType();
    JVVpnLog::logDebug(kImplLogTag, "handleSdkCallback, messageType:%d", type);
    std::lock_guard<std::recursive_mutex> lock(facadeMutex());
    // The casts below are unchecked and rely on the factory creating, for each type number,
    // exactly the class named in its case. A new case must keep that pairing.
    switch (type) {
        case 11:
            setCurrentByteCount(static_cast<const HLXIpcMessageTrafficUpdate&>(*message).bytes);
            return true;
        case 12:
            handleFullStatus(static_cast<const HLXIpcMessageCurrentServiceStatus&>(*message));
            return true;
        case 13: {
            const auto& update = static_cast<const HLXIpcMessageStatisticsUpdate&>(*message);
            setProtectionStatistics(update.harmfulSites, update.trackingAttempts);
            return true;
        }
        case 14: {
            const auto& changed = static_cast<const HLXIpcMessageVpnStatusChanged&>(*message);
            // An empty site id and a state of 0 each mean "not part of this message" and leave the
            // mirror alone. With state 4005 and an empty id, only the connection state moves to
            // Connected.
            if (!changed.selectedSiteId.empty()) updateCurrentSite(changed.selectedSiteId);
            if (changed.state != 0) setCurrentVpnState(toVpnConnectionStatus(changed.state), false);
            return true;
        }
        case 16: {
            const auto& info = static_cast<const HLXIpcMessageErrorInfo&>(*message);
            // The only case whose result depends on the content: errors routed to the private SDK
            // or without a meaning here give false.
            return handleIpcError(info.error, info.hasSiteList);
        }
        case 19:
            handleBackendMessage(static_cast<const HLXIpcMessageBackendErrorWithText&>(*message));
            return true;
        case 20: {
            const auto& list = static_cast<const HLXIpcMessageSiteListChange&>(*message);
            // A message without a list is still consumed, but the automatic selection flag and the
            // sites keep their values.
            if (list.hasSiteList == kSiteListYes) {
                // The selection mode is updated before the sites, so it is already current when
                // the site list is processed.
                setCurrentAutomaticSelectionState(list.isAutomatic);
                updateSiteList(list.sites, list.groups, list.suggestedSite, list.currentSite);
            }
            return true;
        }
        case 31: {
            const auto& done = static_cast<const HLXIpcServerRequestCompletionInfo&>(*message);
            handleServerRequestCompleted(done.requestId, done.error, done.httpCode);
            return true;
        }
        case 35: {
            const auto& flag = static_cast<const HLXIpcMessageSiteFlagUpdated&>(*message);
            handleSiteFlagUpdated(flag.flagId, flag.flagFilePath, flag.succeeded, flag.retryScheduled, flag.flagData);
            return true;
        }
        // Accepted without any effect on the mirror; true keeps them from being taken for unknown
        // types.
        case 37:
        case 41:
            return true;
        case 39: {
            const auto& event = static_cast<const HLXIpcMessageTelemetryEvent&>(*message);
            handleTelemetryEvent(event.eventId, event.eventData, event.errorData, event.errorCategory);
            return true;
        }
        default:
            return false;
    }
}

// Compares a complete status with the mirror field by field and notifies only for what differs.
// The caller must hold the facade mutex. Each value is stored before its callbacks run, so a
// client that queries the SDK from a callback meets the new value.
void JVVpnImpl::handleFullStatus(const HLXIpcMessageCurrentServiceStatus& status) {
    if (status.trackingProtectionEnabled != trackingProtection_) {
        trackingProtection_ = status.trackingProtectionEnabled;
        JVVpnLog::logInfo(kImplLogTag, "setCurrentTrackingProtectionState, enabled:%d", trackingProtection_ ? 1 : 0);
        notifyCallbacks(statusCallbacks_, [&](IVpnStatusCallback* cb) { cb->onTrackingProtectionChange(trackingProtection_); });
    }
    if (status.browsingProtectionEnabled != browsingProtection_) {
        browsingProtection_ = status.browsingProtectionEnabled;
        JVVpnLog::logInfo(kImplLogTag, "setCurrentBrowsingProtectionState, enabled:%d", browsingProtection_ ? 1 : 0);
        notifyCallbacks(statusCallbacks_, [&](IVpnStatusCallback* cb) { cb->onBrowsingProtectionChange(browsingProtection_); });
    }
    // Modes outside 0 to 2 count as 0, so both -1 and 3 become 0. The cleaned value is what gets
    // compared and stored; comparing the raw one would notify again on every status that repeats
    // an invalid mode.
    const auto mode = [](int value) { return value < 0 || value > 2 ? 0 : value; };
    if (mode(status.trackingProtectionHttpsMode) != trackingHttpsMode_) {
        trackingHttpsMode_ = mode(status.trackingProtectionHttpsMode);
        JVVpnLog::logInfo(kImplLogTag, "setCurrentTrackingProtectionHttpsMode, mode:%d", trackingHttpsMode_);
        notifyCallbacks(statusCallbacks_, [&](IVpnStatusCallback* cb) {
            cb->onTrackingProtectionHttpsModeChange(static_cast<HttpsBlockingMode>(trackingHttpsMode_));
        });
    }
    if (mode(status.browsingProtectionHttpsMode) != browsingHttpsMode_) {
        browsingHttpsMode_ = mode(status.browsingProtectionHttpsMode);
        JVVpnLog::logInfo(kImplLogTag, "setCurrentBrowsingProtectionHttpsMode, mode:%d", browsingHttpsMode_);
        notifyCallbacks(statusCallbacks_, [&](IVpnStatusCallback* cb) {
            cb->onBrowsingProtectionHttpsModeChange(static_cast<HttpsBlockingMode>(browsingHttpsMode_));
        });
    }
    setCurrentKillswitchState(status.killswitchEnabled);
    if (status.loweredProtectionEnabled != loweredProtection_) {
        JVVpnLog::logInfo(kImplLogTag, "setCurrentLoweredProtectionState, isEnabled:%d", status.loweredProtectionEnabled ? 1 : 0);
        JVVpnLog::logInfo(kImplLogTag, "notify onTemporarilyLoweredProtectionEnabledChange");
        loweredProtection_ = status.loweredProtectionEnabled;
        notifyCallbacks(statusCallbacks_,
                        [&](IVpnStatusCallback* cb) { cb->onTemporarilyLoweredProtectionEnabledChange(loweredProtection_); });
    }
    // Shares its setter with the site list message, so whichever arrives first notifies and the
    // other finds nothing changed.
    setCurrentAutomaticSelectionState(status.automaticSiteSelectionEnabled);
    if (status.connectAtStartupEnabled != connectAtStartup_) {
        JVVpnLog::logInfo(kImplLogTag, "setCurrentConnectAtStartupState, isEnabled:%d", status.connectAtStartupEnabled ? 1 : 0);
        JVVpnLog::logInfo(kImplLogTag, "notify onConnectAtStartupChange");
        connectAtStartup_ = status.connectAtStartupEnabled;
        notifyCallbacks(statusCallbacks_, [&](IVpnStatusCallback* cb) { cb->onConnectAtStartupChange(connectAtStartup_); });
    }
    // An empty id does not clear the current site; the last known one stays.
    if (!status.selectedSiteId.empty()) updateCurrentSite(status.selectedSiteId);
    setCurrentByteCount(status.bytesTransferred);
    setProtectionStatistics(status.harmfulSites, status.trackingAttempts);
    updateVpnProtocols(status.currentVpnProtocol, status.supportedVpnProtocols);
    updateBypassApps(status.bypassSupported, status.bypassApps);
    // The connection state comes after the sites, counters, protocols and bypass list, so a client
    // reacting to it finds those already updated. On the first status the call is forced, so
    // clients hear the state even when it equals the initial value.
    setCurrentVpnState(toVpnConnectionStatus(status.state), firstServiceStatus.load());
    // Cleared only after the forced call above has read it; later statuses then notify on changes
    // alone.
    firstServiceStatus.store(false);
    // Not forced: a status that keeps repeating the restart requirement notifies once.
    updateDeviceRestartRequired(status.rebootRequired, false);
}

// Fed by both traffic updates and full statuses; the comparison keeps a status that repeats the
// last traffic figure from notifying again.
void JVVpnImpl::setCurrentByteCount(int64_t count) {
    if (count == byteCount_) return;
    byteCount_ = count;
    notifyCallbacks(statusCallbacks_, [count](IVpnStatusCallback* cb) { cb->onVpnByteCountChange(count); });
}

// One callback covers both counters, so it is skipped only when neither has moved.
void JVVpnImpl::setProtectionStatistics(int64_t harmfulSites, int64_t trackingAttempts) {
    if (statistics_->getBrowsingProtectionBlockedCount() == harmfulSites &&
        statistics_->getTrackingProtectionBlockedCount() == trackingAttempts) {
        return;
    }
    // The factory takes the tracking count first, the reverse of this method's parameters;
    // swapping them would compile without a warning because both are integers.
    JVVpnValueFactory::setStatistics(*statistics_, trackingAttempts, harmfulSites);
    // The casts narrow the counts for the log line only.
    JVVpnLog::logInfo(kImplLogTag, "setProtectionStatistics, sites blocked count:%d tracking blocked count:%d",
                      static_cast<int>(harmfulSites), static_cast<int>(trackingAttempts));
    notifyCallbacks(statusCallbacks_,
                    [this](IVpnStatusCallback* cb) { cb->onProtectionFeatureStatisticsChange(*statistics_); });
}

// Derives the enabled flag from the connection status and notifies the flag first, then the
// status. Going from Disconnected to Connecting fires both callbacks; going on to Connected fires
// only the connection one. With force both fire even if nothing changed.
void JVVpnImpl::setCurrentVpnState(int status, bool force) {
    if (status == vpnConnectionStatus_.load() && !force) return;
    JVVpnLog::logInfo(kImplLogTag, "setCurrentVpnState, state:%d", status);
    vpnConnectionStatus_.store(status);
    // NoNetwork counts as enabled: the VPN is switched on but has no network to use. Disconnected
    // and Unknown count as off.
    const bool enabled = status == IVpnStatusCallback::NoNetwork || status == IVpnStatusCallback::Connecting ||
                         status == IVpnStatusCallback::Connected;
    if (enabled != vpnEnabled_ || force) {
        JVVpnLog::logInfo(kImplLogTag, "setCurrentVpnEnabledState, state:%d", enabled ? 1 : 0);
        vpnEnabled_ = enabled;
        notifyCallbacks(statusCallbacks_, [enabled](IVpnStatusCallback* cb) { cb->onVpnEnabledStatusChange(enabled); });
    }
    notifyCallbacks(statusCallbacks_, [status](IVpnStatusCallback* cb) {
        cb->onVpnConnectionStatusChange(static_cast<IVpnStatusCallback::VpnConnectionStatus>(status));
    });
}

// The early return keeps the callback to real changes, since each full status passes through here.
void JVVpnImpl::setCurrentKillswitchState(bool enabled) {
    if (enabled == killswitch_) return;
    killswitch_ = enabled;
    JVVpnLog::logInfo(kImplLogTag, "setCurrentKillswitchState, enabled:%d", enabled ? 1 : 0);
    notifyCallbacks(statusCallbacks_, [enabled](IVpnStatusCallback* cb) { cb->onKillswitchEnabledChange(enabled); });
}

// Called from full statuses and from site list messages, so the comparison also prevents a double
// notification when both report the same change.
void JVVpnImpl::setCurrentAutomaticSelectionState(bool enabled) {
    if (enabled == automaticSelection_) return;
    JVVpnLog::logInfo(kImplLogTag, "setCurrentAutomaticSelectionState, isEnabled:%d", enabled ? 1 : 0);
    automaticSelection_ = enabled;
    JVVpnLog::logInfo(kImplLogTag, "notify onAutomaticSiteSelectionChange");
    notifyCallbacks(statusCallbacks_, [enabled](IVpnStatusCallback* cb) { cb->onAutomaticSiteSelectionChange(enabled); });
}

// Brings the supported list and the current protocol up to date, each with its own callback. The
// list goes first, so a client told of a new current protocol can already look it up there.
void JVVpnImpl::updateVpnProtocols(int current, const std::vector<int>& supported) {
    // Ids outside 0 to 4 become 0, which leaves five possible values and therefore at most five
    // kept entries. Widening this range requires kMaxSupportedVpnProtocols to cover the new count.
    const auto clean = [](int value) { return value < 0 || value > 4 ? 0 : value; };
    // Each id once, in the service's order: the list can then never outgrow an array of
    // kMaxSupportedVpnProtocols. Built in place: a status that changes nothing allocates nothing.
    int kept[kMaxSupportedVpnProtocols];
    std::size_t keptCount = 0;
    // For example 3, 7, 3, 1 is cleaned to 3, 0, 3, 1 and kept as 3, 0, 1.
    for (const int value : supported) {
        const int id = clean(value);
        if (std::find(kept, kept + keptCount, id) == kept + keptCount) kept[keptCount++] = id;
    }
    // The difference also counts unknown ids that fell together on 0, not just literal repeats.
    if (keptCount != supported.size()) {
        JVVpnLog::logDebug(kImplLogTag, "updateVpnProtocols, repeated protocols dropped:%d",
                           static_cast<int>(supported.size() - keptCount));
    }
    // Order is part of the comparison: 1, 2 against a stored 2, 1 is a change. The four-iterator
    // form also compares lengths, so a shorter list is not mistaken for an equal one.
    if (!std::equal(kept, kept + keptCount, supportedProtocols_.begin(), supportedProtocols_.end())) {
        JVVpnLog::logInfo(kImplLogTag, "notify onSupportedVpnProtocolsChange, new count:%d", static_cast<int>(keptCount));
        // Stored before notifying, because the callback carries no list and a client has to ask
        // for it.
        supportedProtocols_.assign(kept, kept + keptCount);
        notifyCallbacks(statusCallbacks_, [](IVpnStatusCallback* cb) { cb->onSupportedVpnProtocolsChange(); });
    }
    const int protocol = clean(current);
    if (protocol != vpnProtocol_) {
        JVVpnLog::logInfo(kImplLogTag, "notify onVpnProtocolChange, changed to:%d", protocol);
        vpnProtocol_ = protocol;
        notifyCallbacks(statusCallbacks_,
                        [protocol](IVpnStatusCallback* cb) { cb->onVpnProtocolChange(static_cast<VpnProtocol>(protocol)); });
    }
}

// Without support the stored list is left as it was and no callback fires. When support returns,
// supportChanged triggers the callback even if the list is the same as before.
void JVVpnImpl::updateBypassApps(bool supported, const std::vector<std::string>& identifiers) {
    const bool supportChanged = supported != bypassSupported_;
    bypassSupported_ = supported;
    if (!supported) {
        JVVpnLog::logDebug(kImplLogTag, "VPN bypass feature not supported");
        return;
    }
    JVVpnLog::logInfo(kImplLogTag, "num vpn bypass apps:%d", static_cast<int>(identifiers.size()));
    // Brings the stored list in line with the service's identifiers; the result says whether they
    // differed.
    const bool listChanged = syncVpnBypassAppsList(*bypassApps_, identifiers);
    if (listChanged) JVVpnLog::logInfo(kImplLogTag, "List received via IPC different than at client side, notify");
    if (supportChanged || listChanged) {
        JVVpnLog::logDebug(kImplLogTag, "notify onVpnBypassApplicationsChange");
        notifyCallbacks(statusCallbacks_, [](IVpnStatusCallback* cb) { cb->onVpnBypassApplicationsChange(); });
    }
}

// Turns a service text into a ClientMessage, keeps it until it is acknowledged and hands it to the
// clients. The reason decides two independent things: "upgrade-required" is an error with the
// upgrade flag, "arbitrary-error" an error without it, "motd-upgrade-required" an information
// message with the flag, and any other reason plain information.
void JVVpnImpl::handleBackendMessage(const HLXIpcMessageBackendErrorWithText& text) {
    const bool errorKind = text.reason == "upgrade-required" || text.reason == "arbitrary-error";
    const bool upgrade = text.reason == "upgrade-required" || text.reason == "motd-upgrade-required";
    // With no receiver nobody could acknowledge the message, so it is not stored at all.
    if (backendMessageCallbacks_.empty()) return;
    if (!text.messageId.empty()) {
        JVVpnLog::logInfo(kImplLogTag, "backendMessage with id:%s", text.messageId.c_str());
    } else {
        JVVpnLog::logInfo(kImplLogTag, "backendMessage without id, reason:%s", text.reason.c_str());
    }
    // Bounded: a GUI that never acknowledges cannot make the SDK grow without end.
    if (backendMessagesInProgress_.size() >= kMaxBackendMessagesInProgress) {
        JVVpnLog::logError(kImplLogTag, "Too many backend messages in progress, message dropped");
        return;
    }
    if (backendMessagesInProgress_.size() >= kBackendMessagesWarnFrom) {
        JVVpnLog::logError(kImplLogTag, "Too many backend messages in progress, likely client not acknowledging them properly");
    }
    std::shared_ptr<ClientMessage> message(
        JVVpnValueFactory::clientMessage(text.messageId, text.title, text.message, text.urlText, text.url, upgrade));
    // The map owns the message under its raw address, which is the same pointer clients hand back
    // to acknowledge it. It must be stored before notifying, since a callback may acknowledge at
    // once.
    backendMessagesInProgress_[message.get()] = message;
    // The local shared pointer keeps the object alive until this method returns, so later
    // callbacks still get a valid pointer after an earlier one has acknowledged the message.
    const ClientMessage* raw = message.get();
    if (errorKind) {
        JVVpnLog::logDebug(kImplLogTag, "notify onBackendErrorMessageReceived");
        notifyCallbacks(backendMessageCallbacks_, [raw](IVpnBackendMessageCallback* cb) { cb->onBackendErrorMessageReceived(raw); });
    } else {
        JVVpnLog::logDebug(kImplLogTag, "notify onBackendInfoMessageReceived");
        notifyCallbacks(backendMessageCallbacks_, [raw](IVpnBackendMessageCallback* cb) { cb->onBackendInfoMessageReceived(raw); });
    }
}

// Ends the life of a message delivered by handleBackendMessage. The result tells whether the
// message was still in progress; a failed send to the service does not change it.
bool JVVpnImpl::acknowledgeClientMessage(const ClientMessage* message) {
    if (!message) {
        JVVpnLog::logWarning(kImplLogTag, "acknowledgeClientMessage, message missing");
        return false;
    }
    // Copied out before the erase below, which may destroy the message that holds it. Messages
    // without an id are only removed locally, as there is nothing to report to the service.
    const std::string id = JVVpnValueFactory::messageId(*message);
    if (!id.empty()) {
        acknowledgeBackendMessageAsSeen(id, false);
    } else {
        JVVpnLog::logInfo(kImplLogTag, "acknowledgeClientMessage without motd id");
    }
    const bool found = backendMessagesInProgress_.erase(message) > 0;  // may free the message
    JVVpnLog::logInfo(kImplLogTag, "acknowledgeClientMessage, completed succesfully:%d", found ? 1 : 0);
    return found;
}

bool JVVpnImpl::acknowledgeBackendMessageAsSeen(const std::string& motdId, bool systemNotificationShown) {
    JVVpnLog::logInfo(kImplLogTag, "acknowledgeBackendMessageAsSeen, id:%s, system notif:%d", motdId.c_str(),
                      systemNotificationShown ? 1 : 0);
    // The builder borrows the parameters by reference, so it must not be kept beyond this call.
    const bool accepted = sendSynchronous([&](JVVpnIpcData& request) {
        return buildAcknowledgeBackendMessageRequest(request, motdId, systemNotificationShown);
    });
    if (!accepted) JVVpnLog::logError(kImplLogTag, "acknowledgeBackendMessageAsSeen, failed to send IPC");
    return accepted;
}

// Builds one event object, lends it to the callbacks and destroys it on return, so a client must
// copy whatever it needs later. An event without an id is dropped before anything is built.
void JVVpnImpl::handleTelemetryEvent(const std::string& eventId, const std::string& contextData,
                                     const std::string& errorText, int category) {
    if (eventId.empty()) {
        JVVpnLog::logWarning(kImplLogTag, "handleTelemetryEvent, eventId missing!!");
        return;
    }
    const std::unique_ptr<TelemetryEventData> event =
        JVVpnValueFactory::telemetryEvent(eventId, contextData, errorText, category);
    // Logs the category as stored in the event, not the raw number received. This happens before
    // the check for callbacks, so errors show up in the log even when nobody listens.
    if (!errorText.empty()) {
        JVVpnLog::logDebug(kImplLogTag, "Creating telemetry error event, error category:%d, error:%s",
                           static_cast<int>(event->errorCategory()), errorText.c_str());
    }
    if (telemetryCallbacks_.empty()) return;
    JVVpnLog::logInfo(kImplLogTag, "notify onTelemetryEvent, eventId:%s", eventId.c_str());
    JVVpnLog::logDebug(kImplLogTag, "event context:%s", contextData.c_str());
    const TelemetryEventData* raw = event.get();
    notifyCallbacks(telemetryCallbacks_, [raw](ITelemetryCallback* cb) { cb->onTelemetryEvent(raw); });
}

// Reached from error 129 and sent to the captive portal callbacks only; the error callbacks are
// not told.
void JVVpnImpl::notifyCaptivePortalDetected() {
    JVVpnLog::logInfo(kImplLogTag, "notify onCaptivePortalDetected");
    notifyCallbacks(captivePortalCallbacks_, [](ICaptivePortalDetectionCallback* cb) { cb->onCaptivePortalDetected(); });
}

// Limits how often the errors that stamp lastErrorReportTicks_ get through. An interval of 0 or
// less turns the limit off, and the first error always passes because nothing is stamped yet.
bool JVVpnImpl::isErrorReportAllowed() {
    if (errorReportIntervalMs_ <= 0 || !errorStamped_) return true;
    // The comparison is strict: with an interval of 5000, an error 5000 ms after the last one is
    // refused and one after 5001 ms passes.
    return (clock_->monotonicTicks() - lastErrorReportTicks_) / HLX::kTicksPerMillisecond > errorReportIntervalMs_;
}

// Sorts a service error into a kind and two flags, then reports it, or queues it while no error
// callback exists. True means consumed, which includes errors filtered out on purpose; false
// leaves it unhandled.
bool JVVpnImpl::handleIpcError(int error, int hasSiteList) {
    JVVpnLog::logError(kImplLogTag, "handleIpcError, err:%d", error);
    // Checked before the range and the rate limit, so private codes may lie outside 1 to 139 and
    // do not use up the reporting interval.
    if (privateErrorCodes_.count(error)) {
        JVVpnLog::logDebug(kImplLogTag, "Error code is routed through private SDK");
        return false;
    }
    if (error < 1 || error > 139) return false;
    int kind = IVpnErrorCallback::NoError;
    bool initializationFailed = false;
    bool restartRequired = false;
    switch (error) {
        case 102: case 105: case 113: case 123: case 124:
            // This group and the next share one time stamp, so a reported 102 also holds back a
            // 108 that follows within the interval.
            if (!isErrorReportAllowed()) {
                JVVpnLog::logDebug(kImplLogTag, "Error filtered out due being too frequent");
                return true;
            }
            kind = 1;
            lastErrorReportTicks_ = clock_->monotonicTicks();
            errorStamped_ = true;
            break;
        case 103: case 108: case 136: case 137: case 139:
            if (!isErrorReportAllowed()) {
                JVVpnLog::logDebug(kImplLogTag, "Error filtered out due being too frequent");
                return true;
            }
            // Error 103 is ignored when the service already has a site list. Returning before the
            // stamp keeps it from holding back a later error.
            if (error == 103 && hasSiteList == kSiteListYes) {
                JVVpnLog::logDebug(kImplLogTag, "Ignore connection error");
                return true;
            }
            initializationFailed = true;
            // Error 136 has its own kind; the other codes of this group share 8.
            kind = error == 136 ? 9 : 8;
            lastErrorReportTicks_ = clock_->monotonicTicks();
            errorStamped_ = true;
            break;
        // The kinds from here on neither consult nor set the time stamp, so they pass even right
        // after a limited error.
        case 104: kind = 3; break;
        case 106: kind = 5; break;
        case 109: kind = 4; break;
        case 110: kind = 6; break;
        case 125: kind = 2; break;
        case 128: kind = 7; break;
        // The restart flag alone carries the meaning; the kind keeps its starting value.
        case 112: case 135: restartRequired = true; break;
        case 129:
            notifyCaptivePortalDetected();
            // Consumed here: it neither reaches the error callbacks nor enters the queue.
            return true;
        default: break;
    }
    if (!errorCallbacks_.empty()) return notifyError(kind, initializationFailed, restartRequired);
    // A code that set no kind and no flag has nothing worth replaying later, so it is reported as
    // unhandled instead of queued.
    if (kind == 0 && !initializationFailed && !restartRequired) return false;
    JVVpnLog::logDebug(kImplLogTag, "Queued error:%d, initfail:%d, restartReq:%d", kind, initializationFailed ? 1 : 0,
                       restartRequired ? 1 : 0);
    // The shift binds tighter than the bitwise or, so the restart flag lands in bit 8: error 136
    // gives the pair 9, 1 and error 112 has 256 as its second value. registerErrorCallback unpacks
    // the same layout.
    const std::pair<int, int> entry(kind, (initializationFailed ? 1 : 0) | (restartRequired ? 1 : 0) << 8);
    // One entry per distinct error: a service that repeats itself cannot grow the queue.
    if (std::find(queuedErrors_.begin(), queuedErrors_.end(), entry) == queuedErrors_.end()) queuedErrors_.push_back(entry);
    return true;
}

// Makes at most one kind of callback per call, in the order restart, initialization failure,
// ordinary error. The first initialization failure of kind 8 arrives as onInitializationFailed; a
// second one falls through and arrives as onError with 8.
bool JVVpnImpl::notifyError(int kind, bool initializationFailed, bool restartRequired) {
    if (restartRequired) {
        JVVpnLog::logDebug(kImplLogTag, "updateDeviceRestartRequired, is required:%d", 1);
        JVVpnLog::logInfo(kImplLogTag, "notify onDeviceRestartRequired");
        // With the flag set here, a following full status that also asks for a restart sees no
        // change and does not notify again.
        deviceRestartRequired_ = true;
        notifyCallbacks(errorCallbacks_, [](IVpnErrorCallback* cb) { cb->onDeviceRestartRequired(); });
        return true;
    }
    if (initializationFailed && !initializationFailureReported_) {
        JVVpnLog::logInfo(kImplLogTag, "notify onInitializationFailed, err:%d", kind);
        // Both the flag and the reason are stored before the callbacks receive this object, so the
        // reason is in place when they run, and an error raised from inside a callback is not
        // announced as another initialization failure.
        initializationFailureReported_ = true;
        initializationErrorReason_.store(kind);
        if (kind != 0) JVVpnLog::logWarning(kImplLogTag, "SDK initialization error reason is:%d", kind);
        notifyCallbacks(errorCallbacks_, [this](IVpnErrorCallback* cb) { cb->onInitializationFailed(this); });
        return true;
    }
    // Neither a flag to act on nor a kind to report: false tells the caller that nobody was
    // notified.
    if (kind == 0) return false;
    JVVpnLog::logInfo(kImplLogTag, "notify onError, err:%d", kind);
    notifyCallbacks(errorCallbacks_,
                    [kind](IVpnErrorCallback* cb) { cb->onError(static_cast<IVpnErrorCallback::VpnError>(kind), 0); });
    return true;
}

// From now on handleIpcError declines this code before any other check. Adding a code twice has no
// further effect.
void JVVpnImpl::addPrivateErrorCode(int code) {
    JVVpnLog::logInfo(kImplLogTag, "Added private error code:%d", code);
    privateErrorCodes_.insert(code);
}

// Notifies when the requirement appears, not when it goes away: false to true calls the error
// callbacks, true to false only clears the flag. With force a requirement that is already known is
// announced again.
void JVVpnImpl::updateDeviceRestartRequired(bool required, bool force) {
    JVVpnLog::logDebug(kImplLogTag, "updateDeviceRestartRequired, is required:%d", required ? 1 : 0);
    const bool changed = required != deviceRestartRequired_;
    deviceRestartRequired_ = required;
    if (required && (changed || force)) {
        JVVpnLog::logInfo(kImplLogTag, "notify onDeviceRestartRequired");
        notifyCallbacks(errorCallbacks_, [](IVpnErrorCallback* cb) { cb->onDeviceRestartRequired(); });
    }
}

}  // namespace JVVpnSDK
