// Files replaced whole: on a full disk the call fails and leaves the old file and no temporary;
// with room the new bytes are in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/InterfaceMap.h"
#include "platform/StateRoot.h"
#include "platform/src/FileReplace.h"
#include "platform/testsupport/DiskRoom.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/ThreadTmpfs.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(FileReplace, AFullDiskKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string kGuid = "{6a1f3e2b-0c4d-4e5f-8a9b-0c1d2e3f4a5b}";
    const struct {
        const char* what;
        std::string folder, path, temporary;
        mode_t mode;                              // the file's, 0: not looked at
        std::function<bool(int round)> replace;  // round 0: the old content, 1: the new
        std::function<std::string(int round)> expected;
    } cases[] = {
        {"helper, stale temporary reused", plat::statePath("Reuse"), plat::statePath("Reuse/file"),
         plat::statePath("Reuse/file.tmp"), 0600,
         [](int round) {
             return plat::replaceFileWhole(plat::statePath("Reuse/file"), std::string(1000 + round, 'a' + round),
                                           0600, ".tmp") == plat::ERROR_SUCCESS;
         },
         [](int round) { return std::string(1000 + round, 'a' + round); }},
        {"helper, stale temporary removed", plat::statePath("Remove"), plat::statePath("Remove/file"),
         plat::statePath("Remove/file.new"), 0644,
         [](int round) {
             return plat::replaceFileWhole(plat::statePath("Remove/file"), std::string(9000 * (round + 1), 'x'), 0644,
                                           ".new", plat::StaleTemporary::Remove) == plat::ERROR_SUCCESS;
         },
         [](int round) { return std::string(9000 * (round + 1), 'x'); }},
        {"interface map", plat::statePath("Network"), plat::statePath("Network/interfaces"),
         plat::statePath("Network/interfaces.new"), 0644,
         [&](int round) { return plat::registerInterface(kGuid, round == 0 ? "jvtun0" : "jvtun1"); },
         [&](int round) { return kGuid + (round == 0 ? " jvtun0\n" : " jvtun1\n"); }},
    };
    const mode_t umaskWas = ::umask(0077);  // the mode asked for, not what the umask leaves
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(plat::makeDirectories(c.folder));
        jvtest::ThreadTmpfs disk(c.folder, "size=64k");
        ASSERT_EQ(disk.error(), "");
        ASSERT_TRUE(c.replace(0));
        const std::string before = jvtest::readFile(c.path);
        ASSERT_EQ(before, c.expected(0));

        // A temporary an earlier, interrupted write left (empty: it frees no room when it goes).
        const int stale = ::open(c.temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(stale, 0);
        ::close(stale);
        const std::string filler = c.folder + "/filler";
        ASSERT_TRUE(jvtest::leaveRoom(c.folder, filler, 0));
        EXPECT_FALSE(c.replace(1));
        EXPECT_EQ(jvtest::readFile(c.path), before);
        EXPECT_FALSE(exists(c.temporary));

        ASSERT_EQ(::unlink(filler.c_str()), 0);
        ASSERT_TRUE(c.replace(1));
        EXPECT_EQ(jvtest::readFile(c.path), c.expected(1));
        EXPECT_FALSE(exists(c.temporary));
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    ::umask(umaskWas);
}

// A failed write reports the disk's error as Windows' code for a full disk.
TEST(FileReplace, AFullDiskIsDiskFull) {
    const std::string folder = plat::statePath("Full");
    ASSERT_TRUE(plat::makeDirectories(folder));
    jvtest::ThreadTmpfs disk(folder, "size=64k");
    ASSERT_EQ(disk.error(), "");
    ASSERT_TRUE(jvtest::leaveRoom(folder, folder + "/filler", 0));
    EXPECT_EQ(plat::replaceFileWhole(folder + "/file", "bytes", 0600, ".new"), plat::ERROR_DISK_FULL);
    EXPECT_FALSE(exists(folder + "/file"));
    EXPECT_FALSE(exists(folder + "/file.new"));
}

}  // namespace
