// The SDK's error dialogs with their frequency limits, and the controller's special
// dialogs: driver reboot, service restart failure, SDK start failure, system configuration
// change and the conflicting VPN program. GUI thread; each dialog runs a nested event loop,
// so these handlers are entered again while one of their dialogs is open.
#include <QAbstractButton>
#include <QPair>
#include <QWindow>

#include <cstdlib>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "common/winutil/Win32Registry.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerClock.h"
#include "ostragui/controller/ControllerTexts.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/controller/TrayConnectFlag.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/core/ServiceStateController.h"

namespace {

// The program's own quit (exit code 1) when it is there, else the asynchronous one.
void quitProgram(OstraGui& gui) {
    // The call goes by name, and `invokeMethod` returns false when the object has no invokable
    // "quit"; only then is the asynchronous way taken. The direct connection runs it inside this
    // call.
    if (!QMetaObject::invokeMethod(&gui, "quit", Qt::DirectConnection)) gui.quitAsync();
}

}  // namespace

// Each pair gives a standard button, which serves as the button's identity, and the text shown on
// it. So `Save` can read "send report" while the code that evaluates the click still sees `Save`.
void OstraGui::runSdkErrorBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                              const QList<QPair<QMessageBox::StandardButton, QString>>& buttons,
                              QMessageBox::StandardButton defaultButton) {
    bringWindowToForeground();
    QMessageBox box(icon, QString(), boldTitle(title));
    box.setInformativeText(text);
    QMessageBox::StandardButtons all;
    for (const auto& button : buttons) all |= button.first;
    // The buttons have to be set before they are given texts: `box.button()` returns null for a
    // standard button the box does not have yet.
    box.setStandardButtons(all);
    for (const auto& button : buttons) box.button(button.first)->setText(button.second);
    box.setDefaultButton(defaultButton);
    // The box lives on this function's stack, so it must be finished with by the time this call
    // returns.
    showMessageBox(&box, false, false);
}

// Picks the dialog for an SDK error code. Codes 1 and 2 are limited to one box a minute and code 6
// to one in five minutes; the others have no limit here. A value that is not a number converts to
// 0 and, like an unknown code, shows nothing.
void OstraGui::handleVpnErrorOccurred(QVariant error) {
    constexpr const char* tag = "OstraGui::handleVpnErrorOccurred";
    const int code = error.toInt();
    HLXLogLine(JV::LogLevel::Debug, tag) << "error:" << code;
    // Read once, so the limit is checked against the same moment that is then stored.
    const QDateTime now = controllerNow();
    switch (code) {
        case 1: {
            // Before the first report there is no valid time, so one just after the epoch stands
            // in. With a present-day clock the distance is huge and the first report passes; a
            // test clock held within the first minute of 1970 would suppress it.
            if (!lastUnknownErrorTime.isValid() || lastUnknownErrorTime.isNull())
                lastUnknownErrorTime = QDateTime::fromMSecsSinceEpoch(111);
            // The distance counts in both directions, so a clock set back by an hour (-3600 s)
            // does not block reports. 59 s after the last box a report is dropped, at 60 s it is
            // shown. A dropped report leaves the stored time alone, so the minute runs from the
            // last box shown.
            if (std::llabs(lastUnknownErrorTime.secsTo(now)) < 60) return;
            // Stored before the box opens: the box runs an event loop, and a second report
            // arriving in it must already find the new time, or it would open another box on top.
            lastUnknownErrorTime = now;
            runSdkErrorBox(QMessageBox::Critical, tr("desktop_error_title_error"), tr("desktop_error_unknown_error"),
                           {{QMessageBox::Save, tr("desktop_error_send_report")}, {QMessageBox::Ignore, tr("cancel")}},
                           QMessageBox::Ignore);
            return;
        }
        case 2:
            HLXLogLine(JV::LogLevel::Info, tag) << "VPN connection failed";
            // An invalid time means that no failure has been shown yet, so the first one passes.
            // As above, the time is stored before the box opens.
            if (lastConnectionFailureTime.isValid() && lastConnectionFailureTime.secsTo(now) < 60) {
                HLXLogLine(JV::LogLevel::Debug, tag) << "Too frequent connection error";
                return;
            }
            lastConnectionFailureTime = now;
            runSdkErrorBox(QMessageBox::Warning, tr("error_ios_no_internet_title"), tr("error_ios_no_internet"),
                           {{QMessageBox::Ignore, tr("ok")}}, QMessageBox::Ignore);
            return;
        case 3:
            showRestartServiceDialog();
            return;
        case 4:
            runSdkErrorBox(QMessageBox::Warning, tr("desktop_error_title_no_location"),
                           tr("desktop_error_message_no_location"), {{QMessageBox::Ignore, tr("ok")}},
                           QMessageBox::Ignore);
            return;
        case 5:
            runSdkErrorBox(QMessageBox::Critical, tr("desktop_error_title_fatal_error"), tr("desktop_error_reinstall"),
                           {{QMessageBox::Ok, tr("ok")}, {QMessageBox::SaveAll, tr("desktop_error_send_report")}},
                           QMessageBox::Ok);
            return;
        case 6: {
            const QDateTime nowUtc = now.toUTC();
            // The same scheme with 300 s: after 299 s a report is dropped, after 300 s it is
            // shown. A null time lets the first one through.
            if (!lastServerCommunicationFailureTimeUtc.isNull() &&
                std::llabs(lastServerCommunicationFailureTimeUtc.secsTo(nowUtc)) < 300) {
                HLXLogLine(JV::LogLevel::Debug, tag) << "Ignore SecureCommunicationWithServerFailed error due frequency";
                return;
            }
            lastServerCommunicationFailureTimeUtc = nowUtc;
            runSdkErrorBox(QMessageBox::Warning, tr("error_dialog_generic_title"),
                           tr("error_server_config_download_failed"), {{QMessageBox::Ignore, tr("ok")}},
                           QMessageBox::Ignore);
            return;
        }
        case 7:
            // Has no time limit here; that handler keeps its own guard against a second dialog.
            handleSystemConfigurationChangedError();
            return;
        default:
            return;
    }
}

// Builds its box itself and, unlike `runSdkErrorBox`, does not bring the window to the foreground
// first.
void OstraGui::handleDeviceRebootRequired() {
    HLXLogLine(JV::LogLevel::Error, "OstraGui::handleDeviceRebootRequired") << "";
    QMessageBox box(QMessageBox::Critical, QString(), boldTitle(tr("desktop_error_title_driver_installation_error")));
    box.setInformativeText(tr("desktop_error_driver_installation_error"));
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(tr("ok"));
    box.setDefaultButton(QMessageBox::Ok);
    showMessageBox(&box, false, false);
}

void OstraGui::handleServiceRestartFailure() {
    constexpr const char* tag = "OstraGui::handleServiceRestartFailure";
    HLXLogLine(JV::LogLevel::Error, tag) << "Service restart failed";
    std::shared_ptr<HLXDialog> dialog = HLXDialog::create();
    dialog->setHeader(tr("desktop_error_title_error").toStdString())
        .setIcon(3)
        .setMessage(tr("desktop_error_service_communication_failed_after_app_restart").toStdString())
        // The program ends after this box: its one button says so.
        .setButtonText(1, tr("action_quit").toStdString());
    // Blocks until the dialog is closed. No answer is evaluated, so the program quits however the
    // user closes it.
    dialog->exec();
    HLXLogLine(JV::LogLevel::Info, tag) << "Quit the app due service restart failure";
    quitProgram(*this);
}

// The answer is handled in the callback while `exec()` is still running. Events of another type
// than 0, or with another button than 1 or 2, neither retry nor quit.
void OstraGui::handleSdkInitializationFailed() {
    constexpr const char* tag = "OstraGui::handleSdkInitializationFailed";
    HLXLogLine(JV::LogLevel::Error, tag) << "";
    std::shared_ptr<HLXDialog> dialog = HLXDialog::create();
    dialog->setHeader(tr("error_dialog_generic_title").toStdString())
        .setMessage(tr("error_server_config_download_failed").toStdString())
        .setIcon(1)
        .setButtonText(1, tr("try_again").toStdString())
        .setButtonText(2, tr("action_quit").toStdString())
        .setCallback([this](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
            if (event.type != 0) return;
            if (event.button == 1) {
                // Read when the button is pressed and not when the dialog opens, so a provider set
                // or cleared in between is taken into account.
                JVVpnSDK::IRetryProvider* retry = retryProvider;
                if (retry) {
                    HLXLogLine(JV::LogLevel::Info, tag) << "Retry init via retry provider";
                    // A false result falls through to the relaunch, the same way as having no
                    // provider at all.
                    if (retry->retryInitialization()) return;
                }
                HLXLogLine(JV::LogLevel::Info, tag) << "Retry by relaunching the app";
                serviceStateController->restartApp();
            } else if (event.button == 2) {
                quitProgram(*this);
            }
        });
    dialog->exec();
}

// Two gates come before the dialog: the setting, which counts as off when it has no value, and the
// flag for a dialog already open. A report stopped by either is logged and dropped, not kept for
// later.
void OstraGui::handleSystemConfigurationChangedError() {
    constexpr const char* tag = "OstraGui::handleSystemConfigurationChangedError";
    HLXLogLine(JV::LogLevel::Error, tag) << "Unexpected system configuration change detected";
    if (!settings->boolSettingOr(HLXSettingsKeys::RouteCheckNotificationEnabled, false)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "System configuration change error notification disabled";
        return;
    }
    // The dialog's loop lets the next report in: it finds the flag set and returns.
    if (systemConfigurationDialogShowing) return;
    // Has to be set before `exec()`, whose event loop can call this handler again; set later, each
    // further report would stack another dialog.
    systemConfigurationDialogShowing = true;
    bringWindowToForeground();
    std::shared_ptr<HLXDialog> dialog = HLXDialog::create();
    dialog->setHeader(tr("desktop_system_configuration_error_title").toStdString())
        .setMessage(tr("desktop_system_configuration_error_content").toStdString())
        .setIcon(3)
        .setButtonText(1, tr("button_reconnect_now").toStdString())
        .setButtonText(2, tr("cancel").toStdString())
        .setCallback([this](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
            if (event.type != 0 || event.button != 1) return;
            HLXLogLine(JV::LogLevel::Info, tag) << "User decided to try reconnecting";
            // Runs inside the dialog's event handling, so the flag is still set and a
            // configuration change reported during this restart opens no second dialog.
            stopVpn();
            startVpn();
        });
    dialog->exec();
    // Reached once the dialog is closed, whatever the answer; without it no later change would be
    // shown until the program restarts.
    systemConfigurationDialogShowing = false;
}

void OstraGui::showConflictingVpnActiveDialog() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::showConflictingVpnActiveDialog") << "";
    // The window comes forward the first time, and later only when the connection was asked for
    // from the tray. Both flags are read before they are reset below.
    if (conflictDialogNotShownYet || trayConnectRequested()) bringWindowToForeground();
    conflictDialogNotShownYet = false;
    // `trayConnectRequested()` returns a reference, so this assignment uses the request up: one
    // tray request brings the window forward once.
    trayConnectRequested() = false;
    callWindowFunction("showConflictingVpnActiveDialog", {resolveConflictingVpnProductName()});
}

// Reads the other program's name from the registry at the place the settings name. An empty or
// missing key, a missing value and an empty name each give the fallback, so the dialog has a name
// to show in these cases.
QString OstraGui::resolveConflictingVpnProductName() {
    constexpr const char* tag = "OstraGui::resolveConflictingVpnProductName";
    const QString fallback = QStringLiteral("Corvalt");
    std::string path = settings->textSetting(HLXSettingsKeys::ConflictingAppRegPath);
    std::string name = settings->getStringValueOrDefault(HLXSettingsKeys::ConflictingAppRegValueName.name,
                                                          HLXSettingsKeys::ConflictingAppRegValueName.text);
    HLXLogLine(JV::LogLevel::Debug, tag) << "Reading product name from:" << path << " , val:" << name;
    // The setting names the whole key, hive first; the hive is always the machine's.
    std::string subKey = path;
    // Removes at most one hive prefix, ignoring case: "hklm\Software\X" loses 5 characters and
    // becomes "Software\X". A path without either prefix is used as it stands, and "HKLM\" alone
    // becomes empty.
    for (const char* hive : {"HKEY_LOCAL_MACHINE\\", "HKLM\\"}) {
        const std::string prefix(hive);
        if (QString::fromStdString(subKey).startsWith(QString::fromStdString(prefix), Qt::CaseInsensitive)) {
            subKey = subKey.substr(prefix.size());
            break;
        }
    }
    Win32Registry registry;
    // The empty key is tested first, so the registry is not asked about it.
    if (subKey.empty() || !registry.keyExists(subKey)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not open reg path:" << path;
        return fallback;
    }
    std::string product;
    if (!registry.getString(subKey, name, product) || product.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not find product name";
        return fallback;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Conflicting product name is:" << product;
    return QString::fromStdString(product);
}

// Calls a function of the window by name with one, six or no arguments. Each count needs its own
// `invokeMethod` call, so a function taking another number of arguments needs a new case here.
void OstraGui::callWindowFunction(const char* name, const QVariantList& arguments) {
    if (!window) return;
    // `Q_ARG` keeps only the address of its value, so the arguments need storage that lasts
    // through the call. The loop's second bound keeps a longer list from writing past the six
    // places.
    QVariant a[6];
    for (int i = 0; i < arguments.size() && i < 6; ++i) a[i] = arguments.at(i);
    switch (arguments.size()) {
        case 1:
            // The arguments are passed as `QVariant` because that is the type QML functions with
            // untyped parameters show to `invokeMethod`; another type would not match and the call
            // would fail.
            QMetaObject::invokeMethod(window, name, Q_ARG(QVariant, a[0]));
            break;
        case 6:
            QMetaObject::invokeMethod(window, name, Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1]),
                                      Q_ARG(QVariant, a[2]), Q_ARG(QVariant, a[3]), Q_ARG(QVariant, a[4]),
                                      Q_ARG(QVariant, a[5]));
            break;
        default:
            QMetaObject::invokeMethod(window, name);
            break;
    }
}
