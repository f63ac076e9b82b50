#pragma once
// Test helper shared by every test folder: explicit synchronisation with a thread that is
// meant to block. A test cannot ask a mutex who waits on it, but it can ask the kernel
// whether a thread sleeps in a futex wait (every mutex, condition and rwlock wait ends
// there), instead of sleeping "long enough" and hoping the thread got there. Any thread.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/testsupport/Eventually.h"

namespace jvtest {

// The calling thread's kernel id, to hand to waitUntilBlocked from another thread.
inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether thread `tid` of this process sleeps in a futex wait right now (on one word, or on
// several at once).
inline bool isBlockedInFutex(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && (number == SYS_futex || number == SYS_futex_waitv);
}

// Waits until thread `tid` sleeps in a futex wait; false when it did not within `limit` (a
// loaded machine may stall the thread for seconds before it gets there).
inline bool waitUntilBlocked(pid_t tid, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return eventually([tid] { return isBlockedInFutex(tid); }, limit);
}

}  // namespace jvtest
