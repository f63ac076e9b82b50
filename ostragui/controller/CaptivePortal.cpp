// The captive-portal dialog: at most one open; "retry" lowers protection and opens the
// portal's login page half a second later, when the lowered protection has taken effect.
// GUI thread.
#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/HLXDialog.h"

namespace {

// NetworkManager's connectivity check: a plain-HTTP page a portal intercepts.
constexpr const char* kDefaultLoginUrl = "http://nmcheck.gnome.org/check_network_status.txt";
constexpr int kLoginPageDelayMs = 500;

}  // namespace

void OstraGui::handleCaptivePortalDetected() {
    constexpr const char* tag = "OstraGui::handleCaptivePortalDetected";
    if (!settings->boolSetting(HLXSettingsKeys::CaptivePortalDialogEnabled)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Captive portal dialog disabled";
        return;
    }
    if (captivePortalDialog) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Captive portal dialog already shown";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Showing captive portal dialog";
    const std::string setting = HLXSettingsKeys::CaptivePortalLoginUrl.name;
    const QUrl loginUrl(QString::fromStdString(settings->contains(setting) ? settings->getStringValue(setting)
                                                                           : std::string(kDefaultLoginUrl)));
    bringWindowToForeground();
    captivePortalDialog = HLXDialog::create();
    // The dialog may outlive the controller; its answer then has no one to reach.
    QPointer<OstraGui> controller(this);
    captivePortalDialog->setHeader(tr("desktop_captive_portal_dialog_title").toStdString())
        .setMessage(tr("desktop_captive_portal_dialog_content").toStdString())
        .setIcon(1)
        .setButtonText(1, tr("retry").toStdString())
        .setButtonText(2, tr("cancel").toStdString())
        .setCallback([controller, loginUrl](std::shared_ptr<HLXDialog> self, HLXDialog::Event& event) {
            if (!controller) return;
            HLXLogLine(JV::LogLevel::Info, "OstraGui::handleCaptivePortalDetected::callback")
                << "Captive dialog event handler, res:" << event.button;
            if (event.type == 0 && event.button == 1) {
                JVVpnSDK::JVVpn::instance().setTemporarilyLoweredProtection(true);
                QTimer::singleShot(kLoginPageDelayMs, Qt::PreciseTimer, controller.data(),
                                   [loginUrl] { QDesktopServices::openUrl(loginUrl); });
            }
            // A dialog closed by a status change reports later: it must not drop a newer one.
            if (controller->captivePortalDialog == self) controller->captivePortalDialog.reset();
        });
    if (!captivePortalDialog->open())
        HLXLogLine(JV::LogLevel::Debug, tag) << "Could not show captive portal dialog";
}

void OstraGui::closeCaptivePortalDialog() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::closeCaptivePortalDialog") << "";
    if (!window || !captivePortalDialog) return;
    // Dropped first: closing runs the callback, which drops it as well.
    std::shared_ptr<HLXDialog> dialog = std::move(captivePortalDialog);
    captivePortalDialog.reset();
    dialog->close();
}
