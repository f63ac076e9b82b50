#include "newInstaller/install-common/ExecuteApplication.h"

#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/logging/JvBrxLogger.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/Security.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"

namespace {

constexpr plat::DWORD kWaitObject0 = 0;
constexpr plat::DWORD kWaitTimeout = 258;

std::atomic<bool> debugPrivilegeRequested{false};

plat::SpawnedProcess spawn(const char* tag, const std::u16string& path, const std::u16string& arguments,
                           const std::u16string& workingFolder, bool inheritStdio) {
    const std::u16string line = ExecuteApplication::commandLine(path, arguments);
    jvBrxLogPrintW(kInfo, tag, u"Executing: %ls", line.c_str());
    plat::SpawnRequest request;
    request.program = plat::toUtf8(path);
    request.arguments = plat::commandLineToArgv(line);
    request.workingDirectory = plat::toUtf8(workingFolder);
    request.inheritStdio = inheritStdio;
    plat::SpawnedProcess process;
    plat::DWORD error = 0;
    if (request.arguments.empty() || !plat::spawnProcess(request, process, error)) {
        jvBrxLogPrintW(kError, tag, u"Can't create process: %d", static_cast<int>(error));
        throw std::runtime_error("can't create process");
    }
    return process;
}

std::string withoutExe(const std::string& name) {
    std::string lower;
    for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0) lower.resize(lower.size() - 4);
    return lower;
}

// WAIT_OBJECT_0 once the process has ended within `waitMs`, else WAIT_TIMEOUT.
plat::DWORD waitForEnd(int pidfd, int waitMs) {
    pollfd entry{pidfd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) return kWaitObject0;
        if (ready == 0 || errno != EINTR) return kWaitTimeout;
    }
}

}  // namespace

std::u16string ExecuteApplication::commandLine(const std::u16string& path, const std::u16string& arguments) {
    return u"\"" + path + u"\" " + arguments;
}

plat::SpawnedProcess ExecuteApplication::startUtility(const std::u16string& path, const std::u16string& arguments,
                                                      const std::u16string& workingFolder) {
    return spawn("ExecuteApplication::startUtility", path, arguments, workingFolder, true);
}

int ExecuteApplication::executeUtility(const std::u16string& path, const std::u16string& arguments,
                                       const std::u16string& workingFolder) {
    const char* tag = "ExecuteApplication::executeUtility";
    plat::SpawnedProcess process = spawn(tag, path, arguments, workingFolder, false);
    const std::atomic<bool> terminated{false};
    plat::DWORD exitCode = 0;
    plat::waitForExit(process.pidfd.get(), terminated, exitCode);
    jvBrxLogPrintW(kInfo, tag, u"%ls exit code %d", path.c_str(), static_cast<int>(exitCode));
    return static_cast<int>(exitCode);
}

bool ExecuteApplication::sendQuitCommandToProcess(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0;
}

bool ExecuteApplication::processCanBeTerminated(const std::string& processName, const std::string& executablePath,
                                                const std::u16string& wantedName, const char16_t* folderFilter) {
    if (withoutExe(processName) != withoutExe(plat::toUtf8(wantedName))) return false;
    if (folderFilter == nullptr || *folderFilter == u'\0') return true;
    std::string folder = plat::toUtf8(folderFilter);
    if (folder.back() != '/') folder += '/';
    jvBrxLogPrintW(kDebug, "ExecuteApplication::processCanBeTerminated", u"Found candidate in path: %hs",
                   executablePath.c_str());
    // Exactly inside that folder: another installation in a folder sharing the prefix is spared.
    return executablePath.compare(0, folder.size(), folder) == 0;
}

void ExecuteApplication::enableDebugPrivilege() {
    const char* tag = "ExecuteApplication::enableDebugPrivilege";
    // Ending other users' processes needs root here; there is nothing to switch on.
    if (!plat::isElevated()) jvBrxLogPrintW(kError, tag, u"The token does not have the specified privilege.");
    jvBrxLogPrintW(kInfo, tag, u"Adjusted token privilege.");
}

void ExecuteApplication::killProcessesByName(const std::u16string& name, std::uint32_t waitMs,
                                             const char16_t* folderFilter) {
    const char* tag = "ExecuteApplication::killProcessesByName";
    if (!debugPrivilegeRequested.exchange(true)) enableDebugPrivilege();
    const pid_t self = ::getpid();
    for (const plat::ProcessEntry& entry : plat::processSnapshot()) {
        jvBrxLogPrintW(kDebug, tag, u"Found PROCESS NAME:  %hs", entry.name.c_str());
        if (entry.pid == self || !processCanBeTerminated(entry.name, entry.executablePath, name, folderFilter))
            continue;
        jvBrxLogPrintW(kDebug, tag, u"Found matching PROCESS NAME:  %hs", entry.name.c_str());
        const plat::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0)));
        if (!pidfd) {
            jvBrxLogPrintW(kError, tag, u"Failed to OpenProcess: %d", errno);
            continue;
        }
        if (waitMs != 0) {
            const bool asked = sendQuitCommandToProcess(pidfd.get());
            jvBrxLogPrintW(kDebug, tag, u"Waiting %d ms", static_cast<int>(waitMs));
            jvBrxLogPrintW(kDebug, tag, u"Finished waiting with result %d",
                           static_cast<int>(waitForEnd(pidfd.get(), static_cast<int>(waitMs))));
            if (!asked && sendQuitCommandToProcess(pidfd.get())) {
                jvBrxLogPrintW(kDebug, tag, u"Waiting %d ms", static_cast<int>(waitMs));
                jvBrxLogPrintW(kDebug, tag, u"Finished waiting with result %d",
                               static_cast<int>(waitForEnd(pidfd.get(), static_cast<int>(waitMs))));
            }
        }
        jvBrxLogPrintW(kInfo, tag, u"Terminating process: %d. exe: %hs", static_cast<int>(entry.pid),
                       entry.name.c_str());
        ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
        for (int check = 0; check < 10; ++check) {
            if (waitForEnd(pidfd.get(), 100) == kWaitObject0) break;
        }
    }
    jvBrxLogPrintW(kDebug, tag, u"Done killing process");
}
