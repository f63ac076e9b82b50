#pragma once
// Named kernel objects: mutexes, events, semaphores and file mappings, shared between
// processes by name, with Windows' semantics:
//   - "Global\" names are machine-wide, "Local\" (and bare) names are per session
//     (currentSessionId in platform/Security.h); other backslashes give ERROR_PATH_NOT_FOUND;
//   - Create* of an existing object returns it and sets ERROR_ALREADY_EXISTS (another type
//     under the name: ERROR_INVALID_HANDLE); Open* of a missing one gives
//     ERROR_FILE_NOT_FOUND; an object lives while any process has a handle (or a view) open,
//     a mutex closed while still owned included;
//   - a mutex is recursive per thread; one whose owner died (process or thread) is
//     abandoned: the next waiter gets it with WAIT_ABANDONED;
//   - events are manual- or auto-reset; waits take a time-out (WAIT_OBJECT_0,
//     WAIT_TIMEOUT, WAIT_ABANDONED, WAIT_FAILED) through WaitForSingleObject
//     (platform/Handles.h).
// Underneath: one file per object in <root>/run/kobj/Global or <root>/run/kobj/Session-<id>
// (sticky, world-writable folders), mapped shared; mutexes are robust process-shared
// pthread mutexes, events and semaphores futex words; a shared flock on the file marks it
// alive. Protection: a SECURITY_ATTRIBUTES descriptor (SDDL, platform/Security.h) sets the
// file's owner and mode; without one only the creator (and root) may open it. Any thread.
#include "platform/Handles.h"
#include "platform/WinTypes.h"

namespace plat {

HANDLE CreateMutexW(const SECURITY_ATTRIBUTES* security, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexExW(const SECURITY_ATTRIBUTES* security, LPCWSTR name, DWORD flags, DWORD desiredAccess);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateEventW(const SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventExW(const SECURITY_ATTRIBUTES* security, LPCWSTR name, DWORD flags, DWORD desiredAccess);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateSemaphoreW(const SECURITY_ATTRIBUTES* security, LONG initialCount, LONG maximumCount, LPCWSTR name);
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Only memory-backed mappings (file == INVALID_HANDLE_VALUE); a size of 0 for a new one gives
// ERROR_INVALID_PARAMETER. New mappings are zero-filled.
HANDLE CreateFileMappingW(HANDLE file, const SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// The offset must be a multiple of 65536 (ERROR_MAPPED_ALIGNMENT); bytes 0 maps to the end.
// A view keeps its mapping alive after the handle is closed.
void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(const void* baseAddress);

}  // namespace plat
