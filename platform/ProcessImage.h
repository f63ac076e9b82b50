#pragma once
// The program a process runs, read so that a reused process id cannot stand in for it: the
// executable is opened once through /proc/<pid>/exe (its path and its file identity come from
// that one open), and the process's pidfd must still show it running afterwards. Any thread.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace plat {

// Which file a process runs: equal identities are the same file, whatever its path.
struct ExecutableIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const ExecutableIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const ExecutableIdentity& other) const { return !(*this == other); }
};

// The executable of the process that `pidfd` (a pidfd of `pid`) names: the kernel's name of
// it (with " (deleted)" once the file was replaced or removed) and its identity. Either
// output may be null; without the path the identity comes from one stat of /proc/<pid>/exe. False with errno: ESRCH when the process has ended.
bool processExecutable(pid_t pid, int pidfd, std::string* path, ExecutableIdentity* identity);

}  // namespace plat
