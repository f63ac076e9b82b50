// The tray icon and its context menu, closing the window into the tray and quitting.
// GUI thread.
#include <QAction>
#include <QFont>
#include <QMenu>
#include <QWindow>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/controller/QuittingFlag.h"
#include "ostragui/ipc/IpcClient.h"
#include "ostragui/models/ListModelRowMap.h"

namespace {

// The mark and the bold font change together, so an entry that is switched off also loses its bold
// text.
void setCheckedAndBold(QAction* action, bool on) {
    action->setChecked(on);
    QFont font = action->font();
    font.setBold(on);
    action->setFont(font);
}

}  // namespace

// Can be called again: the old menu and icon are hidden at once but deleted later, since one of
// their own signals may still be running. The menu has no parent and setContextMenu does not take
// ownership, so it is this function that releases the previous one. initSystrayIcons comes last
// because it uses the new trayIcon without a check.
void OstraGui::initTrayMenu() {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::initTrayMenu") << "";
    if (trayMenu) {
        trayMenu->hide();
        trayMenu->deleteLater();
    }
    if (trayIcon) {
        trayIcon->hide();
        trayIcon->deleteLater();
    }
    trayMenu = new QMenu();
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
    connect(trayMenu, &QMenu::triggered, this, &OstraGui::trayActionTriggered);
    // The entries are built each time the menu opens, so they show the sites and the connection
    // state of that moment.
    connect(trayMenu, &QMenu::aboutToShow, this, &OstraGui::createTrayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &OstraGui::trayActivated);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &OstraGui::trayMessageClicked);
    initSystrayIcons();
}

void OstraGui::initSystrayIcons() {
    const QString base = QStringLiteral(":/images/systray/");
    onIcon = QIcon();
    offIcon = QIcon();
    for (const auto& [icon, name] : {std::pair<QIcon*, const char*>{&onIcon, "on"}, {&offIcon, "off"}}) {
        icon->addFile(base + name + "_16.svg", QSize(16, 16), QIcon::Normal, QIcon::Off);
        icon->addFile(base + name + "_32.svg", QSize(32, 32), QIcon::Normal, QIcon::Off);
        // The 32-pixel drawing also serves the 64-pixel size.
        icon->addFile(base + name + "_32.svg", QSize(64, 64), QIcon::Normal, QIcon::Off);
    }
    QList<QIcon> frames;
    for (int frame = 1; frame <= 4; ++frame) {
        // The number is padded to two digits, so frame 1 gives connecting_16_01.svg and
        // connecting_32_01.svg.
        const QString number = QStringLiteral("_%1.svg").arg(frame, 2, 10, QLatin1Char('0'));
        QIcon icon;
        icon.addFile(base + "connecting_16" + number, QSize(16, 16), QIcon::Normal, QIcon::Off);
        icon.addFile(base + "connecting_32" + number, QSize(32, 32), QIcon::Normal, QIcon::Off);
        frames.append(icon);
    }
    connectingIcons = frames;
    // While connecting, the off icon is shown until updateStatus or an animation step sets a
    // frame.
    trayIcon->setIcon(vpnState == JVVpnSDK::IVpnStatusCallback::Connected ? onIcon : offIcon);
    trayIcon->setVisible(true);
}

// Adds the entry to the given submenu, or to the tray menu when that is null. The action belongs
// to the menu it is added to, which is what lets trayMenu->clear() delete the old top-level
// entries on each rebuild.
QAction* OstraGui::addTrayMenuAction(const QString& text, bool disabled, bool checkable, QMenu* addToSubmenu) {
    QMenu* target = addToSubmenu ? addToSubmenu : trayMenu;
    auto* action = new QAction(text, target);
    action->setEnabled(!disabled);
    action->setCheckable(checkable);
    QFont font = action->font();
    font.setBold(false);
    action->setFont(font);
    target->addAction(action);
    return action;
}

QAction* OstraGui::addTrayMenuAction(const QString& text, bool disabled, bool checkable) {
    return addTrayMenuAction(text, disabled, checkable, nullptr);
}

// Rebuilds the whole menu. The texts double as identifiers in trayActionTriggered, so a key
// changed here must be changed there as well.
void OstraGui::createTrayMenu() {
    if (!trayMenu) return;
    trayMenu->clear();
    // A disabled entry that serves as the heading for on and off.
    addTrayMenuAction(tr("protection"), true, false);
    QAction* on = addTrayMenuAction(tr("on"), false, true);
    QAction* off = addTrayMenuAction(tr("off"), false, true);
    trayMenu->addSeparator();

    QMenu* sitesMenu = trayMenu->addMenu(tr("desktop_available_site_section_title"));
    for (int row = 0; row < siteListModel.rowCount(); ++row) {
        const QVariantMap site = listModelRowToVariantMap(&siteListModel, row);
        if (!isRegularSiteRow(site)) continue;
        QAction* action = addTrayMenuAction(site.value(QStringLiteral("nameLong")).toString(), false, true, sitesMenu);
        const QString id = site.value(QStringLiteral("id")).toString();
        // Carries the site id to trayActionTriggered, which looks the site up by it.
        action->setIconText(id);
        // An empty currentSiteId stands for the automatic choice, and then no listed site is
        // marked.
        setCheckedAndBold(action, id == currentSiteId);
    }
    trayMenu->addSeparator();

    // Connecting counts as on. This leaves "off" unchecked, so choosing it can stop an attempt
    // that is still under way.
    const bool protectionOn = vpnState == JVVpnSDK::IVpnStatusCallback::Connecting ||
                              vpnState == JVVpnSDK::IVpnStatusCallback::Connected;
    setCheckedAndBold(on, protectionOn);
    setCheckedAndBold(off, !protectionOn);

    addTrayMenuAction(tr("help"), false, false);
    addTrayMenuAction(tr("action_about"), false, false);
    addTrayMenuAction(tr("desktop_check_for_updates"), false, false);
    addTrayMenuAction(tr("action_quit"), false, false);
}

// Hides the window and leaves the program running in the tray. The balloon that says so is skipped
// while quitting or when the user has turned it off.
bool OstraGui::close() {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::close") << "close window";
    if (!settings->getBoolValueOrDefault("HideTrayNotification", false) && !applicationQuitting()) {
        const QString product = QString::fromStdString(settings->getStringValue("ProductName"));
        showTrayMessage(1, tr("desktop_tray_title_still_running").replace(QStringLiteral("%1"), product),
                        tr("desktop_tray_message_still_running"), QSystemTrayIcon::Information, 10000);
    }
    if (QWindow* native = qobject_cast<QWindow*>(window)) native->hide();
    return true;
}

// Quits at once if quitting has already begun or no connection is up or starting; otherwise it
// asks first. Returns whether the quit went ahead.
bool OstraGui::confirmQuit() {
    if (applicationQuitting()) {
        quit();
        return true;
    }
    if (vpnState != JVVpnSDK::IVpnStatusCallback::Connected && vpnState != JVVpnSDK::IVpnStatusCallback::Connecting) {
        quit();
        return true;
    }
    // The callback holds its own reference to the result, so the value stays valid however long
    // the dialog keeps the callback. It starts as false, so a dialog that ends without a "yes"
    // means no quit.
    auto result = std::make_shared<bool>(false);
    std::shared_ptr<HLXDialog> dialog = HLXDialog::create();
    dialog->setIcon(0)
        .setHeader(tr("desktop_exit_velmora").toStdString())
        .setMessage(tr("desktop_exit_velmora_confirm_text").toStdString())
        .setButtonText(1, tr("confirm_dialog_yes").toStdString())
        .setButtonText(2, tr("cancel").toStdString())
        .setDefaultButton(2)
        .setCallback([this, result](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
            // Only button 1, the "yes" button, passes; cancel and other events change nothing.
            if (event.type != 0 || event.button != 1) return;
            *result = true;
            HLXLogLine(JV::LogLevel::Info, "OstraGui::stopVpn") << "";
            // The disconnect request goes out before quit(), while the IPC client is still in use.
            ipcClient->disconnectVpn();
            quit();
        });
    dialog->exec();
    return *result;
}
