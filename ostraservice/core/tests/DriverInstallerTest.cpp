// The driver installation through the driver tool. A stub tool (a shell script in the place
// of x64/drivelift64) records its working folder, argv words and standard streams and exits
// with the code the test writes; the real drivelift64 of the build tree makes its tun in a
// network namespace of the test's own, where the adapter restart is seen by `ip monitor`.
#include "ostraservice/core/HLXDriverInstaller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "common/paths/HLXFilePath.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "ostraservice/core/tests/ServiceCoreTestSupport.h"
#include "ostraservice/core/tests/doubles/AgentDoubles.h"
#include "platform/OsVersion.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

namespace Keys = HLXSettingsKeys;

// Only what the installer asks: shutting down, and the current protocol's TAP start failure.
class StateStandIn : public IHLXServiceStateProvider {
public:
    bool shuttingDown = false;
    std::shared_ptr<IHLXVpnProtocolBase> protocol;

    bool isVpnNotStarted() const override { return false; }
    bool isVpnConnected() const override { return false; }
    bool isVpnConnecting() const override { return false; }
    bool isVpnActive() const override { return false; }
    bool isVpnOff() const override { return true; }
    bool isShuttingDown() const override { return shuttingDown; }
    bool isVpnStoppedByUser() const override { return false; }
    bool isIpv6Supported() override { return false; }
    std::shared_ptr<IHLXVpnProtocolBase> currentVpnProtocol() override { return protocol; }
    bool isVpnOperationsAllowed(const IHLXVpnProtocolBase&) override { return true; }
    bool isConnectingDelayed() const override { return false; }
    bool isSleepState() const override { return false; }
    int64_t millisecondsSinceWakeUp() const override { return 0; }
    std::vector<HLXIpAddressInfo> currentAddressList() override { return {}; }
};

class TapFailedProtocol : public agenttest::ScriptedProtocol {
public:
    TapFailedProtocol() : ScriptedProtocol(kProtocolOpenVpnUdp, 300) {}
    bool isTapDriverStartFailed() override { return true; }
};

const char* const kStub = R"sh(#!/bin/sh
here=$(dirname "$0")/..
{ printf '%s' "$(pwd)"; for word in "$@"; do printf '|%s' "$word"; done; printf '\n'; } >> "$here/runs"
streams=$(for fd in 0 1 2; do printf '%s ' "$(readlink /proc/$$/fd/$fd)"; done
  ls -l /proc/$$/fd | grep -c service-secret)
echo "$streams" >> "$here/streams"
code=$(cat "$here/code")
if [ "$code" = hang ]; then sleep 1000 & echo $! > "$here/sleeper"; wait; fi
exit "$code"
)sh";

void writeSessionTable(const std::string& text) {
    plat::makeDirectories(plat::statePath("run"));
    std::ofstream(plat::sessionTablePath()) << text;
}

// An application folder holding the stub as x64/drivelift64 (or nothing at all).
struct StubFolder {
    explicit StubFolder(bool withTool = true) {
        plat::makeDirectories(path + "x64");
        if (withTool) {
            std::ofstream(path + "x64/drivelift64") << kStub;
            EXPECT_EQ(::chmod((path + "x64/drivelift64").c_str(), 0755), 0);
        }
        setCode("0");
    }
    void setCode(const std::string& code) { std::ofstream(path + "code", std::ios::trunc) << code; }
    // Each run: "<working folder>|word|word...".
    std::vector<std::string> takeRuns() {
        std::vector<std::string> runs;
        std::istringstream lines(jvtest::readFile(path + "runs"));
        for (std::string line; std::getline(lines, line);) runs.push_back(line);
        ::unlink((path + "runs").c_str());
        return runs;
    }
    std::string folder() const { return path.substr(0, path.size() - 1); }

    std::string path = plat::statePath(withToolName()) + "/";

private:
    static std::string withToolName() {
        static int made = 0;
        return "app" + std::to_string(++made);
    }
};

std::string run(const StubFolder& app, const std::string& words) { return app.folder() + "|" + words; }

// The service's settings as each case sets them.
struct DriverSettings {
    bool wintunSupported = false;
    bool changeDone = false;
    bool restartAfterReboot = false;
    std::string selected = "jvvelmorawintun";
    std::string interfaceName = "VelmoraVPNConnection";
    void apply() const {
        SettingsManager& settings = SettingsManager::instance();
        settings.setBoolValue(Keys::WintunSupported.name, wintunSupported);
        settings.setBoolValue(Keys::TunnelingDriverChangeDone.name, changeDone);
        settings.setBoolValue(Keys::RestartAdapterAfterReboot.name, restartAfterReboot);
        settings.setStringValue(Keys::OverrideCurrentlySelectedDriverName.name, selected);
        settings.setStringValue(Keys::DriverInterfaceName.name, interfaceName);
    }
};

DriveliftIdentity identityWithTap(const std::string& tap) {
    return {"Corvalt", "Velmora", tap, "jvvelmorawintun", "jvvelmorawfpcallout"};
}

struct Installer {
    Installer(const StubFolder& app, DriveliftIdentity identity = identityWithTap(""))
        // The folder in the settings' form, "\" separated, as the service's application folder.
        : installer(SettingsManager::instance(), state, std::move(identity), HLXFilePath(app.path).path()) {
        HLXDriverInstaller::resetProcessFlagsForTesting();
    }
    StateStandIn state;
    HLXDriverInstaller installer;
};

TEST(DriverInstallerTest, ExitCodesSessionsAndTheOneTimeChange) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_DRIVER_INSTALLER_IN_NAMESPACE",
                                           "DriverInstallerTest.ExitCodesSessionsAndTheOneTimeChange"))
        return;
    ASSERT_TRUE(plat::isWow64());
    StubFolder app;
    StubFolder noTool(false);
    enum Start { Runs, NotStartable, NoSession };
    struct Case {
        const char* code;
        Start start;
        bool usable;
        bool rebootNeeded;
        bool alreadyInstalled;  // the tool's 7
    };
    const std::vector<Case> cases = {
        {"0", Runs, true, false, false},          {"1", Runs, false, true, false},
        {"5", Runs, false, false, false},         {"7", Runs, true, false, true},
        {"9", Runs, false, false, false},         {"0", NotStartable, false, false, false},
        {"0", NoSession, false, false, false},
    };
    const std::string install = "install|Corvalt|Velmora|jvvelmorawintun|hlx";
    for (const Case& c : cases) {
        for (const bool changeDue : {false, true}) {
            for (const bool restartSetting : {false, true}) {
                SCOPED_TRACE(std::string("code ") + c.code + " start " + std::to_string(c.start) + " change " +
                             std::to_string(changeDue) + " restart " + std::to_string(restartSetting));
                writeSessionTable(c.start == NoSession ? "1 disconnected console alice\n2 active Services\n"
                                                       : "1 active console alice\n");
                DriverSettings settings;
                settings.wintunSupported = changeDue;
                settings.restartAfterReboot = restartSetting;
                settings.apply();
                const StubFolder& folder = c.start == NotStartable ? noTool : app;
                Installer rig(folder, identityWithTap("jvvelmoratap"));
                app.setCode(c.code);
                coretest::LogCapture log;

                bool rebootNeeded = true;
                EXPECT_EQ(rig.installer.installTunnelingDriverIfNeeded(rebootNeeded), c.usable);
                EXPECT_EQ(rebootNeeded, c.rebootNeeded);
                std::vector<std::string> expected;
                if (c.start == Runs) {
                    if (changeDue) expected.push_back(run(app, "uninstall|Corvalt|Velmora|jvvelmoratap|hlx"));
                    expected.push_back(run(app, install));
                }
                EXPECT_EQ(app.takeRuns(), expected);
                EXPECT_EQ(SettingsManager::instance().isTunnelingDriverChangeDone(), changeDue && c.usable);
                // The restart follows a 7 only when no change cleared it.
                const bool restarts = c.alreadyInstalled && !changeDue && restartSetting;
                EXPECT_EQ(log.count("admin=disabled"), restarts ? 1u : 0u);
                EXPECT_EQ(log.count("Running command:netsh interface set interface name=\"VelmoraVPNConnection\" "
                                    "admin=enabled"),
                          restarts ? 1u : 0u);
                if (c.start == NoSession) {
                    EXPECT_TRUE(log.contains("No one is logged in, cannot execute")) << c.code;
                    EXPECT_TRUE(log.contains("Session 2 is the isolated System session"));
                }
                if (c.start == NotStartable) EXPECT_TRUE(log.contains("Failed to start " + noTool.path));
                // A success is not checked again; a failure is tried again at the next call.
                rebootNeeded = true;
                EXPECT_EQ(rig.installer.installTunnelingDriverIfNeeded(rebootNeeded), c.usable);
                EXPECT_EQ(app.takeRuns().size(), c.usable ? 0u : expected.size());
            }
        }
    }
}

TEST(DriverInstallerTest, TheToolRunsWithTheServicesWordsFolderAndStreams) {
    writeSessionTable("1 active console alice\n");
    StubFolder app;
    DriverSettings().apply();
    // A descriptor the service holds open without close-on-exec never reaches the tool.
    const int secret = ::open(plat::statePath("service-secret").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(secret, 3);
    Installer rig(app, DriveliftIdentity::fromCustomization());
    coretest::LogCapture log;
    bool rebootNeeded = true;
    // The first connect installs once, the second runs nothing.
    EXPECT_TRUE(rig.installer.installTunnelingDriverIfNeeded(rebootNeeded));
    EXPECT_FALSE(rebootNeeded);
    EXPECT_TRUE(rig.installer.installTunnelingDriverIfNeeded(rebootNeeded));
    EXPECT_EQ(app.takeRuns(), std::vector<std::string>{run(app, "install|Corvalt|Velmora|jvvelmorawintun|hlx")});
    ::close(secret);
    EXPECT_EQ(jvtest::readFile(app.path + "streams"), "/dev/null /dev/null /dev/null 0\n");
    EXPECT_TRUE(log.contains("Launching '" + app.path + "x64/drivelift64' with cmd line '\"" + app.path +
                             "x64/drivelift64\" install Corvalt Velmora jvvelmorawintun hlx'"))
        << log.matching("Launching").size();
    EXPECT_TRUE(log.contains("Process returned:0"));

    // A TAP start failure makes the next connect check again.
    rig.state.protocol = std::make_shared<TapFailedProtocol>();
    EXPECT_TRUE(rig.installer.installTunnelingDriverIfNeeded(rebootNeeded));
    EXPECT_EQ(app.takeRuns().size(), 1u);
}

struct NamesCase {
    const char* tap;
    const char* selected;
    bool wintun;
    const char* code;
    std::vector<std::string> words;  // each run's words after the working folder
    bool changeDone;
};

TEST(DriverInstallerTest, DriverNamesAreWholeWordsAndTheChangeIsDoneOnce) {
    writeSessionTable("1 active console alice\n");
    StubFolder app;
    const std::vector<NamesCase> cases = {
        // A TAP name with Wintun supported: the TAP driver goes, then the tunneling driver comes.
        {"jvvelmoratap", "jvvelmorawintun", true, "7",
         {"uninstall|Corvalt|Velmora|jvvelmoratap|hlx", "install|Corvalt|Velmora|jvvelmorawintun|hlx"}, true},
        // The install failed: not done, tried again next time.
        {"jvvelmoratap", "jvvelmorawintun", true, "5",
         {"uninstall|Corvalt|Velmora|jvvelmoratap|hlx", "install|Corvalt|Velmora|jvvelmorawintun|hlx"}, false},
        // No TAP name, or one equal to the tunneling driver's: nothing to uninstall, no change made.
        {"", "jvvelmorawintun", true, "0", {"install|Corvalt|Velmora|jvvelmorawintun|hlx"}, false},
        {"jvvelmorawintun", "jvvelmorawintun", true, "0", {"install|Corvalt|Velmora|jvvelmorawintun|hlx"}, false},
        // Another driver selected: the tunneling driver is the old one.
        {"", "Tap \"Driver\" two", false, "0",
         {"uninstall|Corvalt|Velmora|jvvelmorawintun|hlx", "install|Corvalt|Velmora|Tap \"Driver\" two|hlx"}, true},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(std::string(c.tap) + "/" + c.selected + "/" + c.code);
        DriverSettings settings;
        settings.wintunSupported = c.wintun;
        settings.selected = c.selected;
        settings.apply();
        app.setCode(c.code);
        Installer rig(app, identityWithTap(c.tap));
        bool alreadyInstalled = true;
        rig.installer.ensureTunnelingDriverInstallation(alreadyInstalled);
        EXPECT_FALSE(alreadyInstalled && c.words.size() == 2);
        std::vector<std::string> expected;
        for (const std::string& words : c.words) expected.push_back(run(app, words));
        EXPECT_EQ(app.takeRuns(), expected);
        EXPECT_EQ(SettingsManager::instance().isTunnelingDriverChangeDone(), c.changeDone);
        // Once done, the next check only installs.
        if (c.changeDone) {
            rig.installer.ensureTunnelingDriverInstallation(alreadyInstalled);
            EXPECT_EQ(app.takeRuns().size(), 1u);
        }
    }
}

TEST(DriverInstallerTest, AHungToolIsKilledWithItsGroupAndTriedAgain) {
    writeSessionTable("1 active console alice\n");
    StubFolder app;
    DriverSettings().apply();
    app.setCode("hang");
    Installer rig(app);
    coretest::LogCapture log;
    bool rebootNeeded = true;
    bool usable = true;
    // The bound is shortened once the stub hangs with a child of its own.
    std::thread agentThread([&] { usable = rig.installer.installTunnelingDriverIfNeeded(rebootNeeded); });
    std::string sleeper;
    EXPECT_TRUE(jvtest::eventually([&] {
        sleeper = jvtest::readFile(app.path + "sleeper");
        return !sleeper.empty() && sleeper.back() == '\n';
    }));
    HLXDriverInstaller::setToolTimeoutMsForTesting(1);
    agentThread.join();
    HLXDriverInstaller::setToolTimeoutMsForTesting(300000);
    EXPECT_FALSE(usable);
    EXPECT_FALSE(rebootNeeded);
    EXPECT_TRUE(log.contains("Process did not end within 1 ms, killing it"));
    // The tool's own child went with it.
    ASSERT_FALSE(sleeper.empty());
    sleeper.pop_back();
    EXPECT_TRUE(jvtest::eventually([&] {
        return jvtest::runCommand("ps -o stat= -p " + sleeper + " | grep -v Z").output.empty();
    }));
    EXPECT_EQ(app.takeRuns().size(), 1u);
    app.setCode("0");
    EXPECT_TRUE(rig.installer.installTunnelingDriverIfNeeded(rebootNeeded));
    EXPECT_EQ(app.takeRuns().size(), 1u);
}

TEST(DriverInstallerTest, CalloutOnlyWithBypassAppsAndNothingWhileShuttingDown) {
    writeSessionTable("1 active console alice\n");
    StubFolder app;
    DriverSettings().apply();
    SettingsManager& settings = SettingsManager::instance();
    settings.setVpnBypassApps({});
    Installer rig(app);
    coretest::LogCapture log;
    bool rebootNeeded = false;
    EXPECT_TRUE(rig.installer.installWfpCalloutDriverIfNeeded(rebootNeeded));
    EXPECT_TRUE(log.contains("Wfp callout driver not needed"));
    EXPECT_TRUE(app.takeRuns().empty());
    EXPECT_TRUE(rig.installer.isWfpCalloutCheckPending());

    settings.setVpnBypassApps({"/usr/bin/firefox"});
    ASSERT_TRUE(settings.isVpnBypassInUse());
    app.setCode("1");
    EXPECT_FALSE(rig.installer.installWfpCalloutDriverIfNeeded(rebootNeeded));
    EXPECT_TRUE(rebootNeeded);
    app.setCode("7");
    EXPECT_TRUE(rig.installer.installWfpCalloutDriverIfNeeded(rebootNeeded));
    EXPECT_FALSE(rebootNeeded);
    EXPECT_FALSE(rig.installer.isWfpCalloutCheckPending());
    EXPECT_TRUE(rig.installer.installWfpCalloutDriverIfNeeded(rebootNeeded));
    const std::string callout = run(app, "calloutinstall|Corvalt|Velmora|jvvelmorawfpcallout|hlx");
    EXPECT_EQ(app.takeRuns(), (std::vector<std::string>{callout, callout}));

    // Shutting down: nothing runs, and the run counts as done.
    Installer closing(app);
    closing.state.shuttingDown = true;
    bool alreadyInstalled = true;
    EXPECT_EQ(closing.installer.runDrivelift({u"install", u"Corvalt", u"Velmora", u"x", u"hlx"}, alreadyInstalled), 0);
    EXPECT_FALSE(alreadyInstalled);
    EXPECT_TRUE(app.takeRuns().empty());
}

TEST(DriverInstallerTest, AdapterNamesThatCannotBeRestarted) {
    StubFolder app;
    Installer rig(app);
    struct Case {
        const char* name;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"", "Cannot restart network adapter due missing adapter name"},
        {"x\" admin=disabled name=\"y", "Refusing adapter name"},
        {"line\nbreak", "Refusing adapter name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverSettings settings;
        settings.interfaceName = c.name;
        settings.apply();
        coretest::LogCapture log;
        EXPECT_FALSE(rig.installer.restartNetworkAdapter(0));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(log.contains("Running command:"));
    }
    EXPECT_EQ(HLXDriverInstaller::buildDriveliftCommandLine(u"install", u"A B", u"P", u"d\"x", u"hlx"),
              u"install A B P d\"x hlx");
}

}  // namespace

// ---------------------------------------------------------------- the real driver tool

const std::string kBuildRoot = JV_TEST_BUILD_ROOT;

std::string tunName() {
    return jvtest::runCommand("ip -o link show type tun | awk -F': ' '{printf \"%s\", $2}'").output;
}

// Seconds of the day of an `ip -ts monitor` line ("[2026-12-15T05:55:01.123456] ...").
double stampOf(const std::string& line) {
    const std::size_t t = line.find('T');
    if (line.empty() || line[0] != '[' || t == std::string::npos) return -1;
    return std::stoi(line.substr(t + 1, 2)) * 3600.0 + std::stoi(line.substr(t + 4, 2)) * 60.0 +
           std::stod(line.substr(t + 7, line.find(']') - t - 7));
}

bool flagsSayUp(const std::string& line) {
    const std::size_t open = line.find('<');
    const std::string flags = "," + line.substr(open + 1, line.find('>') - open - 1) + ",";
    return flags.find(",UP,") != std::string::npos;
}

TEST(DriverInstallerTest, TheRealToolMakesTheTunAndTheRestartTakesItDownAndUp) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_DRIVER_INSTALLER_IN_NAMESPACE",
                                           "DriverInstallerTest.TheRealToolMakesTheTunAndTheRestartTakesItDownAndUp"))
        return;
    writeSessionTable("1 active console alice\n");
    DriverSettings settings;
    settings.apply();
    StateStandIn state;
    HLXDriverInstaller::resetProcessFlagsForTesting();
    HLXDriverInstaller installer(SettingsManager::instance(), state, DriveliftIdentity::fromCustomization(),
                                 kBuildRoot + "/");
    coretest::LogCapture log;
    bool rebootNeeded = true;
    ASSERT_TRUE(installer.installTunnelingDriverIfNeeded(rebootNeeded)) << log.matching("Process returned").size();
    EXPECT_FALSE(rebootNeeded);
    EXPECT_TRUE(log.contains("Process returned:0"));
    const std::string links = jvtest::runCommand("ip -d link show type tun").output;
    EXPECT_NE(links.find("alias VelmoraVPNConnection"), std::string::npos) << links;
    const std::string guid =
        jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 get 'HKLM\\SOFTWARE\\Corvalt\\Velmora' DriverGuid")
            .output;
    EXPECT_NE(guid.find('{'), std::string::npos) << guid;
    const std::string tun = tunName();
    ASSERT_FALSE(tun.empty());

    // After a reboot the tool answers 7; the adapter goes down and comes up 500 ms later.
    const std::string events = plat::statePath("link-events");
    struct Monitor {
        std::string pid;
        ~Monitor() { jvtest::runCommand("kill " + pid); }
    } monitor{jvtest::runCommand("ip -ts monitor link > '" + events + "' 2>&1 & printf %s $!").output};
    ASSERT_FALSE(monitor.pid.empty());
    // The monitor listens once a change of lo shows in its output (each try is another change).
    int mtu = 65536;
    ASSERT_TRUE(jvtest::eventually([&] {
        jvtest::runCommand("ip link set lo mtu " + std::to_string(--mtu));
        return jvtest::readFile(events).find(" lo:") != std::string::npos;
    }));
    // Up as after a reboot.
    ASSERT_EQ(jvtest::runCommand("ip link set " + tun + " up").exitCode, 0);
    ASSERT_TRUE(jvtest::eventually([&] { return jvtest::readFile(events).find(" " + tun + ":") != std::string::npos; }));
    SettingsManager::instance().setBoolValue(Keys::RestartAdapterAfterReboot.name, true);
    HLXDriverInstaller::resetProcessFlagsForTesting();
    EXPECT_TRUE(installer.installTunnelingDriverIfNeeded(rebootNeeded));
    EXPECT_TRUE(log.contains("Process returned:7"));
    EXPECT_TRUE(log.contains("Restarting VPN network adapter after reboot"));
    double down = -1, up = -1;
    ASSERT_TRUE(jvtest::eventually([&] {
        std::istringstream lines(jvtest::readFile(events));
        down = up = -1;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" " + tun + ":") == std::string::npos || line.find("Deleted") != std::string::npos) continue;
            if (!flagsSayUp(line) && down < 0) down = stampOf(line);
            if (flagsSayUp(line) && down >= 0) up = stampOf(line);
        }
        return up >= 0;
    })) << jvtest::readFile(events);
    EXPECT_GE(up - down, 0.45) << jvtest::readFile(events);
    EXPECT_NE(jvtest::runCommand("ip -o link show " + tun).output.find(",UP"), std::string::npos);

    // Application bypass brings the callout driver's record.
    SettingsManager::instance().setVpnBypassApps({"/usr/bin/true"});
    EXPECT_TRUE(installer.installWfpCalloutDriverIfNeeded(rebootNeeded));
    EXPECT_FALSE(installer.isWfpCalloutCheckPending());
    const std::string record = jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " sc qc jvvelmorawfpcallout").output;
    EXPECT_NE(record.find("jvwfpcallout.sys"), std::string::npos) << record;
}
