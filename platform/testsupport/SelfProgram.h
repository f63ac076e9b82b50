#pragma once
// Test helper shared by every test folder: the running test program as a child of itself.
// Its folder, and one of its tests run again in another process: a disabled entry point of a
// *Child suite, or a test run again in a network namespace of its own. The child shares the
// test's state root (TestMain.cpp passes it on). Any thread.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/KnownFolders.h"
#include "platform/testsupport/RunCommand.h"

namespace jvtest {

// The running program's folder, without a trailing '/'; empty when its path cannot be read.
inline std::string programFolder() {
    const std::string path = plat::modulePath();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The shell command that runs the tests `filter` names (disabled ones included) in a new
// process of this program; `prefix` goes before it (environment assignments, a wrapper such as
// "unshare -n"). Add redirections to taste.
inline std::string childTestCommand(const std::string& filter, const std::string& prefix = "") {
    return prefix + (prefix.empty() ? "'" : " '") + plat::modulePath() +
           "' --gtest_also_run_disabled_tests --gtest_filter=" + filter;
}

// Runs one test of this program in a child (see childTestCommand); success when the child
// exits 0 having passed exactly that one test, else its output.
inline ::testing::AssertionResult childTestPasses(const std::string& filter, const std::string& prefix = "") {
    if (plat::modulePath().empty()) return ::testing::AssertionFailure() << "no program path";
    const CommandResult run = runCommand(childTestCommand(filter, prefix) + " 2>&1");
    if (run.exitCode != 0) return ::testing::AssertionFailure() << "exit code " << run.exitCode << "\n" << run.output;
    if (run.output.find("[  PASSED  ] 1 test.") == std::string::npos) return ::testing::AssertionFailure() << run.output;
    return ::testing::AssertionSuccess();
}

// For a test that needs a network namespace of its own: in the outer run, runs test `name`
// again under "unshare -n" with `marker`=1 (and `environment`, "NAME=value ..."), checks that
// it passed there and returns true; in that inner run (marker set) returns false, and the
// test goes on.
inline bool rerunInOwnNetworkNamespace(const char* marker, const std::string& name, const std::string& environment = "") {
    if (std::getenv(marker) != nullptr) return false;
    const std::string extra = environment.empty() ? std::string() : environment + " ";
    EXPECT_TRUE(childTestPasses(name, std::string(marker) + "=1 " + extra + "unshare -n"));
    return true;
}

}  // namespace jvtest
