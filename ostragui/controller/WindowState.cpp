// The two controller message boxes and the reactions to the window's activity, visibility
// and repaint needs. GUI thread.
#include <QGridLayout>
#include <QSpacerItem>
#include <QWindow>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/core/HLXMessageBoxStyle.h"
#include "ostragui/core/ServiceStateController.h"

// Shows the controller's two modal boxes and turns the pressed button into sending logs, quitting
// or a service restart, and passes window activity, visibility and repaint requests on. In
// showMessageBox false means that an action was started, while true means that the caller can
// carry on, also when a restart box is skipped because a restart is already running.
// showRestartServiceDialog acts inside its callback and returns the chosen id afterwards. The
// activity and visibility handlers keep the SDK, the timer property, the minimized-start flag and
// the scaling in step with the window.
bool OstraGui::showMessageBox(QMessageBox* box, bool quitAfter, bool restartRelated) {
    if (restartRelated && serviceStateController->isActive()) {
        HLXLogLine(JV::LogLevel::Info, "OstraGui::showMessageBox") << "Previous restart operation ongoing, ignore this one";
        return true;
    }
    applyProductStyle(*box);
    // The box takes its width from its grid, so a spacer 300 pixels wide in a new last row, across
    // all columns, sets the minimum width.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(300, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box->exec();
    // With quitAfter the pressed button is not looked at: closing the box in whatever way quits.
    if (quitAfter) {
        quitAsync();
        return false;
    }
    // standardButton gives NoButton when nothing was clicked or the button is a custom one, and
    // the default case then answers true.
    switch (box->standardButton(box->clickedButton())) {
        case QMessageBox::Save:
            sendLogs();
            return false;
        case QMessageBox::SaveAll:
            sendLogs();
            quitAsync();
            return false;
        case QMessageBox::Ok:
            quitAsync();
            return false;
        case QMessageBox::Yes:
            if (restartRelated) {
                serviceStateController->initiateServiceAndAppRestart();
                return false;
            }
            return true;
        default:
            return true;
    }
}

int OstraGui::showRestartServiceDialog() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::showRestartServiceDialog") << "show restart service dialog";
    bringWindowToForeground();
    std::shared_ptr<HLXDialog> dialog = HLXDialog::create();
    ServiceStateController* restart = serviceStateController;
    // The dialog's answer: the chosen button id, 0 when it was closed without one.
    auto chosen = std::make_shared<int>(0);
    dialog->setIcon(3)
        .setHeader(tr("desktop_error_title_admin_permissions_needed").toStdString())
        .setMessage(tr("desktop_error_service_restart_needed").toStdString())
        .setButtonText(1, tr("desktop_error_restart_service").toStdString())
        .setButtonText(2, tr("close").toStdString())
        .setDefaultButton(2)
        .setCallback([this, restart, chosen](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
            // A pressed button is reported twice, first as type 0 with its id and then as type 1
            // with button 0. Without this return the second event would overwrite the stored
            // choice, for example 1, with 0.
            if (event.type != 0) return;
            *chosen = event.button;
            if (event.button == 1) {
                HLXLogLine(JV::LogLevel::Info, "OstraGui::showRestartServiceDialog::callback")
                    << "'restart service' pressed, try recovery";
                restart->initiateServiceAndAppRestart();
            } else if (event.button == 2) {
                HLXLogLine(JV::LogLevel::Info, "OstraGui::showRestartServiceDialog::callback")
                    << "'close' pressed, quit the app";
                quitAsync();
            }
        });
    dialog->exec();
    // exec runs the callback before it returns, so the value is final here.
    return *chosen;
}

bool OstraGui::updateWindowIsActive(bool active) {
    // Compared before the member is overwritten. The property is written on each call, the SDK is
    // told just about real changes.
    const bool changed = windowIsActive != active;
    windowIsActive = active;
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::updateWindowIsActive") << "Window is active: " << active;
    setWindowProperty("pTimersAllowed", active);
    if (changed) JVVpnSDK::JVVpn::instance().setAppForegroundState(active);
    return changed;
}

void OstraGui::windowVisibleChanged(bool visible) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::windowVisibleChanged") << "Window is visible: " << visible;
    if (!visible) return;
    // The first time the window is seen ends a minimized start; hiding it leaves the flag as it
    // is.
    DrawingHelper::setMinimizedStartEnabled(false);
    doUpdateScalingRatio(false);
}

void OstraGui::updateScalingRatio() { doUpdateScalingRatio(false); }

void OstraGui::updateScreen() {
    // The cast gives null both for a missing window and for an object that is not a QWindow.
    QWindow* native = qobject_cast<QWindow*>(window);
    if (!native) return;
    // X11 has no separate invalidation: the update request repaints the whole window.
    native->requestUpdate();
}
