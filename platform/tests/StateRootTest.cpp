#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "platform/StateRoot.h"

TEST(StateRoot, EachTestProcessHasAFreshRootUnderTmp) {
    const std::string root = plat::stateRoot();
    EXPECT_EQ(root.rfind("/tmp/jvtest.", 0), 0u) << root;
    struct stat st;
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(StateRoot, StatePathJoinsWithOneSeparator) {
    const std::string root = plat::stateRoot();
    EXPECT_EQ(plat::statePath("a/b"), root + "/a/b");
    EXPECT_EQ(plat::statePath("/a"), root + "/a");
    EXPECT_EQ(plat::statePath(""), root);
}

TEST(StateRoot, MakeDirectoriesCreatesChainAndRefusesFiles) {
    const std::string dir = plat::statePath("x/y/z");
    ASSERT_TRUE(plat::makeDirectories(dir));
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(plat::makeDirectories(dir));  // existing is fine
    FILE* f = std::fopen(plat::statePath("file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(plat::makeDirectories(plat::statePath("file/sub")));
}
