#pragma once
// Two well-known folders as HLXFilePath objects, through the Windows utility functions
// (common/winutil/WinFolders.h). When the system gives no folder, both fall back to
// fallbackLocation(), a folder under the state root that only root (or the process's own
// user) owns and only its owner may write; a fallback that breaks that rule is refused (an
// empty path, logged), so nothing is ever stored in a folder another user made first.
//
// Stateless: any thread.
#include "common/paths/HLXFilePath.h"

namespace HLXKnownPaths {

// The current user's local application-data folder (for the service, which runs as root,
// the system profile's).
HLXFilePath configLocation();

// The temporary folder, with its trailing separator.
HLXFilePath tempLocation();

// <state root>/tmp: created (mode 0700) when missing; empty when it exists but is not a
// folder (a link is not one) owned by root or the process's user with no group or other
// write permission.
HLXFilePath fallbackLocation();

}  // namespace HLXKnownPaths
