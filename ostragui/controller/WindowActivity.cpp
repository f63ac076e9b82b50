// Following the window: becoming active, its screen's scale and its minimised state.
// GUI thread.
#include <QEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/core/HLXDialog.h"

namespace {

// Keeps the controller in step with its window. Gaining focus refreshes settings, statistics and,
// on the protection-log page, the log; a screen or DPI change recomputes the scaling ratio and
// rebuilds the tray menu; the event filter mirrors the minimised state into a window property. The
// methods share the window pointer and cast it to QWindow before use, so a missing window or
// another kind of root object is tolerated.
constexpr int kProtectionLogPage = 5;

// Equal unless they differ by more than a 10^-12 part of the smaller one.
bool sameRatio(double a, double b) { return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)); }

}  // namespace

void OstraGui::activeChanged() {
    QWindow* native = qobject_cast<QWindow*>(window);
    const bool active = native && native->isActive();
    // updateWindowIsActive() stands first so that it is also called when focus is lost; with the
    // operands swapped, the short circuit would skip it.
    if (!updateWindowIsActive(active) || !active) return;
    HLXDialog::ensureDialogsAtTop();
    if (customizationManager) customizationManager->refreshDownloads();
    updateSettings();
    if (vpnState != JVVpnSDK::IVpnStatusCallback::Connecting) {
        updateStatisticsAndCustomization();
        checkSurveyDisplay();
    }
    // Without the property the default 0 matches no log page, so nothing is requested.
    if (windowPropertyInt("pCurrentPage", 0) == kProtectionLogPage)
        protectionLogRequested();
}

void OstraGui::doUpdateScalingRatio(bool noScreenUpdate) {
    constexpr const char* tag = "OstraGui::doUpdateScalingRatio";
    QWindow* native = qobject_cast<QWindow*>(window);
    if (!native || !settings->isHighDpiScalingEnabled()) return;
    QScreen* screen = native->screen();
    if (!screen) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No screen attached to current window";
        return;
    }
    // This runs repeatedly for the same screen. Qt::UniqueConnection makes a repeated connect fail
    // instead of doubling the slot call, so a failure here is expected and does not stop the
    // update.
    if (!connect(screen, &QScreen::logicalDotsPerInchChanged, this, &OstraGui::onLogicalDotsPerInchChanged,
                 Qt::UniqueConnection) ||
        !connect(screen, &QScreen::physicalDotsPerInchChanged, this, &OstraGui::onPhysicalDotsPerInchChanged,
                 Qt::UniqueConnection)) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "DPI signals already connected or not connectable";
    }
    double ratio = 1.0;
    const QRect rect = DrawingHelper::getAppWindowGeometryBasedOnDpi(screen, ratio);
    if (drawingHelper) drawingHelper->setAppWindowSize(static_cast<DrawingHelper::WindowId>(native->winId()), rect);

    bool ok = false;
    double current = window->property("pScalingRatio").toDouble(&ok);
    if (!ok) current = 1.0;
    // Rounding noise must not rebuild the tray menu. 1.25 against 1.5 goes on, since 0.25 times
    // 10^12 is far above 1.25.
    if (sameRatio(current, ratio)) return;
    HLXLogLine(JV::LogLevel::Debug, tag) << "Set scaling ratio to:" << ratio;
    setWindowProperty("pScalingRatio", ratio);
    setWindowProperty("pFontScalingRatio", ratio);
    initTrayMenu();
    if (!noScreenUpdate) emit updateScreenAsync();
}

// Observes without consuming: QObject::eventFilter() returns false, so the window still gets the
// event.
bool OstraGui::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        constexpr const char* tag = "OstraGui::eventFilter";
        QWindow* native = qobject_cast<QWindow*>(window);
        // The states are flags that can be combined, so the minimised bit is tested instead of
        // comparing the whole value.
        const bool minimized = native && (native->windowStates() & Qt::WindowMinimized);
        if (minimized) {
            setWindowProperty("pAppIsMinimized", true);
            HLXLogLine(JV::LogLevel::Debug, tag) << "eventFilter windowstatechanged: Handle in minimized state";
        } else {
            setWindowProperty("pAppIsMinimized", false);
            HLXLogLine(JV::LogLevel::Debug, tag) << "eventFilter windowstatechanged: Handle in normal state";
        }
    }
    return QObject::eventFilter(watched, event);
}
