// The SDK's callbacks: each runs on an SDK thread, logs what arrived and hands the work to
// the GUI thread (a queued call by name or one of the controller's signals). Nothing here
// touches a model, a window property or a dialog.
#include <QMetaObject>
#include <QUuid>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/app/ThreadHandOver.h"
#include "ostragui/controller/OstraGui.h"

namespace {

// Makes an owned copy of the SDK's UTF-8 text, so a queued call does not depend on the SDK's
// buffer. Null gives a null QString, so callers can pass optional texts without a check.
QString textOf(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

}  // namespace

// The signals are connected before the callbacks are registered. A callback that arrives as soon
// as it is registered then already has a handler; in the opposite order its signal could be lost.
void OstraGui::registerSdkCallbacks() {
    // With AutoConnection Qt compares threads when the signal is emitted, so a signal from an SDK
    // thread is queued to the controller's thread. UniqueConnection keeps a repeated call of this
    // method from running each handler twice per signal.
    const auto unique = static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection);
    connect(this, &OstraGui::connectionStatusChanged, this, &OstraGui::handleConnectionStatus, unique);
    connect(this, &OstraGui::vpnErrorOccurred, this, &OstraGui::handleVpnErrorOccurred, unique);
    connect(this, &OstraGui::deviceRestartRequired, this, &OstraGui::handleDeviceRebootRequired, unique);
    connect(this, &OstraGui::sdkInitializationFailed, this, &OstraGui::handleSdkInitializationFailed, unique);
    connect(this, &OstraGui::backendMessageReceived, this, &OstraGui::handleBackendMessage, unique);
    connect(this, &OstraGui::sdkTelemetryEventReceived, this, &OstraGui::handleSdkTelemetryEventReceived, unique);
    connect(this, &OstraGui::sdkTelemetryErrorReceived, this, &OstraGui::handleSdkTelemetryErrorReceived, unique);
    connect(this, &OstraGui::captivePortalDetectedEventReceived, this, &OstraGui::handleCaptivePortalDetected, unique);

    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    sdk.registerStatusCallback(*this);
    sdk.registerErrorCallback(*this);
    sdk.registerBackendMessageCallback(*this);
    // A failure here is only logged, and the remaining registrations still go ahead.
    if (!sdk.registerTelemetryCallback(*this))
        HLXLogLine(JV::LogLevel::Warning, "OstraGui::registerSdkCallbacks") << "Failed to register telemetry callback";
    sdk.registerCaptivePortalDetectionCallback(*this);

    JVVpnSDK::JVVpnPrivate& privateSdk = JVVpnSDK::JVVpnPrivate::instance();
    for (int code : {113, 123, 124, 138}) privateSdk.routeErrorThroughPrivateSdk(code);
}

// ---------------------------------------------------------------- status

void OstraGui::onProtectionFeatureStatisticsChange(const JVVpnSDK::ProtectionFeatureStatistics& statistics) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::onProtectionFeatureStatisticsChange")
        << "tracking blocked count:" << statistics.getTrackingProtectionBlockedCount()
        << ", sites blocked count:" << statistics.getBrowsingProtectionBlockedCount();
    JV_POSTING_TO(this);
    // The counts are used only for the log line above; the queued call carries no values. The slot
    // is found by name at run time, so a renamed slot still compiles but is no longer called. The
    // same holds for the other invokeMethod calls here.
    QMetaObject::invokeMethod(this, "updateStatisticsAndCustomization", Qt::QueuedConnection);
}

void OstraGui::onVpnByteCountChange(std::int64_t bytes) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::onVpnByteCountChange") << "byte count:" << bytes;
    JV_POSTING_TO(this);
    // The type named in Q_ARG has to match the slot's parameter type, hence the cast to quint64.
    // The count is expected to be zero or more, as a negative number would turn into a huge one.
    QMetaObject::invokeMethod(this, "updateTraffic", Qt::QueuedConnection,
                              Q_ARG(quint64, static_cast<quint64>(bytes)));
}

void OstraGui::onVpnConnectionStatusChange(VpnConnectionStatus status) {
    JV_POSTING_TO(this);
    // The status travels as an int inside a QVariant. A queued signal needs argument types that
    // Qt's meta-type system can copy, and this way the SDK's enum need not be registered there.
    // The handler has to convert the number back.
    emit connectionStatusChanged(QVariant(static_cast<int>(status)));
}

void OstraGui::onVpnEnabledStatusChange(bool enabled) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::onVpnEnabledStatusChange") << "isEnabled:" << enabled;
    JV_POSTING_TO(this);
    // The new value is only logged. updateSettings gets no argument, so it cannot rely on this
    // callback's value.
    QMetaObject::invokeMethod(this, "updateSettings", Qt::QueuedConnection);
}

void OstraGui::onTrackingProtectionChange(bool enabled) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::onTrackingProtectionChange") << "isEnabled:" << enabled;
    JV_POSTING_TO(this);
    // Tracking and browsing protection share this slot, which is not told which of them changed.
    QMetaObject::invokeMethod(this, "updateProtectionSettings", Qt::QueuedConnection);
}

void OstraGui::onBrowsingProtectionChange(bool enabled) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::onBrowsingProtectionChange") << "isEnabled:" << enabled;
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "updateProtectionSettings", Qt::QueuedConnection);
}

void OstraGui::onCurrentSiteChange(const JVVpnSDK::Site* site) {
    // The id is copied out here because only the text crosses to the GUI thread, never the site
    // pointer. A null site is still forwarded, as an empty id, so handleSdkSiteChange must accept
    // one.
    const QString id = site ? textOf(site->getId()) : QString();
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::onCurrentSiteChange") << "siteId:" << id;
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "handleSdkSiteChange", Qt::QueuedConnection, Q_ARG(QString, id));
}

void OstraGui::onSiteConfigChange() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onSiteConfigChange") << "";
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "handleSdkSiteConfigChange", Qt::QueuedConnection);
}

void OstraGui::onSupportedVpnProtocolsChange() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onSupportedVpnProtocolsChange") << "";
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "handleSupportedVpnProtocolsChange", Qt::QueuedConnection);
}

void OstraGui::onVpnProtocolChange(JVVpnSDK::VpnProtocol protocol) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onVpnProtocolChange") << "protocol:" << static_cast<int>(protocol);
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "handleVpnProtocolChange", Qt::QueuedConnection);
}

void OstraGui::onKillswitchEnabledChange(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onKillswitchEnabledChange") << "killswitch enabled:" << enabled;
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "updateKillswitchState", Qt::QueuedConnection);
}

// Only logged; the change of mode is not passed to the GUI thread.
void OstraGui::onTrackingProtectionHttpsModeChange(JVVpnSDK::HttpsBlockingMode mode) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onTrackingProtectionHttpsModeChange")
        << "tracking protection HTTPS mode:" << static_cast<int>(mode);
}

void OstraGui::onBrowsingProtectionHttpsModeChange(JVVpnSDK::HttpsBlockingMode mode) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onBrowsingProtectionHttpsModeChange")
        << "browsing protection HTTPS mode:" << static_cast<int>(mode);
}

void OstraGui::onSiteFlagChange(const char* flagId, const char* flagFilePath) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onSiteFlagChange") << "flagId:" << textOf(flagId);
    // Without both the id and the path there is nothing to update, so the call ends after logging.
    // The log line above may come first because textOf accepts null.
    if (!flagId || !flagFilePath) return;
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "handleSiteFlagUpdate", Qt::QueuedConnection, Q_ARG(QString, textOf(flagId)),
                              Q_ARG(QString, textOf(flagFilePath)));
}

// A failed download is logged and goes no further, so handleSiteFlagUpdate is not called for it.
void OstraGui::onSiteFlagDownloadFailed(const char* flagId, const char* /*flagFilePath*/) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onSiteFlagDownloadFailed") << "flagId:" << textOf(flagId);
}

void OstraGui::onVpnBypassApplicationsChange() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onVpnBypassApplicationsChange") << "";
    JV_POSTING_TO(this);
    QMetaObject::invokeMethod(this, "updateBypassAppsList", Qt::QueuedConnection);
}

void OstraGui::onTemporarilyLoweredProtectionEnabledChange(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onTemporarilyLoweredProtectionEnabledChange")
        << "lowered protection enabled:" << enabled;
}

void OstraGui::onAutomaticSiteSelectionChange(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onAutomaticSiteSelectionChange")
        << "automatic site selection enabled:" << enabled;
}

void OstraGui::onConnectAtStartupChange(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onConnectAtStartupChange") << "connect at startup enabled:" << enabled;
    JV_POSTING_TO(this);
    // Uses the same refresh as a change of the VPN switch, again without passing the value.
    QMetaObject::invokeMethod(this, "updateSettings", Qt::QueuedConnection);
}

// ---------------------------------------------------------------- errors

void OstraGui::onInitializationFailed(JVVpnSDK::IRetryProvider* retry) {
    // Stored before the signal is emitted, so that a handler calling currentRetryProvider finds
    // the provider of this failure. A later failure replaces it.
    retryProvider = retry;
    JV_POSTING_TO(this);
    emit sdkInitializationFailed();
}

// Only the error code is passed on, as an int in a QVariant like the connection status; the second
// argument is ignored.
void OstraGui::onError(VpnError error, int /*detail*/) {
    JV_POSTING_TO(this);
    emit vpnErrorOccurred(QVariant(static_cast<int>(error)));
}

void OstraGui::onDeviceRestartRequired() {
    JV_POSTING_TO(this);
    emit deviceRestartRequired();
}

JVVpnSDK::IRetryProvider* OstraGui::currentRetryProvider() const { return retryProvider; }

// ---------------------------------------------------------------- backend messages

namespace {

// Files the message under a fresh id and sends that id with copies of its texts. The GUI side uses
// the id to reach the message through backendMessage and to drop it through takeBackendMessage. As
// each call makes a new id, the same message received twice gives two entries.
void relayBackendMessage(OstraGui& gui, bool isError, const JVVpnSDK::ClientMessage* message,
                         std::map<QString, const JVVpnSDK::ClientMessage*>& map, std::mutex& mutex) {
    const QString id = QUuid::createUuid().toString();
    {
        // The entry has to exist before the signal goes out, or the handler could look up an
        // unknown id. The lock ends with this block, before the emit: std::mutex is not recursive,
        // so a handler run directly on this thread would otherwise deadlock when it calls
        // backendMessage.
        std::lock_guard<std::mutex> lock(mutex);
        map[id] = message;
    }
    JV_POSTING_TO(&gui);
    // A null message is still announced, with empty texts and no upgrade demand, and its id leads
    // to a null entry in the map.
    emit gui.backendMessageReceived(isError, message && message->isUpgradeRequired(),
                                    message ? textOf(message->getTitle()) : QString(),
                                    message ? textOf(message->getText()) : QString(),
                                    message ? textOf(message->getLinkURL()) : QString(),
                                    message ? textOf(message->getLinkText()) : QString(), id);
}

}  // namespace

void OstraGui::onBackendErrorMessageReceived(const JVVpnSDK::ClientMessage* message) {
    relayBackendMessage(*this, true, message, backendMessages, backendMessagesMutex);
}

void OstraGui::onBackendInfoMessageReceived(const JVVpnSDK::ClientMessage* message) {
    relayBackendMessage(*this, false, message, backendMessages, backendMessagesMutex);
}

// Returns null for an unknown or already taken id, and also for an entry that was stored with a
// null message, so null alone does not tell these cases apart.
const JVVpnSDK::ClientMessage* OstraGui::backendMessage(const QString& id) const {
    std::lock_guard<std::mutex> lock(backendMessagesMutex);
    const auto found = backendMessages.find(id);
    return found == backendMessages.end() ? nullptr : found->second;
}

// Removes the map entry only; the map holds plain pointers, so the message object itself is not
// deleted. The result is true for the first call with an id and false for a repeated one, which
// lets a caller see whether the message was still open.
bool OstraGui::takeBackendMessage(const QString& id) {
    std::lock_guard<std::mutex> lock(backendMessagesMutex);
    return backendMessages.erase(id) > 0;
}

// Counts the entries not yet taken, including those with a null message.
std::size_t OstraGui::backendMessageCount() const {
    std::lock_guard<std::mutex> lock(backendMessagesMutex);
    return backendMessages.size();
}

// ---------------------------------------------------------------- network requests, telemetry, captive portal

void OstraGui::onRequestSucceeded() { HLXLogLine(JV::LogLevel::Debug, "OstraGui::onRequestSucceeded") << ""; }

void OstraGui::onRequestFailed(int error, int httpCode) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::onRequestFailed") << "error:" << error << ", http code:" << httpCode;
}

void OstraGui::onTelemetryEvent(const JVVpnSDK::TelemetryEventData* event) {
    constexpr const char* tag = "OstraGui::onTelemetryEvent";
    if (!event) return;
    const QString id = textOf(event->eventId());
    // The pointer decides, not the content: an empty error text still makes this an error event.
    // On that path the id and category are only logged, and the signal carries just the text.
    if (event->errorText()) {
        const QString error = textOf(event->errorText());
        HLXLogLine(JV::LogLevel::Debug, tag) << "telemetry error, event id:" << id << ", error" << error
                                             << ", category:" << static_cast<int>(event->errorCategory());
        JV_POSTING_TO(this);
        emit sdkTelemetryErrorReceived(error);
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "telemetry event, event id:" << id;
    JV_POSTING_TO(this);
    // Missing context data is sent as an empty string that is not null, whereas textOf would
    // return a null QString for it.
    emit sdkTelemetryEventReceived(id, event->contextData() ? textOf(event->contextData()) : QString(""));
}

void OstraGui::onCaptivePortalDetected() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::onCaptivePortalDetected") << "";
    JV_POSTING_TO(this);
    // The signal carries no data; the queued connection made in registerSdkCallbacks brings it to
    // handleCaptivePortalDetected.
    emit captivePortalDetectedEventReceived();
}
