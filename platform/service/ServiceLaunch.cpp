// Detached starts of service processes, only from programs root alone controls.
#include "platform/service/ServiceLaunch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceHost.h"

// Starts a service program detached from its starter, after deciding whether anyone but root could
// have changed that program. A start checks the path, forks twice, leaves the new process's pid in
// a starting record and execs; a pipe carries an exec failure back to the caller. The command
// record read here yields an argv in the form the launch takes, and the recorded pid can be read
// back later by any process. What the starts share lies in files under the state root, not in
// memory.
extern char** environ;

namespace plat {
namespace {

// 022 holds the group-write and other-write bits: mode 0755 passes, while 0775 leaves 020 set and
// fails.
bool rootOnly(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & 022) == 0; }

// A root-owned sticky folder (/tmp) lets nobody else rename or replace root's entries in it.
bool rootGuardedFolder(const struct stat& st) {
    return rootOnly(st) || (st.st_uid == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
}

}  // namespace

bool isRootOnlyPath(const std::string& path) {
    char resolved[PATH_MAX];
    // A relative path is refused, as its meaning would depend on the working directory. A missing
    // file fails in realpath, and the checks below judge the resolved path, not the links that led
    // to it.
    if (path.empty() || path[0] != '/' || !::realpath(path.c_str(), resolved)) return false;
    std::string at = resolved;
    struct stat st{};
    if (::stat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !rootOnly(st)) return false;
    while (at != "/") {
        // "/opt/x/svc" gives "/opt/x", "/opt" and then an empty string that becomes "/", so the
        // root folder is checked too before the loop ends.
        at = at.substr(0, at.find_last_of('/'));
        if (at.empty()) at = "/";
        if (::stat(at.c_str(), &st) != 0 || !rootGuardedFolder(st)) return false;
    }
    return true;
}

bool readServiceCommandRecord(const std::string& serviceName, std::vector<std::string>& argv) {
    const std::string path = serviceCommandRecordPath(serviceName);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st{};
    // The checks use the open descriptor, so they describe the very file that is read below, even
    // if the path is replaced meanwhile.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !rootOnly(st)) return false;
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
    argv.clear();
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\0', start);
        // A last word without its NUL still counts, and two NULs in a row give an empty argument.
        if (end == std::string::npos) end = data.size();
        argv.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return !argv.empty() && !argv[0].empty() && argv[0][0] == '/';
}

std::string serviceStartingRecordPath(const std::string& serviceName) {
    return statePath("Services/" + serviceName + ".starting");
}

DWORD startingPid(const std::string& serviceName) {
    UniqueFd fd(::open(serviceStartingRecordPath(serviceName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    char text[16] = {};
    if (!fd || ::read(fd.get(), text, sizeof text - 1) <= 0) return 0;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(text, &end, 10);
    // The newline proves the record is whole: a partly written "12" gives 0 rather than the pid of
    // some other process.
    return end != text && *end == '\n' && pid <= 0x7FFFFFFF ? static_cast<DWORD>(pid) : 0;
}

DWORD launchServiceProcess(const std::string& serviceName, const std::vector<std::string>& argv) {
    if (argv.empty() || !isRootOnlyPath(argv[0])) return ERROR_ACCESS_DENIED;
    makeDirectories(statePath("Services"), 0755);
    // Everything the child needs is built before the fork: after it only async-signal-safe calls.
    const std::string record = serviceStartingRecordPath(serviceName);
    // cargs and env hold pointers into these strings, so args and rootAssignment must stay
    // unchanged until the exec.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::string rootAssignment = std::string(kStateRootVariable) + "=" + stateRoot();
    const std::string prefix = std::string(kStateRootVariable) + "=";
    std::vector<char*> env;
    // An inherited state root assignment is left out, so the program sees just the one added
    // below.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
    env.push_back(rootAssignment.data());
    env.push_back(nullptr);

    int report[2];
    // Close-on-exec makes the pipe tell the outcome: a successful exec closes the write end, a
    // failed one leaves it open for the errno.
    if (::pipe2(report, O_CLOEXEC) != 0) return win32ErrorFromErrno(errno);
    UniqueFd reportRead(report[0]), reportWrite(report[1]);
    const pid_t child = ::fork();
    if (child < 0) return win32ErrorFromErrno(errno);
    if (child == 0) {
        // The service outlives its starter: its own session, a second fork so init reaps it.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // Exec keeps the pid, so the number written here is the service's own.
        const int status = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (status >= 0) {
            char line[16];
            const int pid = static_cast<int>(::getpid());
            // "N\n" without stdio.
            char digits[16];
            int n = 0;
            // Pid 407 is collected as 7, 0, 4 and turned round below into "407\n".
            for (int v = pid; v > 0 || n == 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
            int len = 0;
            while (n > 0) line[len++] = digits[--n];
            line[len++] = '\n';
            (void)!::write(status, line, static_cast<size_t>(len));
            ::close(status);
        }
        ::execve(cargs[0], cargs.data(), env.data());
        const int error = errno;
        (void)!::write(reportWrite.get(), &error, sizeof error);
        ::_exit(127);
    }
    // While the parent held its own write end, the read below would never reach end of file.
    reportWrite = UniqueFd();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t got;
    while ((got = ::read(reportRead.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof execError) ? win32ErrorFromErrno(execError) : ERROR_SUCCESS;
}

}  // namespace plat
