// What the setup programs tell when they cannot do their work: the installer on a read-only
// state root and with a customization of random bytes, the uninstaller started where nothing is
// installed. Each failure reaches the caller as an exit code and a line on standard error, and
// the log where one can be written.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/Eventually.h"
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
        // One line, whatever the reason's own text holds (a system message ends in a break).
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        if (c.logged) EXPECT_TRUE(contains(logText("install-velmora-win32.log"), c.logged));
    }
}

TEST(SetupFailures, TheUninstallerWhereNothingIsInstalledSaysSoAndFails) {
    // The desktop's user (nobody, in the session table) gets the box as a notification: the
    // sender is a recorder here, run as him with the title and the message.
    fs::create_directories(plat::statePath("run"));
    std::ofstream(plat::statePath("run/sessions")) << "1 active console nobody\n";
    const std::string tools = jvtest::runCommand("mktemp -d").output;
    const std::string folder = tools.substr(0, tools.size() - 1);
    const std::string recorder = folder + "/recorder";
    std::ofstream(recorder) << "#!/bin/sh\n{ id -u; for a in \"$@\"; do echo \"$a\"; done; } > " + folder +
                                   "/out/message.$$ && mv " + folder + "/out/message.$$ " + folder + "/out/message\n";
    ASSERT_EQ(jvtest::runCommand("mkdir " + quoted(folder + "/out") + " && chmod 755 " + quoted(folder) + " " +
                                 quoted(recorder) + " && chmod 777 " + quoted(folder + "/out"))
                  .exitCode,
              0);
    const std::string uninstaller = "JV_SESSION_MESSAGE_PROGRAM=" + quoted(recorder) + " " + quoted(JV_TEST_UNINSTALLER);
    // An earlier uninstaller's copy in the temporary folder goes at the next start; a folder
    // holding more than a copy, or named otherwise, stays.
    char16_t buffer[plat::MAX_PATH + 1] = {};
    const std::string temporary = plat::toUtf8(std::u16string(buffer, plat::GetTempPathW(plat::MAX_PATH + 1, buffer)));
    const struct {
        std::string folder;
        std::vector<std::string> files;
        bool stays;
    } leftovers[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", {"jvvpnuninstall"}, false},
        {"JV_VELMORA_UNINSTALL17", {"jvvpnuninstall"}, false},
        {"7c9e6679-7425-40de-944b-e07fc1f90ae7", {"jvvpnuninstall", "notes.txt"}, true},
        {"my-files", {"jvvpnuninstall"}, true},
    };
    for (const auto& leftover : leftovers)
        for (const std::string& file : leftover.files) {
            fs::create_directories(temporary + "/" + leftover.folder);
            std::ofstream(temporary + "/" + leftover.folder + "/" + file) << "x";
        }

    // As the uninstall entry starts it (no marker): the instance a person or a program runs
    // answers itself, and leaves no copy behind.
    const auto quiet = jvtest::runCommand(uninstaller + " -quiet 2>&1");
    EXPECT_EQ(quiet.exitCode, 255);
    EXPECT_EQ(quiet.output, "");  // the box, line and notification together, is not shown
    const auto loud = jvtest::runCommand(uninstaller + " 2>&1");
    EXPECT_EQ(loud.exitCode, 255);
    EXPECT_EQ(loud.output, "Error!: Corvalt Velmora is not installed!\n");
    for (const auto& leftover : leftovers) {
        EXPECT_EQ(fs::exists(temporary + "/" + leftover.folder), leftover.stays) << leftover.folder;
        fs::remove_all(temporary + "/" + leftover.folder);
    }
    ASSERT_TRUE(jvtest::eventually([&] { return fs::exists(folder + "/out/message"); }));
    const std::string shown = jvtest::readFile(folder + "/out/message");
    EXPECT_EQ(shown.substr(0, 6), "65534\n") << shown;
    EXPECT_TRUE(contains(shown, "\norg.freedesktop.Notifications.Notify\nVelmora\n0\n\nError!\n"
                                "Corvalt Velmora is not installed!\n[]\n{}\n0\n"))
        << shown;
    fs::remove_all(folder);
    const std::string log = logText("uninstall.log");
    EXPECT_TRUE(contains(log, "Message: 'Corvalt Velmora is not installed!' with title 'Error!'")) << log;
    EXPECT_TRUE(contains(log, "Exception: App is not installed")) << log;
    EXPECT_EQ(uninstallerCopies(), "");
}

TEST(SetupFailures, TheInstallerWindowWithoutItsFilesEndsAtOnce) {
    // The program alone in a folder, then with its string tables and image archive beside it.
    const std::string folder = plat::statePath("window");
    fs::create_directories(folder);
    fs::copy_file(JV_TEST_INSTALLER_UI, folder + "/VelmoraInstallerUI");
    const std::string run = "cd / && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=0 "
                            "timeout 120 " + quoted(folder + "/VelmoraInstallerUI");
    const auto alone = jvtest::runCommand(run + " -installer 2>&1");
    EXPECT_EQ(alone.exitCode, 1) << alone.output;  // not 124: it never waits on a box
    const std::string missing = "Installer file missing: " + folder + "/strings.en.xml";
    EXPECT_TRUE(contains(alone.output, "VelmoraInstallerUI: " + missing)) << alone.output;
    EXPECT_TRUE(contains(logText("VelmoraInstallerUI.log"), missing));

    for (const auto& entry : fs::directory_iterator(fs::path(JV_TEST_INSTALLER_UI).parent_path()))
        if (entry.path().extension() == ".xml" || entry.path().filename() == "velmora_gui.bin")
            fs::copy_file(entry.path(), folder / entry.path().filename());
    fs::remove_all(plat::statePath("ProgramData"));
    // Past the files, the program goes on to its command line (without -installer: no window).
    const auto equipped = jvtest::runCommand(run + " 2>&1");
    EXPECT_EQ(equipped.exitCode, 1) << equipped.output;
    EXPECT_FALSE(contains(equipped.output, "Installer file missing")) << equipped.output;
    EXPECT_TRUE(contains(logText("VelmoraInstallerUI.log"), "Unknown command line mode!"));
}

}  // namespace
