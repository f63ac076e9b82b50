#pragma once
// The process's application user-model id. On Windows it groups the program's windows,
// taskbar entry and notifications; on Linux desktops do the same by the desktop-file name,
// so the GUI hands the id kept here to QGuiApplication::setDesktopFileName once its
// application object exists. Any thread (the id is kept under a mutex).
#include <string>

#include "platform/WinTypes.h"

namespace plat {

// S_OK, the id kept for the process; E_INVALIDARG (nothing kept) for a null or empty id, one
// longer than 128 characters, or one holding a blank (Windows refuses those too).
HRESULT SetCurrentProcessExplicitAppUserModelID(const char16_t* appId);
// S_OK with the kept id; E_FAIL while none was set.
HRESULT GetCurrentProcessExplicitAppUserModelID(std::u16string& appId);

}  // namespace plat
