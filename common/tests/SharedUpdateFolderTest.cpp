// The shared update folder as the service lays it, in the test's own state root: made root's
// and sticky for all, an older root folder put right, a link or another user's folder in its
// place refused and left as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/paths/SharedUpdateFolder.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

struct Seen {
    bool folder = false;
    uid_t owner = 1;
    unsigned mode = 0;
};

Seen look(const std::string& path) {
    Seen seen;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return seen;
    seen.folder = S_ISDIR(st.st_mode);
    seen.owner = st.st_uid;
    seen.mode = st.st_mode & 07777;
    return seen;
}

TEST(SharedUpdateFolder, MadeRootsAndStickyForAllOrRefusedWhenSomeoneElsesThingIsThere) {
    ASSERT_EQ(::geteuid(), 0u);
    const std::string folder = HLXSharedUpdateFolder::path();
    EXPECT_EQ(folder, plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Velmora/Updates");
    ::umask(022);
    ASSERT_TRUE(HLXSharedUpdateFolder::prepare(folder));
    Seen seen = look(folder);
    EXPECT_TRUE(seen.folder);
    EXPECT_EQ(seen.owner, 0u);
    EXPECT_EQ(seen.mode, 01777u);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);  // an older layout
    ASSERT_TRUE(HLXSharedUpdateFolder::prepare(folder));
    EXPECT_EQ(look(folder).mode, 01777u);

    const std::string other = plat::statePath("elsewhere");
    ASSERT_TRUE(plat::makeDirectories(other, 0700));
    struct Case {
        const char* what;
        std::string plant;
    } cases[] = {
        {"a link", "ln -s " + other + " " + folder},
        {"another user's folder", "mkdir -m 0777 " + folder + " && chown 65533 " + folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(jvtest::runCommand("rm -rf " + folder + " && " + c.plant).exitCode, 0);
        const Seen before = look(folder);
        EXPECT_FALSE(HLXSharedUpdateFolder::prepare(folder));
        const Seen after = look(folder);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(look(other).mode, 0700u);
    }
}

}  // namespace
