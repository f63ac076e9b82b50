#pragma once
// Restarting (or halting) the machine, as InitiateSystemShutdownExW asks: `systemctl reboot`
// (`poweroff` without the reboot flag), run with argv, never through a shell. Only root may:
// any other caller gets FALSE with ERROR_PRIVILEGE_NOT_HELD and nothing runs. $JV_SHUTDOWN
// names another program to run in systemctl's place (tests record the call with it). The
// call returns once the program has ended; its exit code 0 is success, anything else FALSE
// with ERROR_GEN_FAILURE. Only the local machine (a null or empty name). Any thread.
#include "platform/WinTypes.h"

namespace plat {

inline constexpr DWORD SHTDN_REASON_FLAG_PLANNED = 0x80000000;
inline constexpr DWORD SHTDN_REASON_MAJOR_APPLICATION = 0x00040000;
inline constexpr DWORD SHTDN_REASON_MINOR_INSTALLATION = 0x00000002;

BOOL InitiateSystemShutdownExW(LPCWSTR machineName, LPCWSTR message, DWORD timeout, BOOL forceAppsClosed,
                               BOOL rebootAfterShutdown, DWORD reason);

}  // namespace plat
