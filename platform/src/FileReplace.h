#pragma once
// A file's content replaced whole: the new bytes go to a temporary name beside it and are
// renamed over it once on the disk, so a reader sees the old file or the new one, never half.
// Internal to the platform library.
#include <sys/types.h>

#include <string>

#include "platform/WinTypes.h"

namespace plat {

// What to do with a temporary an earlier, unfinished replace left behind.
enum class StaleTemporary {
    Reuse,   // opened and truncated
    Remove,  // removed first; the temporary is then made anew (O_EXCL)
};

// `bytes` as the whole content of `path` with `mode`: written to `path + suffix` (no link
// followed), flushed to the disk and renamed over `path`. On failure the temporary goes, `path`
// is left as it was and the Win32 error is returned; ERROR_SUCCESS once renamed.
DWORD replaceFileWhole(const std::string& path, const std::string& bytes, mode_t mode, const std::string& suffix,
                       StaleTemporary stale = StaleTemporary::Reuse);

}  // namespace plat
