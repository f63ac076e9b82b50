// Client admission: a transfer is served only when the sending process runs an executable
// that lies directly in one of the allowed client folders, and the same executable it ran
// when it connected. Admitted processes are remembered (by pid and start time, with the
// program they were admitted for) until they exit.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "common/text/HLXStringUtils.h"
#include "ostraservice/core/ClientProcessWatcher.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/IPCManagerPrivate.h"
#include "platform/ProcessImage.h"
#include "platform/WinTypes.h"

namespace {

// Reports are written at most once per this many 100-ns ticks (3601 s).
constexpr int64_t kFailureReportIntervalTicks = 36010000000LL;
constexpr const char* kDeletedSuffix = " (deleted)";

std::atomic<bool>& firstRejectionLogged() {
    static std::atomic<bool> logged{false};
    return logged;
}

// Field 22 of /proc/<pid>/stat; 0 when the process is gone.
uint64_t processStartTime(uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); the start time is field 22.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

// A pidfd turns readable when its process ends.
bool processRuns(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return pidfd >= 0 && ::poll(&p, 1, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An allowed entry as the file system resolves it, without a trailing '/'; empty when it
// does not resolve to a folder.
std::string resolvedFolder(const std::string& entry) {
    const std::string native = HLXFilePath(entry).forwardSlashPath();
    char buffer[PATH_MAX];
    if (!::realpath(native.c_str(), buffer)) return std::string();
    return buffer;
}

}  // namespace

bool IPCManager::isAllowedClientProcess(plat::JvIpcMessageHandle message) {
    constexpr const char* tag = "IPCManager::isAllowedClientProcess";
    if (!d->clientCheckEnabled) return true;
    const uint32_t pid = plat::JvIPC_MessageGetClientProcessId(message);
    if (pid == 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Couldn't get process id";
        return false;
    }
    bool allowed = false;
    int failureType = 0;
    std::string failureData;
    // The process is the one that connected (the library took its pidfd at the accept), and
    // it is judged by the program it runs now, read through that pidfd: one that ran exec
    // since it connected is not the process that connected, whatever it runs now (a socket
    // handed to another process and an allowed program started in its place).
    const int pidfd = plat::JvIPC_MessageGetClientProcessFd(message);
    plat::ExecutableIdentity atConnect;
    const bool knownAtConnect = plat::JvIPC_MessageGetClientImageAtConnect(message, &atConnect.device, &atConnect.inode);
    // The start time (a read of /proc/<pid>/stat) is needed only to file a new entry or to
    // tell a process that is gone: a client already in the table costs one look at its
    // executable per transfer.
    std::string exePath;
    plat::ExecutableIdentity image;
    bool readImage = false;
    int readError = 0;
    // Through the process's own /proc folder one lookup reads what it runs now, and fails
    // once it has ended, whatever process has its id since.
    const int folder = plat::JvIPC_MessageGetClientProcessFolder(message);
    const uint64_t processInode = plat::JvIPC_MessageGetClientProcessInode(message);
    if (pidfd >= 0) {
        readImage = folder >= 0 ? plat::processExecutableAt(folder, &image)
                                : plat::processExecutable(static_cast<pid_t>(pid), pidfd, nullptr, &image);
        readError = errno;
    }
    if (pidfd < 0 || (!readImage && processStartTime(pid) == 0)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get process handle, err:" << plat::ERROR_INVALID_PARAMETER;
        failureType = 1;
        failureData = "err:" + std::to_string(plat::ERROR_INVALID_PARAMETER);
    } else if (!readImage) {
        const plat::DWORD code =
            readError == ESRCH ? plat::ERROR_INVALID_PARAMETER : plat::win32ErrorFromErrno(readError);
        if (readError == ESRCH) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get process handle, err:" << code;
            failureType = 1;
        } else {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get process image name:" << code;
            failureType = 2;
        }
        failureData = "err:" + std::to_string(code);
    } else if (!knownAtConnect || image != atConnect) {
        plat::processExecutable(static_cast<pid_t>(pid), pidfd, &exePath, nullptr);  // for the line only
        HLXLogLine(JV::LogLevel::Warning, tag) << "Client process runs another program than when it connected, proc:"
                                               << pid << ", exe path:" << exePath;
        failureType = 1;
        failureData = "err:" + std::to_string(plat::ERROR_INVALID_PARAMETER);
    } else {
        bool found = false;
        {
            // An entry whose process still runs the program it was admitted for is that
            // process. One whose process ended is left to its exit report.
            std::lock_guard<std::mutex> lock(d->lookupMutex);
            for (auto entry = d->processLookup.lower_bound(ProcessLookupKey{pid, 0});
                 entry != d->processLookup.end() && entry->first.pid == pid; ++entry) {
                // The same process as the connection's (equal pidfd inodes) runs: its
                // program was just read through its folder.
                const bool sameProcess = folder >= 0 && processInode != 0 && entry->second.processInode == processInode;
                if ((sameProcess || processRuns(entry->second.processFd.get())) && entry->second.image == image) {
                    found = true;
                    allowed = entry->second.allowed;
                    break;
                }
            }
        }
        const ProcessLookupKey key{pid, found ? 0 : processStartTime(pid)};
        if (found) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Lookup entry found for proc:" << pid << ", is allowed:" << allowed;
        } else if (key.startTime == 0) {  // ended since its executable was read
            HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get process handle, err:" << plat::ERROR_INVALID_PARAMETER;
            failureType = 1;
            failureData = "err:" + std::to_string(plat::ERROR_INVALID_PARAMETER);
        } else if (plat::ExecutableIdentity named;
                   !plat::processExecutable(static_cast<pid_t>(pid), pidfd, &exePath, &named) || named != image) {
            // Its path is read with the identity it names: a process that ran exec or ended
            // since the first look is not judged by another program's path.
            HLXLogLine(JV::LogLevel::Warning, tag)
                << "Client process runs another program than when it connected, proc:" << pid << ", exe path:" << exePath;
            failureType = 1;
            failureData = "err:" + std::to_string(plat::ERROR_INVALID_PARAMETER);
        } else {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Exe path:" << exePath;
            const std::string path = tryConvertToLongPath(HLXStringUtils::utf8ToWide(exePath).c_str());
            allowed = d->isAllowedClientPath(path, failureData);
            if (!allowed) failureType = 3;
            if (allowed) {
                d->addProcessInfoToLookup(key, plat::UniqueFd(::fcntl(pidfd, F_DUPFD_CLOEXEC, 0)), image,
                                          processInode);
            }
        }
    }
    if (!allowed) {
        if (failureType != 0) {
            // Receive threads of several clients may be rejected at once: one of them reports.
            bool report = false;
            int64_t now = 0;
            {
                std::lock_guard<std::mutex> lock(d->reportMutex);
                now = d->clock();
                report = now - lastClientCheckFailureReport_ >= kFailureReportIntervalTicks;
                if (report) lastClientCheckFailureReport_ = now;
            }
            if (report) {
                SettingsManager& settings = SettingsManager::instance();
                settings.setStringValue("ClientAuthFailureData", "failuretype:" + std::to_string(failureType) +
                                                                      ", data:" + failureData);
                settings.setLongLongValue("ClientAuthFailureTime", now / 10000000);
            }
        }
        if (!firstRejectionLogged().exchange(true)) {
            HLXLogLine(JV::LogLevel::Error, tag) << "Unauthorized client tried to access service";
        }
    }
    return allowed;
}

bool IPCManagerPrivate::isAllowedClientPath(const std::string& exePath, std::string& data) {
    const std::vector<std::string> allowedPaths = SettingsManager::readOnlyInstance().getAllowedClientPaths();
    // A replaced or removed executable no longer is what lies in the folder.
    if (!endsWith(exePath, kDeletedSuffix)) {
        const std::size_t cut = exePath.rfind('/');
        const std::string folder = cut == std::string::npos ? std::string() : exePath.substr(0, cut == 0 ? 1 : cut);
        for (const std::string& entry : allowedPaths) {
            const std::string resolved = resolvedFolder(entry);
            // Byte for byte: Linux folders differ by case, and a subfolder is another folder.
            if (!resolved.empty() && resolved == folder) return true;
        }
    }
    const std::string joined = HLXStringUtils::join(",", allowedPaths);
    HLXLogLine(JV::LogLevel::Warning, "IPCManagerPrivate::isAllowedClientPath")
        << "Dir mismatch, allowed paths:" << joined << ", client exe path:" << exePath;
    data = "p1:'" + joined + "' p2:'" + exePath + "'";
    return false;
}

std::string IPCManager::tryConvertToLongPath(const char16_t* path) {
    constexpr const char* tag = "IPCManager::tryConvertToLongPath";
    if (!path) return std::string();
    const std::string full = HLXStringUtils::wideToUtf8(path);
    for (const std::string& part : HLXStringUtils::split(full, "/")) {
        if (!part.empty() && part.back() == ' ') {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Unsafe path part:" << part << ", full path:" << full;
            return full;
        }
    }
    // The kernel's name of a running executable is already the full form; a path that no
    // longer resolves (" (deleted)") stays as it is.
    char buffer[PATH_MAX];
    if (!::realpath(full.c_str(), buffer)) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Failed to get long path";
        return full;
    }
    return buffer;
}

bool IPCManagerPrivate::addProcessInfoToLookup(const ProcessLookupKey& key, plat::UniqueFd processFd,
                                               const plat::ExecutableIdentity& image, uint64_t processInode) {
    std::lock_guard<std::mutex> lock(lookupMutex);
    const auto known = processLookup.find(key);
    if (known != processLookup.end()) {
        known->second.image = image;  // another receive thread was first, or the process ran exec since
        return true;
    }
    watchedProcesses.push_back(key);
    const uint64_t token = nextWaitToken++;
    if (!processFd || !watcher || !watcher->watch(processFd.get(), token)) {
        HLXLogLine(JV::LogLevel::Warning, "IPCManagerPrivate::addProcessInfoToLookup")
            << "RegisterWaitForSingleObject failed, err:" << plat::win32ErrorFromErrno(errno);
        watchedProcesses.remove(key);
        return false;
    }
    ProcessLookupEntry entry;
    entry.processFd = std::move(processFd);
    entry.waitToken = token;
    entry.allowed = true;
    entry.image = image;
    entry.processInode = processInode;
    processLookup.emplace(key, std::move(entry));
    return true;
}

namespace {

// Drops one entry: its exit watch first (none once the watcher is stopping), then the pidfd.
void dropEntry(ClientProcessWatcher* watcher, std::map<ProcessLookupKey, ProcessLookupEntry>& table,
               std::list<ProcessLookupKey>& watched, std::map<ProcessLookupKey, ProcessLookupEntry>::iterator entry) {
    if (watcher && entry->second.processFd && !watcher->unwatch(entry->second.processFd.get())) {
        HLXLogLine(JV::LogLevel::Debug, "IPCManagerPrivate::removeProcessInfoFromLookup")
            << "Unregister wait failed, err:" << plat::win32ErrorFromErrno(errno);
    }
    watched.remove(entry->first);
    table.erase(entry);
}

}  // namespace

bool IPCManagerPrivate::removeProcessInfoFromLookup(uint32_t pid) {
    constexpr const char* tag = "IPCManagerPrivate::removeProcessInfoFromLookup";
    HLXLogLine(JV::LogLevel::Debug, tag) << "process id " << pid;
    std::lock_guard<std::mutex> lock(lookupMutex);
    auto entry = processLookup.lower_bound(ProcessLookupKey{pid, 0});
    if (entry == processLookup.end() || entry->first.pid != pid) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No matching entry in lookup table";
        return false;
    }
    while (entry != processLookup.end() && entry->first.pid == pid) {
        auto next = std::next(entry);
        dropEntry(watcher.get(), processLookup, watchedProcesses, entry);
        entry = next;
    }
    return true;
}

bool IPCManagerPrivate::removeProcessInfoByToken(uint64_t token) {
    std::lock_guard<std::mutex> lock(lookupMutex);
    for (auto entry = processLookup.begin(); entry != processLookup.end(); ++entry) {
        if (entry->second.waitToken != token) continue;
        HLXLogLine(JV::LogLevel::Debug, "ProcessTerminationWaitCallback")
            << "Monitored process has exited, proc id:" << entry->first.pid;
        dropEntry(watcher.get(), processLookup, watchedProcesses, entry);
        return true;
    }
    return false;
}
