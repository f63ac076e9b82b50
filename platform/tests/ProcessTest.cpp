// The process layer on its own: spawning from a descriptor, /dev/null streams, a missing
// program, the exit-code forms and the SIGPIPE-free write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/Process.h"

namespace {

// Collects output until the read returns 0 or fails. On a pipe, 0 comes only once every write end
// is closed, so this blocks while a child still holds one. An error also ends the loop and returns
// what was read so far.
std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST(PlatformProcess, RunsFromAnOpenDescriptorWithArgumentsAsGiven) {
    plat::UniqueFd executable(::open("/usr/bin/printf", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(executable);
    plat::SpawnRequest request;
    request.program = "/nonexistent/printf";  // not looked up: the descriptor is executed
    request.executableFd = executable.get();
    // printf applies its format again for each remaining argument, giving "<a b><*>". A shell in
    // between would have split "a b" and could have expanded the star.
    request.arguments = {"printf", "<%s>", "a b", "*"};
    request.workingDirectory = "/";
    request.pipeStdout = true;
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    ASSERT_TRUE(plat::spawnProcess(request, child, error)) << error;
    EXPECT_EQ(readAll(child.stdoutRead.get()), "<a b><*>");
    // Starts at a value the child does not exit with, so the 0 below has to come from waitForExit.
    plat::DWORD code = 99;
    const std::atomic<bool> terminated{false};
    ASSERT_TRUE(plat::waitForExit(child.pidfd.get(), terminated, code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(plat::peekExitCode(child.pidfd.get(), false, code));  // reaped
}

TEST(PlatformProcess, FailuresAreReportedByTheSpawn) {
    plat::SpawnRequest request;
    request.program = "/nonexistent/program";
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    EXPECT_FALSE(plat::spawnProcess(request, child, error));
    EXPECT_EQ(error, plat::ERROR_FILE_NOT_FOUND);
    // The program is now a real one, so the missing folder is what makes the spawn fail.
    request.program = "/bin/true";
    request.workingDirectory = "/nonexistent/folder";
    EXPECT_FALSE(plat::spawnProcess(request, child, error));
    EXPECT_EQ(error, plat::ERROR_FILE_NOT_FOUND);
    // Only the refusal is checked for a default request, not an error code.
    EXPECT_FALSE(plat::spawnProcess(plat::SpawnRequest(), child, error));
}

TEST(PlatformProcess, ExitCodeForms) {
    struct Case {
        const char* script;
        bool kill;
        plat::DWORD code;
    };
    // The shell signals itself in the second case, and SIGHUP is 1, so 129 is expected. In the
    // third, exec puts sleep in the shell's own process, so the kill reaches sleep and leaves no
    // orphan behind.
    for (const Case& c : {Case{"exit 42", false, 42}, Case{"kill -HUP $$", false, 128 + SIGHUP},
                          Case{"exec sleep 100", true, 1}}) {
        plat::SpawnRequest request;
        request.program = "/bin/sh";
        request.arguments = {"sh", "-c", c.script};
        plat::SpawnedProcess child;
        plat::DWORD error = 0, code = 0;
        ASSERT_TRUE(plat::spawnProcess(request, child, error));
        if (c.kill) {
            ASSERT_TRUE(plat::peekExitCode(child.pidfd.get(), true, code));
            EXPECT_EQ(code, plat::STILL_ACTIVE);
            ASSERT_TRUE(plat::killProcess(child.pidfd.get()));
        }
        // With the flag set, the killed child must report 1 rather than the 128 + signal form.
        const std::atomic<bool> terminated{c.kill};
        ASSERT_TRUE(plat::waitForExit(child.pidfd.get(), terminated, code));
        EXPECT_EQ(code, c.code) << c.script;
    }
}

TEST(PlatformProcess, WriteToAClosedPipeFailsWithoutSigpipe) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    plat::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    EXPECT_TRUE(plat::writeAllNoSigpipe(writeEnd.get(), "abc", 3));
    // The array is reused as a scratch buffer; both descriptors already belong to the UniqueFd
    // objects.
    EXPECT_EQ(::read(readEnd.get(), fds, 3), 3);
    // This was the only read end. While it is open, the next write would just be buffered.
    readEnd.reset();
    EXPECT_FALSE(plat::writeAllNoSigpipe(writeEnd.get(), "abc", 3));
    EXPECT_EQ(errno, EPIPE);
    // A SIGPIPE that was merely blocked during the write would still show up here.
    sigset_t pending;
    ::sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // nothing left to arrive later
}

}  // namespace

namespace {

// A service started with its standard input closed gets descriptor 0 for its next open
// (/dev/null or a pipe end): the child's streams must still land where they belong.
TEST(PlatformProcess, StreamsAreRightWhenTheCallerHasNoStandardInput) {
    // The copy lands at 10 or above, clear of the standard streams, and is not inherited across
    // exec.
    const int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved, 0);
    ::close(0);
    plat::SpawnRequest request;
    request.program = "/bin/sh";
    request.arguments = {"sh", "-c", "read line; echo \"out:$line\"; echo err >&2"};
    request.pipeStdin = true;
    request.pipeStdout = true;
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    // The result is kept and asserted later, because a failing ASSERT returns at once and would
    // leave descriptor 0 unrestored.
    const bool spawned = plat::spawnProcess(request, child, error);
    ::dup2(saved, 0);
    ::close(saved);
    ASSERT_TRUE(spawned) << error;
    ASSERT_TRUE(plat::writeAllNoSigpipe(child.stdinWrite.get(), "hi\n", 3));
    child.stdinWrite.reset();
    EXPECT_EQ(readAll(child.stdoutRead.get()), "out:hi\n");  // stderr went to /dev/null
    plat::DWORD code = 1;
    const std::atomic<bool> terminated{false};
    ASSERT_TRUE(plat::waitForExit(child.pidfd.get(), terminated, code));
    EXPECT_EQ(code, 0u);
}

}  // namespace

namespace {

TEST(PlatformProcess, SnapshotListsProgramsInPidOrder) {
    const std::vector<plat::ProcessEntry> snapshot = plat::processSnapshot();
    ASSERT_FALSE(snapshot.empty());
    // Strictly less also rules out a pid listed twice.
    for (std::size_t i = 1; i < snapshot.size(); ++i) EXPECT_LT(snapshot[i - 1].pid, snapshot[i].pid);
    char self[4096] = {};
    // readlink adds no terminator; the zeroed array and the spare byte supply it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    bool found = false;
    for (const plat::ProcessEntry& entry : snapshot) {
        if (entry.pid != ::getpid()) continue;
        found = true;
        EXPECT_EQ(entry.executablePath, self);
        // For "/usr/bin/tool" the name is "tool".
        EXPECT_EQ(entry.name, entry.executablePath.substr(entry.executablePath.rfind('/') + 1));
    }
    EXPECT_TRUE(found);
}

}  // namespace
