#pragma once
// Starting a program as another user (a token from Sessions.h): the user's profile, the
// user's environment block and the launch itself. Any thread.
//
// The launch forks twice, so the new process is nobody's zombie, and in the new process:
// starts a new session (setsid), enters the current directory, drops to the user
// (supplementary groups as initgroups sets them, then setresgid and setresuid), closes every
// descriptor above 2 whatever `inheritHandles` says (the service's sockets and files never
// reach a user's program), points 0-2 at /dev/null (a detached process has no console),
// resets signal handling and executes the application with the user's environment.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

struct PROFILEINFOW {
    DWORD dwSize;
    DWORD dwFlags;
    LPWSTR lpUserName;
    LPWSTR lpProfilePath;
    LPWSTR lpDefaultPath;
    LPWSTR lpServerName;
    LPWSTR lpPolicyPath;
    HANDLE hProfile;
};

struct STARTUPINFOW {
    DWORD cb;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;  // null: the process is not watched through a handle here
    HANDLE hThread;   // null
    DWORD dwProcessId;
    DWORD dwThreadId;
};

inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;

// Makes the user's profile folder under the state root (platform/KnownFolders.h) and hands
// out a profile handle. Elevated callers only.
BOOL LoadUserProfileW(HANDLE token, PROFILEINFOW* profile);
BOOL UnloadUserProfile(HANDLE token, HANDLE profile);

// The user's environment as a UTF-16 block ("NAME=value\0...\0\0"): HOME, USER, LOGNAME,
// SHELL, PATH, LANG, XDG_SESSION_ID, XDG_RUNTIME_DIR (when the folder exists), DISPLAY
// (when the session has one) and the state root the system runs under; from the session's
// own processes (src/SessionEnvironment.h) DISPLAY, XAUTHORITY, WAYLAND_DISPLAY,
// XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS where the above has none, each checked. With `inherit`, the
// caller's variables come first and the user's replace them.
BOOL CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit);
BOOL DestroyEnvironmentBlock(void* environment);

// Whether a program started in the token's session now has a display to show a window on.
enum class SessionDisplay {
    None,     // no display and none to come: the session is no desktop's (a text login)
    Pending,  // a desktop's session whose display is not up yet
    Ready,    // the X display's socket (/tmp/.X11-unix/X<N>) or the Wayland socket is there
};
// From the environment CreateEnvironmentBlock gives (DISPLAY, WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR as the session's processes carry them); None for a handle that is no token.
SessionDisplay sessionDisplayOf(HANDLE token);

// `applicationName` is the program run; `commandLine` is split into argv the way the
// Windows C run-time splits it (blanks separate, double quotes group). `environment` null:
// the user's environment block. `currentDirectory` null: the user's home. The creation
// flags must include DETACHED_PROCESS. FALSE with the error of the failing step (the
// program's exec included) and nothing left running.
BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                          LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                          BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                          STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation);

// The argv of a Windows command line (UTF-8).
std::vector<std::string> commandLineToArgv(std::u16string_view commandLine);

}  // namespace plat
