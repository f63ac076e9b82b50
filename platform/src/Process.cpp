#include "platform/Process.h"

#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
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

// Everything the forked child needs, prepared before the fork: after it only async-signal-safe
// calls are allowed.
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
};

[[noreturn]] void runChild(const ChildPlan& plan) {
    // Dies with the spawner thread, that is with the service.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != plan.parentPid) ::raise(SIGTERM);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Start with default dispositions: an ignored SIGTERM of the service's own parent must
    // not make the child deaf to the parent-death signal.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);

    auto fail = [&plan](int err) {
        (void)!::write(plan.errorReportFd, &err, sizeof err);
        ::_exit(127);
    };
    // A source that sits at 0, 1 or 2 (the service started with a standard stream closed)
    // would be overwritten by an earlier dup2: move the sources above 2 first. dup2 clears
    // close-on-exec on the copies.
    int sources[3] = {plan.stdinFd, plan.stdoutFd, plan.stderrFd};
    for (int& source : sources) {
        if (source < 3) source = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
        if (source < 0) fail(errno);
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(sources[i], i) < 0) fail(errno);
    }
    // Nothing else of the service reaches the child, whoever forgot O_CLOEXEC.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (plan.workingDirectory && ::chdir(plan.workingDirectory) != 0) fail(errno);
    if (plan.executableFd >= 0) {
        ::syscall(SYS_execveat, plan.executableFd, "", plan.argv, plan.envp, AT_EMPTY_PATH);
    } else {
        ::execve(plan.path, plan.argv, plan.envp);
    }
    fail(errno);
    ::_exit(127);
}

// The one thread that forks. It waits for work forever and is never joined, so the
// parent-death signal of every child fires only when the whole process goes.
class Spawner {
public:
    static Spawner& instance() {
        static Spawner* spawner = new Spawner();  // lives until the process ends
        return *spawner;
    }

    pid_t fork(const ChildPlan& plan, int& err) {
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

    Spawner() { std::thread([this] { loop(); }).detach(); }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            const pid_t pid = ::fork();
            if (pid == 0) runChild(*job->plan);
            job->pid = pid < 0 ? 0 : pid;
            job->err = pid < 0 ? errno : 0;
            job->finished = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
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
    const pid_t pid = Spawner::instance().fork(plan, forkError);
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
