/*
 * Powers off or reboots the local machine by running systemctl and waiting for it to exit; the
 * message, timeout, force flag and reason are ignored.
 */
#include "platform/Shutdown.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Security.h"

namespace plat {

BOOL InitiateSystemShutdownExW(LPCWSTR machineName, LPCWSTR /*message*/, DWORD /*timeout*/, BOOL /*forceAppsClosed*/,
                               BOOL rebootAfterShutdown, DWORD /*reason*/) {
    // Null and the empty string both mean this machine; another name is refused.
    if (machineName && *machineName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!isElevated()) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    // A non-empty JV_SHUTDOWN names the program to run instead, with the same single argument.
    const char* replaced = std::getenv("JV_SHUTDOWN");
    SpawnRequest request;
    request.program = replaced && *replaced ? replaced : "/usr/bin/systemctl";
    request.arguments = {request.program, rebootAfterShutdown ? "reboot" : "poweroff"};
    SpawnedProcess child;
    DWORD error = 0;
    if (!spawnProcess(request, child, error)) {
        SetLastError(error);
        return FALSE;
    }
    const std::atomic<bool> terminated{false};
    DWORD code = 0;
    // A non-zero exit code becomes ERROR_GEN_FAILURE; the code itself is not passed on.
    if (!waitForExit(child.pidfd.get(), terminated, code) || code != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace plat
