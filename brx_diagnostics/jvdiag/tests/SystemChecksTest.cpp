// The process checks report the platform's answers and change nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/system/SystemChecks.h"
#include "platform/OsVersion.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

using namespace jvdiag;

namespace {

// The places the dynamic loader searches for the tool's libraries when it starts in a folder of
// its own (the loader's trace, the program itself not run) that are not absolute, or lie in that
// working folder.
std::vector<std::string> searchedRelativeOrWorkingFolder(const std::string& environment) {
    const std::string folder = plat::statePath("working");
    jvtest::runCommand("mkdir -p '" + folder + "'");
    const std::string trace = jvtest::runCommand("cd '" + folder + "' && env -u LD_LIBRARY_PATH " + environment +
                                                 " LD_TRACE_LOADED_OBJECTS=1 LD_DEBUG=libs '" JV_TEST_JVDIAG
                                                 "' 2>&1 >/dev/null")
                                  .output;
    std::vector<std::string> found;
    std::istringstream lines(trace);
    int searches = 0;
    for (std::string line; std::getline(lines, line);) {
        std::string places;
        if (const auto at = line.find("search path="); at != std::string::npos) {
            places = line.substr(at + 12);
            places = places.substr(0, places.find_first_of(" \t"));
            ++searches;
        } else if (const auto tried = line.find("trying file="); tried != std::string::npos) {
            places = line.substr(tried + 12);
        } else {
            continue;
        }
        std::istringstream parts(places);
        for (std::string place; std::getline(parts, place, ':');)
            if (place.empty() || place[0] != '/' || place.rfind(folder, 0) == 0) found.push_back(line);
    }
    if (searches == 0 && trace.find("search cache=") == std::string::npos) found.push_back("no trace: " + trace);
    return found;
}

}  // namespace

TEST(SystemChecks, PrivilegeFollowsElevation) {
    plat::testhooks::setElevated(true);
    EXPECT_TRUE(JvPrivilege(u"SeDebugPrivilege").Enabled());
    EXPECT_FALSE(JvPrivilege(u"").Enabled());
    plat::testhooks::setElevated(false);
    EXPECT_FALSE(JvPrivilege(u"SeDebugPrivilege").Enabled());
    plat::testhooks::setElevated(std::nullopt);
}

// The tool is a 32-bit program: under a 64-bit system it runs as WOW64 (its report says
// "64-bit"); a 64-bit program or a 32-bit system is no WOW64.
TEST(SystemChecks, Wow64OnlyForAThirtyTwoBitProgramOnASixtyFourBitSystem) {
    const struct {
        bool system64;
        bool program64;
        bool wow64;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        plat::OsVersionInfo version;
        version.is64BitOs = c.system64;
        plat::testhooks::setOsVersion(version);
        plat::setProcessIs64Bit(c.program64);
        EXPECT_EQ(isWow64Process(), c.wow64) << c.system64 << c.program64;
    }
    plat::setProcessIs64Bit(false);
    plat::testhooks::setOsVersion(std::nullopt);
}

// The search order is restricted already: the loader looks for the tool's libraries in
// absolute places only, never in the folder it is started from. With a relative library path
// in the environment it would, and the trace shows it.
TEST(SystemChecks, LibrarySearchNeverLooksInTheWorkingFolder) {
    EXPECT_TRUE(restrictDllSearch());
    const std::vector<std::string> plain = searchedRelativeOrWorkingFolder("");
    EXPECT_TRUE(plain.empty()) << plain.front();
    EXPECT_FALSE(searchedRelativeOrWorkingFolder("LD_LIBRARY_PATH=.").empty());
}
