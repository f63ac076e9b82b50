#pragma once
// Every running process as CSV lines (the header first): name, pid, parent pid, thread
// count, priority class, kernel and user CPU time in milliseconds, the quoted program path and
// the quoted names of the files it has mapped (its modules) in first-seen order. Read from
// /proc; a process that ends while it is read is left out. Any thread.
#include <string>
#include <vector>

namespace jvdiag {

inline constexpr const char* kProcessListHeader =
    "Process,PID,Parent PID,Thread Count,Priority,Kernel time (ms),User time (ms),Path,Modules";

// The class a scheduling policy and nice value stand for: the real-time policies are
// "Realtime", SCHED_IDLE "Idle", otherwise by nice value.
const char* PriorityClassName(int policy, int nice);
std::vector<std::string> ListProcesses();

}  // namespace jvdiag
