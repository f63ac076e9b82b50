#pragma once
// Test helper shared by every test folder: explicit synchronisation with a thread that is
// meant to block, or with a process that a test stops. A test cannot ask a mutex who waits
// on it, but it can ask the kernel whether a thread sleeps in a futex wait (every mutex,
// condition and rwlock wait ends there), instead of sleeping "long enough" and hoping the
// thread got there; nor can it see a stop begin, but the kernel shows each thread's state.
// Any thread.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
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

// Whether every thread of process `pid` is stopped (job control or tracing) or already gone
// (a main thread that ended before the others stays a zombie); false when the process is gone.
inline bool isWholeProcessStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return false;
    bool any = false;
    bool allStopped = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // "tid (name) S ...": the state follows the last ')', as the name may hold any byte.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) {
            // Ended meanwhile, or unreadable: not known to be stopped.
            if (::access((tasks + "/" + entry->d_name).c_str(), F_OK) == 0) allStopped = false;
            continue;
        }
        const char state = stat[close + 2];
        any = true;
        if (state != 'T' && state != 't' && state != 'Z' && state != 'X') allStopped = false;
    }
    ::closedir(dir);
    return any && allStopped;
}

// Stops process `pid` (SIGSTOP) and waits until all its threads are stopped. kill() only
// queues the signal: the stop begins when the one thread it went to next runs and takes it,
// and until then (that thread waiting for its turn on a loaded machine, or sleeping where no
// signal wakes it, as while a vfork child has not yet run its program) the others run on;
// false when the process did not stop within `limit`.
inline bool stopWholeProcess(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    return eventually([pid] { return isWholeProcessStopped(pid); }, limit);
}

}  // namespace jvtest
