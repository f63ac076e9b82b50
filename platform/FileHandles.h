#pragma once
// Files opened by handle for the questions callers ask of an open file: its final path (the
// path with every link resolved, as the kernel reports it for the descriptor). Only reading
// an existing regular file is supported; opening never waits (a FIFO or a device is refused
// before it is opened). Any thread; handles close with CloseHandle.
#include "platform/WinTypes.h"

namespace plat {

inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD VOLUME_NAME_DOS = 0x0;
inline constexpr DWORD VOLUME_NAME_NT = 0x2;

// A handle, or INVALID_HANDLE_VALUE with the last error (ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED also for anything but a regular file and, with GENERIC_EXECUTE, for a
// file this process may not run; ERROR_NOT_SUPPORTED for access other than GENERIC_READ,
// optionally with GENERIC_EXECUTE, or a disposition other than OPEN_EXISTING).
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// The final path of the open file. With room (bufferLength units including the
// terminator) it is copied and its length without the terminator returned; otherwise the
// size needed including the terminator is returned and nothing copied. 0 with the last
// error on failure. Both volume forms give the same absolute path here.
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD bufferLength, DWORD flags);

}  // namespace plat
