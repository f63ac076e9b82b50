// svcctl: controls a service the service host runs, and the manager's records.
//   svcctl <namespace> stop|interrogate       a control through the namespace's control socket
//   svcctl <namespace> power <event>           a power event by number
//   svcctl <namespace> logon|logoff <session>  a session change
//   svcctl sc <verb> <name> [args] [sc ...]    commands run in order, each as `sc` does it:
//       stop, start     each waiting for its end state
//       create <name> <program> [start=auto|demand]
//       qc, query, delete
// Prints the handler's answer ("rc=<n>") for socket controls and what `sc` prints for the
// others. Exit 0 when every command succeeded, 1 on usage errors, 2 when one failed.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ErrorText.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceHost.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: svcctl <namespace> stop|interrogate|power <event>|logon <session>|logoff <session>\n"
                 "       svcctl sc stop|start|query|qc|delete <name> [sc ...]...\n"
                 "       svcctl sc create <name> <program> [start=auto|demand] [sc ...]...\n");
    return 1;
}

// Sends one line to the service's control socket and prints the one-line answer. Returns 0 if the
// answer starts with `rc=`, whatever number follows, and 2 for any other outcome.
int sendControl(const std::string& ns, const std::string& line) {
    plat::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    std::string name = plat::serviceControlSocketName(ns);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name is preceded by a NUL byte in sun_path, hence the extra one in the size check.
    if (!fd || name.size() + 1 > sizeof addr.sun_path) return 2;
    // Leaving sun_path[0] as zero selects Linux's abstract socket namespace, so no file is
    // involved.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // In an abstract address every byte within the length belongs to the name. Passing the whole
    // structure's size would add the trailing zeros and name another socket. A ten-byte name
    // counts eleven bytes after the family field.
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
    // Reads a byte at a time up to the newline; a closed connection or a read error also ends the
    // answer. There is no time limit, so the call waits as long as the service keeps the
    // connection open without answering.
    char c;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n') reply.push_back(c);
    // A failed write matters only when there is no answer to show. If the request went out but
    // nothing came back, an empty line is printed and the prefix test below gives 2.
    if (!written && reply.empty()) return 2;
    std::printf("%s\n", reply.c_str());
    return reply.rfind("rc=", 0) == 0 ? 0 : 2;
}

// What queryService found. exists stays false both when the service cannot be opened and when its
// status cannot be read; state and pid are then 0, and 0 is not a service state.
struct ServiceState {
    plat::DWORD state = 0;
    plat::DWORD pid = 0;
    bool exists = false;
};

// One manager and service handle for a command; both closed when it goes.
struct OpenService {
    plat::SC_HANDLE manager = nullptr;
    plat::SC_HANDLE service = nullptr;
    plat::DWORD error = 0;
    // Does not throw or report: callers must test service before using it and find the reason in
    // error. The code is saved at once because later calls can replace the last error.
    explicit OpenService(const std::string& name) {
        manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT);
        service = plat::OpenServiceW(manager, plat::toUtf16(name).c_str(), plat::SERVICE_ALL_ACCESS);
        if (!service) error = plat::GetLastError();
    }
    ~OpenService() {
        if (service) plat::CloseServiceHandle(service);
        plat::CloseServiceHandle(manager);
    }
    // A copy would close the same two handles a second time.
    OpenService(const OpenService&) = delete;
    OpenService& operator=(const OpenService&) = delete;
};

// Opens and closes its own handles on each call, so the polling in scStart holds nothing open
// between two looks.
ServiceState queryService(const std::string& name) {
    ServiceState out;
    OpenService open(name);
    plat::SERVICE_STATUS_PROCESS status{};
    plat::DWORD needed = 0;
    if (open.service && plat::QueryServiceStatusEx(open.service, plat::SC_STATUS_PROCESS_INFO,
                                                   reinterpret_cast<plat::LPBYTE>(&status), sizeof status, &needed))
        out = {status.dwCurrentState, status.dwProcessId, true};
    return out;
}

// sc's failure form: "[SC] <call> FAILED <n>:" and the system's text.
int failed(const char* call, plat::DWORD error) {
    // System messages end in a line break of their own. It is trimmed so that the format below
    // alone decides the spacing.
    std::string text = plat::toUtf8(plat::systemMessage(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::printf("[SC] %s FAILED %u:\n\n%s\n", call, error, text.c_str());
    return 2;
}

// Waits for the process to end without polling its state: a pidfd becomes readable at exit.
void waitForExit(plat::DWORD pid) {
    // Called by number, which does not depend on the C library having a wrapper for pidfd_open.
    plat::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd) return;  // already gone
    pollfd p{pidfd.get(), POLLIN, 0};
    // There is no timeout, so this lasts as long as the process does. A signal that interrupts
    // poll only restarts it; otherwise the wait could end while the process is still running.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// Asks the service to stop and returns once its process has ended, so a following `sc start` or
// `sc delete` does not overlap with the old process. A service that is not running counts as
// stopped and gives 0.
int scStop(const std::string& name) {
    OpenService open(name);
    if (!open.service) {
        std::fprintf(stderr, "svcctl: service %s does not exist\n", name.c_str());
        return 2;
    }
    // The process id is taken before the stop request, since the record of a stopped service may
    // no longer hold it. Should the query fail, the zeroed structure leaves the id 0 and the wait
    // below is skipped.
    plat::SERVICE_STATUS_PROCESS before{};
    plat::DWORD needed = 0;
    plat::QueryServiceStatusEx(open.service, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<plat::LPBYTE>(&before),
                               sizeof before, &needed);
    plat::SERVICE_STATUS status{};
    if (!plat::ControlService(open.service, plat::SERVICE_CONTROL_STOP, &status)) {
        const plat::DWORD error = plat::GetLastError();
        if (error == plat::ERROR_SERVICE_NOT_ACTIVE) return 0;
        return failed("ControlService", error);
    }
    if (before.dwProcessId != 0) waitForExit(before.dwProcessId);
    return 0;
}

// Starts the service and polls until it runs or has stopped again. Returns 0 at once if it is
// already running with a process.
int scStart(const std::string& name) {
    ServiceState s = queryService(name);
    if (s.exists && s.state == plat::SERVICE_RUNNING && s.pid != 0) return 0;
    {
        // The inner scope closes these handles before the polling begins.
        OpenService open(name);
        if (!open.service) return failed("OpenService", open.error);
        if (!plat::StartServiceW(open.service, 0, nullptr)) {
            const plat::DWORD error = plat::GetLastError();
            // Another caller may have started it since the query above. That is no failure, and
            // the loop below waits for the result as usual.
            if (error != plat::ERROR_SERVICE_ALREADY_RUNNING) return failed("StartService", error);
        }
    }
    // The new process reports RUNNING or STOPPED through its record; wait for either.
    for (int i = 0; i < 600; ++i) {
        // At most 600 looks with 50 ms between them, so about 30 seconds plus the time the queries
        // take.
        ServiceState now = queryService(name);
        // The id must differ from the one seen before the start, so that a record left by the
        // previous process is not taken for the new one. If there was no process before, s.pid is
        // 0 and any real id will do.
        if (now.exists && now.pid != 0 && now.pid != s.pid && now.state == plat::SERVICE_RUNNING) return 0;
        // On the first look the record may still show the STOPPED state from before the start, so
        // it is ignored there. From the second look on, it means that the new process has ended.
        if (now.exists && i > 0 && now.state == plat::SERVICE_STOPPED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look decides, after a stop as well as after the time limit. It tests the state
    // alone, so a service that was running all along under the same process id succeeds here. A
    // service still in START_PENDING gives 2.
    return queryService(name).state == plat::SERVICE_RUNNING ? 0 : 2;
}

// args holds the program and, optionally, the start type; demand start is the default. Returns -1
// for arguments it does not accept, which main turns into the usage text, as opposed to 2 for a
// call that failed.
int scCreate(const std::string& name, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return -1;
    plat::DWORD start = plat::SERVICE_DEMAND_START;
    if (args.size() == 2) {
        if (args[1] == "start=auto") start = plat::SERVICE_AUTO_START;
        else if (args[1] != "start=demand") return -1;
    }
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CREATE_SERVICE);
    const std::u16string wideName = plat::toUtf16(name);
    const std::u16string path = plat::toUtf16(args[0]);
    plat::SC_HANDLE service =
        plat::CreateServiceW(manager, wideName.c_str(), nullptr, plat::SERVICE_ALL_ACCESS,
                             plat::SERVICE_WIN32_OWN_PROCESS, start, plat::SERVICE_ERROR_NORMAL, path.c_str(),
                             nullptr, nullptr, nullptr, nullptr, nullptr);
    // Read before the manager is closed, because that call could replace the last error. The value
    // means something only when service is null.
    const plat::DWORD error = plat::GetLastError();
    plat::CloseServiceHandle(manager);
    if (!service) return failed("CreateService", error);
    plat::CloseServiceHandle(service);
    std::printf("[SC] CreateService SUCCESS\n");
    return 0;
}

// The position in the table is the state number: 4 gives RUNNING. Entry 0 is empty because states
// start at 1, and numbers past the end give an empty string instead of reading beyond the table.
const char* stateName(plat::DWORD state) {
    static const char* const names[] = {"",       "STOPPED",          "START_PENDING", "STOP_PENDING",
                                        "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
    return state < sizeof names / sizeof names[0] ? names[state] : "";
}

// Types other than these two get an empty name; the callers print the number beside it, so the
// output still tells them apart.
const char* typeName(plat::DWORD type) {
    return type == 0x1 ? "KERNEL_DRIVER" : type == plat::SERVICE_WIN32_OWN_PROCESS ? "WIN32_OWN_PROCESS" : "";
}

// Prints the current status in the layout of `sc query`. The type is printed in hex and the state
// in decimal, so a running service shows `4  RUNNING`.
int scQuery(const std::string& name) {
    OpenService open(name);
    if (!open.service) return failed("EnumQueryServicesStatus:OpenService", open.error);
    plat::SERVICE_STATUS_PROCESS status{};
    plat::DWORD needed = 0;
    if (!plat::QueryServiceStatusEx(open.service, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<plat::LPBYTE>(&status),
                                    sizeof status, &needed))
        return failed("QueryServiceStatusEx", plat::GetLastError());
    std::printf("\nSERVICE_NAME: %s\n", name.c_str());
    std::printf("        TYPE               : %x  %s\n", status.dwServiceType, typeName(status.dwServiceType));
    std::printf("        STATE              : %u  %s\n", status.dwCurrentState, stateName(status.dwCurrentState));
    std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", status.dwWin32ExitCode, status.dwWin32ExitCode);
    std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", status.dwServiceSpecificExitCode,
                status.dwServiceSpecificExitCode);
    std::printf("        CHECKPOINT         : 0x%x\n", status.dwCheckPoint);
    std::printf("        WAIT_HINT          : 0x%x\n", status.dwWaitHint);
    std::printf("        PID                : %u\n", status.dwProcessId);
    return 0;
}

int scQueryConfig(const std::string& name) {
    OpenService open(name);
    if (!open.service) return failed("OpenService", open.error);
    plat::DWORD needed = 0;
    // The first call passes no buffer and only learns the size; its failure is expected and not
    // checked.
    plat::QueryServiceConfigW(open.service, nullptr, 0, &needed);
    // Room for the fixed structure is added to the reported size, so the block can hold it even if
    // needed stayed 0. The strings printed below are reached through pointers in the structure and
    // lie in this same block, which must therefore outlive the printing.
    std::vector<plat::BYTE> block(needed + sizeof(plat::QUERY_SERVICE_CONFIGW));
    auto* config = reinterpret_cast<plat::QUERY_SERVICE_CONFIGW*>(block.data());
    if (!plat::QueryServiceConfigW(open.service, config, static_cast<plat::DWORD>(block.size()), &needed))
        return failed("QueryServiceConfig", plat::GetLastError());
    static const char* const startNames[] = {"BOOT_START", "SYSTEM_START", "AUTO_START", "DEMAND_START", "DISABLED"};
    static const char* const errorNames[] = {"IGNORE", "NORMAL", "SEVERE", "CRITICAL"};
    std::printf("[SC] QueryServiceConfig SUCCESS\n\nSERVICE_NAME: %s\n", name.c_str());
    std::printf("        TYPE               : %x  %s\n", config->dwServiceType, typeName(config->dwServiceType));
    // The number is always printed, the name only if it lies within the table: 2 shows AUTO_START,
    // and 5 or more shows no name.
    std::printf("        START_TYPE         : %u   %s\n", config->dwStartType,
                config->dwStartType < 5 ? startNames[config->dwStartType] : "");
    std::printf("        ERROR_CONTROL      : %u   %s\n", config->dwErrorControl,
                config->dwErrorControl < 4 ? errorNames[config->dwErrorControl] : "");
    std::printf("        BINARY_PATH_NAME   : %s\n", plat::toUtf8(config->lpBinaryPathName).c_str());
    std::printf("        LOAD_ORDER_GROUP   : %s\n", plat::toUtf8(config->lpLoadOrderGroup).c_str());
    std::printf("        TAG                : %u\n", config->dwTagId);
    std::printf("        DISPLAY_NAME       : %s\n", plat::toUtf8(config->lpDisplayName).c_str());
    std::printf("        DEPENDENCIES       : %s\n", plat::toUtf8(config->lpDependencies).c_str());
    std::printf("        SERVICE_START_NAME : %s\n", plat::toUtf8(config->lpServiceStartName).c_str());

    // The same two-step query for the failure actions. By now the first section has been printed,
    // so a failure here leaves it on stdout and returns 2.
    plat::QueryServiceConfig2W(open.service, plat::SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
    std::vector<plat::BYTE> actionsBlock(needed + sizeof(plat::SERVICE_FAILURE_ACTIONSW));
    auto* actions = reinterpret_cast<plat::SERVICE_FAILURE_ACTIONSW*>(actionsBlock.data());
    if (!plat::QueryServiceConfig2W(open.service, plat::SERVICE_CONFIG_FAILURE_ACTIONS, actionsBlock.data(),
                                    static_cast<plat::DWORD>(actionsBlock.size()), &needed))
        return failed("QueryServiceConfig2", plat::GetLastError());
    static const char* const actionNames[] = {"NONE", "RESTART", "REBOOT", "RUN PROCESS"};
    std::printf("\n[SC] QueryServiceConfig2 SUCCESS\n\nSERVICE_NAME: %s\n", name.c_str());
    std::printf("        RESET_PERIOD (in seconds)    : %u\n", actions->dwResetPeriod);
    std::printf("        REBOOT_MESSAGE               :\n        COMMAND_LINE                 :\n");
    // Prints one line per action. The label appears on the first only, and the others are padded
    // to line up under it; with no actions nothing is printed.
    for (plat::DWORD i = 0; i < actions->cActions; ++i) {
        const plat::SC_ACTION& action = actions->lpsaActions[i];
        std::printf("%s%s -- Delay = %u milliseconds.\n",
                    i == 0 ? "        FAILURE_ACTIONS              : " : "                                       ",
                    action.Type >= 0 && action.Type < 4 ? actionNames[action.Type] : "", action.Delay);
    }
    return 0;
}

int scDelete(const std::string& name) {
    OpenService open(name);
    if (!open.service) return failed("OpenService", open.error);
    if (!plat::DeleteService(open.service)) return failed("DeleteService", plat::GetLastError());
    // If the service can still be opened and queried after the delete call succeeded, its record
    // is still there, and the message says so. Both outcomes return 0.
    const bool marked = queryService(name).exists;
    std::printf(marked ? "[SC] DeleteService SUCCESS (marked for deletion: removed when the service stops)\n"
                       : "[SC] DeleteService SUCCESS\n");
    return 0;
}

// One `sc` command: its verb, the service name and what follows up to the next "sc".
int runScCommand(const std::string& verb, const std::string& name, const std::vector<std::string>& args) {
    // create is handled first because it alone takes further arguments; for the other verbs any
    // extra argument gives -1.
    if (verb == "create") return scCreate(name, args);
    if (!args.empty()) return -1;
    if (verb == "stop") return scStop(name);
    if (verb == "start") return scStart(name);
    if (verb == "query") return scQuery(name);
    if (verb == "qc") return scQueryConfig(name);
    if (verb == "delete") return scDelete(name);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    // The word `sc` in first place always selects the record commands, so a namespace of that name
    // cannot be reached through the socket forms.
    std::string first = argv[1];
    if (first == "sc") {
        // Parse every command before running any, so a usage error changes nothing.
        struct Command {
            std::string verb, name;
            std::vector<std::string> args;
        };
        std::vector<Command> commands;
        for (int i = 1; i < argc;) {
            // i stands on an `sc` here, and a verb and a name must follow. Those two are taken as
            // they are, so a service may itself be called sc; only the words after them are
            // checked for the start of the next command.
            if (std::string(argv[i]) != "sc" || i + 2 >= argc) return usage();
            Command command{argv[i + 1], argv[i + 2], {}};
            i += 3;
            while (i < argc && std::string(argv[i]) != "sc") command.args.push_back(argv[i++]);
            const bool known = command.verb == "stop" || command.verb == "start" || command.verb == "query" ||
                               command.verb == "qc" || command.verb == "delete" || command.verb == "create";
            // The comparison refuses two cases at once: create without arguments, and any other
            // verb with some.
            if (!known || (command.verb == "create") == command.args.empty()) return usage();
            commands.push_back(std::move(command));
        }
        // Runs in the order given and stops at the first failure with its code. In `sc stop a sc
        // start a` the start is not tried if the stop failed.
        for (const Command& command : commands) {
            const int rc = runScCommand(command.verb, command.name, command.args);
            if (rc < 0) return usage();
            if (rc != 0) return rc;
        }
        return 0;
    }
    std::string verb = argv[2];
    if ((verb == "stop" || verb == "interrogate") && argc == 3) return sendControl(first, verb);
    if ((verb == "power" || verb == "logon" || verb == "logoff") && argc == 4) {
        std::string arg = argv[3];
        // Digits only, so the line sent is one verb and one plain number, such as `logon 3`.
        // Signs, spaces and line breaks are refused and cannot alter the request.
        if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) return usage();
        return sendControl(first, verb + " " + arg);
    }
    return usage();
}
