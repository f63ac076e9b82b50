/*
 * Runs one service in this process: a dispatcher thread polls for work while the service's main
 * function runs on a second thread. SIGTERM, SIGINT, lines from the control socket and logind
 * events all become calls to the one registered handler, made on the dispatcher thread, so a slow
 * handler holds up the rest. Status reports go the other way, as lines appended to the service's
 * record. Identity, handler and context sit in one mutex-guarded state shared by both threads. The
 * identity has to be set before the dispatcher starts, and the handler is normally registered from
 * the service's main function.
 */
#include "platform/service/ServiceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"
#include "platform/service/DecimalNumber.h"
#include "platform/service/LogindEvents.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceRecords.h"
#include "platform/src/FileReplace.h"

namespace plat {
namespace {

// Both names have defaults that hold until an identity is set. A null handler means that no
// control can be delivered yet, or any more.
struct HostState {
    std::mutex mutex;
    std::string serviceName = "Service";
    std::string controlNamespace = "default";
    LPHANDLER_FUNCTION_EX handler = nullptr;
    LPVOID context = nullptr;
};

HostState& host() {
    static HostState state;
    return state;
}

// The one handle a process hands out; its value only has to be non-null.
SERVICE_STATUS_HANDLE__* const kStatusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE__*>(&host);

// Carries on after short writes and interrupted calls. On false, part of the text may already have
// gone out.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The command that started this process, so that `svcctl sc start` can run it again.
void recordStartCommand(const std::string& serviceName) {
    // The kernel gives the arguments separated by NUL bytes, hence the binary read. With the
    // program at /opt/svc, "./svc\0-d\0" is recorded as "/opt/svc\0-d\0".
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char exe[4096];
    // readlink adds no terminator, so n is the only valid length of exe.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || cmdline.empty()) return;
    // argv[0] becomes the resolved program, so the record does not depend on PATH or cwd.
    std::string rest = cmdline.substr(cmdline.find('\0') == std::string::npos ? cmdline.size()
                                                                                : cmdline.find('\0') + 1);
    replaceFileWhole(serviceCommandRecordPath(serviceName), std::string(exe, static_cast<size_t>(n)) + '\0' + rest,
                     0600, ".new");
}

// Binds in the abstract namespace: no file is left behind to clean up, and the name goes when the
// socket closes. An empty result also covers a name already bound by another process, which makes
// the dispatcher refuse to start.
UniqueFd listenControlSocket(const std::string& name) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The leading zero byte takes one place of sun_path, so with Linux's 108 bytes a name may have
    // at most 107.
    if (name.size() + 1 > sizeof addr.sun_path) return UniqueFd();
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // Every byte within the length counts as part of an abstract name, so the padding must be left
    // out: for "ab" the length is 2 + 1 + 2 = 5.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return UniqueFd();
    if (::listen(fd.get(), 8) != 0) return UniqueFd();
    return fd;
}

// Copies the pair under the lock and calls the handler after releasing it. A handler usually
// reports its status, and SetServiceStatus takes the same non-recursive mutex, so calling with the
// lock held would deadlock.
DWORD callHandler(DWORD control, DWORD eventType, LPVOID data) {
    LPHANDLER_FUNCTION_EX handler;
    LPVOID context;
    {
        std::lock_guard<std::mutex> lock(host().mutex);
        handler = host().handler;
        context = host().context;
    }
    if (!handler) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    return handler(control, eventType, data, context);
}

// One control line from a root peer; the answer is the handler's result.
void serveControlConnection(int listenFd) {
    UniqueFd conn(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) return;
    ucred cred{};
    socklen_t credLen = sizeof cred;
    // An abstract socket has no file permissions, so this check of the peer's uid is what limits
    // controls to root.
    if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || cred.uid != 0) {
        writeAll(conn.get(), "error=access denied\n");
        return;
    }
    // This runs on the dispatcher thread; a peer that connects and sends nothing must not block
    // signals and logind events for good.
    timeval timeout{5, 0};
    ::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string line;
    char c;
    while (line.size() < 64 && ::read(conn.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    // Splits at the first space: "logon 3" gives "logon" and "3". Without a space, npos makes the
    // whole line the verb and the argument stays empty.
    std::string verb = line.substr(0, line.find(' '));
    std::string arg = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
    DWORD number = 0;
    DWORD rc;
    if (verb == "stop" && arg.empty()) {
        rc = callHandler(SERVICE_CONTROL_STOP, 0, nullptr);
    } else if (verb == "interrogate" && arg.empty()) {
        rc = callHandler(SERVICE_CONTROL_INTERROGATE, 0, nullptr);
    } else if (verb == "power" && parseDecimalDword(arg, number)) {
        rc = callHandler(SERVICE_CONTROL_POWEREVENT, number, nullptr);
    } else if ((verb == "logon" || verb == "logoff") && parseDecimalDword(arg, number)) {
        if (verb == "logon") ensureSessionUserProfiles();
        // The note lives on this stack frame, so a handler must copy what it wants to keep after
        // it returns.
        WTSSESSION_NOTIFICATION note{sizeof(WTSSESSION_NOTIFICATION), number};
        rc = callHandler(SERVICE_CONTROL_SESSIONCHANGE, verb == "logon" ? WTS_SESSION_LOGON : WTS_SESSION_LOGOFF,
                         &note);
    } else {
        writeAll(conn.get(), "error=unknown control\n");
        return;
    }
    writeAll(conn.get(), "rc=" + std::to_string(rc) + "\n");
}

}  // namespace

// Call before the dispatcher: it reads the namespace once, whereas status reports look the name up
// each time, so a later change would send them to another record.
void setServiceHostIdentity(const std::string& serviceName, const std::string& controlNamespace) {
    std::lock_guard<std::mutex> lock(host().mutex);
    host().serviceName = serviceName;
    host().controlNamespace = controlNamespace;
}

std::string serviceCommandRecordPath(const std::string& serviceName) {
    return statePath("Services/" + serviceName + ".command");
}

std::string serviceControlSocketName(const std::string& controlNamespace) {
    return "jvvpnservice-control-" + controlNamespace;
}

// Blocks until the service's main function has returned. Only the first table entry is run.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
    if (!table || !table[0].lpServiceProc) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    std::string name, ns;
    {
        std::lock_guard<std::mutex> lock(host().mutex);
        name = host().serviceName;
        ns = host().controlNamespace;
    }
    // Blocked here, in the first thread, so that every thread made later inherits the mask
    // and the signals are only read from the descriptor.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));
    UniqueFd controlFd = listenControlSocket(serviceControlSocketName(ns));
    UniqueFd doneFd(::eventfd(0, EFD_CLOEXEC));
    // The descriptors close themselves, but the signal mask has to be put back by hand.
    if (!signalFd || !controlFd || !doneFd) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    makeDirectories(statePath("Services"), 0755);
    recordStartCommand(name);
    // The users logged on already have their profiles before the service runs.
    ensureSessionUserProfiles();

    LPSERVICE_MAIN_FUNCTIONW serviceMain = table[0].lpServiceProc;
    LPWSTR serviceName = table[0].lpServiceName;
    // doneFd is captured by reference, which holds because the thread is joined before this
    // function returns.
    std::thread serviceThread([serviceMain, serviceName, &doneFd] {
        LPWSTR argv[1] = {serviceName};
        serviceMain(1, argv);
        // An eventfd takes writes of eight bytes; this one wakes the poll loop and ends it.
        uint64_t one = 1;
        (void)!::write(doneFd.get(), &one, sizeof one);
    });

    // logind's sleep and session events, handled on this thread as the control socket's are.
    LogindEvents logind(name, [](DWORD control, DWORD eventType, DWORD sessionId) {
        // A user who logs on has his profile before the service hears of him.
        if (control == SERVICE_CONTROL_SESSIONCHANGE && eventType == WTS_SESSION_LOGON) ensureSessionUserProfiles();
        WTSSESSION_NOTIFICATION note{sizeof(WTSSESSION_NOTIFICATION), sessionId};
        callHandler(control, eventType, control == SERVICE_CONTROL_SESSIONCHANGE ? &note : nullptr);
    });
    for (;;) {
        // Built anew on each pass because logind's descriptor and event mask are asked for each
        // time.
        pollfd fds[4] = {{doneFd.get(), POLLIN, 0},
                         {signalFd.get(), POLLIN, 0},
                         {controlFd.get(), POLLIN, 0},
                         {logind.fd(), logind.events(), 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked first: once the service's main function has returned, controls still waiting are
        // not delivered.
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            // Takes the signal off the descriptor; left unread, it would make poll return at once
            // forever.
            if (::read(signalFd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                callHandler(SERVICE_CONTROL_STOP, 0, nullptr);
            }
        }
        if (fds[2].revents & POLLIN) serveControlConnection(controlFd.get());
        if (fds[3].revents) logind.process();
    }
    serviceThread.join();
    {
        std::lock_guard<std::mutex> lock(host().mutex);
        // Cleared only after the join, since the service may register or use its handler until its
        // main function returns.
        host().handler = nullptr;
        host().context = nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return TRUE;
}

// The name is ignored, as the process hosts one service. A second registration replaces the first.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
    if (!handler) {
        SetLastError(87);  // ERROR_INVALID_PARAMETER
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(host().mutex);
    host().handler = handler;
    host().context = context;
    return kStatusHandle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status) {
    if (handle != kStatusHandle || !status) {
        SetLastError(6);  // ERROR_INVALID_HANDLE
        return FALSE;
    }
    std::string name;
    {
        std::lock_guard<std::mutex> lock(host().mutex);
        name = host().serviceName;
    }
    const bool stopped = status->dwCurrentState == SERVICE_STOPPED;
    char line[256];
    // A running service with pid 412 that accepts only stop writes "state=4 pid=412 accepted=0x1
    // exit=0 specific=0 checkpoint=0 hint=0". Even with every number at its widest the line stays
    // well under 256 bytes.
    std::snprintf(line, sizeof line,
                  "state=%u pid=%d accepted=0x%X exit=%u specific=%u checkpoint=%u hint=%u\n",
                  status->dwCurrentState, stopped ? 0 : static_cast<int>(::getpid()), status->dwControlsAccepted,
                  status->dwWin32ExitCode, status->dwServiceSpecificExitCode, status->dwCheckPoint,
                  status->dwWaitHint);
    makeDirectories(statePath("Services"), 0755);
    std::string path = serviceStatusRecordPath(name);
    // One write of the whole line with O_APPEND: a reader never sees two reports interleaved.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
    // If the record cannot be written, neither systemd nor a pending deletion hears of the new
    // state.
    if (!fd || !writeAll(fd.get(), line)) {
        SetLastError(5);  // ERROR_ACCESS_DENIED
        return FALSE;
    }
    // The 0 keeps the notification variable in the environment, so the later STOPPING message
    // still gets through. Outside systemd the call does nothing.
    if (status->dwCurrentState == SERVICE_RUNNING) sd_notify(0, "READY=1");
    if (status->dwCurrentState == SERVICE_STOP_PENDING) sd_notify(0, "STOPPING=1");
    // A delete that waited for this stop happens now.
    if (stopped) servicerecords::finishPendingDeletion(name);
    return TRUE;
}

}  // namespace plat
