// What the controller does with the answers of the dialogs its other operations open: the
// failed SDK start, the captive portal and the changed system configuration. GUI thread
// (each runs inside its dialog's event handling).
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/ipc/IpcClient.h"

// The callback holds a bare `this`, so the controller has to outlive the dialog. Button 1 retries
// and button 2 quits; other events change nothing.
HLXDialog::Callback OstraGui::sdkInitializationFailedAnswer() {
    return [this](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
        constexpr const char* tag = "OstraGui::handleSdkInitializationFailed::callback";
        if (event.type != 0) return;
        if (event.button == 1) {
            if (JVVpnSDK::IRetryProvider* retry = currentRetryProvider()) {
                HLXLogLine(JV::LogLevel::Info, tag) << "Retry init via retry provider";
                // True ends the matter here. With false, or without a provider, the code goes on
                // to relaunch the whole program.
                if (retry->retryInitialization()) return;
            }
            HLXLogLine(JV::LogLevel::Info, tag) << "Retry by relaunching the app";
            serviceStateController->restartApp();
        } else if (event.button == 2) {
            quit();
        }
    };
}

// The address and the release function are captured by value because the callback runs after this
// function has returned.
HLXDialog::Callback OstraGui::captivePortalAnswer(const QString& portalUrl, std::function<void()> releaseDialog) {
    return [this, portalUrl, releaseDialog](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
        HLXLogLine(JV::LogLevel::Info, "OstraGui::handleCaptivePortalDetected::callback")
            << "Captive dialog event handler, res:" << event.button;
        // Comes before the check of type and button, so a cancelled or closed dialog is released
        // as well.
        if (releaseDialog) releaseDialog();
        if (event.type != 0 || event.button != 1) return;
        JVVpnSDK::JVVpn::instance().setTemporarilyLoweredProtection(true);
        // `this` is the timer's context: if the controller is destroyed within the 500 ms, the
        // page is not opened. The delay starts after protection was asked to lower.
        QTimer::singleShot(500, this, [portalUrl] { QDesktopServices::openUrl(QUrl(portalUrl)); });
    };
}

HLXDialog::Callback OstraGui::systemConfigurationChangedAnswer() {
    return [this](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
        if (event.type != 0 || event.button != 1) return;
        HLXLogLine(JV::LogLevel::Info, "OstraGui::handleSystemConfigurationChangedError::callback")
            << "User decided to try reconnecting";
        // Reconnecting is a stop followed by a start, in this order.
        stopVpn();
        startVpn();
    };
}
