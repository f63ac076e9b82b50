/*
 * Exports one log to a target file, through journalctl when it can be executed and otherwise by
 * copying a plain log file. On the journal path the channel name is turned into match arguments,
 * and one time window after another is exported into a fresh file until the size fits. run()
 * starts the reader, and readChildOutput() carries its output to the file or a string. Errors
 * travel as numbers, with 0 for success, and end as a log line and false.
 */
#include "brx_diagnostics/jvdiag/tasks/EventLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/ChildOutput.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Process.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace jvdiag {
namespace {

constexpr plat::DWORD kChannelNotFound = 15007;  // ERROR_EVT_CHANNEL_NOT_FOUND
constexpr plat::DWORD kWriteFault = 29;          // ERROR_WRITE_FAULT

// Guards the two values below, which tests may set while exports read them.
std::mutex g_hookMutex;
std::vector<std::string> g_journalCommand;
std::string g_classicFolder;

// Gives a copy made under the lock and never an empty list, so callers may use front().
std::vector<std::string> journalCommand() {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_journalCommand.empty() ? std::vector<std::string>{"/usr/bin/journalctl"} : g_journalCommand;
}

std::string classicFolder() {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_classicFolder.empty() ? "/var/log" : g_classicFolder;
}

// Runs argv with stdout into `fd` (or, with fd -1, into `captured`) until it ends or the stop
// event is set. The exit code, or a Win32 error when the program could not be started or was
// stopped; 0 is success.
plat::DWORD run(const std::vector<std::string>& argv, int fd, std::string* captured, plat::HANDLE stopEvent) {
    plat::SpawnRequest request;
    request.program = argv.front();
    request.arguments = argv;
    request.pipeStdout = true;
    // readChildOutput() kills by group id when stopped, so the child must lead a group of its own.
    request.newProcessGroup = true;
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    if (!plat::spawnProcess(request, child, error)) return error ? error : plat::ERROR_FILE_NOT_FOUND;
    bool written = true;
    // After a failed write further chunks are dropped but still read, so the child does not block
    // on a full pipe; the failure is reported once it has ended.
    const auto keep = [&](const char* data, std::size_t size) {
        if (captured) captured->append(data, size);
        else if (written) written = plat::writeAllNoSigpipe(fd, data, size);
    };
    plat::DWORD exitCode = 0;
    // Without a deadline, an end other than Exited means the stop event or a failed poll; both are
    // reported as cancelled.
    if (readChildOutput(child, stopEvent, std::nullopt, keep, nullptr, &exitCode) != ChildEnd::Exited)
        return plat::ERROR_CANCELLED;
    if (!written) return kWriteFault;
    return exitCode;
}

// The journal matches of a channel; false for a channel this machine does not have.
bool channelMatches(const std::u16string& channel, std::vector<std::string>& matches, bool& none,
                    plat::HANDLE stopEvent) {
    none = false;
    const std::u16string name = toLower(channel);
    if (name == u"system") {
        // "+" means or, so an entry from one of the three sources is enough.
        matches = {"_TRANSPORT=kernel", "+", "_SYSTEMD_SLICE=system.slice", "+", "_PID=1"};
        return true;
    }
    if (name == u"security") {
        matches = {"SYSLOG_FACILITY=4", "+", "SYSLOG_FACILITY=10"};
        return true;
    }
    if (name != u"application") return false;
    // The user units the journal knows of, each a match of its own.
    std::vector<std::string> argv = journalCommand();
    argv.insert(argv.end(), {"--no-pager", "-F", "_SYSTEMD_USER_UNIT"});
    std::string units;
    // A failed listing leaves out the user units but does not fail the export; the registered
    // services can still give matches.
    if (run(argv, -1, &units, stopEvent) != 0) units.clear();
    for (const std::u16string& unit : splitString(plat::toUtf16(units), u'\n')) {
        if (unit.empty()) continue;
        // The units "a.service" and "b.service" give three arguments: the match for the first,
        // "+", and the match for the second.
        if (!matches.empty()) matches.push_back("+");
        matches.push_back("_SYSTEMD_USER_UNIT=" + plat::toUtf8(unit));
    }
    // The product's own services write where Windows services write the application log:
    // the units registered in this machine's state root.
    if (DIR* folder = ::opendir(plat::statePath("Services").c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string unit = entry->d_name;
            // The length test comes first, as it keeps size() - 8 from wrapping; it also drops a
            // bare ".service".
            if (unit.size() <= 8 || unit.compare(unit.size() - 8, 8, ".service") != 0) continue;
            if (!matches.empty()) matches.push_back("+");
            matches.push_back("_SYSTEMD_UNIT=" + unit);
        }
        ::closedir(folder);
    }
    // Without a match journalctl would write the whole journal, so this case is told apart and
    // exported as an empty file.
    none = matches.empty();
    return true;
}

// One export of the journal into a new target file.
plat::DWORD exportWindow(const std::vector<std::string>& matches, bool none, unsigned long long windowMs,
                         const std::string& target, plat::HANDLE stopEvent) {
    // O_EXCL wants a path where nothing exists, hence the deletion before each window in Export().
    const plat::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return plat::win32ErrorFromErrno(errno);
    if (none) return 0;  // no source: an empty export
    std::vector<std::string> argv = journalCommand();
    // The window is cut to whole seconds: 925714280 ms becomes "-925714s".
    argv.insert(argv.end(), {"--no-pager", "-o", "export", "--since", "-" + std::to_string(windowMs / 1000) + "s"});
    argv.insert(argv.end(), matches.begin(), matches.end());
    const plat::DWORD result = run(argv, fd.get(), nullptr, stopEvent);
    if (result != 0) ::unlink(target.c_str());
    return result;
}

// One export from the journal; it uses the caller's stop event and does not close it.
class NewEventLog {
public:
    NewEventLog(std::u16string channel, std::u16string target, plat::HANDLE stopEvent)
        : channel_(std::move(channel)), target_(std::move(target)), stopEvent_(stopEvent) {}
    virtual ~NewEventLog() = default;

    // Stops at the first window whose file fits, so the export reaches back as far as the tried
    // windows allow. An error ends it at once, as shorter windows are there for size alone.
    bool Export() {
        std::vector<std::string> matches;
        bool none = false;
        if (!channelMatches(channel_, matches, none, stopEvent_)) {
            fail(kChannelNotFound);
            return false;
        }
        for (const unsigned long long window : EventLog::ExportWindows()) {
            deleteFile(target_, false);
            const plat::DWORD result = exportWindow(matches, none, window, plat::toUtf8(target_), stopEvent_);
            if (result != 0) {
                fail(result);
                return false;
            }
            if (FileSize(target_) <= EventLog::kMaxExportBytes) return true;
        }
        // Even the shortest window was too large: its file stays and counts as success.
        jvBrxLogPrintA(2, "`anonymous-namespace'::NewEventLog::Export", "File size is still too long");
        return true;
    }

    // A failed stat is logged and gives 0, the same as an empty file.
    static unsigned long long FileSize(const std::u16string& path) {
        struct stat data {};
        if (::stat(plat::toUtf8(path).c_str(), &data) != 0) {
            jvBrxLogPrintA(2, "`anonymous-namespace'::NewEventLog::FileSize", "Failed to detect filesize for %s: %s",
                           plat::toUtf8(path).c_str(), std::strerror(errno));
            return 0;
        }
        return static_cast<unsigned long long>(data.st_size);
    }

private:
    // A channel this machine lacks is logged at level 2, other errors at level 1.
    void fail(plat::DWORD error) {
        jvBrxLogPrintA(error == kChannelNotFound ? 2 : 1, "`anonymous-namespace'::NewEventLog::Export",
                       "Failed to export %s to %s : %lu", plat::toUtf8(channel_).c_str(), plat::toUtf8(target_).c_str(),
                       static_cast<unsigned long>(error));
    }

    const std::u16string channel_;
    const std::u16string target_;
    const plat::HANDLE stopEvent_;
};

// The classic log file of a channel, empty for one without.
std::string classicFile(const std::u16string& channel) {
    const std::u16string name = toLower(channel);
    if (name == u"application") return classicFolder() + "/user.log";
    if (name == u"system") return classicFolder() + "/syslog";
    if (name == u"security") return classicFolder() + "/auth.log";
    return {};
}

// Copies `source` into a new file `target`; 0 or the error.
plat::DWORD backup(int source, const std::string& target) {
    const plat::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return plat::win32ErrorFromErrno(errno);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count == 0) return 0;
        if (count < 0 || !plat::writeAllNoSigpipe(out.get(), buffer, static_cast<std::size_t>(count))) {
            // errno is read before unlink, which may change it; a mapped value of 0 becomes
            // kWriteFault, since 0 would mean success.
            const plat::DWORD error = plat::win32ErrorFromErrno(errno);
            ::unlink(target.c_str());
            return error ? error : kWriteFault;
        }
    }
}

}  // namespace

const std::vector<unsigned long long>& EventLog::ExportWindows() {
    // In days about 15, 10.7, 7.5, 5.4, 3.2 and 2.1. The order must stay falling, because Export()
    // keeps the first that fits.
    static const std::vector<unsigned long long> windows = {1296000000, 925714280, 648000000,
                                                            462857140,  277714284, 185142857};
    return windows;
}

bool EventLog::Collect(const std::u16string& targetPath) {
    // The choice depends on the program alone: when it can be executed, a failed export or an
    // unknown channel does not fall back to the log file.
    if (::access(journalCommand().front().c_str(), X_OK) == 0) return NewEventLog(name_, targetPath, stopEvent_).Export();
    return CollectOld(targetPath);
}

bool EventLog::CollectOld(const std::u16string& targetPath) {
    const std::string file = classicFile(name_);
    const plat::UniqueFd source(file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!source) {
        // For an unknown channel no open was tried, so errno says nothing and a fixed error is
        // used.
        const unsigned error = file.empty() ? plat::ERROR_FILE_NOT_FOUND : plat::win32ErrorFromErrno(errno);
        jvBrxLogPrintA(1, "EventLog::CollectOld", "Failed to open event log %s : %u", plat::toUtf8(name_).c_str(), error);
        return false;
    }
    // A failed backup fails the export: the collection must not look for a file that is not there.
    if (const plat::DWORD error = backup(source.get(), plat::toUtf8(targetPath)); error != 0) {
        jvBrxLogPrintA(1, "EventLog::CollectOld", "Failed to backup event log : %u", static_cast<unsigned>(error));
        return false;
    }
    return true;
}

namespace testhooks {
// Takes effect at the next journalCommand() call, so even a running export uses it from its next
// window on.
void setJournalCommand(std::vector<std::string> command) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_journalCommand = std::move(command);
}
void setClassicLogFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_classicFolder = std::move(folder);
}
}  // namespace testhooks

}  // namespace jvdiag
