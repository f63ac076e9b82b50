// The protection-log screen's switches and the two feature switches of the settings screen:
// switching the log on (after the VPN and both protections are on) and off, clearing and
// exporting it, browsing protection and connecting when started. GUI thread.
#include <QDir>
#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QStandardPaths>
#include <QUrl>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerTexts.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/ipc/IpcClient.h"

// Switching off acts at once. Switching on acts at once only if the VPN is both enabled and
// connected; otherwise this method just leaves protectionLogEnablePending set. enableProtectionLog
// and disableProtectionLog both clear that flag, so a waiting request ends in one of them.
void OstraGui::changeProtectionLogState(bool enable) {
    constexpr const char* tag = "OstraGui::changeProtectionLogState";
    HLXLogLine(JV::LogLevel::Info, tag) << "enable:" << enable;
    if (!enable) {
        disableProtectionLog();
        return;
    }
    // Enabled is the VPN's switch, not its connection. An enabled VPN may still be connecting,
    // which is why vpnState is tested separately below and startVpn is called only when the switch
    // is off.
    if (!JVVpnSDK::JVVpn::instance().isVpnEnabled()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Enable VPN before enabling protection log";
        startVpn();
        HLXLogLine(JV::LogLevel::Debug, tag) << "Enable protection log after VPN gets connected";
        protectionLogEnablePending = true;
    } else if (vpnState == JVVpnSDK::IVpnStatusCallback::Connected) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Enable protection log immediately";
        enableProtectionLog();
    } else {
        // The connection-status handler finishes it once the state reaches "connected".
        HLXLogLine(JV::LogLevel::Debug, tag) << "Enable protection log after VPN gets connected";
        protectionLogEnablePending = true;
    }
}

void OstraGui::disableProtectionLog() {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::disableProtectionLog") << "";
    // Drops a switch-on that still waits for the VPN; otherwise the next connection would turn the
    // log on again after the user had switched it off.
    protectionLogEnablePending = false;
    ipcClient->enableProtectionLog(false);
    dataPipelineSender->sendApplicationActionWithValue("protection_log", "enabled", "off");
}

void OstraGui::enableProtectionLog() {
    constexpr const char* tag = "OstraGui::enableProtectionLog";
    HLXLogLine(JV::LogLevel::Debug, tag) << "";
    // Cleared first, so a request that waited for the connection is served once and not repeated
    // on a later reconnect.
    protectionLogEnablePending = false;
    // The log needs both protections; the window's buttons switch them as a click would.
    if (!windowPropertyBool("pTrackingProtectionEnabled", false)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Enabling tracking protection before protection log";
        // buttonClicked is looked up by name at run time, so renaming it in the window breaks this
        // call without a compile error. Without a window the click is skipped and the log request
        // below still goes out.
        if (window) QMetaObject::invokeMethod(window, "buttonClicked", Q_ARG(QVariant, QVariant(QStringLiteral("tracking"))));
    }
    if (!windowPropertyBool("pBrowsingProtectionEnabled", false)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Enabling browsing protection before protection log";
        if (window) QMetaObject::invokeMethod(window, "buttonClicked", Q_ARG(QVariant, QVariant(QStringLiteral("browsing"))));
    }
    ipcClient->enableProtectionLog(true);
    dataPipelineSender->sendApplicationActionWithValue("protection_log", "enabled", "on");
}

void OstraGui::clearProtectionLog() {
    ipcClient->clearProtectionLog();
    dataPipelineSender->sendApplicationAction("protection_log_cleared", QJsonDocument());
}

// Exports the text the window already holds in pProtectionLogDataExportable; the service is not
// asked for fresh data. The file name is fixed, so each export replaces the one before it. Every
// path out of the method sends one event, for success or for failure.
void OstraGui::exportProtectionGraph() {
    constexpr const char* tag = "OstraGui::exportProtectionGraph";
    HLXLogLine(JV::LogLevel::Info, tag) << "";
    const QString documents = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath();
    const QString path = QDir(documents).filePath(QStringLiteral("TraceAtlasExportedData.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot open for writing: " << path;
        dataPipelineSender->sendApplicationAction("protection_log_exported_failed", QJsonDocument());
        return;
    }
    const QByteArray data = windowPropertyString("pProtectionLogDataExportable").toUtf8();
    // write returns the number of bytes taken, or -1 on failure. An empty log gives 0 == 0 and
    // counts as written, leaving an empty file.
    const bool written = file.write(data) == data.size();
    // QFile buffers its output, so a full count from write does not prove the data reached the
    // disk. close flushes the buffer, and a failure there shows only in file.error(), which
    // therefore has to be read after this call.
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        // A full disk must not pass for a finished export.
        HLXLogLine(JV::LogLevel::Error, tag) << "Cannot write: " << path;
        dataPipelineSender->sendApplicationAction("protection_log_exported_failed", QJsonDocument());
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    HLXLogLine(JV::LogLevel::Info, tag) << "Opening: " << url.toString();
    // The export counts as done once the file is written; whether a program opens it does not
    // affect the event below.
    QDesktopServices::openUrl(url);
    dataPipelineSender->sendApplicationAction("protection_log_exported", QJsonDocument());
}

void OstraGui::browsingProtectionClicked(bool enabled) {
    // The window flipped its switch already; a refused change brings no change callback.
    if (!JVVpnSDK::JVVpn::instance().setBrowsingProtectionEnabled(enabled)) updateProtectionSettings();
    // Builds a nested event of the form {"feature": {"browsingprotection": value}}, with the value
    // taken from onOff.
    QJsonObject feature;
    feature.insert(QStringLiteral("browsingprotection"), onOff(enabled));
    QJsonObject document;
    document.insert(QStringLiteral("feature"), feature);
    dataPipelineSender->sendApplicationAction("featureswitch", QJsonDocument(document));
}

void OstraGui::connectVelmoraWhenStartedClicked(bool enabled) {
    // The event is sent only when the call reports success, so a failed change is not counted as a
    // switch.
    if (ipcClient->setConnectVelmoraWhenStarted(enabled)) {
        dataPipelineSender->sendApplicationActionWithValue("connect_velmora_when_started", "enabled", onOff(enabled));
        return;
    }
    HLXLogLine(JV::LogLevel::Warning, "OstraGui::connectVelmoraWhenStartedClicked") << "Failed to set connect at startup";
    // Shows the stored state again.
    updateSettings();
}
