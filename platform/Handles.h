#pragma once
// HANDLEs: one handle type for every waitable kernel object (mutexes, events, semaphores,
// file mappings here; other layers add their own objects, for example processes). A handle
// is an entry in this process's handle table; CloseHandle drops it, the object goes when its
// last handle (and, for a mapping, its last view) is gone. Any thread.
//
// Handles do not survive fork: a forked child starts with an empty table (it is expected to
// exec; every descriptor the layers open is close-on-exec).
#include <cstdint>
#include <memory>

#include "platform/WinTypes.h"

namespace plat {

// A 32-bit futex word whose change can signal an object, in memory every process holding the
// object maps: WaitForMultipleObjects sleeps on the words of all its objects at once.
struct WaitWord {
    const std::uint32_t* address = nullptr;  // null: the object gives none (it is rechecked)
    std::uint32_t value = 0;                 // the word as read before the object is tried
    // The object can become signalled without the word changing (a mutex whose owner dies):
    // a waiter on it looks again now and then.
    bool recheck = false;
};

// What a handle refers to. wait() is called without any table lock held.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with the thread's last
    // error set. timeoutMs may be INFINITE.
    virtual DWORD wait(DWORD timeoutMs);
    // For a wait on several objects: watch(true) before the first waitWord(), watch(false)
    // after the wait, so a signaller knows to wake such waiters.
    virtual void watch(bool on);
    // Read before each try of wait(0): a signal after the read changes the word (and wakes
    // it), so a sleep on the value read cannot miss it.
    virtual WaitWord waitWord();
};

// Adds an object to the table and returns its new handle (never null or
// INVALID_HANDLE_VALUE).
HANDLE registerHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle; null with ERROR_INVALID_HANDLE for an unknown one.
std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle);

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
// waitAll FALSE only (WAIT_FAILED with ERROR_NOT_SUPPORTED otherwise): returns
// WAIT_OBJECT_0 + i or WAIT_ABANDONED_0 + i for the lowest index signalled, checked in order
// (an auto-reset event or a semaphore is taken only by the waiter it is returned to). Between
// rounds it sleeps on the objects' futex words (futex_waitv) until one changes or the
// time-out passes; a set holding a mutex is also looked at every 20 ms, as a mutex whose
// owner died wakes nobody.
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
