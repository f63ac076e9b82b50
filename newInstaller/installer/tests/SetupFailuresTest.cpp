// What the setup programs tell when they cannot do their work: the installer on a read-only
// state root and with a customization of random bytes, the uninstaller started where nothing is
// installed. Each failure reaches the caller as an exit code and a line on standard error, and
// the log where one can be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/StateRoot.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

namespace fs = std::filesystem;

namespace {

const std::string kFramework = "env yp_reg_root='HKLM\\X\\Y' yp_module=m yp_version=1.1 yp_silent_installation=yes ";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string logText(const std::string& name) {
    const std::string path =
        jvtest::runCommand("find " + quoted(plat::stateRoot()) + " -name " + quoted(name) + " -print -quit").output;
    return path.empty() ? std::string() : jvtest::readFile(path.substr(0, path.size() - 1));
}

// Copies of the uninstaller anywhere under the state root (its temporary folder among them).
std::string uninstallerCopies() {
    return jvtest::runCommand("find " + quoted(plat::stateRoot()) + " -name jvvpnuninstall -type f").output;
}

TEST(SetupFailures, TheInstallerTellsWhyItFailed) {
    // A copy of the program whose customization is random bytes of the same size.
    const std::string scratch = plat::statePath("scratch");
    fs::create_directories(scratch);
    const std::string noise = scratch + "/noise";
    ASSERT_EQ(jvtest::runCommand("objcopy --dump-section .jvres.CONF.500=" + quoted(noise) + " " +
                                 quoted(JV_TEST_INSTALLER) + " /dev/null && head -c \"$(stat -c %s " + quoted(noise) +
                                 ")\" /dev/urandom > " + quoted(noise + ".random") + " && mv " + quoted(noise + ".random") +
                                 " " + quoted(noise))
                  .exitCode,
              0);
    const std::string garbled = scratch + "/VelmoraInstaller";
    const auto made = jvtest::runCommand("objcopy --update-section .jvres.CONF.500=" + quoted(noise) + " " +
                                         quoted(JV_TEST_INSTALLER) + " " + quoted(garbled) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const struct {
        const char* what;
        std::string command;
        int code;
        const char* told;
        const char* logged;  // null: no log can be written
    } cases[] = {
        {"random bytes as the customization", "cd / && " + kFramework + quoted(garbled), 9,
         "VelmoraInstaller: the installation failed (9): the program's customization could not be read",
         "Main logic returned: 9"},
        // Root ignores modes: the root is made read-only by a read-only mount of its own.
        {"a read-only state root",
         "unshare -m sh -c 'mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && cd / && exec " +
             kFramework + quoted(JV_TEST_INSTALLER) + "' " + quoted(plat::stateRoot()),
         7, "VelmoraInstaller: the installation failed (7): ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(plat::statePath("ProgramData"));
        const auto run = jvtest::runCommand(c.command + " 2>&1");
        EXPECT_EQ(run.exitCode, c.code) << run.output;
        EXPECT_TRUE(contains(run.output, c.told)) << run.output;
        if (c.logged) EXPECT_TRUE(contains(logText("install-velmora-win32.log"), c.logged));
    }
}

TEST(SetupFailures, TheUninstallerWhereNothingIsInstalledSaysSoAndFails) {
    // As the uninstall entry starts it (no marker): the instance a person or a program runs
    // answers itself, and leaves no copy behind.
    const auto quiet = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -quiet 2>&1");
    EXPECT_EQ(quiet.exitCode, 255);
    EXPECT_EQ(quiet.output, "");
    const auto loud = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " 2>&1");
    EXPECT_EQ(loud.exitCode, 255);
    EXPECT_EQ(loud.output, "Error!: Corvalt Velmora is not installed!\n");
    const std::string log = logText("uninstall.log");
    EXPECT_TRUE(contains(log, "Message: 'Corvalt Velmora is not installed!' with title 'Error!'")) << log;
    EXPECT_TRUE(contains(log, "Exception: App is not installed")) << log;
    EXPECT_EQ(uninstallerCopies(), "");
}

}  // namespace
