#pragma once
// What stays of a block when its process dies. A dynamic session's table goes with the
// process (`flags owner`); a guarded session's table is also kept as `inet jvwfp_guard`,
// without an owner, so a crash leaves its traffic blocked until a later session of this
// network namespace is guarded in its place (replaced in one batch, nothing open between) or
// the guard is dropped. Closing the guarded session drops it. One guard per network
// namespace; any thread (the engine lock).
#include "platform/WinTypes.h"

namespace plat::wfp {

// Keeps the session's table as the guard from now on (rendered again with each change).
// ERROR_INVALID_HANDLE for no session; ERROR_GEN_FAILURE when the kernel refuses the table.
DWORD guardSessionAgainstCrash(HANDLE engineHandle);
// A guard is in place (of this process or one that ended).
bool crashGuardPresent();
// Removes the guard, whoever left it.
void dropCrashGuard();

}  // namespace plat::wfp
