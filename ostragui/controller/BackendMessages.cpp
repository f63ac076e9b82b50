// Messages from the backend: the message-of-the-day dialog of the window, one tray balloon
// per message-of-the-day id, the acknowledgement when the dialog closes. GUI thread.
#include <cstdlib>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerClock.h"
#include "ostragui/controller/OstraGui.h"

// Decides whether a backend message is shown, and sees to its acknowledgement.
// handleBackendMessage compares the text with the last one shown: a recent repeat is acknowledged
// at once, while a new text is remembered with its time, sent to the window's dialog and passed on
// for a tray balloon. onMotdDialogClose finishes the path by taking the message with the given id
// and acknowledging it. The unique id ties the steps together, since the SDK's message object is
// looked up again from it in each of them.
void OstraGui::handleBackendMessage(bool isError, bool upgradeRequired, QString title, QString message, QString url,
                                    QString urlText, QString messageUniqueId) {
    constexpr const char* tag = "OstraGui::handleBackendMessage";
    // Runs before the repeat check, so a suppressed repeat still marks the updater. The dialog
    // gets upgradeRequired as it came, even when isError is false.
    if (isError && upgradeRequired) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Backend error, upgrade required";
        if (autoUpdater) autoUpdater->setUpgradeRequired();
    }
    const QDateTime now = controllerNow();
    // QDateTime::secsTo gives 0 for an invalid time, which would count as under 600 seconds. A
    // time near 1970 makes the first message count as old, even when its text is empty like the
    // initial last text.
    if (!lastBackendMessageTime.isValid() || lastBackendMessageTime.isNull())
        lastBackendMessageTime = QDateTime::fromMSecsSinceEpoch(111);
    // Text alone decides, not title or id. The same text 599 seconds after the last showing is
    // held back, at 600 it is shown again. A repeat does not move the stored time, and the
    // absolute value covers a clock that was set back.
    if (message == lastBackendMessageText && std::llabs(lastBackendMessageTime.secsTo(now)) < 600) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Same message shown already recently";
        // Acknowledged all the same: the SDK keeps an unacknowledged message for good.
        const JVVpnSDK::ClientMessage* repeated = backendMessage(messageUniqueId);
        if (takeBackendMessage(messageUniqueId) && repeated) repeated->acknowledgeMessage();
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Showing backend message, title:" << title;
    lastBackendMessageTime = now;
    lastBackendMessageText = message;
    callWindowFunction("showMotdDialog", {messageUniqueId, title, message, url, urlText, upgradeRequired});
    handleBackendMessageSystemNotification(messageUniqueId, title);
}

// Balloon for a message, held back when the settings already contain a marker made of the
// message-of-the-day id and a fixed suffix. Without a message object or such an id there is
// nothing to check against, so the balloon is shown unmarked.
void OstraGui::handleBackendMessageSystemNotification(const QString& messageUniqueId, const QString& title) {
    constexpr const char* tag = "OstraGui::handleBackendMessageSystemNotification";
    if (title.isEmpty()) return;
    if (const JVVpnSDK::ClientMessage* message = backendMessage(messageUniqueId)) {
        JVVpnSDK::JVVpnPrivate& sdk = JVVpnSDK::JVVpnPrivate::instance();
        const char* motdId = sdk.getMotdIdOfBackendMessage(message);
        if (motdId && *motdId) {
            const std::string marker = std::string(motdId) + HLXSettingsKeys::kSystemNotificationSuffix;
            if (settings->contains(marker)) {
                HLXLogLine(JV::LogLevel::Info, tag) << "System notification already shown";
                return;
            }
            HLXLogLine(JV::LogLevel::Info, tag) << "Mark system notification shown for backend message";
            sdk.setBackendMessageSystemNotificationShown(message);
        }
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Showing system notification for backend message";
    showTrayMessage(12, QString::fromStdString(settings->textSetting(HLXSettingsKeys::ProductName)), title,
                    QSystemTrayIcon::Information, 10000);
}

void OstraGui::onMotdDialogClose(const QString& messageUniqueId, bool upgradeRequiredMotdDialog) {
    constexpr const char* tag = "OstraGui::onMotdDialogClose";
    HLXLogLine(JV::LogLevel::Info, tag) << "motd dialog closed";
    // Fetched before takeBackendMessage, in the same order as for a repeat: the take decides
    // whether to acknowledge, the pointer is what gets acknowledged.
    const JVVpnSDK::ClientMessage* message = backendMessage(messageUniqueId);
    if (!takeBackendMessage(messageUniqueId)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot acknowledge message";
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "Acknowledge message as seen";
        if (message) message->acknowledgeMessage();
    }
    // Independent of the acknowledgement: the update check starts even when the message could not
    // be taken.
    if (upgradeRequiredMotdDialog) {
        HLXLogLine(JV::LogLevel::Info, "OstraGui::handleUpgradeRequiredMotdDialogCompletion")
            << "upgrade required dialog shown, check updates";
        if (autoUpdater) autoUpdater->doUpdateCheck(true);
    }
}
