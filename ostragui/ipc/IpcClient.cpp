/*
 * Gives the controller two routes to the service. VPN switching and site choice call the facade in
 * vpn_ and return its bool at once, while the other operations build a one-key map that the
 * private part stamps with a sender id and hands to the process-wide IPC manager. Those requests
 * return nothing; a failure comes back later through the response's received signal and may become
 * notifyError. Incoming service messages become agentMessage, but only after init has opened the
 * channel and connected the messenger.
 */
#include "ostragui/ipc/IpcClient.h"

#include <QMetaObject>
#include <QThread>

#include <memory>

#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/ipc/IPCManagerGui.h"
#include "ostragui/ipc/IpcClientPrivate.h"
#include "ostragui/ipc/JVMessageBroker.h"
#include "ostragui/ipc/JVMessenger.h"

namespace {

const char kUserAccountId[] = "userAccountId";

// Gives requests their {command: arguments} shape: one("improve_service", QVariantMap{{"improve",
// true}}) stands for {"improve_service": {"improve": true}}.
QVariantMap one(const char* key, const QVariant& value) { return QVariantMap{{QLatin1String(key), value}}; }

void logFlag(const char* tag, bool flag) { HLXLogLine(JV::LogLevel::Info, tag) << flag; }

void logTag(const char* tag) { HLXLogLine(JV::LogLevel::Info, tag); }

}  // namespace

// ---- IpcClientPrivate

IpcClientPrivate::IpcClientPrivate(IpcClient* client, QObject* controllerObject)
    : QObject(client), q(client), controller(controllerObject) {}

// Stamps a copy of the request, so the caller's map stays unchanged; a sentFromUserId already in
// it would be overwritten.
void IpcClientPrivate::sendRequest(const QVariantMap& request) {
    QVariantMap withSender = request;
    withSender.insert(QStringLiteral("sentFromUserId"), IPCManagerGui::getIpcMessageUserId());
    QExplicitlySharedDataPointer<IPCResponse> response = getIpcManagerGui()->sendRequest(withSender);
    // Connecting after the send loses nothing, because received is posted to this thread's event
    // queue and cannot run before control returns there. Processing events between the two lines
    // would break that.
    connect(response.data(), &IPCResponse::received, this, &IpcClientPrivate::handleIPCMessageResult);
}

void IpcClientPrivate::sendRequest(const QString& key) { sendRequest(QVariantMap{{key, key}}); }

// A variant holding an empty map passes the check and is emitted like any other; only invalid or
// non-convertible values are logged and dropped.
void IpcClientPrivate::processUIResponseMessage(const QVariant& msg) {
    if (msg.isValid() && msg.canConvert<QVariantMap>()) {
        emit q->agentMessage(msg.toMap());
        return;
    }
    HLXLogLine(JV::LogLevel::Error, "IpcClientPrivate::processUIResponseMessage") << "Invalid request";
}

// Looks only at the codes, not at the reply value. Success ends here silently, and the return code
// goes no further than the log.
void IpcClientPrivate::handleIPCMessageResult(QExplicitlySharedDataPointer<IPCResponse> response) {
    if (!response || response->errorCode() == 0) return;
    const int errorCode = response->errorCode();
    HLXLogLine(JV::LogLevel::Warning, "IpcClientPrivate::handleIPCMessageResult")
        << "returnCode: " << response->returnCode() << ", errorCode: " << errorCode;
    switch (errorCode) {
        // The one code reported as a refused sender rather than as a failed request.
        case 6:
            emit q->notifyError(104);
            break;
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
            emit q->notifyError(100);
            break;
        // Other codes stop at the log line above. This includes 1000000, which the sender sets
        // when no reply came at all, so the controller gets no notifyError for it.
        default:
            break;
    }
}

QString IpcClientPrivate::onTestAutomationMessage(const QString& message) {
    HLXLogLine(JV::LogLevel::Debug, "IpcClientPrivate::onTestAutomationMessage") << "Handling TA message: " << message;
    QObject* target = controller.data();
    // The QPointer turns null once the controller is destroyed, so a late message gets an empty
    // answer.
    if (!target) return QString();
    QString answer;
    // Both connection types finish the call before invokeMethod returns, which is what allows the
    // slot to write into the local answer. A plain queued call could not return a value. The
    // blocking form also needs the controller's thread to be running its event loop, or the caller
    // keeps waiting.
    const Qt::ConnectionType type =
        QThread::currentThread() == target->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    // The method is looked up by name and signature at run time: renaming it in the controller
    // still compiles, but every message then gets an empty answer.
    if (!QMetaObject::invokeMethod(target, "onTestAutomationMessage", type, Q_RETURN_ARG(QString, answer),
                                   Q_ARG(QString, message))) {
        return QString();
    }
    return answer;
}

// ---- IpcClient

IpcClient::IpcClient(QObject* controller, QObject* parent)
    : QObject(parent), d(new IpcClientPrivate(this, controller)), vpn_(VpnControl::sdkFacade()) {
    // The alias needs registering under the exact name used in notifyError's signature, so that
    // queued connections can copy the argument.
    qRegisterMetaType<OstraError>("OstraError");
}

// The private part is also a Qt child of this object. Deleting it here removes it from the child
// list, so ~QObject does not delete it again, and ends its connections while q is still a complete
// IpcClient.
IpcClient::~IpcClient() {
    close();
    delete d;
}

bool IpcClient::init() {
    logTag("IpcClient::init");
    IPCManagerGui* manager = getIpcManagerGui();
    // The channel comes first: on failure neither the handler nor the messenger connection has
    // been set up by this call.
    if (!manager->initUIResponseChannel()) {
        HLXLogLine(JV::LogLevel::Error, "IpcClientPrivate::init") << "Failed to init UI request response channel";
        HLXLogLine(JV::LogLevel::Error, "IpcClient::init") << "Failed to init";
        return false;
    }
    manager->responseBroker().setTestAutomationHandler(d);
    // The messenger emits on the SDK's IPC thread; the private part lives here, so the call is
    // queued to this thread. Unique: a repeated init delivers each message once.
    connect(manager->responseBroker().messenger(), &JVMessenger::message, d, &IpcClientPrivate::processUIResponseMessage,
            Qt::UniqueConnection);
    return true;
}

// Acts on the manager shared by the whole process, not on state of this client. The destructor
// calls it again after an explicit close.
void IpcClient::close() {
    logTag("IpcClient::close");
    getIpcManagerGui()->uninitialize();
}

bool IpcClient::connectVpn(const QString& siteId) {
    logTag("IpcClient::connectVpn");
    // With automatic selection on, siteId is ignored.
    if (vpn_.isAutomaticSiteSelectionEnabled()) {
        HLXLogLine(JV::LogLevel::Info, "IpcClient::connectVpn") << "Connect to automatically selected site";
        return vpn_.setVpnEnabled(true);
    }
    const std::optional<std::string> current = vpn_.currentSiteId ? vpn_.currentSiteId() : std::nullopt;
    const std::string wanted = siteId.toStdString();
    bool ok = true;
    // The site is changed only when a current one is known and differs: current "a" and wanted "b"
    // calls setCurrentSite("b"), while equal ids or no current site go straight to enabling.
    if (current && *current != wanted) {
        HLXLogLine(JV::LogLevel::Info, "IpcClient::connectVpn")
            << "Change site since current site:" << *current << " not matching with selected:" << wanted;
        // A missing or failing setter leaves ok false, which keeps the VPN from being switched on
        // with the previous site.
        ok = vpn_.setCurrentSite ? vpn_.setCurrentSite(wanted) : false;
    }
    if (ok) return vpn_.setVpnEnabled(true);
    HLXLogLine(JV::LogLevel::Warning, "IpcClient::connectVpn") << "Cannot enable VPN";
    return false;
}

bool IpcClient::disconnectVpn() {
    logTag("IpcClient::disconnectVpn");
    return vpn_.setVpnEnabled(false);
}

// In automatic mode siteId is unused and the result is that of the mode switch. In manual mode the
// mode is switched off first, and the result is the site setter's alone.
bool IpcClient::setCurrentSiteID(const QString& siteId, bool automatic) {
    HLXLogLine(JV::LogLevel::Info, "IpcClient::setCurrentSiteID") << siteId << ", automatic selection enabled:" << automatic;
    const bool automaticResult = vpn_.setAutomaticSiteSelectionEnabled(automatic);
    if (automatic) return automaticResult;
    return vpn_.setCurrentSite ? vpn_.setCurrentSite(siteId.toStdString()) : false;
}

bool IpcClient::setConnectVelmoraWhenStarted(bool enabled) {
    logFlag("IpcClient::setConnectVelmoraWhenStarted", enabled);
    return vpn_.setConnectAtStartup(enabled);
}

// Replaces the whole set of calls. Only currentSiteId and setCurrentSite are tested before use, so
// the others must be callable.
void IpcClient::setVpnControl(const VpnControl& control) { vpn_ = control; }

void IpcClient::clearExpiredProtectionLog() { d->sendRequest(one("clear_expired_protection_log", true)); }

// Shares its command with enableProtectionLog; the inner member, "clear" or "enabled", tells the
// two apart, and neither sends the other's.
void IpcClient::clearProtectionLog() {
    d->sendRequest(one("update_protection_log_config",
                       QVariantMap{{"clear", true}, {kUserAccountId, IPCManagerGui::getCurrentUserAccountId()}}));
}

void IpcClient::enableProtectionLog(bool enabled) {
    logFlag("IpcClient::enableProtectionLog", enabled);
    d->sendRequest(one("update_protection_log_config",
                       QVariantMap{{"enabled", enabled}, {kUserAccountId, IPCManagerGui::getCurrentUserAccountId()}}));
}

void IpcClient::getProtectionLogStatus(bool forced) {
    logTag("IpcClient::getProtectionLogStatus");
    d->sendRequest(one("get_protection_log_status",
                       QVariantMap{{kUserAccountId, IPCManagerGui::getCurrentUserAccountId()}, {"forced", forced}}));
}

void IpcClient::protectionLogRequested() {
    logTag("IpcClient::protectionLogRequested");
    d->sendRequest(one("request_protection_log", QVariantMap{{kUserAccountId, IPCManagerGui::getCurrentUserAccountId()}}));
}

// The list cannot come back through the request's result, whose value is not read here; the
// controller can get it from this class only as an agentMessage.
void IpcClient::getSiteList() {
    logTag("IpcClient::getSiteList");
    d->sendRequest(QStringLiteral("get_site_list"));
}

void IpcClient::enableLocaleChangeNotification(bool enabled) {
    logFlag("IpcClient::enableLocaleChangeNotification", enabled);
    d->sendRequest(one("LocaleChangeNotification", QVariantMap{{"enabled", enabled}}));
}

void IpcClient::hideTrayNotification(bool hidden) {
    logFlag("IpcClient::hideTrayNotification", hidden);
    d->sendRequest(one("tray_notification", QVariantMap{{"hidden", hidden}}));
}

void IpcClient::setImproveServiceEnabled(bool improve) {
    logFlag("IpcClient::setImproveServiceEnabled", improve);
    d->sendRequest(one("improve_service", QVariantMap{{"improve", improve}}));
}

void IpcClient::setImproveServiceOptInOutStatusSentOnce() {
    logTag("IpcClient::setImproveServiceOptInOutStatusSentOnce");
    d->sendRequest(one("ImproveServiceOptInOutStatusSentOnce", true));
}

// Sent as a UI request with no result for the caller, unlike setConnectVelmoraWhenStarted, which
// returns the facade's answer.
void IpcClient::setLaunchVelmoraAtStartup(bool startup) {
    logFlag("IpcClient::setLaunchVelmoraAtStartup", startup);
    d->sendRequest(one("launch_at_startup", QVariantMap{{"startup", startup}}));
}

void IpcClient::setNotificationsEnabled(bool enabled) {
    logFlag("IpcClient::setNotificationsEnabled", enabled);
    d->sendRequest(one("notifications_enabled", QVariantMap{{"enabled", enabled}}));
}

void IpcClient::setProtectionLogNotificationShown() {
    logTag("IpcClient::setProtectionLogNotificationShown");
    d->sendRequest(one("protectionLogNotificationShown", true));
}

void IpcClient::setProtectionLogTutorialShown() {
    logTag("IpcClient::setProtectionLogTutorialShown");
    d->sendRequest(one("ProtectionLogTutorialShown", true));
}

void IpcClient::setSurvey1ShownCounter(int counter) {
    logTag("IpcClient::setSurvey1ShownCounter");
    d->sendRequest(one("Survey1ShownCounter", QVariantMap{{"counter", counter}}));
}

void IpcClient::setUpdateAttemptsPerVersion(const QString& version, int attempts) {
    d->sendRequest(one("setUpdateAttemptsPerVersion", QVariantMap{{"version", version}, {"attempts", attempts}}));
}

void IpcClient::setCurrentlyDownloadedUpdateVersion(const QString& version) {
    d->sendRequest(one("setCurrentlyDownloadedUpdateVersion", version));
}

void IpcClient::storePulseSentTimestamp(qint64 ts) { d->sendRequest(one("pulse_sent_ts", QVariantMap{{"ts", ts}})); }

// This and the two below repeat the key as the value, {"oem_welcome_shown": "oem_welcome_shown"},
// where the protection log flags send true.
void IpcClient::markOemWelcomeShown() { d->sendRequest(QStringLiteral("oem_welcome_shown")); }

void IpcClient::markTutorialLocationsShown() { d->sendRequest(QStringLiteral("tutorial_locations_shown")); }

void IpcClient::markTutorialOnButtonShown() { d->sendRequest(QStringLiteral("tutorial_on_button_shown")); }

bool IpcClient::isCurrentUserAccountId(const QString& id) { return id == IPCManagerGui::getCurrentUserAccountId(); }

// Compares with the same id that sendRequest puts into sentFromUserId.
bool IpcClient::isCurrentIpcUserId(const QString& id) { return id == IPCManagerGui::getIpcMessageUserId(); }
