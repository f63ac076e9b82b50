/*
 * Runs the telemetry session on one thread: it opens the session, tracks launches, views, actions
 * and errors, and decides when the collected events are sent. Each tracking slot takes the session
 * mutex, gives up without a handle, refreshes application data and consent, tracks, and then
 * either sends at once or leaves it to the periodic rule. A change of tenant is noticed when
 * sending, and the session is then closed and opened again. A second, smaller lock guards just the
 * handle, so another thread can abort a send while the session mutex is held.
 */
#include "ostragui/services/DataPipelineSenderThread.h"

#include <QJsonObject>
#include <QSet>
#include <mutex>

#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/ProductIdentity.h"
#include "ostragui/services/IDataPipelineSenderDelegate.h"
#include "ostragui/services/ServiceClock.h"

namespace {

// Serialises every library call that uses a handle, across all sender objects; taken again
// inside operations that already hold it.
std::recursive_mutex& sessionMutex() {
    // The mutex is recursive because the calls nest on one thread: onLaunchImpl,
    // checkPeriodicSend, sendToServerImpl, reInitialize and doThreadedInitImpl each take it again.
    static std::recursive_mutex mutex;
    return mutex;
}

// Process-wide periodic-send state, under sessionMutex().
int eventsSincePeriodicSend = 0;
// 0 means no periodic send has happened yet, which makes the first counted event trigger one.
int64_t lastPeriodicSendSeconds = 0;

std::mutex languageLock;
std::function<QString()> languageSource;

// The source is called with languageLock held, on the sender thread, so it must not call
// setLanguageSource: this mutex is not recursive and would deadlock.
QString currentLanguage() {
    std::lock_guard<std::mutex> lock(languageLock);
    return languageSource ? languageSource() : QStringLiteral("en");
}

// Both view ids and action ids are looked up here. A name in the set passes the consent check and,
// through sentAtOnce(), skips the periodic rule.
const QSet<QString>& alwaysTracked() {
    static const QSet<QString> names = {QStringLiteral("event:alive"), QStringLiteral("optin"),
                                        QStringLiteral("optout"), QStringLiteral("ErrorLogged")};
    return names;
}
// Today the same names: tracked without consent and sent at once.
const QSet<QString>& sentAtOnce() { return alwaysTracked(); }

// Returns a pointer into the string's own buffer, valid only while that QString lives unchanged.
// Pass a named string or one that lasts until the end of the full call expression.
const char16_t* u16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }
std::u16string u16(const std::wstring& text) { return QString::fromStdWString(text).toStdU16String(); }
std::string utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

}  // namespace

DataPipelineSenderThread::DataPipelineSenderThread(IDataPipelineSenderDelegate* delegate) : delegate_(delegate) {
    if (!delegate) {
        HLXLogLine(JV::LogLevel::Error, "DataPipelineSenderThread::DataPipelineSenderThread")
            << "Data pipeline must have a delegate";
        return;
    }
    // Queued now, it moves with the object and runs first in the new thread.
    connect(this, &DataPipelineSenderThread::doThreadedInit, this, &DataPipelineSenderThread::doThreadedInitImpl,
            Qt::QueuedConnection);
    emit doThreadedInit();
}

DataPipelineSenderThread::~DataPipelineSenderThread() {
    std::lock_guard<std::mutex> ended(runLock_);
    HLXLogLine(JV::LogLevel::Debug, "DataPipelineSenderThread::~DataPipelineSenderThread")
        << "DataPipelineSenderThread::~DataPipelineSenderThread";
    std::lock_guard<std::mutex> lock(handleLock_);
    if (handle_) {
        BrxDp_Close(handle_);
        handle_ = nullptr;
    }
}

// The lock is held for the whole event loop, so the destructor cannot get past its first line
// until the loop has ended.
void DataPipelineSenderThread::run() {
    std::lock_guard<std::mutex> running(runLock_);
    QThread::run();
}

void DataPipelineSenderThread::setLanguageSource(std::function<QString()> source) {
    std::lock_guard<std::mutex> lock(languageLock);
    languageSource = std::move(source);
}

void DataPipelineSenderThread::resetPeriodicStateForTesting() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    eventsSincePeriodicSend = 0;
    lastPeriodicSendSeconds = 0;
}

// sendToServerImpl holds the session mutex during the library's send, so waiting for that mutex
// here would mean waiting for the very send that should end. The handle lock is free at that time.
// Without an open session the call does nothing.
void DataPipelineSenderThread::abortSending() {
    HLXLogLine(JV::LogLevel::Debug, "DataPipelineSenderThread::abortSending") << "DataPipelineSenderThread::abortSending";
    std::lock_guard<std::mutex> lock(handleLock_);
    if (handle_) BrxDp_AbortSend(handle_);
}

void DataPipelineSenderThread::setHandle(BrxDpHandle handle) {
    std::lock_guard<std::mutex> lock(handleLock_);
    handle_ = handle;
}

// Opens the session for the current operator and remembers that tenant for the comparison in
// sendToServerImpl. If opening fails the handle is null, and the tracking slots drop their events.
void DataPipelineSenderThread::doThreadedInitImpl() {
    constexpr const char* tag = "DataPipelineSenderThread::doThreadedInitImpl";
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    // The settings name paths with '\'; the telemetry library opens what it is given as is.
    const std::string cachePath = HLXFilePath(SettingsManager::readOnlyInstance().getDataPipelineCacheFileName()).forwardSlashPath();
    tenantId_ = u16(delegate_->getOperatorId());
    HLXLogLine(JV::LogLevel::Debug, tag) << "Using tenant id:" << utf8(tenantId_);
    const std::u16string version = u16(getProductVersionString());
    const std::u16string language = currentLanguage().toStdU16String();
    // The context holds bare pointers, so tenantId_, version and language must stay alive and
    // unchanged until BrxDp_Open returns.
    const BrxDpOpenContext context{sizeof(BrxDpOpenContext), u"velmora", tenantId_.c_str(), u"VelmoraForWindows",
                                   version.c_str(), language.c_str()};
    const std::u16string cachePath16 = QString::fromStdString(cachePath).toStdU16String();
    const BrxDpHandle handle = BrxDp_Open(cachePath16.c_str(), &context, nullptr);
    if (!handle) HLXLogLine(JV::LogLevel::Error, tag) << "BrxDp_Open failed for: " << cachePath;
    setHandle(handle);
}

// The caller must check the handle again afterwards, because the new open can fail and leave it
// null.
void DataPipelineSenderThread::reInitialize() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    HLXLogLine(JV::LogLevel::Debug, "DataPipelineSenderThread::reInitialize") << "DataPipelineSenderThread::reInitialize";
    {
        // Closed under the small lock, so an abort never reaches a closed handle.
        std::lock_guard<std::mutex> handleGuard(handleLock_);
        if (handle_) BrxDp_Close(handle_);
        handle_ = nullptr;
    }
    doThreadedInitImpl();
}

void DataPipelineSenderThread::logError(BrxDpResult code, const char* name) const {
    if (code == BRXDP_SUCCESS) return;
    const char16_t* text = BrxDp_ErrorToString(code);
    HLXLogLine(JV::LogLevel::Warning, "logError")
        << "Data Pipeline (" << name << ") returned error " << code << ": "
        << (text ? utf8(std::u16string(text)) : std::string());
}

// Runs before each tracking call, so the event goes out with the application data and consent of
// that moment. Consent is asked for anew every time, and a change by the user therefore takes
// effect with the next event.
void DataPipelineSenderThread::fillBasicInformation(const QString& appData) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    if (!handle_) return;
    logError(BrxDp_SetApplicationData(handle_, u"hlxclient", u16(appData)), "fillBasicInformation");
    bool productImprovement = false;
    bool offers = false;
    bool tips = false;
    delegate_->getConsent(productImprovement, offers, tips);
    const BrxDpConsent consent{sizeof(BrxDpConsent), static_cast<uint16_t>(productImprovement ? 1 : 0),
                               static_cast<uint16_t>(offers ? 1 : 0), static_cast<uint16_t>(tips ? 1 : 0)};
    logError(BrxDp_SetConsent(handle_, &consent), "BrxDp_SetConsent");
}

// With an empty address this returns before the tenant is compared, so a new operator is picked up
// only once there is an endpoint.
void DataPipelineSenderThread::sendToServerImpl() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    const std::u16string address = u16(delegate_->getDataPipelineUrl());
    if (address.empty()) return;
    const std::u16string tenant = u16(delegate_->getOperatorId());
    if (tenant != tenantId_) {
        HLXLogLine(JV::LogLevel::Info, "DataPipelineSenderThread::sendToServerImpl")
            << "Tenant ID changed from:" << utf8(tenantId_) << " to:" << utf8(tenant);
        reInitialize();
    }
    // Checked after the possible re-initialisation, which may have left no session.
    if (!handle_) return;
    logError(BrxDp_SendToServer(handle_, address.c_str(), nullptr), "sendToServer");
}

// Counts events and sends on the first one, on every fifth after a periodic send, or when more
// than 21600 seconds have passed. With the last send at 1000, an event at 22600 is exactly 21600
// later and does not meet the time rule; one at 22601 does. Events without consent are not
// counted.
void DataPipelineSenderThread::checkPeriodicSend() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    if (!handle_ || !delegate_->isImproveServiceEnabled()) return;
    ++eventsSincePeriodicSend;
    const int64_t now = ServiceClock::nowSeconds();
    // A clock that went back never counts as time passed.
    const bool timeRule = now >= lastPeriodicSendSeconds && now - lastPeriodicSendSeconds > kPeriodicSendSeconds;
    if (lastPeriodicSendSeconds == 0 || eventsSincePeriodicSend >= kEventsPerPeriodicSend || timeRule) {
        // Count and time are reset whatever the outcome of the send, so a failure is not retried
        // on the next event. Direct sends of the at-once names leave both untouched.
        sendToServerImpl();
        eventsSincePeriodicSend = 0;
        lastPeriodicSendSeconds = now;
    }
}

// The launch is tracked without a consent check here; only the periodic send that follows depends
// on consent.
void DataPipelineSenderThread::onLaunchImpl(QString appData) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    if (!handle_) return;
    fillBasicInformation(appData);
    logError(BrxDp_TrackLaunch(handle_), "onLaunch");
    checkPeriodicSend();
}

void DataPipelineSenderThread::onViewOpenedImpl(QString appData, QString viewID) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    if (!handle_) return;
    const bool always = alwaysTracked().contains(viewID);
    if (!always && !delegate_->isImproveServiceEnabled()) return;
    fillBasicInformation(appData);
    logError(BrxDp_TrackUserInteractionViewEvent(handle_, u16(viewID), nullptr, nullptr, always ? 1 : 0),
             "onViewOpenedImpl");
    if (sentAtOnce().contains(viewID))
        sendToServerImpl();
    else
        checkPeriodicSend();
}

// An object such as {"k":"v"} becomes that compact text. An array, an empty object or a null
// document gives an empty string, which the plain-data slot passes on as a null pointer.
void DataPipelineSenderThread::onApplicationActionImpl(QString appData, QString actionID, QJsonDocument data) {
    QString text;
    if (data.isObject() && !data.isEmpty() && !data.isNull())
        text = QString::fromUtf8(data.toJson(QJsonDocument::Compact));
    onApplicationActionWithPlainDataImpl(appData, actionID, text);
}

void DataPipelineSenderThread::onApplicationActionWithPlainDataImpl(QString appData, QString actionID,
                                                                   QString actionData) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    if (!handle_) return;
    const bool always = alwaysTracked().contains(actionID);
    if (!always && !delegate_->isImproveServiceEnabled()) return;
    fillBasicInformation(appData);
    logError(BrxDp_TrackApplicationActionEvent(handle_, u16(actionID), actionData.isEmpty() ? nullptr : u16(actionData),
                                               nullptr, always ? 1 : 0),
             "BrxDp_TrackApplicationAction");
    if (sentAtOnce().contains(actionID))
        sendToServerImpl();
    else
        checkPeriodicSend();
}

void DataPipelineSenderThread::onErrorMessageImpl(QString appData, QString message) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    if (!handle_) return;
    const int64_t now = ServiceClock::nowSeconds();
    // Entries past their quiet period can never drop a message again: forget them.
    for (auto it = errorHistory_.begin(); it != errorHistory_.end();) {
        if (now >= it.value() + kErrorRepeatSeconds)
            it = errorHistory_.erase(it);
        else
            ++it;
    }
    const auto seen = errorHistory_.constFind(message);
    // Drops a repeat within 300 seconds. A text recorded at 1000 is dropped at 1299, but at 1300
    // the loop above has erased it and it is tracked again. If the clock went back to 900, the
    // entry stays, yet the message passes and is recorded with the new time. A dropped repeat does
    // not renew the time, so a constantly repeated error still gets through once per period.
    if (seen != errorHistory_.constEnd() && now >= seen.value() && now < seen.value() + kErrorRepeatSeconds) return;
    errorHistory_.insert(message, now);
    fillBasicInformation(appData);
    const BrxDpErrorInfo details{sizeof(BrxDpErrorInfo), u"Generic", nullptr, u"Log", u16(message)};
    logError(BrxDp_TrackApplicationActionEvent(handle_, u"ErrorLogged", nullptr, &details, 0), "onErrorMessageImpl");
    // "ErrorLogged" is one of the names sent at once.
    sendToServerImpl();
}

int DataPipelineSenderThread::errorHistorySize() const { return errorHistory_.size(); }
