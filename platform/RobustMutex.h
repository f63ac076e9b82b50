#pragma once
// Robust, process-shared mutexes: a pthread mutex in memory that several processes map. A
// holder that dies (its process or its thread) leaves the mutex abandoned; the next locker
// gets it at once and is told so (WAIT_ABANDONED). The named mutexes of KernelObjects.h are
// made of these; MutexFile puts one, with a small record its holders share, into a file at
// a path of the caller's choosing, so the folder decides who can create or plant it.
// Uncontended locking and unlocking make no system call. Any thread.
#include <pthread.h>

#include <cstddef>
#include <string>

#include "platform/WinTypes.h"

namespace plat {

// Initialises a mutex in memory that nobody uses yet. False when pthreads refuse.
bool initRobustMutex(pthread_mutex_t* mutex, bool recursive);
// WAIT_OBJECT_0; WAIT_ABANDONED (the last holder died: the mutex is held now and usable
// again, but what it guards may be half changed); WAIT_TIMEOUT; WAIT_FAILED with the last
// error set. ms 0 only tries; INFINITE waits for good. Waits run on the monotonic clock.
DWORD lockRobustMutex(pthread_mutex_t* mutex, DWORD ms);
// FALSE with ERROR_NOT_OWNER when the calling thread does not hold it.
BOOL unlockRobustMutex(pthread_mutex_t* mutex);

// A robust, non-recursive mutex and a record of kRecordSize bytes in one small file, mapped
// shared by every process that opens the file. Each opener keeps a shared flock on the file
// while it has it open; a file that nobody has open (left by processes that ended, or by
// an earlier boot, possibly with its mutex held) is started afresh: mutex free, record
// zeroed. One object per opener; lock and unlock from any thread, open and close from one.
class MutexFile {
public:
    static constexpr std::size_t kRecordSize = 256;
    struct Block;  // the file's layout, known to RobustMutex.cpp only

    MutexFile() = default;
    // Closes; must not be destroyed while one of its threads holds the mutex.
    ~MutexFile();
    MutexFile(const MutexFile&) = delete;
    MutexFile& operator=(const MutexFile&) = delete;

    // Opens the file, creating it when missing with the owner and mode `security` asks for
    // (null: the creator only, 0600). Links are not followed; anything but a regular file
    // is refused. Waits at most waitMs for another opener that is setting the file up.
    // ERROR_SUCCESS, or the reason it cannot be used.
    DWORD open(const std::string& path, const SECURITY_ATTRIBUTES* security, DWORD waitMs);
    void close();
    bool isOpen() const { return block_ != nullptr; }

    // As lockRobustMutex; WAIT_FAILED when not open.
    DWORD lock(DWORD ms);
    void unlock();
    // The shared record; read and change it only while holding the mutex.
    void* record();

private:
    int fd_ = -1;
    Block* block_ = nullptr;
};

}  // namespace plat
