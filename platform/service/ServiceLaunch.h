#pragma once
// Starting a service's own process the way the service control manager does: the program
// runs detached (own session, no terminal, reaped by init) and only when nobody but root can
// have changed it. Used by StartServiceW (ImagePath, or the host's `.command` record) and so
// by `svcctl sc start`. Any thread.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

// The file and every folder above it (after links are resolved) are root's and neither
// group- nor other-writable; the file is a regular file.
bool isRootOnlyPath(const std::string& path);

// The host's recorded start command (`<name>.command`): read only when the record is root's,
// a regular file nobody else may write, and names an absolute program.
bool readServiceCommandRecord(const std::string& serviceName, std::vector<std::string>& argv);

// Runs argv detached with the state root in its environment. Before the program runs its
// process writes `state=2 pid=<its pid>` as the service's new status record, so the service
// reads START_PENDING until the host's first report. 0, or the Win32 error of the start
// (ERROR_ACCESS_DENIED for a program that is not root-only, the exec's error otherwise).
DWORD launchServiceProcess(const std::string& serviceName, const std::vector<std::string>& argv);

}  // namespace plat
