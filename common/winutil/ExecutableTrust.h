#pragma once
// Whether a program may be started by a privileged process without a signature: no one but
// root can change or replace it. Stateless: any thread.
#include <string>

namespace winutil {

// The open file `descriptor` and every folder above the real path of `path` are owned by
// root and writable by no group or other user, and `path` still names the open file.
bool isRootOnlyExecutable(const std::string& path, int descriptor);

}  // namespace winutil
