// Window calls on QWindow, each position change first shown to the native event filters.
#include "platform/gui/NativeWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

#include <xcb/xcb.h>

namespace plat {

namespace {

constexpr const char* kExStyleProperty = "_jv_exstyle";

QWindow* findWindow(HWND id) {
    if (id == 0) return nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() && static_cast<HWND>(window->winId()) == id) return window;
    }
    return nullptr;
}

QWidget* widgetOf(QWindow* window) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) return widget;
    }
    return nullptr;
}

RECT outerRect(QWindow* window) {
    const QRect frame = window->frameGeometry();
    return RECT{frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height()};
}

// Qt asks the X server for the focus with the time of the last event it read, and the server
// ignores a request older than its last focus change: once another program took the focus,
// the window could not take it back. A foreground request is a request for now: the focus
// is set at the server's current time, over a connection of its own, after Qt's request
// (which syncs its connection, so a just-mapped window is viewable by then).
void setInputFocusNow(HWND id) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
            connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(id), XCB_CURRENT_TIME);
        // A window that is not viewable refuses it: nothing more to do then.
        std::free(xcb_request_check(connection, cookie));
    }
    xcb_disconnect(connection);
}

DWORD exStyleOf(QWindow* window) {
    const QVariant stored = window->property(kExStyleProperty);
    return stored.isValid() ? stored.toUInt() : WS_EX_WINDOWEDGE;
}

}  // namespace

BOOL GetWindowInfo(HWND id, WINDOWINFO* info) {
    QWindow* window = findWindow(id);
    if (!window || !info) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    WINDOWINFO result{};
    result.cbSize = sizeof result;
    result.rcWindow = outerRect(window);
    const QRect client = window->geometry();
    result.rcClient = RECT{client.x(), client.y(), client.x() + client.width(), client.y() + client.height()};
    const Qt::WindowFlags flags = window->flags();
    result.dwStyle = flags.testFlag(Qt::FramelessWindowHint) ? WS_POPUP : WS_CAPTION;
    if (window->isVisible()) result.dwStyle |= WS_VISIBLE;
    if (window->windowStates().testFlag(Qt::WindowMinimized)) result.dwStyle |= WS_MINIMIZE;
    result.dwExStyle = exStyleOf(window);
    *info = result;
    return TRUE;
}

BOOL SetWindowPos(HWND id, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    QWindow* window = findWindow(id);
    if (!window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    WINDOWPOS pos{id, insertAfter, x, y, cx, cy, flags};
    MSG message{id, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos), 0, POINT{0, 0}};
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        long result = 0;
        dispatcher->filterNativeEvent(QByteArray(kNativeEventType), &message, &result);
    }
    // The filters may have changed the flags (never the window).
    if (!(pos.flags & SWP_NOMOVE)) window->setFramePosition(QPoint(pos.x, pos.y));
    if (!(pos.flags & SWP_NOSIZE)) {
        // The outer size asked for, less the frame the window manager adds.
        const QMargins frame = window->frameMargins();
        window->resize(pos.cx - frame.left() - frame.right(), pos.cy - frame.top() - frame.bottom());
    }
    if (!(pos.flags & SWP_NOZORDER)) {
        if (pos.hwndInsertAfter == HWND_BOTTOM) window->lower();
        else window->raise();
    }
    if (!(pos.flags & SWP_NOACTIVATE)) window->requestActivate();
    return TRUE;
}

LONG GetWindowLongW(HWND id, int index) {
    QWindow* window = findWindow(id);
    if (!window || index != GWL_EXSTYLE) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<LONG>(exStyleOf(window));
}

LONG SetWindowLongW(HWND id, int index, LONG value) {
    QWindow* window = findWindow(id);
    if (!window || index != GWL_EXSTYLE) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    const DWORD previous = exStyleOf(window);
    const DWORD style = static_cast<DWORD>(value);
    window->setProperty(kExStyleProperty, QVariant(static_cast<uint>(style)));
    const bool noActivate = (style & WS_EX_NOACTIVATE) != 0;
    window->setFlag(Qt::WindowDoesNotAcceptFocus, noActivate);
    if (QWidget* widget = widgetOf(window)) widget->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
    SetLastError(ERROR_SUCCESS);
    return static_cast<LONG>(previous);
}

BOOL IsIconic(HWND id) {
    QWindow* window = findWindow(id);
    return window && window->windowStates().testFlag(Qt::WindowMinimized) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND id, int command) {
    QWindow* window = findWindow(id);
    if (!window) return FALSE;
    const BOOL wasVisible = window->isVisible() ? TRUE : FALSE;
    if (command == SW_RESTORE || command == SW_SHOWNORMAL) window->showNormal();
    return wasVisible;
}

void SwitchToThisWindow(HWND id, BOOL) {
    QWindow* window = findWindow(id);
    if (!window) return;
    BringWindowToTop(id);
    window->requestActivate();
}

BOOL SetForegroundWindow(HWND id) {
    QWindow* window = findWindow(id);
    if (!window) return FALSE;
    window->requestActivate();
    if (window->isVisible() && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) setInputFocusNow(id);
    return TRUE;
}

BOOL BringWindowToTop(HWND id) {
    WINDOWINFO info{};
    if (!GetWindowInfo(id, &info)) return FALSE;
    return SetWindowPos(id, HWND_TOP, info.rcWindow.left, info.rcWindow.top,
                        info.rcWindow.right - info.rcWindow.left, info.rcWindow.bottom - info.rcWindow.top,
                        SWP_NOMOVE | SWP_NOOWNERZORDER);
}

}  // namespace plat
