// End to end inside a network namespace of its own: the configuration text built for a site,
// adapted for the stock OpenVPN, written to an OpenVPN child started through HLXProcess,
// which connects to a second (server) OpenVPN on loopback, steered through MIServerImpl until
// CONNECTED, then stopped with "signal SIGTERM".
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "ManagementTestSupport.h"
#include "OpenVpnTestSupport.h"
#include "ostraservice/vpn/HLXOpenVpnConfig.h"
#include "ostraservice/vpn/HLXProcess.h"
#include "ostraservice/vpn/MIServerImpl.h"
#include "platform/OpenVpnLaunch.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kInNamespace = "JV_TEST_IN_NETNS";

struct TunnelContext : IHLXOpenVpnConfigContext {
    bool isVpnOperationsAllowed() override { return true; }
    bool isIpv6Supported() override { return true; }
    std::string getSessionId() override { return "session"; }
    std::string getRandomId() override { return "random"; }
};

// Output of a child, with a wait for a text to appear.
struct Output {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    bool finished = false;
    int32_t exitCode = -2;

    void attach(HLXProcess& process) {
        auto add = [this](const HLXProcessOutputCallbackArgs& args) {
            std::lock_guard<std::mutex> lock(mutex);
            text += args.output;
            changed.notify_all();
        };
        process.setOutputCallback(add);
        process.setErrorCallback(add);
        process.setCompletionCallback([this](const HLXProcessCompletionCallbackArgs& args) {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            exitCode = args.exitCode;
            changed.notify_all();
        });
    }
    bool waitFor(const std::string& part) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return text.find(part) != std::string::npos || finished; }) &&
               text.find(part) != std::string::npos;
    }
    bool waitFinished() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return finished; });
    }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
};

void runTunnel() {
    ASSERT_EQ(jvtest::runCommand("ip link set lo up && echo up").output, "up\n");
    vpntest::TestPki pki;
    vpntest::FixedManagementSettings managementSettings;
    ASSERT_TRUE(vpntest::makeTestPki(vpntest::makeTestFolder("pki"), "127.0.0.1", managementSettings.hash, pki));
    const int serverPort = vpntest::freeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(serverPort, 0);

    HLXProcess server;
    Output serverOutput;
    serverOutput.attach(server);
    server.setCommand("/usr/sbin/openvpn",
                      {"--server", "10.99.0.0", "255.255.255.0", "--topology", "subnet", "--dev", "tun", "--proto",
                       "udp", "--port", std::to_string(serverPort), "--local", "127.0.0.1", "--ca", pki.caFile,
                       "--cert", pki.serverCertFile, "--key", pki.serverKeyFile, "--dh", "none", "--verb", "3"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(serverOutput.waitFor("Initialization Sequence Completed")) << serverOutput.all();

    vpntest::LogCapture log;
    vpntest::RecordingObserver observer;
    vpntest::SchedulerThread scheduler;
    MIServerImpl management(nullptr, &scheduler.scheduler(), &observer, false, managementSettings);
    ASSERT_TRUE(management.init());

    vpntest::FixedConfigSettings settings;
    settings.cas = pki.caPem;
    settings.key = pki.clientKeyPem;
    settings.certPath = pki.clientCertFile;
    TunnelContext context;
    HLXOpenVpnConfigState state;
    state.managementPort = management.port();
    HLXSiteConfigPriv site;
    site.id = "loopback";
    site.dns = "127.0.0.1";
    site.cipherFallbackOption = "data-ciphers-fallback AES-128-CBC";
    site.connections = {{serverPort, 0, 0}};
    ASSERT_TRUE(HLXOpenVpnConfig(settings, context).createOpenVpnConfig(site, state));
    std::string adapted, error;
    ASSERT_TRUE(plat::openvpn::adaptConfiguration(state.configText, adapted, error)) << error;

    HLXProcess client;
    Output clientOutput;
    clientOutput.attach(client);
    client.setCommand("/usr/sbin/openvpn", plat::openvpn::adaptArguments({"--config", "stdin"}));
    ASSERT_TRUE(client.start());
    management.resetForLaunch();
    management.setProcessId(client.processId());
    ASSERT_TRUE(client.writeToStdin(adapted));
    client.closeStdin();

    const bool connected = observer.waitFor([](const auto& events) {
        for (const auto& event : events) {
            if (event.kind == "state" && event.state.state == "CONNECTED") return true;
        }
        return false;
    });
    ASSERT_TRUE(connected) << clientOutput.all();
    for (const auto& event : observer.events()) {
        if (event.kind == "state" && event.state.state == "CONNECTED") {
            EXPECT_EQ(event.state.localIp.rfind("10.99.0.", 0), 0u) << event.state.localIp;
            EXPECT_EQ(event.state.remoteIp, "127.0.0.1");
        }
    }
    EXPECT_NE(jvtest::runCommand("ip -br addr show dev jvtun0d15ea5e").output.find("10.99.0."), std::string::npos);
    EXPECT_EQ(clientOutput.all().find("Options error"), std::string::npos);

    management.stopVPN();
    ASSERT_TRUE(clientOutput.waitFinished()) << clientOutput.all();
    EXPECT_EQ(clientOutput.exitCode, 0);
    EXPECT_TRUE(server.terminate());
}

TEST(OpenVpnTunnel, ConfiguredClientConnectsThroughTheManagementServer) {
    // Everything runs in a network namespace of its own: the tun devices, the addresses and
    // the routes OpenVPN sets never touch the machine's.
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "OpenVpnTunnel.ConfiguredClientConnectsThroughTheManagementServer"))
        return;
    runTunnel();
}

}  // namespace
