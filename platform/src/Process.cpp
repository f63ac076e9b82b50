#include "platform/Process.h"

#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace plat {
namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

bool makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return true;
}

// Code that runs in the child before its exec: no sanitizer instrumentation.
#if __has_attribute(disable_sanitizer_instrumentation)
#define JV_CHILD_CODE __attribute__((disable_sanitizer_instrumentation))
#else
#define JV_CHILD_CODE __attribute__((no_sanitize_address, no_sanitize_thread, no_sanitize_undefined))
#endif

// The dispositions and mask a child starts with, in the kernel's own layout (rt_sigaction
// takes this, not glibc's struct sigaction).
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

// Everything the child needs, prepared before the clone: the child only makes system calls.
struct ChildPlan {
    const char* path = nullptr;
    int executableFd = -1;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* workingDirectory = nullptr;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int errorReportFd = -1;
    pid_t parentPid = 0;
    bool newProcessGroup = false;
    KernelSigaction defaultAction{SIG_DFL, 0, nullptr, 0};
    std::uint64_t emptyMask = 0;
};

// The child runs in the parent's memory on a stack of its own while the cloning thread waits
// (CLONE_VM | CLONE_VFORK), up to its exec. It may take no lock and allocate nothing (another
// thread may hold the allocator's lock; nobody releases it for the child), so it calls no
// library function but syscall() and carries no sanitizer instrumentation (that would run the
// runtime's bookkeeping on the parent's thread state). Errors go to the report pipe.
[[noreturn]] JV_CHILD_CODE void childFailed(int reportFd, long err) {
    int code = static_cast<int>(err);
    ::syscall(SYS_write, reportFd, &code, sizeof code);
    ::syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

JV_CHILD_CODE long childCall(long result) {
    // syscall() returns -1 and leaves the code in errno, which here is the parent thread's:
    // read it at once.
    return result == -1 ? -errno : result;
}

JV_CHILD_CODE int runChild(void* argument) {
    const ChildPlan& plan = *static_cast<const ChildPlan*>(argument);
    // Dies with the spawner thread, that is with the service.
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (::syscall(SYS_getppid) != plan.parentPid) ::syscall(SYS_kill, ::syscall(SYS_getpid), SIGTERM);

    // Start with default dispositions (an ignored SIGTERM of the service's own parent must not
    // make the child deaf to the parent-death signal), then take signals again: the spawner
    // blocked them all so no handler of the parent runs in this shared memory.
    for (long sig = 1; sig < NSIG; ++sig) ::syscall(SYS_rt_sigaction, sig, &plan.defaultAction, nullptr, 8);
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &plan.emptyMask, nullptr, 8);

    // A source that sits at 0, 1 or 2 (the service started with a standard stream closed)
    // would be overwritten by an earlier dup2: move the sources above 2 first. dup2 clears
    // close-on-exec on the copies.
    int sources[3] = {plan.stdinFd, plan.stdoutFd, plan.stderrFd};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 3) continue;
        const long moved = childCall(::syscall(SYS_fcntl, sources[i], F_DUPFD_CLOEXEC, 3));
        if (moved < 0) childFailed(plan.errorReportFd, -moved);
        sources[i] = static_cast<int>(moved);
    }
    for (int i = 0; i < 3; ++i) {
        const long r = childCall(::syscall(SYS_dup2, sources[i], i));
        if (r < 0) childFailed(plan.errorReportFd, -r);
    }
    // Nothing else of the service reaches the child, whoever forgot O_CLOEXEC.
    ::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (plan.newProcessGroup) {
        const long r = childCall(::syscall(SYS_setpgid, 0, 0));
        if (r < 0) childFailed(plan.errorReportFd, -r);
    }
    if (plan.workingDirectory) {
        const long r = childCall(::syscall(SYS_chdir, plan.workingDirectory));
        if (r < 0) childFailed(plan.errorReportFd, -r);
    }
    long r;
    if (plan.executableFd >= 0) {
        r = childCall(::syscall(SYS_execveat, plan.executableFd, "", plan.argv, plan.envp, AT_EMPTY_PATH));
    } else {
        r = childCall(::syscall(SYS_execve, plan.path, plan.argv, plan.envp));
    }
    childFailed(plan.errorReportFd, -r);
}

}  // namespace
}  // namespace plat

// glibc's clone under its own name: ThreadSanitizer's wrapper of `clone` treats every clone
// as a fork and would reset its runtime's state, which the child shares here.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace plat {
namespace {

// The one thread that starts children. It waits for work forever and is never joined, so the
// parent-death signal of every child fires only when the whole process goes.
class Spawner {
public:
    static Spawner& instance() {
        static Spawner* spawner = new Spawner();  // lives until the process ends
        return *spawner;
    }

    pid_t start(const ChildPlan& plan, int& err) {
        std::unique_lock<std::mutex> lock(mutex_);
        Job job{&plan, 0, 0, false};
        jobs_.push_back(&job);
        wake_.notify_all();
        done_.wait(lock, [&job] { return job.finished; });
        err = job.err;
        return job.pid;
    }

private:
    struct Job {
        const ChildPlan* plan;
        pid_t pid;
        int err;
        bool finished;
    };

    static constexpr std::size_t kStackSize = 64 * 1024;

    Spawner() {
        // The children's stack, below it a guard page; one child at a time uses it.
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* memory = ::mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory != MAP_FAILED) {
            ::mprotect(memory, page, PROT_NONE);
            stackTop_ = static_cast<char*>(memory) + page + kStackSize;
        }
        std::thread([this] { loop(); }).detach();
    }

    pid_t cloneChild(const ChildPlan& plan, int& err) {
        if (!stackTop_) {
            err = ENOMEM;
            return 0;
        }
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        const int pid = __clone(runChild, stackTop_, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildPlan*>(&plan));
        err = pid < 0 ? errno : 0;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return pid < 0 ? 0 : pid;
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            job->pid = cloneChild(*job->plan, job->err);
            job->finished = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
    char* stackTop_ = nullptr;
};

DWORD exitCodeFromInfo(const siginfo_t& info, bool terminated) {
    if (info.si_code == CLD_EXITED) return static_cast<DWORD>(info.si_status);
    if (terminated && info.si_status == SIGKILL) return 1;
    return 128 + static_cast<DWORD>(info.si_status);
}

// Field 3 (state) and field 4 (ppid) of /proc/<pid>/stat; the name in field 2 may hold
// blanks and parentheses, so parsing starts after its last ')'.
bool readStat(pid_t pid, char& state, pid_t& parent) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    long ppid = 0;
    if (!(rest >> state >> ppid)) return false;
    parent = static_cast<pid_t>(ppid);
    return true;
}

}  // namespace

bool spawnProcess(const SpawnRequest& request, SpawnedProcess& out, DWORD& error) {
    out = SpawnedProcess();
    error = 0;
    if (request.program.empty() && request.executableFd < 0) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    Pipe in, output, errors, report;
    UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull || (request.pipeStdin && !makePipe(in)) || (request.pipeStdout && !makePipe(output)) ||
        (request.pipeStderr && !makePipe(errors)) || !makePipe(report)) {
        error = win32ErrorFromErrno(errno);
        return false;
    }

    std::vector<std::string> argumentCopy = request.arguments;
    if (argumentCopy.empty()) argumentCopy.push_back(request.program);
    std::vector<char*> argv;
    for (auto& argument : argumentCopy) argv.push_back(argument.data());
    argv.push_back(nullptr);

    ChildPlan plan;
    plan.path = request.program.c_str();
    plan.executableFd = request.executableFd;
    plan.argv = argv.data();
    plan.envp = environ;
    plan.newProcessGroup = request.newProcessGroup;
    plan.workingDirectory = request.workingDirectory.empty() ? nullptr : request.workingDirectory.c_str();
    const auto unpiped = [&](int own) {
        return request.inheritStdio && ::fcntl(own, F_GETFD) >= 0 ? own : devNull.get();
    };
    plan.stdinFd = request.pipeStdin ? in.read.get() : unpiped(STDIN_FILENO);
    plan.stdoutFd = request.pipeStdout ? output.write.get() : unpiped(STDOUT_FILENO);
    plan.stderrFd = request.pipeStderr ? errors.write.get() : unpiped(STDERR_FILENO);
    plan.errorReportFd = report.write.get();
    plan.parentPid = ::getpid();

    int forkError = 0;
    const pid_t pid = Spawner::instance().start(plan, forkError);
    if (pid == 0) {
        error = win32ErrorFromErrno(forkError);
        return false;
    }
    // The child's ends go now, so reads see end-of-file when the child is gone.
    in.read.reset();
    output.write.reset();
    errors.write.reset();
    report.write.reset();

    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(report.read.get(), &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    if (n > 0 || !pidfd) {
        const int err = n > 0 ? childError : errno;
        if (n <= 0) ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = win32ErrorFromErrno(err);
        return false;
    }
    out.pid = pid;
    out.pidfd = std::move(pidfd);
    out.stdinWrite = std::move(in.write);
    out.stdoutRead = std::move(output.read);
    out.stderrRead = std::move(errors.read);
    return true;
}

bool waitForExit(int pidfd, const std::atomic<bool>& terminated, DWORD& exitCode) {
    siginfo_t info;
    for (;;) {
        std::memset(&info, 0, sizeof info);
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) == 0) break;
        if (errno != EINTR) return false;
    }
    exitCode = exitCodeFromInfo(info, terminated.load());
    return true;
}

bool peekExitCode(int pidfd, bool terminated, DWORD& exitCode) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    exitCode = info.si_pid == 0 ? STILL_ACTIVE : exitCodeFromInfo(info, terminated);
    return true;
}

bool killProcess(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

std::vector<pid_t> childProcessesOf(pid_t parent) {
    std::vector<pid_t> children;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char state = 0;
        pid_t ppid = 0;
        if (readStat(static_cast<pid_t>(pid), state, ppid) && ppid == parent && state != 'Z' && state != 'X')
            children.push_back(static_cast<pid_t>(pid));
    }
    return children;
}

std::vector<ProcessEntry> processSnapshot() {
    std::vector<ProcessEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return entries;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char state = 0;
        pid_t parent = 0;
        if (!readStat(static_cast<pid_t>(pid), state, parent) || state == 'Z' || state == 'X') continue;
        ProcessEntry process;
        process.pid = static_cast<pid_t>(pid);
        const std::string base = std::string("/proc/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (length > 0) {
            process.executablePath.assign(target, static_cast<std::size_t>(length));
            process.name = process.executablePath.substr(process.executablePath.rfind('/') + 1);
        } else {
            std::ifstream comm(base + "/comm");
            std::getline(comm, process.name);
        }
        entries.push_back(std::move(process));
    }
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return entries;
}

bool processIsAlive(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return pid > 0 && readStat(pid, state, parent) && state != 'Z' && state != 'X';
}

bool killProcessById(pid_t pid) {
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

bool writeAllNoSigpipe(int fd, const void* data, std::size_t size) {
    // Block SIGPIPE in this thread for the write and swallow one the write raised, so the
    // process-wide disposition stays the program's.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigset_t pendingBefore;
    ::sigpending(&pendingBefore);
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    int err = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            err = errno;
            break;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    if (!ok && err == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!ok) errno = err;
    return ok;
}

}  // namespace plat
