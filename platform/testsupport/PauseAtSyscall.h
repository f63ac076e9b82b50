#pragma once
// Test helper: a point inside a call that does not rest on timing, where no opening marks it
// (HoldFolderOpenings.h holds openings only). `body` runs in a child process this one traces;
// the first time the child enters one of `calls`, before the kernel reads the call's
// arguments, `atEntry` runs here while the child waits; then the child goes on to the end.
// Call it from one thread (the trace belongs to the thread that forked).
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace jvtest {

struct PausedRun {
    bool paused = false;  // a listed call was entered and atEntry ran then
    int exitCode = -1;    // body's result (the child's exit code); -1 when it did not exit
    std::string error;    // empty when the child could be traced
};

inline PausedRun runPausingAtSyscall(const std::function<int()>& body, const std::vector<long>& calls,
                                     const std::function<void()>& atEntry) {
    PausedRun run;
    const pid_t child = ::fork();
    if (child < 0) {
        run.error = "fork failed";
        return run;
    }
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
        ::raise(SIGSTOP);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        run.error = "the child could not be traced";
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return run;
    }
    int pass = 0;  // a signal the child got is handed on
    for (;;) {
        if (::ptrace(run.paused ? PTRACE_CONT : PTRACE_SYSCALL, child, nullptr, pass) != 0) break;
        pass = 0;
        if (::waitpid(child, &status, 0) != child) break;
        if (WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
            return run;
        }
        if (WIFSIGNALED(status)) return run;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (!run.paused && ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY &&
            std::find(calls.begin(), calls.end(), static_cast<long>(info.entry.nr)) != calls.end()) {
            atEntry();
            run.paused = true;
        }
    }
    run.error = "the trace ended early";
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return run;
}

}  // namespace jvtest
