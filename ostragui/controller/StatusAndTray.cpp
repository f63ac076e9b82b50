// The connection shown outside the pages: the tray icon and its animation, the status text,
// the traffic counter, the tray menu's actions and the balloons. GUI thread.
#include <QAction>
#include <QWindow>
#include <QJsonDocument>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/controller/TrafficText.h"
#include "ostragui/controller/TrayConnectFlag.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/ipc/IpcClient.h"
#include "ostragui/models/ListModelRowMap.h"

namespace {

// Runs 0, 1, 2, 3 and back to 0, which matches the four frames initSystrayIcons loads. Change both
// together.
int nextFrame(int frame) { return frame < 3 ? frame + 1 : 0; }

}  // namespace

// Stores the images and creates the tray icon only if there is none, so its signals are connected
// once. With an icon already present the picture on screen stays until updateStatus or an
// animation step sets the next one. An icon created here gets no context menu; initTrayMenu builds
// one that has it.
void OstraGui::setTrayIcons(const QIcon& off, const QIcon& on, const QList<QIcon>& connecting) {
    offIcon = off;
    onIcon = on;
    connectingIcons = connecting;
    if (trayIcon) return;
    trayIcon = new QSystemTrayIcon(offIcon, this);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &OstraGui::trayActivated);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &OstraGui::trayMessageClicked);
    trayIcon->show();
}

// Turns vpnState into the tray icon, the animation timer and the window's status text. The timer
// is stopped on every call and restarted only while connecting, so no animation frame replaces the
// on or off icon later. Without a window nothing is updated, the tray icon included.
void OstraGui::updateStatus() {
    // Keeps repeated calls in the same state from filling the log. The window is still told every
    // time.
    static QString lastLoggedStatus;
    if (!window) return;
    trayAnimationTimer.stop();
    QString status;
    if (vpnState == JVVpnSDK::IVpnStatusCallback::Connecting) {
        status = QStringLiteral("CONNECTING");
        connectingFrame = nextFrame(connectingFrame);
        // The frame list is empty until the icons are loaded, and at() must not be called with an
        // index outside it.
        if (trayIcon && connectingFrame < connectingIcons.size()) trayIcon->setIcon(connectingIcons.at(connectingFrame));
        trayAnimationTimer.start();
    } else if (vpnState == JVVpnSDK::IVpnStatusCallback::Connected) {
        status = QStringLiteral("CONNECTED");
        if (trayIcon) trayIcon->setIcon(onIcon);
    } else {
        // Every state other than connecting and connected is shown as off.
        status = QStringLiteral("OFF");
        if (trayIcon) trayIcon->setIcon(offIcon);
    }
    if (status != lastLoggedStatus) {
        lastLoggedStatus = status;
        HLXLogLine(JV::LogLevel::Info, "OstraGui::updateStatus") << status;
    }
    QMetaObject::invokeMethod(window, "vpnStatusChanged", Q_ARG(QVariant, status));
}

// Moves one frame on without looking at vpnState, so it relies on updateStatus stopping the timer
// once connecting ends.
void OstraGui::updateSystrayIcon() {
    connectingFrame = nextFrame(connectingFrame);
    if (trayIcon && connectingFrame < connectingIcons.size()) trayIcon->setIcon(connectingIcons.at(connectingFrame));
}

// Shows the larger of the reported count and the SDK's own. A report of 0 while the SDK holds
// 5,000,000 therefore shows 5 MB.
void OstraGui::updateTraffic(quint64 bytes) {
    constexpr const char* tag = "OstraGui::updateTraffic";
    if (!window) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Ignored as window is not set";
        return;
    }
    const std::int64_t sdkCount = JVVpnSDK::JVVpn::instance().getVpnByteCount();
    // The test for a positive count comes first: a negative one cast to unsigned would become huge
    // and win the comparison.
    if (sdkCount > 0 && bytes < static_cast<quint64>(sdkCount)) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "reading bytes from cache";
        bytes = static_cast<quint64>(sdkCount);
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << bytes;
    // The raw count is kept because getApplicationData sends it with the telemetry.
    protectedTrafficBytes = bytes;
    setWindowProperty("pTrafficCount", protectedTrafficText(bytes));
}

// Rows are told apart by their translated group heading, so the model must have been filled in the
// language now active. A site listed again under the recent locations would otherwise appear twice
// in the tray menu.
bool OstraGui::isRegularSiteRow(const QVariantMap& row) const {
    const QString group = row.value(QStringLiteral("group")).toString();
    return group != tr("desktop_recent_locations_group_heading") && group != tr("desktop_automatic_location_group_heading");
}

// Entries are recognized by their translated text, so the keys here must match those in
// createTrayMenu. Text that matches none of them is taken as a site entry.
void OstraGui::trayActionTriggered(QAction* action) {
    constexpr const char* tag = "OstraGui::trayActionTriggered";
    if (!action) return;
    const QString text = action->text();
    if (text == tr("desktop_osx_tray_menu_open_velmora")) {
        HLXLogLine(JV::LogLevel::Info, tag) << "bring app to foreground via tray";
        bringWindowToForeground();
    } else if (text == tr("on")) {
        // Qt has already flipped the check mark when this runs. Flipping it back restores the mark
        // and lets isChecked() tell the state before the click. With protection off, the mark goes
        // from unchecked to checked to unchecked, and the connection starts; with protection on,
        // it ends checked and nothing happens.
        action->toggle();
        if (!action->isChecked()) {
            trayConnectRequested() = true;
            startVpn();
            onApplicationActionInUIWithParams(
                "mainswitch", {{"protection", "on"}, {"protectionon.reason", "tray"}});
        }
    } else if (text == tr("off")) {
        // The same double flip: "off" was unchecked before the click only if protection was on or
        // connecting, and only then is there something to stop.
        action->toggle();
        if (!action->isChecked()) {
            stopVpn();
            onApplicationActionInUIWithParams(
                "mainswitch", {{"protection", "off"}, {"protectionoff.reason", "tray"}});
        }
    } else if (text == tr("help")) {
        if (window) QMetaObject::invokeMethod(window, "selectionChanged", Q_ARG(QVariant, 8));
        bringWindowToForeground();
    } else if (text == tr("action_about")) {
        if (window) QMetaObject::invokeMethod(window, "selectionChanged", Q_ARG(QVariant, 10));
        bringWindowToForeground();
    } else if (text == tr("desktop_check_for_updates")) {
        HLXLogLine(JV::LogLevel::Info, tag) << "User triggered update check";
        if (window) QMetaObject::invokeMethod(window, "selectionChanged", Q_ARG(QVariant, 10));
        bringWindowToForeground();
        HLXLogLine(JV::LogLevel::Info, "OstraGui::handleUpdateCheck") << "";
        if (autoUpdater) autoUpdater->checkUpdatesFromUI();
    } else if (text == tr("action_quit")) {
        confirmQuit();
    } else {
        // createTrayMenu stores the site id as the icon text, since the visible text is only the
        // site's name.
        const QString siteId = action->iconText();
        for (int row = 0; row < siteListModel.rowCount(); ++row) {
            const QVariantMap map = listModelRowToVariantMap(&siteListModel, row);
            // The row published below must be the site's regular one, so its copies under special
            // headings are skipped.
            if (map.value(QStringLiteral("id")).toString() != siteId || !isRegularSiteRow(map)) continue;
            action->toggle();
            // Checked before the click means the site is already the current one.
            if (action->isChecked()) return;
            HLXLogLine(JV::LogLevel::Debug, tag) << "pCurrentSiteIndex (via tray menu) " << row;
            setWindowProperty("pCurrentSiteIndex", row);
            siteChanged(siteId, false, false);
            if (dataPipelineSender) dataPipelineSender->sendApplicationAction("sitechoice", QJsonDocument());
            // With protection off the choice only takes effect as the current site; a running or
            // starting connection is moved to the new site.
            if (vpnState == JVVpnSDK::IVpnStatusCallback::Connecting ||
                vpnState == JVVpnSDK::IVpnStatusCallback::Connected)
                startVpn(siteId);
            return;
        }
    }
}

// Only a plain click opens the window. Other activations, such as the request for the context
// menu, are left alone.
void OstraGui::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) bringWindowToForeground();
}

void OstraGui::trayMessageClicked() {
    constexpr const char* tag = "OstraGui::trayMessageClicked";
    HLXLogLine(JV::LogLevel::Debug, tag) << "";
    // The click signal does not say which balloon it belongs to, so the kind last stored by
    // showTrayMessage decides.
    switch (lastTrayMessageType) {
        case 1:
            // Kind 1 is the balloon from close(), which is no longer shown once the
            // HideTrayNotification setting is true.
            ipcClient->hideTrayNotification(true);
            break;
        case 2:
            break;
        case 3:
        case 4:
        case 5:
            bringWindowToForeground();
            break;
        case 7:
            if (window) QMetaObject::invokeMethod(window, "selectionChanged", Q_ARG(QVariant, 5));
            bringWindowToForeground();
            break;
        case 8:
            HLXLogLine(JV::LogLevel::Info, tag) << "OEM tutorial tray message clicked";
            bringWindowToForeground();
            break;
        case 11:
            HLXLogLine(JV::LogLevel::Info, tag) << "Update installation completed tray message clicked";
            bringWindowToForeground();
            break;
        case 12:
            HLXLogLine(JV::LogLevel::Info, tag) << "MOTD tray message clicked";
            bringWindowToForeground();
            break;
        case 13:
            HLXLogLine(JV::LogLevel::Info, tag) << "Save Protocol Configuration Failed message clicked";
            bringWindowToForeground();
            break;
        default:
            HLXLogLine(JV::LogLevel::Error, tag) << "Unknown tray message clicked: " << lastTrayMessageType;
            break;
    }
}

void OstraGui::showTrayMessage(int kind, const QString& title, const QString& message, int icon, int timeoutMs) {
    // Only kind 3 obeys this setting, and a missing setting counts as on. Returning before the
    // kind is stored keeps a suppressed message from changing what a click on an earlier balloon
    // does.
    if (kind == 3 && !settings->getBoolValueOrDefault("NotificationsEnabled", true)) return;
    lastTrayMessageType = kind;
    if (trayIcon)
        trayIcon->showMessage(title, message, static_cast<QSystemTrayIcon::MessageIcon>(icon), timeoutMs);
}

void OstraGui::bringWindowToForeground() {
    if (drawingHelper) drawingHelper->toForeground(qobject_cast<QWindow*>(window));
}
