#pragma once
// HANDLEs: one handle type for every waitable kernel object (mutexes, events, semaphores,
// file mappings here; other layers add their own objects, for example processes). A handle
// is an entry in this process's handle table; CloseHandle drops it, the object goes when its
// last handle (and, for a mapping, its last view) is gone. Any thread.
//
// Handles do not survive fork: a forked child starts with an empty table (it is expected to
// exec; every descriptor the layers open is close-on-exec).
#include <memory>

#include "platform/WinTypes.h"

namespace plat {

// What a handle refers to. wait() is called without any table lock held.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with the thread's last
    // error set. timeoutMs may be INFINITE.
    virtual DWORD wait(DWORD timeoutMs);
};

// Adds an object to the table and returns its new handle (never null or
// INVALID_HANDLE_VALUE).
HANDLE registerHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle; null with ERROR_INVALID_HANDLE for an unknown one.
std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle);

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
// waitAll FALSE only (WAIT_FAILED with ERROR_NOT_SUPPORTED otherwise): returns
// WAIT_OBJECT_0 + i or WAIT_ABANDONED_0 + i for the first object that is signalled, checked
// in order; between rounds it sleeps at most 1 ms.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);

// The pseudo handle of the current process ((HANDLE)-1, as on Windows); closing it does
// nothing.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start (the monotonic clock).
ULONGLONG GetTickCount64();

}  // namespace plat
