// The program a process runs, read through its own /proc folder: it follows an exec, and once
// the process has ended no lookup through the folder succeeds, whatever process gets its id.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ProcessImage.h"
#include "platform/UniqueFd.h"
#include "platform/testsupport/Eventually.h"

namespace {

plat::ExecutableIdentity identityOf(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

plat::UniqueFd pidfdOf(pid_t pid) { return plat::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

TEST(ProcessImage, FolderFollowsExecAndRefusesEveryLookupOnceTheProcessEnded) {
    int go[2];
    ASSERT_EQ(0, ::pipe2(go, O_CLOEXEC));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte;
        if (::read(go[0], &byte, 1) == 1) ::execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ::close(go[0]);
    const plat::UniqueFd pidfd = pidfdOf(child);
    ASSERT_TRUE(pidfd.valid());
    const plat::UniqueFd folder(plat::openProcessFolder(child, pidfd.get()));
    ASSERT_TRUE(folder.valid()) << errno;

    plat::ExecutableIdentity image;
    ASSERT_TRUE(plat::processExecutableAt(folder.get(), &image));
    EXPECT_EQ(identityOf("/proc/self/exe"), image) << "a forked child runs its parent's program";

    ASSERT_EQ(1, ::write(go[1], "x", 1));
    ::close(go[1]);
    const plat::ExecutableIdentity sleepImage = identityOf("/bin/sleep");
    EXPECT_TRUE(jvtest::eventually([&] {
        return plat::processExecutableAt(folder.get(), &image) && image == sleepImage;
    })) << "the folder shows the program after the exec";

    // One process, two pidfds: one inode; another process: another.
    const plat::UniqueFd again = pidfdOf(child);
    const plat::UniqueFd self = pidfdOf(::getpid());
    const uint64_t inode = plat::processFdInode(pidfd.get());
    if (inode != 0) {
        EXPECT_EQ(inode, plat::processFdInode(again.get()));
        EXPECT_NE(inode, plat::processFdInode(self.get()));
    }

    ASSERT_EQ(0, ::kill(child, SIGKILL));
    ASSERT_TRUE(jvtest::eventually([&] {
        pollfd p{pidfd.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }));
    errno = 0;
    EXPECT_FALSE(plat::processExecutableAt(folder.get(), &image)) << "ended, not yet reaped";
    EXPECT_EQ(ESRCH, errno);
    ASSERT_EQ(child, ::waitpid(child, nullptr, 0));
    errno = 0;
    EXPECT_FALSE(plat::processExecutableAt(folder.get(), &image)) << "reaped: its id may be anyone's";
    EXPECT_EQ(ESRCH, errno);
    EXPECT_EQ(-1, plat::openProcessFolder(child, pidfd.get())) << "a folder is not opened for an ended process";
}

}  // namespace
