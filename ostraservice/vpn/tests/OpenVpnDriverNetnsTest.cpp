// The driver, the route check and the IPv6 check against the real network stack, each test in
// a network namespace of its own (the program runs itself again under `unshare -n`): a Debian
// OpenVPN server on 127.0.0.1 with a throwaway PKI, one end of a veth pair with an address and
// a default route, and the driver's OpenVPN connecting to it.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <string>

#include "DriverTestSupport.h"
#include "ManagementTestSupport.h"
#include "OpenVpnTestSupport.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"
#include "ostraservice/vpn/HLXVpnStatusMonitor.h"
#include "ostraservice/vpn/Ipv6Check.h"
#include "platform/InterfaceMap.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

constexpr const char* kInNamespace = "JV_TEST_IN_NETNS";
constexpr const char* kTunnel = "jvtun0d15ea5e";

std::string run(const std::string& command) {
    return jvtest::runCommand(command + " 2>&1").output;
}

// Loopback up; veth va (192.168.77.1/24, no automatic IPv6 address) with the default route.
void layOutLinks() {
    ASSERT_EQ(run("ip link set lo up && echo ok"), "ok\n");
    ASSERT_EQ(run("ip link add va type veth peer name vb && ip link set va addrgenmode none && "
                  "ip link set vb addrgenmode none && ip addr add 192.168.77.1/24 dev va && "
                  "ip link set va up && ip link set vb up && ip route add default via 192.168.77.2 dev va && echo ok"),
              "ok\n");
}

class DriverNetns : public ::testing::Test {
protected:
    void startServer() {
        ASSERT_TRUE(vpntest::makeTestPki(vpntest::makeTestFolder("pki"), "localhost", managementSettings.hash, pki));
        server.setCommand("/usr/sbin/openvpn",
                          {"--server", "10.99.0.0", "255.255.255.0", "--topology", "subnet", "--dev", "tun", "--proto",
                           "udp4", "--port", "1194", "--local", "127.0.0.1", "--ca", pki.caFile, "--cert",
                           pki.serverCertFile, "--key", pki.serverKeyFile, "--dh", "none", "--verb", "3"});
        server.setOutputCallback([this](const HLXProcessOutputCallbackArgs& args) {
            std::lock_guard<std::mutex> lock(serverMutex);
            serverOutput += args.output;
        });
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(agent.pumpUntil([&] {
            std::lock_guard<std::mutex> lock(serverMutex);
            return serverOutput.find("Initialization Sequence Completed") != std::string::npos;
        }));
        configSettings.cas = pki.caPem;
        configSettings.key = pki.clientKeyPem;
        configSettings.certPath = pki.clientCertFile;
    }

    void TearDown() override {
        agent.protocol.reset();
        driver.reset();
        server.terminate();
    }

    HLXSiteConfigPriv site() const {
        HLXSiteConfigPriv record;
        record.id = "loopback";
        record.dns = "localhost";
        record.cipherFallbackOption = "data-ciphers-fallback AES-128-CBC";
        record.connections = {{1194, 0, 0}};
        return record;
    }

    void connect() {
        driver = std::make_shared<HLXVpnProtocolOpenVpn>(
            HLXOpenVpnDriverSources{driverSettings, configSettings, managementSettings}, agent, agent, nullptr, false);
        agent.protocol = driver;
        ASSERT_TRUE(driver->initialize());
        agent.state = 4004;
        ASSERT_TRUE(driver->connectVpn(site(), ""));
        EXPECT_TRUE(agent.called("setVpnState:4003"));  // "Restore connecting state" from off
        ASSERT_TRUE(agent.pumpUntil([&] { return agent.state == 4005; }));
    }

    vpntest::TestAgent agent;
    vpntest::FixedDriverSettings driverSettings;
    vpntest::FixedConfigSettings configSettings;
    vpntest::FixedManagementSettings managementSettings;
    vpntest::TestPki pki;
    HLXProcess server;
    std::mutex serverMutex;
    std::string serverOutput;
    std::shared_ptr<HLXVpnProtocolOpenVpn> driver;
};

// Connect, then connect again: the second stops the first through the management interface
// (SIGTERM, exit seen, no kill) and launches a new OpenVPN that connects too.
TEST_F(DriverNetns, ConnectReachesConnectedAndReconnectReplacesTheProcess) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "DriverNetns.ConnectReachesConnectedAndReconnectReplacesTheProcess")) return;
    layOutLinks();
    startServer();
    vpntest::LogWindow log;
    connect();
    const std::string link = run(std::string("ip -br addr show dev ") + kTunnel);
    EXPECT_NE(link.find("10.99.0."), std::string::npos) << link;
    std::string publicIp, privateIp;
    EXPECT_TRUE(driver->getVpnAddressDetails(publicIp, privateIp));
    EXPECT_EQ(privateIp.rfind("10.99.0.", 0), 0u) << privateIp;

    const int64_t firstPid = driver->openVpnPid();
    agent.takeCalls();
    ASSERT_TRUE(driver->connectVpn(site(), ""));
    EXPECT_EQ(log.count("Old openvpn process is running. terminating it"), 1u);
    EXPECT_EQ(log.count("Openvpn process exited correctly"), 1u);
    EXPECT_EQ(log.count("Openvpn process is still running"), 0u);
    EXPECT_EQ(driver->configText().find("dhcp-pre-release"), std::string::npos);
    EXPECT_NE(driver->openVpnPid(), firstPid);
    ASSERT_TRUE(agent.pumpUntil([&] { return agent.called("setVpnState:4005"); }));
    EXPECT_FALSE(agent.called("tryVpnReconnect:125"));
    EXPECT_FALSE(agent.called("startVpn"));
}

// The check destination lies behind the tunnel (a route on the client's tun; the server's own
// tunnel address is local here, the server sharing the namespace, and the server's tun holds
// the same subnet route first). Deleting that route sends the check to the veth's default
// route: routingModified(false).
TEST_F(DriverNetns, DeletingTheTunnelRouteIsReported) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "DriverNetns.DeletingTheTunnelRouteIsReported")) return;
    layOutLinks();
    startServer();
    SettingsManager::instance().setStringValue("RouteCheckDestinationIPv4", "10.98.0.1");
    SettingsManager::instance().setStringValue("RouteCheckDestinationIPv6", "2001:db8::1");
    connect();
    ASSERT_EQ(run(std::string("ip route add 10.98.0.0/24 dev ") + kTunnel + " && echo ok"), "ok\n");
    HLXVpnStatusMonitor monitor(agent, agent);
    ASSERT_TRUE(monitor.tryStartMonitoring());
    EXPECT_TRUE(monitor.tryStartMonitoring());  // already on
    EXPECT_EQ(monitor.vpnInterfaceIndex(), HLXVpnStatusMonitor::resolveInterfaceIndex(u"{0D15EA5E-0000-4000-8000-00000000C0DE}"));
    EXPECT_TRUE(monitor.isVpnRoutingCorrect());

    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(run(std::string("ip route del 10.98.0.0/24 dev ") + kTunnel + " && echo ok"), "ok\n");
    ASSERT_TRUE(agent.waitForRoutingModified(false));
    std::cout << "routingModified(false) after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()
              << " ms\n";
    EXPECT_FALSE(monitor.isVpnRoutingCorrect());
    EXPECT_TRUE(monitor.tryStopMonitoring());
    EXPECT_FALSE(monitor.tryStopMonitoring());
}

// The route check's answers without a tunnel: what cannot be checked counts as correct.
TEST_F(DriverNetns, RouteCheckTable) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "DriverNetns.RouteCheckTable")) return;
    layOutLinks();
    ASSERT_EQ(run("ip tuntap add dev jvtunroute mode tun && ip addr add 10.55.0.1/24 dev jvtunroute && "
                  "ip link set jvtunroute up && ip -6 addr add fd55::1/64 dev jvtunroute && echo ok"),
              "ok\n");
    ASSERT_TRUE(plat::registerInterface("{aaaaaaaa-0000-4000-8000-000000000001}", "jvtunroute"));
    struct Row {
        const char* ipv4;
        const char* ipv6;
        bool ipv6Supported;
        bool correct;
    };
    const Row rows[] = {
        {"10.55.0.9", "fd55::9", true, true},          // both through the tunnel
        {"192.168.77.9", "fd55::9", true, false},      // IPv4 leaves through the veth
        {"", "fd55::9", true, true},                   // IPv4 check off
        {"not an address", "fd55::9", true, true},     // cannot be parsed
        {"10.55.0.9", "2001:db8::9", true, true},      // no IPv6 route at all
        {"10.55.0.9", "not an address", true, true},   // IPv6 unparsable adds nothing
        {"203.0.113.1", "fd55::9", false, false},      // default route on the veth
    };
    ASSERT_EQ(run("ip -6 route add 2001:db8:1::/48 dev va && echo ok"), "ok\n");
    agent.protocol = std::make_shared<HLXVpnProtocolOpenVpn>(
        HLXOpenVpnDriverSources{driverSettings, configSettings, managementSettings}, agent, agent, nullptr, false);
    driverSettings.guid = "{AAAAAAAA-0000-4000-8000-000000000001}";
    HLXVpnStatusMonitor monitor(agent, agent);
    EXPECT_TRUE(monitor.isVpnRoutingCorrect());  // index not known yet
    ASSERT_TRUE(monitor.tryStartMonitoring());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.ipv4) + " / " + row.ipv6);
        SettingsManager::instance().setStringValue("RouteCheckDestinationIPv4", row.ipv4);
        SettingsManager::instance().setStringValue("RouteCheckDestinationIPv6", row.ipv6);
        agent.ipv6Supported = row.ipv6Supported;
        EXPECT_EQ(monitor.isVpnRoutingCorrect(), row.correct);
    }
    // IPv6 leaving elsewhere counts only when the machine has IPv6.
    SettingsManager::instance().setStringValue("RouteCheckDestinationIPv4", "10.55.0.9");
    SettingsManager::instance().setStringValue("RouteCheckDestinationIPv6", "2001:db8:1::9");
    agent.ipv6Supported = true;
    EXPECT_FALSE(monitor.isVpnRoutingCorrect());
    agent.ipv6Supported = false;
    EXPECT_TRUE(monitor.isVpnRoutingCorrect());
    EXPECT_EQ(HLXVpnStatusMonitor::resolveInterfaceIndex(u""), -1);
    EXPECT_EQ(HLXVpnStatusMonitor::resolveInterfaceIndex(u"{bbbbbbbb-0000-4000-8000-000000000001}"), -1);
}

// Any IPv6 address on a link that is no tunnel counts, link-local too; "::1" and tunnel links
// do not.
TEST_F(DriverNetns, Ipv6CheckSkipsLoopbackAndTunnels) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "DriverNetns.Ipv6CheckSkipsLoopbackAndTunnels")) return;
    layOutLinks();
    auto check = [] {
        OpenVpnHelperTools::Ipv6Check ipv6;
        EXPECT_TRUE(ipv6.initialize());
        bool exists = false;
        EXPECT_TRUE(ipv6.checkIpv6AddressExists(exists));
        return exists;
    };
    EXPECT_NE(run("ip -6 addr show dev lo").find("::1"), std::string::npos);
    EXPECT_FALSE(check());
    ASSERT_EQ(run("ip tuntap add dev jvtun6 mode tun && ip link set jvtun6 up && "
                  "ip -6 addr add fd00:6::1/64 dev jvtun6 && echo ok"),
              "ok\n");
    EXPECT_FALSE(check());
    ASSERT_EQ(run("ip -6 addr add fe80::1/64 dev va && echo ok"), "ok\n");
    EXPECT_TRUE(check());
    // The agent's view: the same answer through the interface it knows.
    OpenVpnHelperTools::Ipv6Check agentView;
    bool supported = false;
    EXPECT_TRUE(static_cast<IHLXIpv6Check&>(agentView).check(supported));
    EXPECT_TRUE(supported);
}

}  // namespace
