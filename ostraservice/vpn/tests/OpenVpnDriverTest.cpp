// The OpenVPN driver against scripted stand-ins for OpenVPN (a program that runs a shell script
// from its own root-only folder) and an agent that records what it is asked to do: the slot
// answers, the reactions to OpenVPN's exit and output, to the management server's
// notifications, the stop of an OpenVPN that ignores SIGTERM, and the refusal of a program
// others could have replaced. The test thread plays the agent's scheduler thread: it runs the
// due tasks itself until what it waits for has happened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "ManagementTestSupport.h"
#include "OpenVpnTestSupport.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"
#include "ostraservice/vpn/VpnEngineFactory.h"
#include "platform/StateRoot.h"

namespace {

using vpntest::TestAgent;

class OpenVpnDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        vpntest::LogWindow installBeforeAnyThread;
        (void)installBeforeAnyThread;
        ASSERT_FALSE(folder.path().empty());
        configSettings.cas = "-----BEGIN CERTIFICATE-----\nMIIBtest\n-----END CERTIFICATE-----\n";
        configSettings.key = "-----BEGIN RSA PRIVATE KEY-----\nMIIBtest\n-----END RSA PRIVATE KEY-----\n";
        configSettings.certPath = folder.path() + "/client.crt";
        driverSettings.sigTermWaitMs = 100;
        agent.state = 4003;
    }
    void TearDown() override {
        agent.protocol.reset();
        driver.reset();
    }

    HLXOpenVpnDriverSources sources() { return {driverSettings, configSettings, managementSettings}; }

    HLXVpnProtocolOpenVpn& makeDriver(bool tcp = false) {
        agent.protocol.reset();
        driver.reset();
        if (tcp)
            driver = std::make_shared<HLXVpnProtocolOpenVpnTcp>(sources(), agent, agent, nullptr);
        else
            driver = std::make_shared<HLXVpnProtocolOpenVpn>(sources(), agent, agent, nullptr, false);
        agent.protocol = driver;
        EXPECT_TRUE(driver->initialize());
        return *driver;
    }

    // A stand-in OpenVPN that reads its configuration, then runs `rest`.
    void useScript(const std::string& rest) {
        driverSettings.program = vpntest::installFakeOpenVpn(folder.path(), "cat >/dev/null\n" + rest + "\n");
        ASSERT_FALSE(driverSettings.program.empty());
    }

    static HLXSiteConfigPriv udpSite() {
        HLXSiteConfigPriv site;
        site.id = "site-1";
        site.dns = "127.0.0.1";
        site.connections = {{1194, 0, 0}};
        return site;
    }

    vpntest::TestAgent agent;
    vpntest::FixedDriverSettings driverSettings;
    vpntest::FixedConfigSettings configSettings;
    vpntest::FixedManagementSettings managementSettings;
    vpntest::RootOnlyFolder folder;
    std::shared_ptr<HLXVpnProtocolOpenVpn> driver;
};

TEST_F(OpenVpnDriverTest, SlotAnswers) {
    HLXVpnProtocolOpenVpn& udp = makeDriver();
    EXPECT_EQ(udp.type(), 1);
    EXPECT_EQ(udp.priority(), 300);
    HLXVpnProtocolOpenVpnTcp tcp(sources(), agent, agent, nullptr);
    EXPECT_EQ(tcp.type(), 4);
    EXPECT_EQ(tcp.priority(), 200);
    EXPECT_FALSE(udp.isSameType(tcp));
    EXPECT_TRUE(udp.isSameType(udp));
    EXPECT_NE(udp.port(), tcp.port());

    struct RetryRow {
        int32_t setting;
        int expected;
    };
    for (const RetryRow& row : {RetryRow{200, 50}, RetryRow{7, 1}, RetryRow{3, 0}}) {
        driverSettings.maxRetries = row.setting;
        EXPECT_EQ(udp.maxVpnAutoRetries(), row.expected) << row.setting;
    }
    struct DelayRow {
        int32_t health, route;
        int64_t expected;
    };
    for (const DelayRow& row : {DelayRow{15000, 10000, 25000}, DelayRow{999, 10000, 25000},
                                DelayRow{1000, 3000, 4000}, DelayRow{2000, 0, 2000}}) {
        driverSettings.health = row.health;
        driverSettings.routeDelay = row.route;
        EXPECT_EQ(udp.connectedCheckDelayMs(), row.expected) << row.health << "+" << row.route;
    }

    std::string identifier;
    udp.getInterfaceIdentifier(identifier);
    EXPECT_EQ(identifier, "{0d15ea5e-0000-4000-8000-00000000c0de}");
    EXPECT_FALSE(udp.isDialing());
    EXPECT_TRUE(udp.changesSystemDns());
    EXPECT_FALSE(udp.canBlockWithoutInterface());
    EXPECT_FALSE(udp.handleRouteLost());
    EXPECT_TRUE(udp.isReadyToConnect());
    std::vector<std::string> paths{"first"};
    udp.appendExecutablePaths(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"first", "/usr/sbin/openvpn"}));

    std::string publicIp = "kept", privateIp = "kept";
    EXPECT_FALSE(udp.getVpnAddressDetails(publicIp, privateIp));
    EXPECT_EQ(publicIp, "kept");
    VPNState connected("1700000000,CONNECTED,SUCCESS,10.99.0.2,192.0.2.7", 0);
    udp.VPNStateChanged(connected);
    EXPECT_TRUE(udp.getVpnAddressDetails(publicIp, privateIp));
    EXPECT_EQ(publicIp, "192.0.2.7");
    EXPECT_EQ(privateIp, "10.99.0.2");
}

// The factory builds the two OpenVPN drivers on the service's settings, each with a management
// server of its own; other types are not this folder's.
TEST_F(OpenVpnDriverTest, FactoryBuildsBothOpenVpnTypes) {
    struct Row {
        int type;
        int priority;
    };
    for (const Row& row : {Row{kProtocolOpenVpnUdp, 300}, Row{kProtocolOpenVpnTcp, 200}}) {
        std::shared_ptr<IHLXVpnProtocolBase> protocol =
            vpnengines::createOpenVpnProtocol(row.type, SettingsManager::instance(), agent, agent, nullptr);
        ASSERT_NE(protocol, nullptr);
        EXPECT_EQ(protocol->type(), row.type);
        EXPECT_EQ(protocol->priority(), row.priority);
        EXPECT_EQ(protocol->maxVpnAutoRetries(), 50);  // MaxVpnAutoRetries 200 by default
        EXPECT_EQ(protocol->connectedCheckDelayMs(), 25000);
        EXPECT_TRUE(protocol->initialize());
        EXPECT_GT(dynamic_cast<HLXVpnProtocolOpenVpn&>(*protocol).port(), 0);
    }
    EXPECT_EQ(vpnengines::createOpenVpnProtocol(kProtocolIpSec, SettingsManager::instance(), agent, agent, nullptr),
              nullptr);
    EXPECT_NE(vpnengines::createIpv6Check(), nullptr);
    EXPECT_NE(vpnengines::createVpnStatusMonitor(agent, agent), nullptr);
}

TEST_F(OpenVpnDriverTest, TcpTwinWritesNoUdpConnections) {
    useScript("exec sleep 600");
    vpntest::LogWindow log;
    EXPECT_FALSE(makeDriver(true).connectVpn(udpSite(), ""));
    EXPECT_EQ(log.count("No connections available"), 1u);
    EXPECT_EQ(driver->openVpnPid(), 0);
    EXPECT_TRUE(makeDriver(false).connectVpn(udpSite(), ""));
    EXPECT_GT(driver->openVpnPid(), 0);
}

// OpenVPN's exit: by code, the agent's state and whether the user stopped the VPN.
TEST_F(OpenVpnDriverTest, ExitTable) {
    struct Row {
        int code;
        int state;
        bool stoppedByUser;
        bool allowed;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {1, 4005, false, true, {"startVpn"}},
        {1, 4005, true, true, {"startVpn"}},
        {0, 4005, false, true, {"tryVpnReconnect:125"}},
        {3, 4003, false, true, {"tryVpnReconnect:125"}},
        {0, 4003, true, true, {"setVpnState:4004"}},
        {1, 4004, false, true, {"setVpnState:4004"}},
        {1, 4005, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("exit " + std::to_string(row.code) + " state " + std::to_string(row.state) +
                     (row.stoppedByUser ? " stopped by user" : "") + (row.allowed ? "" : " not allowed"));
        useScript("exit " + std::to_string(row.code));
        agent.state = 4003;
        agent.stoppedByUser = false;
        agent.operationsAllowed = true;
        HLXVpnProtocolOpenVpn& openVpn = makeDriver();
        ASSERT_TRUE(openVpn.connectVpn(udpSite(), ""));
        ASSERT_GT(openVpn.openVpnPid(), 0);
        agent.state = row.state;
        agent.stoppedByUser = row.stoppedByUser;
        agent.operationsAllowed = row.allowed;
        agent.takeCalls();
        // The exit handler clears the pid first, then decides within the same task.
        ASSERT_TRUE(agent.pumpUntil([&] { return openVpn.openVpnPid() == 0; }));
        EXPECT_EQ(agent.takeCalls(), row.expected);
    }
}

// What OpenVPN prints decides on restarts and health checks.
TEST_F(OpenVpnDriverTest, OutputTable) {
    struct Row {
        std::string text;
        int state;
        int health;
        std::string logLine;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"TCP: connect failed: WSAEHOSTUNREACH", 4005, 0, "WSAEHOSTUNREACH, started monitoring", {"healthCheck:15000"}},
        {"WSAEHOSTUNREACH", 4005, 4, "WSAHOSTUNREACH, hard restart required", {"startVpn"}},
        {"WSAEHOSTUNREACH", 4003, 3, "WSAHOSTUNREACH, hard restart required", {"startVpn"}},
        {"WSAEHOSTUNREACH", 4004, 0, "WSAEHOSTUNREACH, disconnected state, stay disconnected", {}},
        {"SIGHUP[hard,] received", 4005, 0, "hard restart required", {"tryVpnReconnect:125"}},
        {"read UDP: Unknown error (code=995)", 4003, 0, "hard restart required", {"tryVpnReconnect:125"}},
        {"SIGHUP then WSAEHOSTUNREACH", 4005, 0, "WSAEHOSTUNREACH, started monitoring", {"healthCheck:15000"}},
        {"SIGHUP", 4004, 0, "hard restart required", {}},
        {"Failed to get adapter index SIGHUP", 4005, 0, "netsh is using adapter name", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " in state " + std::to_string(row.state));
        useScript("printf '%s\\n' '" + row.text + "'\nexec sleep 600");
        vpntest::LogWindow log;
        agent.state = 4003;
        HLXVpnProtocolOpenVpn& openVpn = makeDriver();
        ASSERT_TRUE(openVpn.connectVpn(udpSite(), ""));
        agent.state = row.state;
        agent.healthState = row.health;
        agent.takeCalls();
        ASSERT_TRUE(agent.pumpUntil([&] { return log.count(row.logLine) > 0; }));
        EXPECT_EQ(agent.takeCalls(), row.expected);
    }
}

TEST_F(OpenVpnDriverTest, OutputReachesTheOpenVpnLog) {
    useScript("printf 'fake openvpn says hello\\n'\nprintf 'and complains\\n' >&2\nexit 0");
    HLXVpnProtocolOpenVpn& openVpn = makeDriver();
    ASSERT_TRUE(openVpn.connectVpn(udpSite(), ""));
    ASSERT_TRUE(agent.pumpUntil([&] { return openVpn.openVpnPid() == 0; }));
    driver.reset();  // releases the log
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(plat::stateRoot())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind("openvpn", 0) == 0) text += vpntest::readText(entry.path());
    }
    EXPECT_NE(text.find("fake openvpn says hello"), std::string::npos) << text;
    EXPECT_NE(text.find("and complains"), std::string::npos) << text;
}

// An OpenVPN that ignores SIGTERM is killed after the wait budget, its children first, and the
// next configuration is rebuilt for an abruptly ended adapter.
TEST_F(OpenVpnDriverTest, SecondConnectKillsAnOpenVpnThatIgnoresTerm) {
    configSettings.wintun = false;
    driverSettings.sigTermWaitMs = 300;
    useScript("trap '' TERM\nsleep 600 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwait\nexec sleep 600");
    vpntest::LogWindow log;
    HLXVpnProtocolOpenVpn& openVpn = makeDriver();
    ASSERT_TRUE(openVpn.connectVpn(udpSite(), ""));
    const int64_t firstPid = openVpn.openVpnPid();
    ASSERT_GT(firstPid, 0);
    EXPECT_EQ(openVpn.configText().find("dhcp-pre-release"), std::string::npos);
    const std::string childPidFile = folder.path() + "/child.pid";
    ASSERT_TRUE(agent.pumpUntil([&] { return !vpntest::readText(childPidFile).empty(); }));
    const std::string childPid = vpntest::readText(childPidFile);

    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(openVpn.connectVpn(udpSite(), ""));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
    EXPECT_EQ(log.count("Openvpn process is still running"), 1u);
    EXPECT_EQ(log.count("terminating previous process:"), 1u);
    EXPECT_EQ(log.count("Recreate config because old process was abruptly terminated"), 1u);
    EXPECT_NE(openVpn.configText().find("dhcp-pre-release"), std::string::npos);
    EXPECT_GT(openVpn.openVpnPid(), 0);
    EXPECT_NE(openVpn.openVpnPid(), firstPid);
    // The child was stopped first (it would sleep on for 600 s): its kill was sent before the
    // launch returned and takes effect soon after.
    EXPECT_EQ(log.count("terminating child process:" + childPid.substr(0, childPid.find('\n'))), 1u);
    const std::string statPath = "/proc/" + childPid.substr(0, childPid.find('\n')) + "/stat";
    EXPECT_TRUE(agent.pumpUntil([&] {
        const std::string stat = vpntest::readText(statPath);
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }));
    // The killed instance's exit is not taken for the new one's.
    agent.takeCalls();
    agent.scheduler.runDueTasks(false);
    EXPECT_FALSE(agent.called("tryVpnReconnect:125"));
    EXPECT_FALSE(agent.called("startVpn"));
}

// Without signatures, only a program no one but root can change is run.
TEST_F(OpenVpnDriverTest, UnsignedProgramMustBeRootsAlone) {
    struct Row {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
        bool launches;
    };
    const std::vector<Row> rows = {
        {"root-only folder and file", 0755, 0755, true},
        {"folder writable by others", 0777, 0755, false},
        {"folder writable by the group", 0775, 0755, false},
        {"file writable by others", 0755, 0757, false},
    };
    vpntest::LogWindow log;
    std::size_t refused = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string sub = folder.path() + "/" + std::to_string(&row - rows.data());
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        driverSettings.program = vpntest::installFakeOpenVpn(sub, "cat >/dev/null\nexec sleep 600\n");
        ASSERT_EQ(::chmod(sub.c_str(), row.folderMode), 0);
        ASSERT_EQ(::chmod(driverSettings.program.c_str(), row.fileMode), 0);
        HLXVpnProtocolOpenVpn& openVpn = makeDriver();
        EXPECT_EQ(openVpn.connectVpn(udpSite(), ""), row.launches);
        EXPECT_EQ(openVpn.openVpnPid() > 0, row.launches);
        if (!row.launches) ++refused;
    }
    EXPECT_EQ(log.count("OpenVPN is not root's alone:"), refused);
    // The error line once per service run, however often the launch is refused.
    EXPECT_EQ(log.count(JV::LogLevel::Error, "OpenVPN signature problem"), 1u);
}

// The management server's notifications and the agent's events, one driver each.
TEST_F(OpenVpnDriverTest, NotificationTable) {
    struct Row {
        const char* what;
        std::function<void(TestAgent&)> arrange;
        std::function<void(HLXVpnProtocolOpenVpn&)> act;
        std::vector<std::string> expected;
        bool tapFailed;
    };
    auto state = [](const char* text) { return VPNState(std::string("1700000000,") + text, 4242); };
    const std::vector<Row> rows = {
        {"CONNECTED", nullptr, [&](auto& d) { d.VPNStateChanged(state("CONNECTED,SUCCESS,10.99.0.2,192.0.2.7")); },
         {"setVpnState:4005"}, false},
        {"CONNECTING", nullptr, [&](auto& d) { d.VPNStateChanged(state("CONNECTING,,,")); }, {"setVpnState:4003"}, false},
        {"CONNECTING delayed", [](TestAgent& a) { a.connectingDelayed = true; },
         [&](auto& d) { d.VPNStateChanged(state("CONNECTING,,,")); }, {}, false},
        {"RECONNECTING", nullptr, [&](auto& d) { d.VPNStateChanged(state("RECONNECTING,ping-restart,,")); },
         {"restoreDns", "setVpnState:4003", "captive:0"}, false},
        {"RECONNECTING after the user stopped", [](TestAgent& a) { a.stoppedByUser = true; },
         [&](auto& d) { d.VPNStateChanged(state("RECONNECTING,ping-restart,,")); }, {}, false},
        {"state while not the current protocol", [](TestAgent& a) { a.operationsAllowed = false; },
         [&](auto& d) { d.VPNStateChanged(state("CONNECTED,SUCCESS,10.99.0.2,192.0.2.7")); }, {}, false},
        {"error 101", nullptr, [](auto& d) { d.managementInterfaceError(101); }, {}, false},
        {"error 111 while on", nullptr, [](auto& d) { d.managementInterfaceError(111); }, {"startVpn"}, false},
        {"error 111 while off", [](TestAgent& a) { a.state = 4004; }, [](auto& d) { d.managementInterfaceError(111); },
         {"setVpnState:4004"}, false},
        {"error 123 while off", [](TestAgent& a) { a.state = 4004; }, [](auto& d) { d.managementInterfaceError(123); },
         {"setVpnState:4004"}, false},
        {"error 123", nullptr, [](auto& d) { d.managementInterfaceError(123); }, {"tryVpnReconnect:123"}, true},
        {"error 106", nullptr, [](auto& d) { d.managementInterfaceError(106); }, {"tryVpnReconnect:106"}, true},
        {"error 113 after one retry", [](TestAgent& a) { a.killswitch.attempts = 1; },
         [](auto& d) { d.managementInterfaceError(113); }, {"tryVpnReconnect:113"}, false},
        {"error 113 after two retries", [](TestAgent& a) { a.killswitch.attempts = 2; },
         [](auto& d) { d.managementInterfaceError(113); }, {"tryVpnReconnect:113"}, true},
        {"error 124 while not the current protocol", [](TestAgent& a) { a.operationsAllowed = false; },
         [](auto& d) { d.managementInterfaceError(124); }, {}, false},
        {"byte count", nullptr, [](auto& d) { d.byteCountChanged(5, 7); }, {"traffic:5,7"}, false},
        {"network change handled", nullptr, [](auto& d) { d.networkChangeHandled(); },
         {"updateAddresses", "updateBypass", "healthCheck:5000"}, false},
        {"routes changed", nullptr, [](auto& d) { d.changeRoutesHandled(1, 2, 3); }, {"changeDns", "captive:0"}, false},
        {"exit for update", nullptr, [](auto& d) { d.exitForUpdateRequested(); }, {"exitService"}, false},
        {"address change with peer id", nullptr, [](auto& d) { d.handleIpAddressChanged(); }, {}, false},
        {"address change without peer id", nullptr,
         [this](auto& d) {
             driverSettings.peerId = false;
             d.handleIpAddressChanged();
             driverSettings.peerId = true;
         },
         {"setVpnState:4003", "restoreDns"}, false},
        {"gateway added", nullptr, [](auto& d) { d.handleAddedGateway(7); }, {"healthCheck:20000"}, false},
        {"gateway removed", nullptr, [](auto& d) { d.handleRemovedGateway(7); }, {"healthCheck:20000"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        agent.state = 4005;
        agent.stoppedByUser = false;
        agent.connectingDelayed = false;
        agent.operationsAllowed = true;
        agent.killswitch.attempts = 0;
        HLXVpnProtocolOpenVpn& openVpn = makeDriver();
        if (row.arrange) row.arrange(agent);
        agent.takeCalls();
        row.act(openVpn);
        EXPECT_EQ(agent.takeCalls(), row.expected);
        EXPECT_EQ(openVpn.isTapDriverStartFailed(), row.tapFailed);
    }
}

// An error that arrives while a launch stops the old OpenVPN is dropped.
TEST_F(OpenVpnDriverTest, ErrorsDuringLaunchAndExitsDuringStopAreIgnored) {
    useScript("exec sleep 600");
    vpntest::LogWindow log;
    HLXVpnProtocolOpenVpn& openVpn = makeDriver();
    ASSERT_TRUE(openVpn.connectVpn(udpSite(), ""));
    agent.state = 4005;
    // Posted now, run inside the next launch while it waits for the old process to go.
    agent.scheduler.postTask(std::make_unique<HLX::FuncTask>([&] { openVpn.managementInterfaceError(124); }), 0, 0);
    agent.takeCalls();
    ASSERT_TRUE(openVpn.connectVpn(udpSite(), ""));
    EXPECT_EQ(log.count("Ignore 124 because vpn is starting now"), 1u);
    EXPECT_FALSE(agent.called("tryVpnReconnect:124"));
    EXPECT_FALSE(agent.called("tryVpnReconnect:125"));
    // The stop the launch made leaves no reaction to the exit it caused.
    ASSERT_TRUE(openVpn.isReadyToConnect());
}

}  // namespace
