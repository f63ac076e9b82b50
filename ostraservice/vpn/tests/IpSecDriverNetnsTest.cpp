// The IKEv2 driver against a gateway charon in a second network namespace (the program runs
// itself again under `unshare -n`): the gateway's root missing, then a connect with the
// half-range routes on the tunnel, a host behind the gateway echoing UDP through it, the
// counters against the gateway's, hang-up, and the reconnect when the gateway drops the SA
// or stops.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>

#include "common/settings/SettingsManager.h"
#include "ostraservice/vpn/HLXIpSecHelper.h"
#include "ostraservice/vpn/HLXVpnProtocolIpSec.h"
#include "ostraservice/vpn/tests/IpSecDriverTestSupport.h"
#include "platform/InterfaceMap.h"
#include "platform/Ras.h"
#include "platform/StateRoot.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/IkeGateway.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/NetLuid.h"
#include "platform/Text.h"
#include "platform/wfp/FwpTypes.h"
#include "platform/wfp/FwpmEngine.h"
#include "ostraservice/vpn/HLXVpnStatusMonitor.h"

namespace {

using jvtest::sh;

constexpr const char* kEchoServer = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("10.88.0.1", 7))
open(sys.argv[1], "w").write("ready")
while True:
    data, peer = s.recvfrom(4096)
    s.sendto(data, peer)
)";

// Five datagrams of 200 bytes to the host behind the gateway; prints how many came back.
constexpr const char* kEchoClient = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(20)
back = 0
for i in range(5):
    s.sendto(b"x" * 200, ("10.88.0.1", 7))
    try:
        if s.recv(4096) == b"x" * 200: back += 1
    except socket.timeout:
        pass
print("echoed", back)
)";

// A UDP echo server on an address of the gateway's namespace (a host behind the gateway),
// a child of the test process, ended and reaped at the end.
class EchoHost {
public:
    explicit EchoHost(const jvtest::Gateway& gateway) {
        sh("nsenter --net=" + gateway.netns() + " ip addr add 10.88.0.1/32 dev lo");
        const std::string script = plat::statePath("echo.py");
        const std::string ready = plat::statePath("echo.ready");
        std::ofstream(script) << kEchoServer;
        const std::string netns = "--net=" + gateway.netns();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("nsenter", "nsenter", netns.c_str(), "python3", script.c_str(), ready.c_str(),
                     static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 2400 && ::access(ready.c_str(), F_OK) != 0; ++i)  // up to 60 s on a loaded machine
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(::access(ready.c_str(), F_OK), 0) << "echo server did not start";
    }
    ~EchoHost() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// The `ip route` line of this prefix at this metric (the driver's routes have metric 3, the
// remote default gateway's of the RAS layer metric 1), or empty.
std::string routeLine(const std::string& listing, const std::string& prefix, int metric = 3) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(" metric ");
        if (line.rfind(prefix + " ", 0) == 0 && at != std::string::npos && std::atoi(line.c_str() + at + 8) == metric)
            return line;
    }
    return std::string();
}

// Stops the private charon however the test ends.
struct CharonStop {
    ~CharonStop() { plat::rasStopCharon(); }
};

// The gateway charon with its PKI and a host behind it; the client identity in MY.
struct IkeSetup {
    IkeSetup() {
        jvtest::makeIkePki(pki, gw);
        gateway = std::make_unique<jvtest::Gateway>(gw);
        gateway->start();
        echo = std::make_unique<EchoHost>(*gateway);
    }
    CharonStop charonStop;
    std::string pki, gw;
    std::unique_ptr<jvtest::Gateway> gateway;
    std::unique_ptr<EchoHost> echo;
};

TEST(IpSecDriverNetns, ConnectRoutesCountsHangsUpAndReconnectsAgainstAGatewayCharon) {
    if (vpntest::runSelfInNamespace("IpSecDriverNetns.ConnectRoutesCountsHangsUpAndReconnectsAgainstAGatewayCharon")) return;
    IkeSetup setup;
    const std::string& pki = setup.pki;
    jvtest::Gateway& gateway = *setup.gateway;
    // The gateway on a routed network: its address leaves through this side's default route,
    // which the tunnel's routes would otherwise capture.
    gateway.reachThroughRouter();
    const std::string gatewayAddress = jvtest::Gateway::kRoutedAddress;
    const auto routeToGateway = [&] { return sh("ip route get " + gatewayAddress); };

    // With an application bypass the entry leaves the default gateway alone and the driver
    // routes the two IPv4 halves itself.
    SettingsManager& settings = SettingsManager::instance();
    settings.setVpnBypassApps({"/usr/bin/python3"});
    ASSERT_TRUE(settings.isVpnBypassInUse());

    vpntest::ClockedTestAgent agent;
    agent.state = kVpnConnecting;
    auto helper = std::make_shared<HLXIpSecHelper>(plat::statePath("vpnprof.pbk"), u"Test IPsec Connection");
    HLXVpnProtocolIpSec driver(settings, agent, agent, nullptr, helper);
    HLXSiteConfigPriv site;
    site.dns = gatewayAddress;

    // ROOT without the gateway's CA: the dial fails, no state, no routes.
    ASSERT_TRUE(jvtest::installClientIdentity(pki, false));
    EXPECT_FALSE(driver.connectVpn(site, "1.2.3.4.7"));
    EXPECT_FALSE(agent.called("setVpnState:4005"));
    EXPECT_EQ(routeLine(sh("ip route"), "0.0.0.0/1"), "");
    EXPECT_EQ(driver.ipv4RouteInterfaceIndex(), -1);
    agent.takeCalls();

    ASSERT_TRUE(jvtest::installClientIdentity(pki, true));
    ASSERT_TRUE(driver.connectVpn(site, "1.2.3.4.7")) << sh("cat " + plat::statePath("Ras/charon.log"));
    EXPECT_EQ(agent.takeCalls(), (std::vector<std::string>{"restoreDns", "setVpnState:4005"}));

    // The tunnel adapter: named after the entry, in the interface map, with the gateway's
    // name server as its DHCP one.
    std::string id;
    driver.getInterfaceIdentifier(id);
    ASSERT_FALSE(id.empty());
    const std::string link = plat::interfaceNameForGuid(id);
    ASSERT_FALSE(link.empty()) << id;
    std::string nameServers;
    EXPECT_TRUE(plat::dns::readText(plat::dns::interfaceKey(plat::dns::Family::V4, id), u"DhcpNameServer", nameServers));
    EXPECT_EQ(nameServers, "192.0.2.53");

    const std::string v4 = sh("ip route");
    const std::string v6 = sh("ip -6 route");
    for (const auto& [listing, prefix] : {std::pair{v4, "0.0.0.0/1"}, std::pair{v4, "128.0.0.0/1"},
                                          std::pair{v6, "::/1"}, std::pair{v6, "8000::/1"}}) {
        const std::string line = routeLine(listing, prefix);
        EXPECT_NE(line.find("dev " + link + " "), std::string::npos) << prefix << "\n" << listing;
    }
    EXPECT_NE(driver.ipv4RouteInterfaceIndex(), -1);
    EXPECT_EQ(driver.ipv4RouteInterfaceIndex(), driver.ipv6RouteInterfaceIndex());
    // charon's own packets keep going through the router, beside the driver's halves.
    EXPECT_NE(routeToGateway().find("via 10.77.0.1 dev v0"), std::string::npos) << routeToGateway();

    // A second "connected" report for the same tunnel: the adds find their routes there and
    // fail, the stored indices and the routes stay, the state is reported again.
    const int storedIndex = driver.ipv4RouteInterfaceIndex();
    vpntest::LogWindow log;
    driver.ipSecConnectionStateChanged();
    ASSERT_TRUE(agent.pumpTasksUntil([&] { return agent.called("setVpnState:4005"); }));
    EXPECT_EQ(log.count(JV::LogLevel::Warning, "Failed to set default route 1, err:5010"), 2u);  // both families
    EXPECT_EQ(driver.ipv4RouteInterfaceIndex(), storedIndex);
    EXPECT_EQ(driver.ipv6RouteInterfaceIndex(), storedIndex);
    EXPECT_NE(routeLine(sh("ip route"), "128.0.0.0/1"), "");
    agent.takeCalls();

    const std::string listing = sh(gateway.swanctl("--list-sas"));
    EXPECT_NE(listing.find("AES_GCM_16-256"), std::string::npos) << listing;
    EXPECT_NE(listing.find("CN=client.test"), std::string::npos) << listing;

    // The host behind the gateway answers through the tunnel.
    const auto echoed = jvtest::runCommand("python3 -c '" + std::string(kEchoClient) + "' 2>&1");
    EXPECT_NE(echoed.output.find("echoed 5"), std::string::npos) << echoed.output;

    // Each side's charon counts on its own: the check runs once the client's figures have
    // caught up with the gateway's, crosswise (on a loaded machine they came a check late).
    std::string counted;
    uint64_t gatewayIn = 0;
    uint64_t gatewayOut = 0;
    const bool caughtUp = jvtest::eventually(
        [&] {
            counted = sh(gateway.swanctl("--list-sas"));
            gatewayIn = jvtest::gatewayBytes(counted, "in ");
            gatewayOut = jvtest::gatewayBytes(counted, "out");
            uint64_t sent = 0;
            uint64_t received = 0;
            return helper->getBytesTransferredForCurrentConnection(sent, received) && gatewayIn >= 5u * 228u &&
                   sent == gatewayIn && received == gatewayOut;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    EXPECT_TRUE(caughtUp) << counted;
    EXPECT_GE(gatewayIn, 5u * 228u);

    // The next check, 20 s on, reports what the gateway counted, crosswise.
    agent.state = kVpnConnected;
    agent.clock->advance(20000);
    driver.handleConnectedStatePeriodicOperations();
    EXPECT_EQ(agent.takeCalls(), std::vector<std::string>{"traffic:" + std::to_string(gatewayOut) + "," +
                                                          std::to_string(gatewayIn)})
        << counted;
    // Unchanged counters are not reported again; a check within 20 s does nothing.
    agent.clock->advance(20000);
    driver.handleConnectedStatePeriodicOperations();
    agent.clock->advance(1000);
    driver.handleConnectedStatePeriodicOperations();
    EXPECT_TRUE(agent.takeCalls().empty());

    // Hang-up: the routes and the name servers go.
    EXPECT_TRUE(driver.disconnectVpn());
    EXPECT_EQ(routeLine(sh("ip route"), "0.0.0.0/1"), "");
    EXPECT_EQ(routeLine(sh("ip route"), "128.0.0.0/1"), "");
    EXPECT_EQ(routeLine(sh("ip -6 route"), "::/1"), "");
    EXPECT_EQ(routeLine(sh("ip -6 route"), "8000::/1"), "");
    EXPECT_EQ(driver.ipv4RouteInterfaceIndex(), -1);
    EXPECT_EQ(driver.ipv6RouteInterfaceIndex(), -1);
    EXPECT_EQ(sh("ip route show " + gatewayAddress), "");
    nameServers = "stale";
    plat::dns::readText(plat::dns::interfaceKey(plat::dns::Family::V4, id), u"DhcpNameServer", nameServers);
    EXPECT_EQ(nameServers, "");
    // The gateway ends its side when the client's delete reaches it: waited for, so the
    // reconnect below meets no half-deleted SA there.
    std::string left;
    EXPECT_TRUE(jvtest::eventually(
        [&] {
            left = sh(gateway.swanctl("--list-sas"));
            return left.find("ESTABLISHED") == std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50)))
        << left;

    // Without the bypass the gateway is the default one: the RAS layer routes everything, the
    // driver adds no IPv4 halves of its own, the IPv6 ones still.
    settings.setVpnBypassApps({});
    agent.state = kVpnConnecting;
    agent.takeCalls();
    ASSERT_TRUE(driver.connectVpn(site, "1.2.3.4.7"));
    EXPECT_TRUE(agent.called("setVpnState:4005"));
    const std::string remoteGateway = sh("ip route");
    EXPECT_EQ(routeLine(remoteGateway, "0.0.0.0/1"), "") << remoteGateway;
    EXPECT_NE(routeLine(remoteGateway, "0.0.0.0/1", 1).find("dev " + link + " "), std::string::npos) << remoteGateway;
    EXPECT_NE(routeLine(remoteGateway, "128.0.0.0/1", 1).find("dev " + link + " "), std::string::npos) << remoteGateway;
    EXPECT_NE(routeLine(sh("ip -6 route"), "::/1"), "");
    EXPECT_NE(routeToGateway().find("via 10.77.0.1 dev v0"), std::string::npos) << routeToGateway();
    const auto echoedAgain = jvtest::runCommand("python3 -c '" + std::string(kEchoClient) + "' 2>&1");
    EXPECT_NE(echoedAgain.output.find("echoed 5"), std::string::npos) << echoedAgain.output;
    agent.takeCalls();

    // The gateway drops the SA: the monitor's report becomes a task that removes the routes
    // and asks the agent for a reconnect.
    sh(gateway.swanctl("--terminate --ike routed"));
    ASSERT_TRUE(agent.pumpTasksUntil([&] { return agent.called("tryVpnReconnect:125"); }));
    EXPECT_EQ(routeLine(sh("ip -6 route"), "::/1"), "");
    EXPECT_EQ(driver.ipv6RouteInterfaceIndex(), -1);
    // The hang-up that follows takes the layer's routes too.
    driver.disconnectVpn();
    EXPECT_EQ(routeLine(sh("ip route"), "0.0.0.0/1", 1), "");
    EXPECT_EQ(routeLine(sh("ip -6 route"), "::/1", 1), "");

    // The gateway stops altogether: the same report, the same request.
    agent.state = kVpnConnecting;
    ASSERT_TRUE(driver.connectVpn(site, "1.2.3.4.7"));
    EXPECT_NE(routeLine(sh("ip -6 route"), "::/1"), "");
    agent.takeCalls();
    gateway.stop();
    ASSERT_TRUE(agent.pumpTasksUntil([&] { return agent.called("tryVpnReconnect:125"); }));
    EXPECT_EQ(routeLine(sh("ip -6 route"), "::/1"), "");
    driver.disconnectVpn();

    driver.releaseAllResources();
}

// A kill switch that blocks every connection but loopback (and, once it is known, the tunnel)
// with the driver's permits beside it: IKE and ESP pass, a python3 datagram outside the tunnel
// is refused, traffic through the tunnel passes.
TEST(IpSecDriverNetns, KillSwitchLetsIkeThroughAndBlocksTheRest) {
    if (vpntest::runSelfInNamespace("IpSecDriverNetns.KillSwitchLetsIkeThroughAndBlocksTheRest")) return;
    IkeSetup setup;
    ASSERT_TRUE(jvtest::installClientIdentity(setup.pki, true));

    plat::HANDLE engine = nullptr;
    plat::FWPM_SESSION0 session{};
    session.flags = plat::FWPM_SESSION_FLAG_DYNAMIC;
    ASSERT_EQ(plat::FwpmEngineOpen0(nullptr, plat::RPC_C_AUTHN_WINNT, nullptr, &session, &engine), plat::NO_ERROR);
    plat::FWPM_SUBLAYER0 sublayer{};
    ASSERT_EQ(plat::CoCreateGuid(&sublayer.subLayerKey), plat::S_OK);
    sublayer.weight = 0x0100;
    ASSERT_EQ(plat::FwpmSubLayerAdd0(engine, &sublayer, nullptr), plat::NO_ERROR);

    // The block at weight 0 on both connect layers: everything but loopback and `luid`.
    plat::GUID blockKeys[2]{};
    const auto addBlock = [&](uint64_t luid) {
        for (plat::GUID& key : blockKeys) ASSERT_EQ(plat::CoCreateGuid(&key), plat::S_OK);
        plat::FWPM_FILTER_CONDITION0 conditions[2]{};
        conditions[0].fieldKey = plat::FWPM_CONDITION_FLAGS;
        conditions[0].matchType = plat::FWP_MATCH_FLAGS_NONE_SET;
        conditions[0].conditionValue.type = plat::FWP_UINT32;
        conditions[0].conditionValue.uint32 = plat::FWP_CONDITION_FLAG_IS_LOOPBACK;
        conditions[1].fieldKey = plat::FWPM_CONDITION_IP_LOCAL_INTERFACE;
        conditions[1].matchType = plat::FWP_MATCH_NOT_EQUAL;
        conditions[1].conditionValue.type = plat::FWP_UINT64;
        conditions[1].conditionValue.uint64 = &luid;
        plat::FWPM_FILTER0 block{};
        block.subLayerKey = sublayer.subLayerKey;
        block.action.type = plat::FWP_ACTION_BLOCK;
        block.weight.type = plat::FWP_UINT8;
        block.weight.uint8 = 0;
        block.numFilterConditions = luid ? 2 : 1;
        block.filterCondition = conditions;
        for (int family = 0; family < 2; ++family) {
            block.layerKey = family == 0 ? plat::FWPM_LAYER_ALE_AUTH_CONNECT_V4 : plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6;
            block.filterKey = blockKeys[family];
            ASSERT_EQ(plat::FwpmFilterAdd0(engine, &block, nullptr, nullptr), plat::NO_ERROR);
        }
    };
    addBlock(0);

    vpntest::ClockedTestAgent agent;
    agent.state = kVpnConnecting;
    auto helper = std::make_shared<HLXIpSecHelper>(plat::statePath("vpnprof.pbk"), u"Test IPsec Connection");
    HLXVpnProtocolIpSec driver(SettingsManager::instance(), agent, agent, nullptr, helper);
    plat::FWPM_FILTER0 record{};
    record.subLayerKey = sublayer.subLayerKey;
    ASSERT_TRUE(driver.block(engine, record));

    // Outside the tunnel python3 is refused; charon's IKE and ESP get through.
    const std::string sendOutside =
        "python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b\"x\", (\"10.77.0.1\", 9))' 2>&1";
    const auto refused = jvtest::runCommand(sendOutside);
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("PermissionError"), std::string::npos) << refused.output;
    HLXSiteConfigPriv site;
    site.dns = "10.77.0.1";
    ASSERT_TRUE(driver.connectVpn(site, "1.2.3.4.7")) << jvtest::runCommand("nft list ruleset").output;
    EXPECT_TRUE(agent.called("setVpnState:4005"));

    // The block again with the tunnel known: traffic through it passes, outside it still not.
    std::string id;
    driver.getInterfaceIdentifier(id);
    const uint32_t tun = static_cast<uint32_t>(HLXVpnStatusMonitor::resolveInterfaceIndex(plat::toUtf16(id)));
    uint64_t luid = 0;
    ASSERT_EQ(plat::ConvertInterfaceIndexToLuid(tun, &luid), plat::NO_ERROR);
    for (const plat::GUID& key : blockKeys) ASSERT_EQ(plat::FwpmFilterDeleteByKey0(engine, &key), plat::NO_ERROR);
    addBlock(luid);
    const auto echoed = jvtest::runCommand("python3 -c '" + std::string(kEchoClient) + "' 2>&1");
    EXPECT_NE(echoed.output.find("echoed 5"), std::string::npos) << echoed.output;
    EXPECT_NE(jvtest::runCommand(sendOutside).exitCode, 0);

    EXPECT_TRUE(driver.disconnectVpn());
    EXPECT_TRUE(driver.unblock(engine));
    plat::FwpmEngineClose0(engine);
    // Without the block the same datagram leaves.
    const auto sent = jvtest::runCommand(sendOutside);
    EXPECT_EQ(sent.exitCode, 0) << sent.output;
}

}  // namespace
