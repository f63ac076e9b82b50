#pragma once
// ShellExecuteExW for the one job the GUI gives it: the elevated ("runas") command shell
// that stops and starts a service. Linux has no command shell of that kind; the layer
// reads the `cmd` parameters, which must be `/C` followed by `sc stop "NAME"` / `sc start
// "NAME"` commands joined by `&`, and runs, through the elevation program, the service host's
// control tool once with every command in order:
//
//     <elevator> <svcctl> sc stop NAME sc start NAME
//
// Nothing reaches a shell: other parameter texts are refused with ERROR_INVALID_PARAMETER.
// The elevator is `pkexec` (JV_ELEVATOR replaces it, e.g. with a test's recorder); the
// control tool is `svcctl` beside the running program (JV_SVCCTL replaces it). The call
// returns once the elevator has answered: its exit code 126 (the user dismissed the prompt)
// gives ERROR_CANCELLED, 127 (not authorised) ERROR_ACCESS_DENIED, a program that cannot
// start ERROR_FILE_NOT_FOUND; any other exit means the command ran. Any thread.
//
// startShellExecuteExW is the same launch for a caller that must not wait (the GUI thread):
// it returns once the elevator runs, and the elevator's answer is read later from its
// process descriptor.
#include <string>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

namespace plat {

inline constexpr int SW_HIDE = 0;

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    void* hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    void* hInstApp;
    HANDLE hProcess;
};

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// Starts what ShellExecuteExW runs and returns at once: true with `process` the elevator's
// pidfd, which becomes readable when the elevator has answered; false with the last error
// ShellExecuteExW would set (nothing started).
bool startShellExecuteExW(const SHELLEXECUTEINFOW* info, UniqueFd& process);
// Reaps the elevator started above (waits for it when it still runs) and gives what
// ShellExecuteExW would leave as last error: ERROR_SUCCESS when the command ran,
// ERROR_CANCELLED, ERROR_ACCESS_DENIED or ERROR_INVALID_FUNCTION.
DWORD shellExecuteAnswer(int process);

// One `sc` command of a `cmd /C` line: verb ("stop" or "start") and service name.
struct ServiceCommand {
    std::string verb;
    std::string service;
};
// Parses `/C sc stop "A" & sc start "B"`; false for anything else.
bool parseServiceCommandLine(const std::string& parameters, std::vector<ServiceCommand>& out);

}  // namespace plat
