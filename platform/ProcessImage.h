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

// The process's /proc folder, opened once: lookups through it reach that process only (after
// its end they fail, whatever process gets its id). Checked against `pidfd` after the open;
// -1 (errno set) when the process had ended or the folder could not be opened.
int openProcessFolder(pid_t pid, int pidfd);
// The identity of the executable the process of `processFolder` runs now: one lookup. False
// with errno ESRCH once that process has ended.
bool processExecutableAt(int processFolder, ExecutableIdentity* identity);
// The pidfd's inode, which tells processes apart (pidfs); 0 where pidfds share one inode.
uint64_t processFdInode(int pidfd);

}  // namespace plat
