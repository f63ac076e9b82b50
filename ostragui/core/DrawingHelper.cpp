// Window geometry from DPI, window placement through the window layer, foreground.
#include "ostragui/core/DrawingHelper.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/logging/HLXLogLine.h"
#include "platform/gui/NativeWindow.h"

namespace {

// Turns a screen's DPI into a centred window rectangle, applies it to the native window and later
// brings that window forward. getAppWindowGeometryBasedOnDpi feeds geometryForDpi, and the
// resulting rectangle is meant for setAppWindowSize. That call also records the window id, and
// toForeground records the activation; the native event filter reads both. The minimized-start
// flag stands apart from the instances and is shared by the whole process.
constexpr double kBaseDpi = 96.0;
constexpr double kBaseWidth = 1000.0;
constexpr double kBaseHeight = 560.0;
constexpr double kMaxWidth = 2000.0;
constexpr double kMaxHeight = 1120.0;
constexpr unsigned kPlacementFlags = plat::SWP_NOZORDER | plat::SWP_NOACTIVATE | plat::SWP_NOOWNERZORDER;

std::atomic<bool> minimizedStart{false};

}  // namespace

QRect DrawingHelper::geometryForDpi(double logicalDpi, const QSize& screenSize, double& ratio) {
    double scale = logicalDpi / kBaseDpi;
    // Written as a negated comparison so that NaN also ends at 1.0. A DPI of 72 gives 0.75 and is
    // raised to 1.0 as well.
    if (!(scale > 1.0)) scale = 1.0;
    const double width = std::min(scale * kBaseWidth, kMaxWidth);
    const double height = std::min(scale * kBaseHeight, kMaxHeight);
    // Taken from the capped width, so it matches the real window: 144 DPI gives 1500 x 840 and
    // ratio 1.5, while 240 DPI asks for 2.5 but stops at 2000 x 1120 and ratio 2.0.
    ratio = width / kBaseWidth;
    // std::lround rounds halves away from zero.
    const int w = static_cast<int>(std::lround(width));
    const int h = static_cast<int>(std::lround(height));
    // Centres the window: 1500 x 840 on 1920 x 1080 lands at (210, 120). On a screen smaller than
    // the window the difference is negative, and 0 keeps the top left corner visible.
    const int x = std::max(0, (screenSize.width() - w) / 2);
    const int y = std::max(0, (screenSize.height() - h) / 2);
    HLXLogLine(JV::LogLevel::Verbose, "DrawingHelper::getAppWindowGeometryBasedOnDpi")
        << "dpi:" << logicalDpi << ", ratio:" << ratio;
    return QRect(x, y, w, h);
}

QRect DrawingHelper::getAppWindowGeometryBasedOnDpi(const QScreen* screen, double& ratio) {
    if (!screen) {
        ratio = 1.0;
        return QRect(0, 0, static_cast<int>(kBaseWidth), static_cast<int>(kBaseHeight));
    }
    // The virtual desktop's origin: the screen's own offset is not added.
    return geometryForDpi(screen->logicalDotsPerInch(), screen->geometry().size(), ratio);
}

bool DrawingHelper::setAppWindowSize(WindowId window, const QRect& rect) {
    // Recorded before the early returns, so the event filter learns the id even when nothing is
    // resized.
    appWindowId_ = window;
    plat::WINDOWINFO info{};
    info.cbSize = sizeof info;
    if (!plat::GetWindowInfo(window, &info)) return false;
    const int oldWidth = info.rcWindow.right - info.rcWindow.left;
    const int oldHeight = info.rcWindow.bottom - info.rcWindow.top;
    const bool known = sizedWindows_.count(window) != 0;
    // An equal size ends the call just for windows placed before; a new window still has to be
    // moved to its position.
    if (known && rect.width() == oldWidth && rect.height() == oldHeight) return false;
    // From the second call on, the rectangle's x and y are ignored, so a window the user has
    // dragged stays where it is.
    const unsigned flags = known ? (kPlacementFlags | plat::SWP_NOMOVE) : kPlacementFlags;
    HLXLogLine(JV::LogLevel::Info, "DrawingHelper::setAppWindowSize")
        << (known ? "Changing window size" : "Changing window pos and size")
        << " of [winid] to (X,Y) (W x H): [" << window << "] (" << rect.x() << "," << rect.y() << ") ("
        << rect.width() << " x " << rect.height() << "), old size: (" << oldWidth << " x " << oldHeight << ")";
    sizedWindows_.insert(window);
    // HWND_TOP has no effect here, because both flag sets contain SWP_NOZORDER.
    return plat::SetWindowPos(window, plat::HWND_TOP, rect.x(), rect.y(), rect.width(), rect.height(), flags) != 0;
}

void DrawingHelper::setMinimizedStartEnabled(bool enabled) {
    HLXLogLine(JV::LogLevel::Debug, "DrawingHelper::setMinimizedStartEnabled") << "enabled:" << (enabled ? "yes" : "no");
    minimizedStart.store(enabled);
}

bool DrawingHelper::isMinimizedStartEnabled() {
    return minimizedStart.load();
}

void DrawingHelper::toForeground(QWindow* window) {
    HLXLogLine(JV::LogLevel::Debug, "DrawingHelper::toForeground");
    if (!window) return;
    // Set before the window is shown or raised: the event filter would otherwise strip the
    // stacking and activation from the changes made below.
    appActivated_ = true;
    window->setOpacity(1.0);
    if (!window->isVisible()) {
        HLXLogLine(JV::LogLevel::Debug, "DrawingHelper::toForeground") << "window not visible, showNormal";
        window->showNormal();
    }
    const auto id = static_cast<plat::HWND>(window->winId());
    // A minimized window has to be restored first; raising alone would leave it iconified.
    if (plat::IsIconic(id)) plat::ShowWindow(id, plat::SW_RESTORE);
    else plat::SwitchToThisWindow(id, 0);
    plat::SetForegroundWindow(id);
    window->requestActivate();
    for (int i = 0; i < 3; ++i) plat::BringWindowToTop(id);
    window->requestUpdate();
}
