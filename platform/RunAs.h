#pragma once
// The shell's "runas" start of a downloaded installer, from the open descriptor its signature
// was checked on, so what runs is what was checked.
//
// - Already elevated (root): the program runs straight from the descriptor (execveat,
//   AT_EMPTY_PATH) with the arguments.
// - Otherwise through the elevation program (`pkexec`; JV_ELEVATOR replaces it), which can
//   only take a path: `path` must be the caller's private copy (a folder only this user can
//   write), the same file as the descriptor. The call returns once the elevator has answered:
//   exit 126 (the user declined) gives ERROR_CANCELLED (1223), 127 (not authorised)
//   ERROR_ACCESS_DENIED; an elevator that is not there gives ERROR_NOT_SUPPORTED
//   (elevation unavailable); any other exit means the program ran, and is its exit code.
// - `runUnelevated` starts the program from the descriptor as the caller, without arguments.
//
// Started children are reaped by a waiter thread of their own. Any thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

DWORD runElevated(int executableFd, const std::string& path, const std::vector<std::string>& arguments);
// The same, for a caller that needs the elevated run's outcome: on ERROR_SUCCESS `exitCode` is
// the elevated program's exit code (waited for, also when already elevated). The program
// shares the caller's standard streams.
DWORD runElevated(int executableFd, const std::string& path, const std::vector<std::string>& arguments,
                  DWORD& exitCode);
DWORD runUnelevated(int executableFd, const std::string& path);

namespace testhooks {
// Each start request as it is made (elevated or not, path, arguments), before it runs.
struct RunAsCall {
    bool elevated = false;
    std::string path;
    std::vector<std::string> arguments;
};
void setRunAsRecorder(std::function<void(const RunAsCall&)> recorder);
}  // namespace testhooks

}  // namespace plat
