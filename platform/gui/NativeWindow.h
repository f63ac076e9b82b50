#pragma once
// The window calls the GUI makes on its own top-level windows (GetWindowInfo, SetWindowPos,
// Get/SetWindowLongW with GWL_EXSTYLE, IsIconic, ShowWindow, SwitchToThisWindow,
// SetForegroundWindow, BringWindowToTop), on Qt's QWindow. A window handle is the QWindow's
// native id (WId).
//
// Every position, size or stacking change made here is first handed, as a synthetic
// WM_WINDOWPOSCHANGING message ("windows_generic_MSG" with a WINDOWPOS), to the event
// dispatcher's native event filters, which may change the request's flags, and is then
// applied as the (possibly changed) flags say: SWP_NOMOVE keeps the position, SWP_NOSIZE
// the size, SWP_NOZORDER the stacking order, SWP_NOACTIVATE leaves the focus alone.
// Extended styles are kept per window; WS_EX_NOACTIVATE becomes Qt's
// WA_ShowWithoutActivating (on the window's widget) and Qt::WindowDoesNotAcceptFocus.
// GUI thread only.
#include <cstdint>

#include "platform/WinTypes.h"

namespace plat {

using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;

inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;

inline constexpr int GWL_EXSTYLE = -20;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_RESTORE = 9;

// The name native events of this layer carry.
inline constexpr const char* kNativeEventType = "windows_generic_MSG";

struct POINT {
    LONG x;
    LONG y;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
struct WINDOWINFO {
    DWORD cbSize;
    RECT rcWindow;
    RECT rcClient;
    DWORD dwStyle;
    DWORD dwExStyle;
    DWORD dwWindowStatus;
    UINT cxWindowBorders;
    UINT cyWindowBorders;
    WORD atomWindowType;
    WORD wCreatorVersion;
};

// Fails (ERROR_INVALID_HANDLE) for an id that is no top-level window of this program. The
// style has WS_CAPTION unless the window is frameless.
BOOL GetWindowInfo(HWND window, WINDOWINFO* info);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
LONG GetWindowLongW(HWND window, int index);
// Returns the previous value; 0 with ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER on
// failure. Windows start with WS_EX_WINDOWEDGE.
LONG SetWindowLongW(HWND window, int index, LONG value);
BOOL IsIconic(HWND window);
BOOL ShowWindow(HWND window, int command);
void SwitchToThisWindow(HWND window, BOOL altTab);
BOOL SetForegroundWindow(HWND window);
// A move to the top of the stacking order, sent with the window's current rectangle.
BOOL BringWindowToTop(HWND window);

}  // namespace plat
