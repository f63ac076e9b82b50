#pragma once
// Child processes: what CreateProcess, pipes, wait registrations, TerminateProcess and the
// Toolhelp process snapshot give the service, on fork/exec, pipes, pidfds and /proc.
//
// - A child is started from an argument vector (never through a shell), optionally from an
//   already open executable descriptor (the file a signature check holds open), with each
//   standard stream either a close-on-exec pipe to the caller or /dev/null (a stream left
//   closed would be taken over by the next descriptor the child opens).
// - Every child gets SIGTERM when the service dies: the parent-death signal follows the
//   thread that forked, so all forks happen on one spawner thread that lives as long as the
//   process.
// - Between the fork (clone with CLONE_VM | CLONE_VFORK) and the exec the child makes system
//   calls only: no allocation, no lock, no fork handler, so a lock some other thread held at
//   that moment cannot stall it.
// - Exit codes in Windows terms: the exit status; 1 after terminateProcess (TerminateProcess
//   with code 1); 128 + the signal for any other death; STILL_ACTIVE (259) while running.
//
// Any thread may call every function.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

namespace plat {

inline constexpr DWORD STILL_ACTIVE = 259;

struct SpawnRequest {
    // The file executed (no PATH search) and argv[0] onwards, passed as given.
    std::string program;
    std::vector<std::string> arguments;
    // When valid, the child executes this open file instead of looking `program` up again.
    int executableFd = -1;
    // Empty: the caller's current folder.
    std::string workingDirectory;
    // Which standard streams become pipes to the caller; the others read/write /dev/null.
    bool pipeStdin = false;
    bool pipeStdout = false;
    bool pipeStderr = false;
    // The streams not piped are the caller's own (those it has open) instead of /dev/null.
    bool inheritStdio = false;
    // The child leads a process group of its own, so that all it starts can be killed at once.
    bool newProcessGroup = false;
};

struct SpawnedProcess {
    pid_t pid = 0;
    UniqueFd pidfd;  // refers to this very child even after its pid is reused
    UniqueFd stdinWrite;
    UniqueFd stdoutRead;
    UniqueFd stderrRead;
};

// Starts a child. True with `out` filled; false with a Win32 error code in `error`
// (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...) and nothing left behind. A program that
// cannot be executed is reported here, not as an exit of the child.
bool spawnProcess(const SpawnRequest& request, SpawnedProcess& out, DWORD& error);

// Blocks until the child exits and reaps it. `terminated` (read once the child has exited)
// says whether it was killed on purpose. False only when the pidfd does not refer to a child
// of this process.
bool waitForExit(int pidfd, const std::atomic<bool>& terminated, DWORD& exitCode);
// The exit code without reaping: STILL_ACTIVE while the child runs. False when the child was
// already reaped or the descriptor is not a child's.
bool peekExitCode(int pidfd, bool terminated, DWORD& exitCode);

// SIGKILL to the child the pidfd refers to.
bool killProcess(int pidfd);

// Pids whose parent is `parent`, read from /proc/<pid>/stat; zombies are left out.
std::vector<pid_t> childProcessesOf(pid_t parent);
// One running process as the Toolhelp snapshot lists it: the file name of its program (the
// kernel's short name when the program cannot be read) and the program's full path (empty
// when unreadable).
struct ProcessEntry {
    pid_t pid = 0;
    std::string name;
    std::string executablePath;
};
// Every process but zombies, in pid order, from /proc.
std::vector<ProcessEntry> processSnapshot();
// The process exists and is not a zombie.
bool processIsAlive(pid_t pid);
// SIGKILL by pid (for processes that are not our children).
bool killProcessById(pid_t pid);

// Writes every byte to a pipe or socket; false (errno set) when the reader has gone, without
// SIGPIPE reaching the process.
bool writeAllNoSigpipe(int fd, const void* data, std::size_t size);

}  // namespace plat
