#pragma once
// The guard table itself (WfpCrashGuard.h says what it is for): the engine renders it from a
// session's batch and removes it. Any thread; callers serialise (the engine lock).
#include <string>

namespace plat::wfp {

// The session's table batch (as renderTable made it for `sessionTable`) made the guard, in
// place of any guard there was, in one transaction.
bool renderCrashGuard(const std::string& sessionTable, const std::string& sessionBatch);
void removeCrashGuard();
bool crashGuardTablePresent();

}  // namespace plat::wfp
