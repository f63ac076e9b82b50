// VelmoraInstaller as the installer framework runs it: from an application folder laid by the
// build's appfolder install component, as root, with the framework's variables, in a network
// namespace of the test's own (the real driver tool makes a tun, the real service starts).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "newInstaller/installer/InstallerEntry.h"
#include "newInstaller/installer/MainLogic.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceUnit.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/HoldFolderOpenings.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/testsupport/ThreadTmpfs.h"

namespace fs = std::filesystem;

namespace {

const std::string kJvreg = JV_TEST_JVREG;
const std::string kSvcctl = JV_TEST_SVCCTL;
const std::string kFramework = "env yp_reg_root='HKLM\\X\\Y' yp_module=m yp_version=1.1 ";
const std::string kServiceKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Velmora Service";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void layApplicationFolder(const std::string& folder) {
    const auto laid = jvtest::runCommand(std::string(JV_TEST_CMAKE) + " --install " + JV_TEST_BUILD_TREE +
                                         " --component appfolder --prefix " + quoted(folder) + " 2>&1");
    ASSERT_EQ(laid.exitCode, 0) << laid.output;
}

int install(const std::string& folder, const std::string& environment = "") {
    return jvtest::runCommand("cd / && " + kFramework + environment + " " + quoted(folder + "/VelmoraInstaller"))
        .exitCode;
}

std::string dump(const std::string& key) {
    return jvtest::runCommand(kJvreg + " --view 32 dump " + quoted(key)).output;
}

std::string sc(const std::string& words) { return jvtest::runCommand(kSvcctl + " sc " + words).output; }

// A program's log wherever its account keeps it under the state root.
std::string logText(const std::string& name) {
    const std::string path =
        jvtest::runCommand("find " + quoted(plat::stateRoot()) + " -name " + quoted(name) + " -print -quit").output;
    return path.empty() ? std::string() : jvtest::readFile(path.substr(0, path.size() - 1));
}

std::string installerLog() { return logText("install-velmora-win32.log"); }

// The folder's driver tool replaced by a script that runs `before`, the real tool (kept beside
// it as "<tool>.real") and `after`, and exits with the real tool's code.
void wrapTool(const std::string& folder, const std::string& before, const std::string& after = ":") {
    const std::string tool = folder + "/x64/drivelift64";
    fs::rename(tool, tool + ".real");
    std::ofstream(tool) << "#!/bin/sh\n" << before << "\n\"$0.real\" \"$@\"\nrc=$?\n" << after << "\nexit $rc\n";
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

void unwrapTool(const std::string& folder) {
    const std::string tool = folder + "/x64/drivelift64";
    fs::rename(tool + ".real", tool);
}

// The service's program as the service host runs it.
std::string serviceProgram() {
    const std::string query = jvtest::runCommand(kSvcctl + " sc query 'Velmora Service'").output;
    std::smatch pid;
    if (!std::regex_search(query, pid, std::regex("PID +: ([0-9]+)"))) return std::string();
    std::error_code error;
    return fs::read_symlink("/proc/" + pid[1].str() + "/exe", error).string();
}

std::string driveliftLog() { return logText("drivelift.log"); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A program named like the GUI that runs until it is ended.
int startProgramCopy(const std::string& folder) {
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", folder + "/Velmora", fs::copy_options::overwrite_existing);
    const auto started = jvtest::runCommand(quoted(folder + "/Velmora") + " 600 >/dev/null 2>&1 & echo $!");
    return std::stoi(started.output);
}

bool alive(int pid) {
    return jvtest::runCommand("ps -o stat= -p " + std::to_string(pid) + " | grep -qv Z").exitCode == 0;
}

void presetFrameworkEntries() {
    for (const char* version : {"1.0", "1.1", "2.0"})
        ASSERT_EQ(jvtest::runCommand(kJvreg + " --view 32 add 'HKLM\\X\\Y\\updates\\m\\" + std::string(version) + "'")
                      .exitCode,
                  0);
}

class InstallerProgram : public ::testing::Test {
protected:
    void TearDown() override { jvtest::runCommand(kSvcctl + " sc stop 'Velmora Service' >/dev/null 2>&1"); }
    // The start of an upgrade: the product installed from `first`, the next version laid in
    // `second`.
    void installFirstAndLaySecond() {
        layApplicationFolder(first);
        ASSERT_EQ(install(first), 0) << installerLog();
        layApplicationFolder(second);
    }
    const std::string programs = plat::knownFolderPath(plat::KnownFolder::ProgramFilesX86, std::nullopt, false);
    const std::string first = programs + "/Corvalt/Velmora";
    const std::string second = plat::statePath("opt/Velmora 2");
};

TEST_F(InstallerProgram, FirstInstallationUpgradeAndRepair) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_INSTALLER_IN_NAMESPACE",
                                           "InstallerProgram.FirstInstallationUpgradeAndRepair"))
        return;
    layApplicationFolder(first);
    presetFrameworkEntries();
    // Every laid program finds the project's libraries inside the folder, none in the build.
    for (const char* program : {"VelmoraInstaller", "jvvpnservice", "Velmora", "svcctl", "jvreg", "jvdnshook",
                                "x64/drivelift64"}) {
        const std::string libraries = jvtest::runCommand("ldd " + quoted(first + "/" + program)).output;
        EXPECT_FALSE(contains(libraries, "not found")) << program << "\n" << libraries;
        EXPECT_FALSE(contains(libraries, JV_TEST_BUILD_TREE)) << program << "\n" << libraries;
    }
    EXPECT_TRUE(contains(jvtest::runCommand("ldd " + quoted(first + "/Velmora")).output, "=> " + first + "/lib/"));

    ASSERT_EQ(install(first), 0) << installerLog();
    const std::string product = dump("HKLM\\SOFTWARE\\Corvalt\\Velmora");
    EXPECT_TRUE(contains(product, "\"AppPath\"=sz:\"" + first + "\"\n")) << product;
    EXPECT_TRUE(contains(product, "\"ProductName\"=sz:\"Velmora\"\n")) << product;
    EXPECT_TRUE(contains(product, "\"InstallationRootDirectory\"=sz:\"" + first + "\"\n")) << product;
    EXPECT_TRUE(contains(product, "\"TunnelingDriverChangeDone\"=sz:\"true\"\n")) << product;
    EXPECT_TRUE(contains(product, "\"path\"=sz:\"" + first + "\"\n")) << product;
    EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\BRX\\Logging"), "\"LogMaxSizeKB\"=dword:00001388"));
    const std::string entries = dump("HKLM\\X\\Y\\updates\\m");
    EXPECT_TRUE(std::regex_search(entries, std::regex("m\\\\1\\.0\\]\n\"status\"=sz:\"inactive\""))) << entries;
    EXPECT_TRUE(std::regex_search(entries, std::regex("m\\\\1\\.1\\]\n\"status\"=sz:\"active\""))) << entries;
    EXPECT_TRUE(std::regex_search(entries, std::regex("m\\\\2\\.0\\]\n\"status\"=sz:\"inactive\""))) << entries;

    const std::string qc = sc("qc 'Velmora Service'");
    EXPECT_TRUE(std::regex_search(qc, std::regex("START_TYPE +: 2 +AUTO_START"))) << qc;
    EXPECT_TRUE(contains(qc, "BINARY_PATH_NAME   : \"" + first + "/jvvpnservice\"")) << qc;
    EXPECT_TRUE(contains(qc, "DISPLAY_NAME       : Corvalt Velmora Service")) << qc;
    EXPECT_TRUE(std::regex_search(qc, std::regex("RESTART -- Delay = 10000 milliseconds.\n +RESTART -- Delay = "
                                                 "10000 milliseconds.\n +NONE -- Delay = 0 milliseconds.")))
        << qc;
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
    const auto verify = jvtest::runCommand("systemd-analyze verify " +
                                           quoted(plat::statePath("Services/Velmora\\x20Service.service")) + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_TRUE(contains(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Velmora Service"),
                         "\"Description\"=sz:\"Corvalt Velmora Service\"\n"));

    EXPECT_TRUE(contains(installerLog(), "x64/drivelift64\" install Corvalt Velmora jvvelmorawintun\r\n")) << installerLog();
    EXPECT_TRUE(contains(driveliftLog(), "exitcode:0")) << driveliftLog();
    const std::string links = jvtest::runCommand("ip -d link show type tun").output;
    EXPECT_TRUE(contains(links, "alias VelmoraVPNConnection")) << links;
    for (const std::string& entry : {plat::knownFolderPath(plat::KnownFolder::CommonDesktop) + "/Velmora.desktop",
                                     plat::knownFolderPath(plat::KnownFolder::CommonPrograms) + "/Velmora/Velmora.desktop",
                                     plat::knownFolderPath(plat::KnownFolder::CommonPrograms) +
                                         "/Velmora/Support Tool.desktop"}) {
        const auto validated = jvtest::runCommand("desktop-file-validate " + quoted(entry) + " 2>&1");
        EXPECT_EQ(validated.exitCode, 0) << entry << validated.output;
        EXPECT_TRUE(validated.output.empty()) << validated.output;
    }

    // An upgrade from another folder: the old tool removes the old drivers, the old GUI is ended
    // (not a copy elsewhere), the old folder goes; a preset log size stays.
    ASSERT_EQ(jvtest::runCommand(kJvreg + " --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\BRX\\Logging' LogMaxSizeKB dword 50")
                  .exitCode,
              0);
    layApplicationFolder(second);
    const int oldGui = startProgramCopy(first);
    const int otherGui = startProgramCopy(plat::statePath("elsewhere"));
    ASSERT_EQ(install(second), 0) << installerLog();
    EXPECT_TRUE(contains(installerLog(), "drivelift.exe uninstall returned 0")) << installerLog();
    EXPECT_TRUE(contains(installerLog(), "Old data removed: 1")) << installerLog();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(alive(oldGui));
    EXPECT_TRUE(alive(otherGui));
    jvtest::runCommand("kill " + std::to_string(otherGui));
    EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "\"AppPath\"=sz:\"" + second + "\"\n"));
    EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\BRX\\Logging"), "\"LogMaxSizeKB\"=dword:00000032"));
    EXPECT_TRUE(contains(sc("qc 'Velmora Service'"), "BINARY_PATH_NAME   : \"" + second + "/jvvpnservice\""));
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));

    // A repair into the same folder keeps it whole.
    ASSERT_EQ(install(second), 0) << installerLog();
    EXPECT_TRUE(contains(installerLog(), "Old data removed: 0")) << installerLog();
    EXPECT_TRUE(fs::exists(second + "/VelmoraInstaller"));
    EXPECT_TRUE(fs::exists(second + "/jvvpnservice"));
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
}

TEST_F(InstallerProgram, RefusalsAndRebootResults) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_INSTALLER_IN_NAMESPACE", "InstallerProgram.RefusalsAndRebootResults"))
        return;
    const std::string folder = programs + "/Corvalt/Velmora";
    layApplicationFolder(folder);
    presetFrameworkEntries();
    // Others may enter the test's root, so an unprivileged user reaches the program.
    ASSERT_EQ(::chmod(plat::stateRoot().c_str(), 0755), 0);
    const std::string before = dump("HKLM");

    EXPECT_EQ(jvtest::runCommand("cd / && setpriv --reuid=65534 --regid=65534 --clear-groups " + kFramework +
                                 quoted(folder + "/VelmoraInstaller") + " 2>/dev/null")
                  .exitCode,
              1);
    ASSERT_EQ(jvtest::runCommand("objcopy --remove-section .jvres.CONF.500 " + quoted(folder + "/VelmoraInstaller") +
                                 " " + quoted(folder + "/NoConf") + " && chmod 755 " + quoted(folder + "/NoConf"))
                  .exitCode,
              0);
    EXPECT_EQ(jvtest::runCommand("cd / && " + kFramework + quoted(folder + "/NoConf")).exitCode, 9);
    EXPECT_EQ(dump("HKLM"), before);
    fs::remove(folder + "/NoConf");

    // A driver tool that asks for a reboot (1), or fails (2: the service installs the driver at
    // its first connection).
    const auto stubTool = [&](int code) {
        std::ofstream(folder + "/x64/drivelift64", std::ios::trunc) << "#!/bin/sh\nexit " << code << "\n";
    };
    stubTool(1);
    // Silent: the newly created service is left running.
    EXPECT_EQ(install(folder, "yp_silent_installation=yes"), 100) << installerLog();
    EXPECT_TRUE(contains(installerLog(), "DONE. Reboot requested. Handle notification at UI side"));
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
    EXPECT_TRUE(contains(dump("HKLM\\X\\Y\\updates\\m"), "\"status\"=sz:\"active\""));
    EXPECT_FALSE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "TunnelingDriverChangeDone"));
    // Not silent, an existing service: stopped for the reboot. "/" as the old folder (and as
    // the installation root) deletes nothing, runs no tool there and ends no program elsewhere.
    ASSERT_EQ(jvtest::runCommand(kJvreg + " --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\Velmora' AppPath sz /").exitCode, 0);
    const int otherGui = startProgramCopy(plat::statePath("elsewhere"));
    fs::copy_file("/bin/sleep", plat::statePath("elsewhere/openvpn"));
    const int otherOpenvpn = std::stoi(
        jvtest::runCommand(quoted(plat::statePath("elsewhere/openvpn")) + " 600 >/dev/null 2>&1 & echo $!").output);
    EXPECT_EQ(install(folder, "yp_silent_installation=Yes YP_ROOT_DIR=/"), 100) << installerLog();
    EXPECT_TRUE(alive(otherGui));
    EXPECT_TRUE(alive(otherOpenvpn));
    jvtest::runCommand("kill " + std::to_string(otherGui) + " " + std::to_string(otherOpenvpn));
    EXPECT_FALSE(contains(installerLog(), "\"/x64/drivelift64\"")) << installerLog();
    EXPECT_TRUE(contains(installerLog(), "DONE. Reboot requested. Stop product"));
    EXPECT_TRUE(contains(installerLog(), "Old data removed: 0"));
    EXPECT_TRUE(fs::exists(folder + "/jvvpnservice"));
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "1  STOPPED"));

    // Not silent, a service created in this run: left running.
    sc("delete 'Velmora Service'");
    ASSERT_TRUE(contains(sc("query 'Velmora Service'"), "1060")) << sc("query 'Velmora Service'");
    EXPECT_EQ(install(folder), 100) << installerLog();
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));

    stubTool(2);
    EXPECT_EQ(install(folder), 0) << installerLog();
    EXPECT_TRUE(contains(installerLog(), "drivelift.exe install returned 2"));
    EXPECT_FALSE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "TunnelingDriverChangeDone"));
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
}

// An upgrade's installer killed (kill -9) after it recorded the new folder, here by the new
// folder's driver tool at its install run: the framework's next run finishes the upgrade, the
// earlier folder, which no record names any more, included.
TEST_F(InstallerProgram, UpgradeKilledAfterItsRecordIsFinishedByARerun) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_INSTALLER_IN_NAMESPACE",
                                           "InstallerProgram.UpgradeKilledAfterItsRecordIsFinishedByARerun"))
        return;
    ASSERT_NO_FATAL_FAILURE(installFirstAndLaySecond());
    wrapTool(second, "[ \"$1\" = install ] && kill -KILL $PPID && exit 0");
    install(second);
    const std::string stopped = installerLog();
    ASSERT_FALSE(contains(stopped.substr(stopped.rfind("Executing main logic...")), "Returning: ")) << stopped;
    ASSERT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "\"AppPath\"=sz:\"" + second + "\"\n"));
    ASSERT_TRUE(fs::exists(first + "/jvvpnservice"));

    unwrapTool(second);
    ASSERT_EQ(install(second), 0) << installerLog().substr(stopped.size());
    const std::string rerun = installerLog().substr(stopped.size());
    EXPECT_TRUE(contains(rerun, "Old data removed: 1")) << rerun;
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "\"path\"=sz:\"" + second + "\"\n"));
    EXPECT_TRUE(jvtest::eventually([] { return !serviceProgram().empty(); }));
    EXPECT_EQ(serviceProgram(), second + "/jvvpnservice");
    EXPECT_EQ(jvtest::runCommand("ip -o link show type tun | wc -l").output, "1\n");
}

// The disk that holds the registry fills up in the middle of an upgrade (another program takes
// the last space while the old folder's driver tool runs): the record still names the old
// folder, so that folder stays; once space is freed, the next run finishes the upgrade.
TEST_F(InstallerProgram, UpgradeOnAFullRegistryDiskKeepsTheRecordedFolder) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_INSTALLER_IN_NAMESPACE",
                                           "InstallerProgram.UpgradeOnAFullRegistryDiskKeepsTheRecordedFolder"))
        return;
    const std::string registry = plat::statePath("Registry");
    fs::create_directories(registry);
    // This thread and what it starts (the installers, the service, the tools) only.
    jvtest::ThreadTmpfs disk(registry, "size=16m");
    ASSERT_EQ(disk.error(), "");
    ASSERT_NO_FATAL_FAILURE(installFirstAndLaySecond());
    const std::string filler = registry + "/filler";
    wrapTool(first, "[ \"$1\" = uninstall ] && cat /dev/zero > '" + filler + "' 2>/dev/null");
    const std::string before = installerLog();
    install(second);
    ASSERT_TRUE(fs::exists(filler));
    ASSERT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "\"AppPath\"=sz:\"" + first + "\"\n"));
    EXPECT_TRUE(fs::exists(first + "/jvvpnuninstall")) << installerLog().substr(before.size());
    EXPECT_TRUE(fs::exists(first + "/jvvpnservice"));

    fs::remove(filler);
    if (fs::exists(first)) unwrapTool(first);
    const std::string full = installerLog();
    ASSERT_EQ(install(second), 0) << installerLog().substr(full.size());
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "\"AppPath\"=sz:\"" + second + "\"\n"));
    EXPECT_TRUE(jvtest::eventually([] { return !serviceProgram().empty(); }));
    EXPECT_EQ(serviceProgram(), second + "/jvvpnservice");
}

// The disk that holds the registry fills up in the middle of an installation: a run that could
// not record what the product needs (its values, the uninstall entry) fails as a failed step
// does (7, told on standard error), leaves the update entries and its module path unmarked and
// starts nothing; once space is freed the next run finishes. A first installation whose disk
// fills as soon as its service is registered (at the first opening of the services folder, held
// meanwhile, once the record is there: its restart rules' unit going in), then an upgrade whose
// disk fills at the new driver tool's install run, just before the uninstall entry.
TEST_F(InstallerProgram, RunsThatCannotRecordTheProductFailAndARerunFinishes) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_INSTALLER_IN_NAMESPACE",
                                           "InstallerProgram.RunsThatCannotRecordTheProductFailAndARerunFinishes"))
        return;
    const std::string registry = plat::statePath("Registry");
    fs::create_directories(registry);
    jvtest::ThreadTmpfs disk(registry, "size=16m");
    ASSERT_EQ(disk.error(), "");
    const std::string filler = registry + "/filler";
    const std::string fill = "cat /dev/zero > '" + filler + "' 2>/dev/null";
    const std::string productKey = "HKLM\\SOFTWARE\\Corvalt\\Velmora";
    const std::string entryKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvalt Velmora";
    const auto failedRun = [&](const std::string& folder, const std::string& environment) {
        const std::string entries = dump("HKLM\\X\\Y\\updates\\m");
        const auto run = jvtest::runCommand("cd / && " + kFramework + environment + " " +
                                            quoted(folder + "/VelmoraInstaller") + " 2>&1");
        EXPECT_EQ(run.exitCode, 7) << run.output << installerLog();
        EXPECT_TRUE(std::regex_search(run.output, std::regex("VelmoraInstaller: the installation failed \\(7\\): "
                                                             "the registry value .* could not be written\n")))
            << run.output;
        EXPECT_EQ(dump("HKLM\\X\\Y\\updates\\m"), entries);
        EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "1  STOPPED")) << sc("query 'Velmora Service'");
    };
    layApplicationFolder(first);
    presetFrameworkEntries();

    const std::string services = plat::statePath("Services");
    fs::create_directories(services);
    {
        jvtest::HoldFolderOpenings full(services, [&](pid_t) {
            if (!fs::exists(filler) && contains(dump(kServiceKey), "ImagePath")) jvtest::runCommand(fill);
            return true;
        });
        ASSERT_EQ(full.error(), "");
        failedRun(first, "");
    }
    ASSERT_TRUE(fs::exists(filler));
    EXPECT_FALSE(contains(dump(productKey), "AppPath")) << dump(productKey);
    EXPECT_FALSE(contains(dump(productKey), "\"path\"")) << dump(productKey);
    fs::remove(filler);
    ASSERT_EQ(install(first), 0) << installerLog();
    EXPECT_TRUE(contains(dump(productKey), "\"AppPath\"=sz:\"" + first + "\"\n"));
    EXPECT_TRUE(contains(dump(entryKey), "\"UninstallString\"=sz:\"" + first + "/jvvpnuninstall\"\n")) << dump(entryKey);
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));

    // The upgrade stops before it removes the old folder, which the entry still names.
    layApplicationFolder(second);
    wrapTool(second, "[ \"$1\" = install ] && " + fill);
    failedRun(second, "yp_version=2.0");
    ASSERT_TRUE(fs::exists(filler));
    EXPECT_TRUE(contains(dump(entryKey), "\"UninstallString\"=sz:\"" + first + "/jvvpnuninstall\"\n")) << dump(entryKey);
    EXPECT_TRUE(fs::exists(first + "/jvvpnuninstall"));
    EXPECT_TRUE(contains(dump(productKey), "\"path\"=sz:\"" + first + "\"\n")) << dump(productKey);
    fs::remove(filler);
    unwrapTool(second);
    ASSERT_EQ(install(second), 0) << installerLog();
    EXPECT_TRUE(contains(dump(entryKey), "\"UninstallString\"=sz:\"" + second + "/jvvpnuninstall\"\n")) << dump(entryKey);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(jvtest::eventually([] { return !serviceProgram().empty(); }));
    EXPECT_EQ(serviceProgram(), second + "/jvvpnservice");
}

// An upgrade whose service unit cannot be written (the disk that holds it full) fails at the
// service's update as a failed step does, before anything else changes: 7, told on standard
// error, the old folder and the unit and record that name it kept, the service running from
// it; once space is freed the service still starts from there and the next run finishes.
TEST_F(InstallerProgram, UpgradeWhoseServiceUnitCannotBeWrittenKeepsTheOldService) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_INSTALLER_IN_NAMESPACE",
                                           "InstallerProgram.UpgradeWhoseServiceUnitCannotBeWrittenKeepsTheOldService"))
        return;
    const std::string services = plat::statePath("Services");
    fs::create_directories(services);
    jvtest::ThreadTmpfs disk(services, "size=1m");
    ASSERT_EQ(disk.error(), "");
    ASSERT_NO_FATAL_FAILURE(installFirstAndLaySecond());
    ASSERT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
    const std::string unit = plat::serviceUnitPath("Velmora Service");
    const std::string oldUnit = jvtest::readFile(unit);
    ASSERT_TRUE(contains(oldUnit, "\nExecStart=\"" + first + "/jvvpnservice\"\n")) << oldUnit;
    const std::string entryKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvalt Velmora";
    const std::string entry = dump(entryKey);
    const std::string filler = services + "/filler";
    jvtest::runCommand("cat /dev/zero > '" + filler + "' 2>/dev/null");

    const auto run = jvtest::runCommand("cd / && " + kFramework + "yp_version=2.0 " + quoted(second + "/VelmoraInstaller") +
                                        " 2>&1");
    EXPECT_EQ(run.exitCode, 7) << run.output << installerLog();
    EXPECT_TRUE(std::regex_search(run.output, std::regex("VelmoraInstaller: the installation failed \\(7\\): .*"
                                                         "Function: jv::yp::UpdatedService::update.*Error Code : 112\n")))
        << run.output;
    EXPECT_EQ(jvtest::readFile(unit), oldUnit);
    EXPECT_TRUE(contains(sc("qc 'Velmora Service'"), "BINARY_PATH_NAME   : \"" + first + "/jvvpnservice\""));
    EXPECT_TRUE(fs::exists(first + "/jvvpnservice"));
    EXPECT_EQ(dump(entryKey), entry);
    EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "\"AppPath\"=sz:\"" + first + "\"\n"));
    EXPECT_EQ(serviceProgram(), first + "/jvvpnservice");

    fs::remove(filler);
    ASSERT_EQ(jvtest::runCommand(kSvcctl + " sc stop 'Velmora Service'").exitCode, 0);
    ASSERT_EQ(jvtest::runCommand(kSvcctl + " sc start 'Velmora Service'").exitCode, 0);
    EXPECT_TRUE(jvtest::eventually([] { return contains(sc("query 'Velmora Service'"), "4  RUNNING"); }));
    EXPECT_EQ(serviceProgram(), first + "/jvvpnservice");
    ASSERT_EQ(install(second, "yp_version=2.0"), 0) << installerLog();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(contains(jvtest::readFile(unit), "\nExecStart=\"" + second + "/jvvpnservice\"\n"));
    EXPECT_TRUE(jvtest::eventually([] { return !serviceProgram().empty(); }));
    EXPECT_EQ(serviceProgram(), second + "/jvvpnservice");
}

// A second installer started while the first one works (the framework run twice): it waits
// for the first and then finishes what is there, so the two never remove and make the tunnel
// adapter side by side. The old folder's driver tool, the first installer's first step that
// changes the machine, lets it go on only once the other installer is waiting for it or is
// working beside it too; the record of the tool's runs shows whether they overlapped.
TEST_F(InstallerProgram, TwoInstallersAtOnceWorkOneAfterTheOther) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_INSTALLER_IN_NAMESPACE",
                                           "InstallerProgram.TwoInstallersAtOnceWorkOneAfterTheOther"))
        return;
    ASSERT_NO_FATAL_FAILURE(installFirstAndLaySecond());
    const std::string log =
        jvtest::runCommand("find " + quoted(plat::stateRoot()) + " -name install-velmora-win32.log -print -quit").output;
    ASSERT_FALSE(log.empty());
    const std::string runs = plat::statePath("tool-runs");
    wrapTool(first, "echo \"in $PPID\" >> '" + runs + "'\n"
                    "n=0\n"
                    "while [ $n -lt 6000 ]; do\n"
                    "  [ \"$(cut -d' ' -f2 '" + runs + "' | sort -u | wc -l)\" -ge 2 ] && break\n"
                    "  grep -q 'Another installation is running' '" + log.substr(0, log.size() - 1) + "' && break\n"
                    "  sleep 0.05; n=$((n+1))\n"
                    "done",
             "echo \"out $PPID\" >> '" + runs + "'");
    // Each exit code lands whole (renamed into place) once its installer has ended.
    const auto start = [&](const std::string& name) {
        const std::string code = quoted(plat::statePath(name));
        jvtest::runCommand("(cd / && " + kFramework + quoted(second + "/VelmoraInstaller") + " >/dev/null 2>&1; echo $? > " +
                           code + ".part && mv " + code + ".part " + code + ") </dev/null >/dev/null 2>&1 &");
    };
    start("one.rc");
    ASSERT_TRUE(jvtest::eventually([&] { return contains(jvtest::readFile(runs), "in "); }, std::chrono::minutes(3)));
    start("two.rc");
    ASSERT_TRUE(jvtest::eventually(
        [&] { return fs::exists(plat::statePath("one.rc")) && fs::exists(plat::statePath("two.rc")); },
        std::chrono::minutes(5)))
        << installerLog();
    EXPECT_EQ(jvtest::readFile(plat::statePath("one.rc")), "0\n");
    EXPECT_EQ(jvtest::readFile(plat::statePath("two.rc")), "0\n");
    // Each "in" is followed by its own "out" before anyone else's "in".
    std::istringstream lines(jvtest::readFile(runs));
    std::string word, pid, inside;
    bool overlapped = false;
    while (lines >> word >> pid) {
        overlapped = overlapped || (word == "in") != inside.empty() || (word == "out" && inside != pid);
        inside = word == "in" ? pid : std::string();
    }
    EXPECT_FALSE(overlapped) << jvtest::readFile(runs);
    const std::string both = installerLog();
    EXPECT_TRUE(contains(both, "Another installation is running, waiting for it to finish")) << both;
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(jvtest::runCommand("ip -o link show type tun | wc -l").output, "1\n");
    EXPECT_TRUE(jvtest::eventually([] { return !serviceProgram().empty(); }));
    EXPECT_EQ(serviceProgram(), second + "/jvvpnservice");
}

TEST(InstallerEnvironment, RegistryRootAndVariableLimits) {
    const struct {
        std::u16string given, root;
    } roots[] = {{u"HKLM\\X\\Y", u"X\\Y"}, {u"A\\B\\C", u"B\\C"}, {u"HKEY_USERS", u""}, {u"", u""}, {u"\\X", u"X"}};
    for (const auto& r : roots) EXPECT_EQ(trimmedRegistryRoot(r.given), r.root);

    // Units are UTF-16 units: a character beyond the BMP counts two.
    const std::string smile = "\xF0\x9F\x98\x80";
    const struct {
        std::string value;
        bool taken;
    } values[] = {{"", false}, {std::string(1022, 'v'), true}, {std::string(1023, 'v'), false}};
    std::string wide511, wide512;
    for (int i = 0; i < 511; ++i) wide511 += smile;
    wide512 = wide511 + smile;
    for (const auto& v : values) {
        ::setenv("velmora_app_name", v.value.c_str(), 1);
        EXPECT_EQ(GetEnvVariable(u"velmora_app_name", u"Velmora") == u"Velmora", !v.taken) << v.value.size();
    }
    ::setenv("velmora_app_name", wide511.c_str(), 1);
    EXPECT_EQ(GetEnvVariable(u"velmora_app_name", u"Velmora").size(), 1022u);
    ::setenv("velmora_app_name", wide512.c_str(), 1);
    EXPECT_EQ(GetEnvVariable(u"velmora_app_name", u"Velmora"), u"Velmora");
    ::unsetenv("velmora_app_name");
    EXPECT_EQ(GetEnvVariable(u"velmora_app_name", u"Velmora"), u"Velmora");
    EXPECT_EQ(driveliftPath(u"/opt/V"), u"/opt/V/x64/drivelift64");
}

}  // namespace
