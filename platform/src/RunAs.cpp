/*
 * Starts a program from an open descriptor and its path, with or without a request for root
 * rights, and reports the outcome as a Win32 error code. Each start checks its arguments, is
 * passed to the recorder if one is set, and then becomes a SpawnRequest. An elevated caller spawns
 * the program directly; others go through an elevator program whose exit code carries its
 * refusals. Detached starts hand their pidfd to a thread.
 */
#include "platform/RunAs.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Process.h"
#include "platform/Security.h"

namespace plat {
namespace {

std::mutex recorderMutex;
// Built on first use, so it exists however early a caller asks. Callers hold recorderMutex; the
// recorder itself runs under that lock, so it must not start programs here or replace itself.
std::function<void(const testhooks::RunAsCall&)>& recorder() {
    static std::function<void(const testhooks::RunAsCall&)> instance;
    return instance;
}

void record(bool elevated, const std::string& path, const std::vector<std::string>& arguments) {
    std::lock_guard<std::mutex> lock(recorderMutex);
    if (recorder()) recorder()({elevated, path, arguments});
}

// A detached start: the child is reaped when it ends, by a thread that owns its pidfd.
DWORD startDetached(SpawnRequest request) {
    SpawnedProcess child;
    DWORD error = 0;
    if (!spawnProcess(request, child, error)) return error;
    // The pidfd moves into the thread because `child` is gone once this returns; the exit code is
    // dropped.
    std::thread([pidfd = std::move(child.pidfd)] {
        const std::atomic<bool> terminated{false};
        DWORD code = 0;
        waitForExit(pidfd.get(), terminated, code);
    }).detach();
    return ERROR_SUCCESS;
}

std::string elevator() {
    const char* replaced = std::getenv("JV_ELEVATOR");
    return replaced && *replaced ? replaced : "/usr/bin/pkexec";
}

// `exitCode` null: an elevated caller starts the program detached, and any elevator exit other
// than its two refusals counts as run; otherwise every start is waited for.
DWORD startElevated(int executableFd, const std::string& path, const std::vector<std::string>& arguments,
                    DWORD* exitCode) {
    if (executableFd < 0 || path.empty()) return ERROR_INVALID_PARAMETER;
    // Recorded before the start is tried, so starts that fail later are recorded too.
    record(true, path, arguments);
    SpawnRequest request;
    request.inheritStdio = exitCode != nullptr;  // a run waited for as the caller's own speaks on its console
    if (isElevated()) {
        request.program = path;
        request.executableFd = executableFd;
        request.arguments.push_back(path);
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        if (!exitCode) return startDetached(std::move(request));
    } else {
        const std::string program = elevator();
        if (::access(program.c_str(), X_OK) != 0) return ERROR_NOT_SUPPORTED;
        request.program = program;
        request.arguments = {program, path};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    }
    SpawnedProcess child;
    DWORD error = 0;
    // The descriptor is set only in the elevated branch. An elevator that vanishes after the
    // access check is reported like one that was missing from the start.
    const bool throughElevator = request.executableFd < 0;
    if (!spawnProcess(request, child, error))
        return throughElevator && error == ERROR_FILE_NOT_FOUND ? ERROR_NOT_SUPPORTED : error;
    const std::atomic<bool> terminated{false};
    DWORD code = 0;
    if (!waitForExit(child.pidfd.get(), terminated, code)) return ERROR_GEN_FAILURE;
    if (throughElevator) {  // the elevator's own answers
        // Only the elevator path reads these codes as refusals, leaving `exitCode` untouched; a
        // program started directly that exits with 126 gives ERROR_SUCCESS and 126 in `exitCode`.
        if (code == 126) return ERROR_CANCELLED;
        if (code == 127) return ERROR_ACCESS_DENIED;
    }
    if (exitCode) *exitCode = code;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD runElevated(int executableFd, const std::string& path, const std::vector<std::string>& arguments) {
    return startElevated(executableFd, path, arguments, nullptr);
}

DWORD runElevated(int executableFd, const std::string& path, const std::vector<std::string>& arguments,
                  DWORD& exitCode) {
    return startElevated(executableFd, path, arguments, &exitCode);
}

DWORD runUnelevated(int executableFd, const std::string& path) {
    if (executableFd < 0 || path.empty()) return ERROR_INVALID_PARAMETER;
    record(false, path, {});
    SpawnRequest request;
    request.program = path;
    request.executableFd = executableFd;
    request.arguments = {path};
    return startDetached(std::move(request));
}

namespace testhooks {
void setRunAsRecorder(std::function<void(const RunAsCall&)> replacement) {
    std::lock_guard<std::mutex> lock(recorderMutex);
    recorder() = std::move(replacement);
}
}  // namespace testhooks

}  // namespace plat
