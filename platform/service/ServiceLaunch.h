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
// group- nor other-writable (a root-owned sticky folder such as /tmp counts: nobody else can
// replace root's entries in it); the file is a regular file.
bool isRootOnlyPath(const std::string& path);

// The host's recorded start command (`<name>.command`): read only when the record is root's,
// a regular file nobody else may write, and names an absolute program.
bool readServiceCommandRecord(const std::string& serviceName, std::vector<std::string>& argv);

// Where a start records the pid of the process it made (`<name>.starting`, one number): the
// service reads START_PENDING while that process runs and the host has not reported from it.
std::string serviceStartingRecordPath(const std::string& serviceName);
// The pid a start recorded, or 0.
DWORD startingPid(const std::string& serviceName);

// Runs argv detached with the state root in its environment; before the program runs, its
// process writes its pid as the starting record. 0, or the Win32 error of the start
// (ERROR_ACCESS_DENIED for a program that is not root-only, the exec's error otherwise).
DWORD launchServiceProcess(const std::string& serviceName, const std::vector<std::string>& argv);

}  // namespace plat
