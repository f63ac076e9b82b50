#pragma once
// Places and sizes the frameless main window from the screen's DPI, remembers whether the
// application has been brought to the foreground yet (the native event filter keeps the
// window from jumping forward until then), holds the process-wide start-minimized flag and
// brings the window to the foreground. GUI thread only.
#include <QRect>

#include <cstdint>
#include <set>

class QScreen;
class QWindow;

class DrawingHelper {
public:
    using WindowId = std::uintptr_t;

    static QRect getAppWindowGeometryBasedOnDpi(const QScreen* screen, double& ratio);
    // The same computation on a screen's logical DPI and size (what the screen gives).
    static QRect geometryForDpi(double logicalDpi, const QSize& screenSize, double& ratio);

    // Applies the rectangle to the native window: moved and sized the first time, later only
    // resized. False when nothing changed or the change failed.
    bool setAppWindowSize(WindowId window, const QRect& rect);

    static void setMinimizedStartEnabled(bool enabled);
    static bool isMinimizedStartEnabled();

    // Brings the window to the front and marks the application activated.
    void toForeground(QWindow* window);

    bool isAppActivated() const { return appActivated_; }
    WindowId appWindowId() const { return appWindowId_; }

private:
    bool appActivated_ = false;
    std::set<WindowId> sizedWindows_;
    WindowId appWindowId_ = 0;
};
