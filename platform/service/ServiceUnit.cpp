// systemd units for automatic-start service records.
#include "platform/service/ServiceUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/Process.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/UserProcess.h"
#include "platform/service/ServiceControl.h"
#include "platform/src/FileReplace.h"

namespace plat {
namespace {

// Turns automatic-start records into systemd unit text and keeps the unit file in step with them.
// Empty text means that a record calls for no unit. A change object puts the new file in place, or
// moves the old one away, as soon as it is constructed, and holds the earlier file under an `.old`
// name. Calling keep() makes the change final and tells systemd; destruction without it brings the
// earlier state back. Systemd is told only when the default state root is in use on a machine it
// runs.
constexpr DWORD kAutoStart = 2;
constexpr DWORD kRestartAction = 1;
constexpr const char* kSystemUnitFolder = "/etc/systemd/system/";

// A word in a unit's command or assignment: double-quoted, specifiers and variables kept
// literal. False for text a unit line cannot hold.
bool quoteUnitWord(const std::string& word, std::string& out) {
    out = "\"";
    for (char c : word) {
        // A line break or other control character would break up the unit line, so the whole word
        // is refused rather than altered.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        // Each special character gets its own escape: in a command, the word 5% "$a" becomes "5%%
        // \"$$a\"".
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';
        if (c == '$') out += '$';
        out += c;
    }
    out += '"';
    return true;
}

// Unlike quoteUnitWord this drops control characters instead of failing, and it neither quotes nor
// touches other characters: "50%" followed by a line break becomes "50%%".
std::string escapeSpecifiers(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The machine's own services: the default state root on a machine run by systemd.
bool managedBySystemd() {
    struct stat st{};
    // The folder /run/systemd/system exists only while systemd is the running init, so having it
    // merely installed is not enough.
    return stateRoot() == kDefaultStateRoot && ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

// Waits for systemctl to end, so calls made one after another take effect in order. A failed start
// or a bad exit code is not reported to the caller.
void systemctl(const std::vector<std::string>& arguments) {
    SpawnRequest request;
    request.program = "/usr/bin/systemctl";
    if (::access(request.program.c_str(), X_OK) != 0) request.program = "/bin/systemctl";
    request.arguments.push_back("systemctl");
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    SpawnedProcess process;
    DWORD error = 0;
    if (!spawnProcess(request, process, error)) return;
    std::atomic<bool> terminated{false};
    DWORD exitCode = 0;
    waitForExit(process.pidfd.get(), terminated, exitCode);
}

}  // namespace

// "/a-b.c" becomes "-a\x2db.c": a real '-' is escaped so that it can't be taken for a '/'. A
// leading dot is escaped as well, and UTF-8 text is escaped byte by byte. No '/' survives, so the
// result is always a single file name part.
std::string systemdEscape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '/') {
            out += '-';
        } else if ((c == '.' && i > 0) || c == ':' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                   (c >= 'A' && c <= 'Z')) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

std::string serviceUnitPath(const std::string& serviceName) {
    return statePath("Services/" + systemdEscape(serviceName) + ".service");
}

std::string serviceUnitText(const std::string& serviceName) {
    servicerecords::Record record;
    if (!servicerecords::read(serviceName, record)) return {};
    return serviceUnitText(serviceName, record);
}

// Returns empty text for another service type or start mode, for a program without an absolute
// path, and for a word that a unit line can't hold.
std::string serviceUnitText(const std::string& serviceName, const servicerecords::Record& record) {
    if (record.type != SERVICE_WIN32_OWN_PROCESS || record.start != kAutoStart) return {};
    const std::vector<std::string> argv = commandLineToArgv(record.imagePath);
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return {};
    std::string exec;
    for (const std::string& word : argv) {
        std::string quoted;
        if (!quoteUnitWord(word, quoted)) return {};
        exec += (exec.empty() ? "" : " ") + quoted;
    }
    std::string environment;
    if (!quoteUnitWord(std::string(kStateRootVariable) + "=" + stateRoot(), environment)) return {};

    DWORD resetPeriod = 0;
    std::vector<servicerecords::FailureAction> actions;
    // The result may be ignored: when decoding fails `actions` stays empty, and the unit is then
    // written without restart lines.
    servicerecords::decodeFailureActions(record.failureActions, resetPeriod, actions);
    DWORD restarts = 0, restartDelay = 0;
    for (const auto& action : actions) {
        if (action.type != kRestartAction) continue;
        // The number of restart actions becomes the start limit, but only the first one's delay is
        // used. Delays of 1500 and 5000 ms give a burst of 2 and, rounded up to seconds, (1500 +
        // 999) / 1000 = 2.
        if (restarts++ == 0) restartDelay = action.delay;
    }
    const std::string description =
        escapeSpecifiers(toUtf8(record.displayName.empty() ? toUtf16(serviceName) : record.displayName));

    std::string unit = "[Unit]\nDescription=" + description + "\n";
    if (restarts > 0) {
        unit += "StartLimitIntervalSec=" + std::to_string(resetPeriod) + "\n";
        unit += "StartLimitBurst=" + std::to_string(restarts) + "\n";
    }
    // Type=notify makes systemd wait for the READY=1 that the service host sends when the service
    // reports RUNNING.
    unit += "\n[Service]\nType=notify\nExecStart=" + exec + "\nEnvironment=" + environment + "\n";
    if (restarts > 0) {
        unit += "Restart=on-failure\n";
        unit += "RestartSec=" + std::to_string((restartDelay + 999) / 1000) + "\n";
    }
    unit += "\n[Install]\nWantedBy=multi-user.target\n";
    return unit;
}

ServiceUnitChange::ServiceUnitChange(std::string serviceName, const servicerecords::Record& record)
    : serviceName_(std::move(serviceName)) {
    const std::string text = serviceUnitText(serviceName_, record);
    hasUnit_ = !text.empty();
    error_ = put(text);
}

ServiceUnitChange::~ServiceUnitChange() {
    // After a failed or empty change there is nothing to undo. Otherwise the rename puts the
    // earlier unit back over the new one in a single step, and a unit that had no forerunner is
    // deleted.
    if (kept_ || !changed_) return;
    const std::string path = serviceUnitPath(serviceName_);
    if (hasAside_) ::rename((path + ".old").c_str(), path.c_str());
    else ::unlink(path.c_str());
}

DWORD ServiceUnitChange::put(const std::string& text) {
    const std::string path = serviceUnitPath(serviceName_);
    const std::string aside = path + ".old";
    ::unlink(aside.c_str());  // left by a change that never finished
    struct stat st{};
    // lstat looks at the name itself, so a dangling link there also counts as an existing unit.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (text.empty()) {
        if (!exists) return ERROR_SUCCESS;
        if (::rename(path.c_str(), aside.c_str()) != 0) return win32ErrorFromErrno(errno);
        hasAside_ = changed_ = true;
        return ERROR_SUCCESS;
    }
    if (!makeDirectories(statePath("Services"), 0755)) return win32ErrorFromErrno(errno);
    // A second name for the earlier unit: putting it back later needs no room on the disk.
    if (exists && ::link(path.c_str(), aside.c_str()) != 0) return win32ErrorFromErrno(errno);
    const DWORD written = replaceFileWhole(path, text, 0644, ".new");
    if (written != ERROR_SUCCESS) {
        if (exists) ::unlink(aside.c_str());
        return written;
    }
    // Both fields are set before the folder is synced, so that the destructor can still undo the
    // change when the sync fails.
    hasAside_ = exists;
    changed_ = true;
    // The rename itself lasts only once the folder is on the disk.
    UniqueFd folder(::open(statePath("Services").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || ::fsync(folder.get()) != 0) return win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

void ServiceUnitChange::keep() {
    // After an error kept_ stays false, which leaves the destructor free to restore the earlier
    // unit.
    if (error_ != ERROR_SUCCESS || kept_) return;
    kept_ = true;
    if (hasAside_) ::unlink((serviceUnitPath(serviceName_) + ".old").c_str());
    // The unit file has already been moved away by put(); this call clears systemd's link to it.
    if (!hasUnit_) {
        removeServiceUnit(serviceName_);
    } else if (managedBySystemd()) {
        systemctl({"daemon-reload"});
        // The unit lies outside systemd's own folders, so enable gets its full path and links it
        // into the system folder, where removeServiceUnit looks for it.
        systemctl({"enable", serviceUnitPath(serviceName_)});
    }
}

void removeServiceUnit(const std::string& serviceName) {
    const std::string unitName = systemdEscape(serviceName) + ".service";
    if (managedBySystemd()) {
        const std::string link = kSystemUnitFolder + unitName;
        struct stat st{};
        // lstat finds the link even when the unit it points to is gone, as it is after put() with
        // empty text. Without a link systemctl is not run at all.
        if (::lstat(link.c_str(), &st) == 0) {
            systemctl({"disable", unitName});
            ::unlink(link.c_str());
            systemctl({"daemon-reload"});
        }
    }
    ::unlink(serviceUnitPath(serviceName).c_str());
}

}  // namespace plat
