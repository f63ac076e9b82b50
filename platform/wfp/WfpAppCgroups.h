#pragma once
// Where an application's processes are gathered so that a filter can name them: one cgroup
// per application id in this program's folder of the cgroup2 hierarchy. Any thread.
#include <optional>
#include <set>
#include <vector>

#include "platform/wfp/WfpNftRender.h"

namespace plat::wfp {

// The cgroup of an application id (made on first use), or nullopt when there is no cgroup2
// hierarchy to use.
std::optional<CgroupRef> appCgroupFor(const std::vector<std::uint8_t>& appId);
// Makes the cgroups of these application ids that have none yet, as `appCgroupFor` would one
// by one, with one look through the running processes for all of them.
void prepareAppCgroups(const std::set<std::vector<std::uint8_t>>& appIds);
// From now on the application's cgroup takes only this process and the children it starts
// (held at their exec, so none runs a moment outside), never another process of the same
// file: a permit that names it lets through what the service runs, not what any user runs.
// Processes of others already in it are moved back.
void limitAppToOwnProcesses(const std::vector<std::uint8_t>& appId);
// Keeps these applications' cgroups and exec watch while no filter names them too (the set
// replaces the one given before): a program started from now on is placed before it runs, so
// every socket it makes is already where a later filter looks. Processes running now are
// moved now; a socket one of them made before stays in the cgroup it was made in. 0, or the
// error that keeps execs from being held here (ENOENT: no cgroup2 hierarchy; the kernel's
// answer when it refuses permission events): then those apps are not kept, and are placed
// only once a filter names them.
int keepAppCgroups(const std::set<std::vector<std::uint8_t>>& appIds);
// Gives up the cgroups of every application not in `inUse` (nor kept). A process that made one gives
// them all up when it exits.
void releaseAppCgroups(const std::set<std::vector<std::uint8_t>>& inUse);
// Undoes what an earlier run of this installation left behind when it crashed (processes
// moved, empty folders); only the first call does anything.
void tidyAppCgroupsOfEarlierRun();

}  // namespace plat::wfp
