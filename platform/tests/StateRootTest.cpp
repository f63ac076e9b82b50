#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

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

// The two halves of the test below, run together as one program: each prints its root; the
// second must not see the file the first left.
TEST(FreshRootChild, DISABLED_First) {
    std::ofstream(plat::statePath("left-by-first")) << "x";
    std::cout << "root=" << plat::stateRoot() << "\n";
}

TEST(FreshRootChild, DISABLED_Second) {
    struct stat st;
    EXPECT_NE(::stat(plat::statePath("left-by-first").c_str(), &st), 0);
    std::cout << "root=" << plat::stateRoot() << "\n";
}

// A whole test program run in one process (not one test per process, as CTest runs them)
// still gives every test a fresh root of its own, removed after the test.
TEST(StateRoot, EveryTestOfAWholeProgramGetsItsOwnRoot) {
    const auto result =
        jvtest::runCommand(jvtest::childTestCommand("'FreshRootChild.*'", "env -u JV_TEST_INHERIT_ROOT -u JV_STATE_ROOT"));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::set<std::string> roots;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("root=", 0) == 0) roots.insert(line.substr(5));
    }
    ASSERT_EQ(roots.size(), 2u) << result.output;
    for (const auto& root : roots) {
        EXPECT_EQ(root.rfind("/tmp/jvtest.", 0), 0u) << root;
        EXPECT_NE(root, plat::stateRoot());
        EXPECT_FALSE(std::filesystem::exists(root)) << root << " is left behind";
    }
}
