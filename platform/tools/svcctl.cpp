// svcctl: controls a service the service host runs.
//   svcctl <namespace> stop|interrogate       a control through the namespace's control socket
//   svcctl <namespace> power <event>           a power event by number
//   svcctl <namespace> logon|logoff <session>  a session change
//   svcctl sc stop <name> [sc start <name>]... pairs run in order, each waiting for its end state
// Prints the handler's answer ("rc=<n>") for socket controls. Exit 0 when the control was
// delivered (or the stop/start reached its state), 1 on usage errors, 2 when it failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceHost.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: svcctl <namespace> stop|interrogate|power <event>|logon <session>|logoff <session>\n"
                 "       svcctl sc stop|start <name> [sc stop|start <name>]...\n");
    return 1;
}

int sendControl(const std::string& ns, const std::string& line) {
    plat::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    std::string name = plat::serviceControlSocketName(ns);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (!fd || name.size() + 1 > sizeof addr.sun_path) return 2;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        std::fprintf(stderr, "svcctl: no service in namespace %s\n", ns.c_str());
        return 2;
    }
    std::string request = line + "\n";
    // A service that refuses the caller answers and closes at once, perhaps before the request
    // is written: no SIGPIPE, and its answer still counts.
    const bool written = ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(request.size());
    std::string reply;
    char c;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n') reply.push_back(c);
    if (!written && reply.empty()) return 2;
    std::printf("%s\n", reply.c_str());
    return reply.rfind("rc=", 0) == 0 ? 0 : 2;
}

struct ServiceState {
    plat::DWORD state = 0;
    plat::DWORD pid = 0;
    bool exists = false;
};

ServiceState queryService(const std::string& name) {
    ServiceState out;
    std::u16string wide(name.begin(), name.end());
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT);
    plat::SC_HANDLE service = plat::OpenServiceW(manager, wide.c_str(), plat::SERVICE_QUERY_STATUS);
    if (service) {
        plat::SERVICE_STATUS_PROCESS status{};
        plat::DWORD needed = 0;
        if (plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<plat::LPBYTE>(&status),
                                       sizeof status, &needed)) {
            out = {status.dwCurrentState, status.dwProcessId, true};
        }
        plat::CloseServiceHandle(service);
    }
    plat::CloseServiceHandle(manager);
    return out;
}

// Waits for the process to end without polling its state: a pidfd becomes readable at exit.
void waitForExit(plat::DWORD pid) {
    plat::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd) return;  // already gone
    pollfd p{pidfd.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

int scStop(const std::string& name) {
    ServiceState s = queryService(name);
    if (!s.exists) {
        std::fprintf(stderr, "svcctl: service %s does not exist\n", name.c_str());
        return 2;
    }
    if (s.state == plat::SERVICE_STOPPED || s.pid == 0) return 0;
    // SIGTERM is the host's stop control.
    if (::kill(static_cast<pid_t>(s.pid), SIGTERM) != 0) {
        std::perror("svcctl: stop");
        return 2;
    }
    waitForExit(s.pid);
    return 0;
}

// The recorded command is run only when root owns it and nobody else may change it.
bool readStartCommand(const std::string& name, std::vector<std::string>& argv) {
    std::string path = plat::serviceCommandRecordPath(name);
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos) end = data.size();
        argv.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return !argv.empty() && !argv[0].empty() && argv[0][0] == '/';
}

int scStart(const std::string& name) {
    ServiceState s = queryService(name);
    if (s.exists && s.state == plat::SERVICE_RUNNING && s.pid != 0) return 0;
    std::vector<std::string> args;
    if (!readStartCommand(name, args)) {
        std::fprintf(stderr, "svcctl: no usable start command for %s\n", name.c_str());
        return 2;
    }
    pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
        // The service outlives svcctl: its own session, no terminal, a second fork so init reaps it.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> cargs;
        for (auto& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The new process reports RUNNING or STOPPED through its record; wait for either.
    for (int i = 0; i < 600; ++i) {
        ServiceState now = queryService(name);
        if (now.exists && now.pid != 0 && now.pid != s.pid && now.state == plat::SERVICE_RUNNING) return 0;
        if (now.exists && i > 0 && now.state == plat::SERVICE_STOPPED && now.pid == 0 && s.state != now.state) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ServiceState last = queryService(name);
    return last.state == plat::SERVICE_RUNNING ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string first = argv[1];
    if (first == "sc") {
        if ((argc - 1) % 3 != 0) return usage();
        for (int i = 1; i < argc; i += 3) {
            if (std::string(argv[i]) != "sc") return usage();
            std::string verb = argv[i + 1];
            int rc;
            if (verb == "stop") rc = scStop(argv[i + 2]);
            else if (verb == "start") rc = scStart(argv[i + 2]);
            else return usage();
            if (rc != 0) return rc;
        }
        return 0;
    }
    std::string verb = argv[2];
    if ((verb == "stop" || verb == "interrogate") && argc == 3) return sendControl(first, verb);
    if ((verb == "power" || verb == "logon" || verb == "logoff") && argc == 4) {
        std::string arg = argv[3];
        if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) return usage();
        return sendControl(first, verb + " " + arg);
    }
    return usage();
}
