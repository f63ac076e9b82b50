// Strips z-order changes and activation from the main window's moves until activation.
#include "ostragui/core/CustomNativeEventFilter.h"

#include "common/logging/HLXLogLine.h"
#include "platform/gui/NativeWindow.h"

// Intercepts WM_WINDOWPOSCHANGING for one tracked window and, until the helper reports activation,
// adds flags that forbid stacking and activation changes. Each such message first refreshes the
// tracked id from the helper; while there is none, the message's own window is tested as a
// candidate. The helper is held by reference and must outlive the filter.
CustomNativeEventFilter::CustomNativeEventFilter(const DrawingHelper& helper) : helper_(helper) {}

void CustomNativeEventFilter::updateWinId() {
    const DrawingHelper::WindowId id = helper_.appWindowId();
    // The helper's id is 0 until a window has been sized, and that must not erase an id adopted
    // early. A later nonzero id replaces the adopted one.
    if (id != 0 && id != knownId_) {
        knownId_ = id;
        HLXLogLine(JV::LogLevel::Debug, "CustomNativeEventFilter::updateWinId") << "winid:" << id;
    }
}

void CustomNativeEventFilter::tryInitialize(DrawingHelper::WindowId window) {
    plat::WINDOWINFO info{};
    info.cbSize = sizeof info;
    if (!plat::GetWindowInfo(window, &info)) return;
    HLXLogLine(JV::LogLevel::Verbose, "CustomNativeEventFilter::tryInitialize") << "wininfo:" << info.dwStyle;
    // The main window is frameless: windows with a caption are never adopted.
    if ((info.dwStyle & plat::WS_CAPTION) == 0) {
        HLXLogLine(JV::LogLevel::Debug, "CustomNativeEventFilter::tryInitialize") << "Initialized early winid:" << window;
        knownId_ = window;
    }
}

bool CustomNativeEventFilter::nativeEventFilter(const QByteArray&, void* message, long*) {
    auto* msg = static_cast<plat::MSG*>(message);
    if (!msg || msg->message != plat::WM_WINDOWPOSCHANGING) return false;
    updateWinId();
    if (knownId_ == 0) tryInitialize(msg->hwnd);
    if (msg->hwnd != knownId_) return false;
    HLXLogLine(JV::LogLevel::Verbose, "CustomNativeEventFilter::nativeEventFilter") << "WM_WINDOWPOSCHANGING (winid):" << knownId_;
    auto* pos = reinterpret_cast<plat::WINDOWPOS*>(msg->lParam);
    if (!pos) return true;
    // A change that keeps the size passes with its flags unaltered, even before activation.
    if (pos->flags & plat::SWP_NOSIZE) {
        HLXLogLine(JV::LogLevel::Verbose, "CustomNativeEventFilter::nativeEventFilter")
            << "WM_WINDOWPOSCHANGING, ignored due flags (winid):" << knownId_;
    } else if (!helper_.isAppActivated()) {
        HLXLogLine(JV::LogLevel::Verbose, "CustomNativeEventFilter::nativeEventFilter")
            << "WM_WINDOWPOSCHANGING, App not activated yet: (winid):" << knownId_;
        // Edited in the message's own structure, so the sender of the message sees the added
        // flags.
        pos->flags |= plat::SWP_NOZORDER | plat::SWP_NOACTIVATE | plat::SWP_NOOWNERZORDER;
    }
    // True tells Qt to stop handling the message, whether or not the flags were changed.
    return true;
}
