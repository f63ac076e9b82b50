// The service's private messages (the IPC client's agentMessage): a per-user filter, then
// the first key the controller knows decides. GUI thread.
#include <QCoreApplication>

#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/ipc/IpcClient.h"

void OstraGui::ipcMessage(const QVariantMap& message) {
    constexpr const char* tag = "OstraGui::ipcMessage";
    // The service still sends per-user messages to every user's GUI; each GUI drops the
    // ones meant for another account.
    const QString onlyForUserId = message.value(QStringLiteral("onlyForUserId")).toString();
    if (!onlyForUserId.isEmpty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Message is for userAccountId:" << onlyForUserId;
        if (ipcClient && !IpcClient::isCurrentUserAccountId(onlyForUserId)) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Message not for this user, for user:" << onlyForUserId;
            return;
        }
    }
    if (message.contains(QStringLiteral("settings"))) {
        updateSettings();
    } else if (message.contains(QStringLiteral("error"))) {
        const QVariant value = message.value(QStringLiteral("error"));
        HLXLogLine(JV::LogLevel::Warning, tag) << "error: " << value;
        queueError(value.toMap().value(QStringLiteral("error")).toInt());
    } else if (message.contains(QStringLiteral("protection_log_response"))) {
        callWindowFunction("setProtectionLogData", {message.value(QStringLiteral("protection_log_response")).toMap()});
    } else if (message.contains(QStringLiteral("protection_log_config_response"))) {
        callWindowFunction("setProtectionLogConfig",
                           {message.value(QStringLiteral("protection_log_config_response")).toMap()});
    } else if (message.contains(QStringLiteral("foreground"))) {
        const QString userId = message.value(QStringLiteral("foreground")).toMap().value(QStringLiteral("userId")).toString();
        HLXLogLine(JV::LogLevel::Debug, tag) << "UI to foreground requested by userId:" << userId;
        // A request this process sent itself comes back too: only another instance's counts.
        if (ipcClient && !IpcClient::isCurrentIpcUserId(userId)) bringWindowToForeground();
    } else if (message.contains(QStringLiteral("terminate"))) {
        HLXLogLine(JV::LogLevel::Info, tag) << "terminating as requested by service";
        QCoreApplication::quit();
    } else if (message.contains(QStringLiteral("connection_restored"))) {
        if (ipcClient) ipcClient->getSiteList();
        updateStatus();
    }
}
