// The kill-switch policy over the agent's VPN states, through the real filters on the
// engine stand-in, checked by the oracle and on the wire; and the retry pacing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/settings/SettingsManager.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "ostraservice/protection/HLXKillswitchHandler.h"
#include "ostraservice/protection/tests/KillswitchTestSupport.h"
#include "ostraservice/protection/tests/ProtocolDouble.h"
#include "ostraservice/vpn/HLXVpnStatusMonitor.h"
#include "platform/StateRoot.h"
#include "platform/dns/ResolvConf.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/wfp/WfpModel.h"
#include "platform/wfp/tests/WfpNetTestSupport.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace {

using namespace kstest;

// The agent as the handler sees it: a VPN state, two flags and the current protocol.
class AgentDouble : public IHLXServiceStateProvider {
public:
    // enterState() writes this field, and the tests also set it directly when they want the state
    // to change without any handler call. The predicates below are computed from it at each call.
    OstraVpnState state = kVpnNotStarted;
    bool stoppedByUser = false;
    bool shuttingDown = false;
    std::shared_ptr<ProtocolDouble> protocol;

    bool isVpnNotStarted() const override { return state == kVpnNotStarted; }
    bool isVpnConnected() const override { return state == kVpnConnected; }
    bool isVpnConnecting() const override { return state == kVpnConnecting; }
    // Connecting and connected count as active. Not started, off and error do not.
    bool isVpnActive() const override { return isVpnConnected() || isVpnConnecting(); }
    bool isVpnOff() const override { return state == kVpnOff; }
    bool isShuttingDown() const override { return shuttingDown; }
    bool isVpnStoppedByUser() const override { return stoppedByUser; }
    bool isIpv6Supported() override { return false; }
    // Hands out whatever the test has put in the field, so assigning another double between two
    // states is how a protocol switch is played.
    std::shared_ptr<IHLXVpnProtocolBase> currentVpnProtocol() override { return protocol; }
    bool isVpnOperationsAllowed(const IHLXVpnProtocolBase&) override { return true; }
    bool isConnectingDelayed() const override { return false; }
    bool isSleepState() const override { return false; }
    int64_t millisecondsSinceWakeUp() const override { return 0; }
    std::vector<HLXIpAddressInfo> currentAddressList() override { return {}; }
};

// What the agent does with the handler when its state changes.
void enterState(AgentDouble& agent, HLXKillswitchHandler& handler, OstraVpnState state) {
    // The state is set before the handler is called, because the handler asks the agent for it
    // while deciding. kVpnErrorOccurred and kVpnNotStarted have no branch: the handler is not
    // told, so a block left by the previous state stays as it was.
    agent.state = state;
    if (state == kVpnConnecting) {
        // The protocol is dereferenced here, so it must be set before connecting is entered. The
        // fixture does that in SetUp().
        handler.startBlockingIfNeeded(agent.protocol->isDialing());
    } else if (state == kVpnConnected) {
        handler.removeBlockIfNotNeeded();
        handler.setLoweredProtectionEnabled(false);
        handler.resetAutoRetryAttempts();
    } else if (state == kVpnOff) {
        // Unlike connected, off leaves the retry count alone, so attempts made before a drop still
        // count afterwards.
        handler.removeBlockIfNotNeeded();
        handler.setLoweredProtectionEnabled(false);
    }
}

std::uint32_t v4(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// Gives each test its own agent, program files and settings inside a separate network namespace.
// Tests create handlers through makeHandler() and drive them with enterState(); links, receivers
// and probers are made by the tests that need them.
class KillswitchHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes first so that every link, address and table made later lands in the new
        // namespace. A fatal failure in SetUp() makes gtest skip the test body, so no test goes on
        // without the namespace.
        ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
        // The loopback device of a new network namespace starts out down.
        ASSERT_TRUE(sh("ip link set lo up"));
        const std::string app = plat::stateRoot() + "/app";
        std::filesystem::create_directories(app);
        // The temporary stream creates an empty file and closes it at the end of the statement,
        // before the mode is changed.
        std::ofstream(app + "/jvvpnservice.exe") << "";
        ::chmod((app + "/jvvpnservice.exe").c_str(), 0755);  // a program: only those get an id
        openVpn_ = app + "/openvpn";
        // A real executable under its own path, different from the interpreter path the probers
        // are started with. copy_file() throws if the target exists, so the state root must not
        // hold this file yet.
        std::filesystem::copy_file(realPath("/usr/bin/python3"), openVpn_);
        ::chmod(openVpn_.c_str(), 0755);
        // The settings object is a process-wide singleton and nothing in the fixture puts old
        // values back. A test that depends on the kill switch or the trusted flag has to set it
        // itself.
        SettingsManager::instance().setStringValue("AppPath", app);
        SettingsManager::instance().setStringListValue("WhiteListedVirtualInterfaces", {"ROOT\\VETH"});
        agent_.protocol = std::make_shared<ProtocolDouble>(openVpn_);
        // Only the name is given here. The adapter behind it appears when a test constructs a
        // Tunnel.
        agent_.protocol->interface = Tunnel::kGuid;
    }
    // Builds a fresh handler on the shared agent_, so flags changed in a test after this call are
    // seen by the handler. The callback resolves the adapter's GUID when it is called, which lets
    // an adapter created later be found.
    std::unique_ptr<HLXKillswitchHandler> makeHandler() {
        auto handler = std::make_unique<HLXKillswitchHandler>(SettingsManager::instance(), agent_, [](const std::string& g) {
            return HLXVpnStatusMonitor::resolveInterfaceIndex(plat::toUtf16(g));
        });
        // The service permit names a program of its own, not this test (whose children probe).
        handler->wfpHelper().setServiceProgramPath(plat::stateRoot() + "/app/jvvpnservice.exe");
        return handler;
    }
    // Owned by the fixture and therefore outlives the handlers, which the tests hold in local
    // variables.
    AgentDouble agent_;
    std::string openVpn_;
};

// Each row walks a new handler through a path of states and then checks the outcome three ways:
// what the handler reports, what real datagrams do, and what the filter model answers for the same
// traffic. All three must agree.
TEST_F(KillswitchHandler, PolicyTableHoldsInTheEngineAndOnTheWire) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    // The LAN: a private subnet on the same link.
    ASSERT_TRUE(sh("ip addr add 192.168.77.2/24 dev v0"));
    ASSERT_TRUE(sh("nsenter --net=" + internet.ns() + " ip addr add 192.168.77.1/24 dev v1"));
    // Ports 5000 and 443 have a listener, port 53 has none. For the DNS probe only the result of
    // the send is checked.
    wfptest::Receiver receiver(internet, 5000), captive(internet, 443);
    ASSERT_TRUE(receiver.ready());
    ASSERT_TRUE(captive.ready());

    // The first columns are settings and agent flags fixed before the walk; the last three are the
    // expected outcome.
    struct Row {
        const char* name;
        bool killSwitch, trusted, lowered;
        // States entered in order, starting from kVpnNotStarted. Since error has no handler call,
        // a path ending in it shows what the state before it left behind.
        std::vector<OstraVpnState> path;
        bool stoppedByUser, shuttingDown;
        // blocks is whether a block is in force at the end, lan whether the LAN permit was
        // requested, and captiveOpen whether ports 53 and 443 outside stay reachable in spite of
        // the block.
        bool blocks, lan, captiveOpen;
    };
    const OstraVpnState C = kVpnConnecting, K = kVpnConnected, O = kVpnOff, E = kVpnErrorOccurred;
    // Read "connecting, lowered" as an example: blocks is true, lan false and captiveOpen true, so
    // port 5000 outside and the LAN host give EPERM, while ports 53 and 443 and the tunnel pass.
    // The kill switch decides what happens after a drop, but connecting blocks even with the
    // switch off.
    const std::vector<Row> rows = {
        {"connecting, switch off", false, false, false, {C}, false, false, true, false, false},
        {"connecting, switch on, trusted", true, true, false, {C}, false, false, true, false, false},
        {"connecting, lowered", true, false, true, {C}, false, false, true, false, true},
        {"connecting while shutting down", true, false, false, {C}, false, true, false, false, false},
        {"connected, switch off", false, false, false, {C, K}, false, false, true, true, false},
        {"connected, switch on", true, false, false, {C, K}, false, false, true, false, false},
        {"connected, switch on, trusted", true, true, false, {C, K}, false, false, false, false, false},
        {"connected, switch off, trusted", false, true, false, {C, K}, false, false, true, true, false},
        {"connected ends the lowered level", true, false, true, {C, K}, false, false, true, false, false},
        {"off by the user, switch on", true, false, false, {C, K, O}, true, false, false, false, false},
        {"off after a drop, switch on", true, false, false, {C, K, O}, false, false, true, false, false},
        {"off after a drop, switch off", false, false, false, {C, K, O}, false, false, false, false, false},
        {"error, switch on", true, false, false, {C, E}, false, false, true, false, false},
        {"error, switch off", false, false, false, {C, K, E}, false, false, true, true, false},
    };
    // Counts across all rows, so each payload is unique and a datagram from an earlier row cannot
    // pass for the current one.
    int sequence = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsManager::instance().setBoolValue("KillSwitchEnabled", row.killSwitch);
        SettingsManager::instance().setBoolValue("IsTrustedNetworkAlways", row.trusted);
        agent_.stoppedByUser = row.stoppedByUser;
        agent_.shuttingDown = row.shuttingDown;
        agent_.state = kVpnNotStarted;
        auto handler = makeHandler();
        // Set before the first state, so the block is made at the lowered level from the beginning
        // instead of being rebuilt into it.
        handler->setLoweredProtectionEnabled(row.lowered);
        for (const OstraVpnState state : row.path) enterState(agent_, *handler, state);
        EXPECT_EQ(row.blocks, handler->wfpHelper().isBlocking());
        EXPECT_EQ(row.lan, handler->wfpHelper().isLanTrafficPermitFilterRequested());

        Prober prober(realPath("/usr/bin/python3"));
        struct Probe {
            const char* name;
            const char* address;
            int port;
            const char* interface;
            bool passes;
        };
        const std::vector<Probe> probes = {
            {"outside", "203.0.113.1", 5000, "v0", !row.blocks},
            {"DNS outside", "203.0.113.1", 53, "v0", !row.blocks || row.captiveOpen},
            {"captive port", "203.0.113.1", 443, "v0", !row.blocks || row.captiveOpen},
            {"LAN host", "192.168.77.1", 5000, "v0", !row.blocks || row.lan},
            {"tunnel", "10.9.0.1", 5000, Tunnel::kName, true},
        };
        for (const Probe& probe : probes) {
            SCOPED_TRACE(probe.name);
            const std::string payload = "h" + std::to_string(++sequence);
            const std::string result = prober.probe("udp", probe.address, probe.port, 0, payload);
            // A refused send must fail at once with EPERM. Any other result, such as an
            // unreachable network, fails the row too, so broken routing cannot be mistaken for a
            // block.
            EXPECT_EQ(probe.passes ? "ok" : "EPERM", result);
            // Asks the filter model about the same program, address and port. The interface has to
            // be passed in here, while on the wire the route chooses it.
            const auto oracle = plat::wfp::classify(
                plat::FWPM_LAYER_ALE_AUTH_CONNECT_V4,
                probeInput(prober.program(), probe.interface, true, v4(probe.address), probe.port, 0));
            EXPECT_EQ(probe.passes, oracle == plat::FWP_ACTION_PERMIT);
            if (result != "ok") continue;
            // Covers the outside and the LAN probe, since both reach the same listener. Each
            // accepted payload has to be read here, or the next comparison would meet the old
            // line.
            if (probe.port == 5000 && std::string(probe.interface) == "v0") EXPECT_EQ(payload, receiver.line());
            if (probe.port == 443) EXPECT_EQ(payload, captive.line());
            // The name is wrapped in std::string because comparing two const char pointers would
            // compare addresses, not text.
            if (std::string(probe.interface) == Tunnel::kName) EXPECT_EQ(payload, tunnel.waitFor(payload));
        }
        // The user stops the VPN: whatever the row left is lifted before the next row.
        agent_.stoppedByUser = true;
        agent_.shuttingDown = false;
        // Off with stoppedByUser set lifts the block even with the kill switch on, so one cleanup
        // serves every row.
        enterState(agent_, *handler, kVpnOff);
        EXPECT_FALSE(handler->wfpHelper().isBlocking());
        // Checks the model as a whole and not only the handler's flag: one leftover filter would
        // change the results of the next row.
        EXPECT_EQ(0u, plat::wfp::filterCount());
        handler.reset();
    }
    // Every accepted payload on these two ports was read above, so "quit" must be the very next
    // line. Anything else means a datagram got out that the row did not expect.
    Prober closer(realPath("/usr/bin/python3"));
    EXPECT_EQ("ok", closer.probe("udp", "203.0.113.1", 5000, 0, "quit"));
    EXPECT_EQ("quit", receiver.line());
    EXPECT_EQ("ok", closer.probe("udp", "203.0.113.1", 443, 0, "quit"));
    EXPECT_EQ("quit", captive.line());
}

// The first connect makes the tunnel's adapter after the connecting state has blocked: the
// block made without it lets nothing out, and the tunnel is exempt once the protocol names
// the adapter, at the next connecting (the agent's connect after the install) or at connected.
TEST_F(KillswitchHandler, ConnectingBeforeTheAdapterExistsBlocksAndExemptsItOnceMade) {
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    wfptest::Receiver receiver(internet, 5002);
    ASSERT_TRUE(receiver.ready());
    SettingsManager::instance().setBoolValue("KillSwitchEnabled", false);
    SettingsManager::instance().setBoolValue("IsTrustedNetworkAlways", false);
    int sequence = 0;
    // The same sequence runs twice, once for each state at which the protocol may first name the
    // adapter.
    for (const OstraVpnState named : {kVpnConnecting, kVpnConnected}) {
        SCOPED_TRACE(named == kVpnConnecting ? "named at connecting" : "named at connected");
        agent_.stoppedByUser = false;
        agent_.state = kVpnNotStarted;
        // An empty name stands for a protocol whose adapter is not installed yet.
        agent_.protocol->interface.clear();
        auto handler = makeHandler();
        enterState(agent_, *handler, kVpnConnecting);
        EXPECT_TRUE(handler->wfpHelper().isBlocking());
        EXPECT_TRUE(handler->wfpHelper().isAwaitingAdapter());
        Prober prober(realPath("/usr/bin/python3"));
        EXPECT_EQ("EPERM", prober.probe("udp", "203.0.113.1", 5002, 0, "c" + std::to_string(++sequence)));

        // Declared inside the loop, so it is destroyed at the end of the pass and the second pass
        // again starts without an adapter.
        Tunnel tunnel;
        ASSERT_TRUE(tunnel.ok());
        // The device exists now, but the protocol has not named it, and the block keeps refusing
        // it.
        EXPECT_EQ("EPERM", prober.probe("udp", "10.9.0.1", 5002, 0, "c" + std::to_string(++sequence)));
        agent_.protocol->interface = Tunnel::kGuid;
        // The block is already in force here, so the handler has to notice the new adapter and
        // renew the block, not merely keep it. Connecting gets there through
        // startBlockingIfNeeded(), connected through removeBlockIfNotNeeded().
        enterState(agent_, *handler, named);
        EXPECT_TRUE(handler->wfpHelper().isBlocking());
        EXPECT_FALSE(handler->wfpHelper().isAwaitingAdapter());
        const std::string payload = "c" + std::to_string(++sequence);
        EXPECT_EQ("ok", prober.probe("udp", "10.9.0.1", 5002, 0, payload));
        EXPECT_EQ(payload, tunnel.waitFor(payload));
        // Exempting the tunnel must not open the way outside.
        EXPECT_EQ("EPERM", prober.probe("udp", "203.0.113.1", 5002, 0, "c" + std::to_string(++sequence)));
        agent_.stoppedByUser = true;
        enterState(agent_, *handler, kVpnOff);
        EXPECT_FALSE(handler->wfpHelper().isBlocking());
        EXPECT_EQ(0u, plat::wfp::filterCount());
    }
    agent_.protocol->interface = Tunnel::kGuid;
    // Nothing arrived outside before this.
    Prober closer(realPath("/usr/bin/python3"));
    EXPECT_EQ("ok", closer.probe("udp", "203.0.113.1", 5002, 0, "quit"));
    EXPECT_EQ("quit", receiver.line());
}

// A block in force is recorded; a process that dies with it leaves the block in force; the
// next start puts it back first, and the user's disconnect lifts it with its record. Without a
// record or a block left nothing happens at start; a record alone (the filters gone with a
// reboot) still brings the block back.
TEST_F(KillswitchHandler, BlockOutlivesAnAbnormalEndAndComesBackAtStart) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    wfptest::Receiver receiver(internet, 5001);
    ASSERT_TRUE(receiver.ready());
    SettingsManager::instance().setBoolValue("KillSwitchEnabled", true);
    const std::string record = plat::statePath("Protection/killswitch-block");
    Prober prober(realPath("/usr/bin/python3"));
    int sequence = 0;
    // True only if the send is accepted and the listener then reports exactly this payload. After
    // a refusal it returns before reading, as there is no line to read.
    const auto passes = [&] {
        const std::string payload = "r" + std::to_string(++sequence);
        if (prober.probe("udp", "203.0.113.1", 5001, 0, payload) != "ok") return false;
        return receiver.line() == payload;
    };
    // Lists the kernel's tables in this namespace, independent of any handler. Empty output means
    // no block is left, not even one from a dead process.
    const auto nftTables = [] { return jvtest::runCommand("nft list tables").output; };

    {
        auto handler = makeHandler();
        EXPECT_FALSE(handler->restoreBlockAfterAbnormalEnd());
        EXPECT_FALSE(handler->wfpHelper().isBlocking());
    }
    EXPECT_TRUE(passes());

    // The service, connecting and then connected (the record says which), dies (a child of
    // this test that is killed).
    int ready[2];
    // The second pipe holds the child at connecting until the parent has read the record. Without
    // it the child could move on and overwrite the record first.
    int next[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(next));
    // The child works on its own copy of agent_, so the states it enters do not show in the
    // parent, whose agent is still at kVpnNotStarted.
    const pid_t service = ::fork();
    if (service == 0) {
        auto handler = makeHandler();
        handler->wfpHelper().setApplicationPath(plat::stateRoot() + "/app");  // settings are not read after fork
        enterState(agent_, *handler, kVpnConnecting);
        // Sent after the state was entered, so the parent looks at the record only once the
        // handler has finished with that state.
        char answer = handler->wfpHelper().isBlocking() ? 'y' : 'n';
        (void)::write(ready[1], &answer, 1);
        char go = 0;
        if (::read(next[0], &go, 1) == 1) {
            enterState(agent_, *handler, kVpnConnected);
            answer = handler->wfpHelper().isBlocking() ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
        }
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(next[0]);
    char answer = 0;
    // Results are only collected until the child is killed and reaped. An ASSERT at this point
    // would leave the test function and the child behind, still waiting.
    const bool told = ::read(ready[0], &answer, 1) == 1;
    std::string recorded;
    const bool read = plat::dns::readWholeFile(record, recorded);
    char connectedAnswer = 0;
    // Any byte releases the child; its value is not checked. The read follows only if the write
    // succeeded.
    bool connectedTold = ::write(next[1], "c", 1) == 1 && ::read(ready[0], &connectedAnswer, 1) == 1;
    std::string recordedConnected;
    connectedTold = connectedTold && plat::dns::readWholeFile(record, recordedConnected);
    ::close(ready[0]);
    ::close(next[1]);
    ::kill(service, SIGKILL);
    ::waitpid(service, nullptr, 0);
    ASSERT_TRUE(told);
    ASSERT_EQ('y', answer);
    ASSERT_TRUE(read);
    // rfind() with position 0 tests for a prefix. The value after killswitch= is left open.
    EXPECT_EQ(0u, recorded.rfind("reason=connecting killswitch=", 0)) << recorded;
    ASSERT_TRUE(connectedTold);
    ASSERT_EQ('y', connectedAnswer);
    EXPECT_EQ(0u, recordedConnected.rfind("reason=connected killswitch=", 0)) << recordedConnected;
    // SIGKILL lets no destructor or cleanup run, so what is listed here is what survives the
    // process by itself: the guard table alone, and it still refuses traffic.
    EXPECT_EQ("table inet jvwfp_guard\n", nftTables());
    EXPECT_EQ("EPERM", prober.probe("udp", "203.0.113.1", 5001, 0, "dead"));

    // The next start: the block back first, one guard (its own session's), then the user's off.
    agent_.state = kVpnNotStarted;
    auto restarted = makeHandler();
    EXPECT_TRUE(restarted->restoreBlockAfterAbnormalEnd());
    EXPECT_TRUE(restarted->wfpHelper().isBlocking());
    const std::string tables = nftTables();
    // nft prints one line per table, so two newlines mean two tables: the guard and the one of the
    // running session. A third would be a leftover of the dead process.
    EXPECT_EQ(2, std::count(tables.begin(), tables.end(), '\n')) << tables;
    EXPECT_NE(std::string::npos, tables.find("jvwfp_guard")) << tables;
    EXPECT_EQ("EPERM", prober.probe("udp", "203.0.113.1", 5001, 0, "restarted"));
    enterState(agent_, *restarted, kVpnOff);  // lost connection, switch on: kept
    EXPECT_TRUE(restarted->wfpHelper().isBlocking());
    agent_.stoppedByUser = true;
    enterState(agent_, *restarted, kVpnOff);
    EXPECT_FALSE(restarted->wfpHelper().isBlocking());
    EXPECT_EQ("", nftTables());
    // access() succeeds while the file exists, so a nonzero result shows that the record went
    // together with the block. If it stayed, the next start would block again.
    EXPECT_NE(0, ::access(record.c_str(), F_OK));
    EXPECT_TRUE(passes());
    // The old handler is destroyed before the next one is made, so that the two never act on the
    // same tables and record.
    restarted.reset();

    // A record whose filters are gone (a reboot): the block comes back all the same.
    agent_.stoppedByUser = false;
    // Written by hand while no table exists, which is the state after a reboot. The temporary
    // stream closes at the semicolon, so the text is in the file before the handler looks for it.
    std::ofstream(record) << "reason=connected killswitch=1\n";
    auto rebooted = makeHandler();
    EXPECT_TRUE(rebooted->restoreBlockAfterAbnormalEnd());
    EXPECT_TRUE(rebooted->wfpHelper().isBlocking());
    EXPECT_EQ("EPERM", prober.probe("udp", "203.0.113.1", 5001, 0, "rebooted"));
    agent_.stoppedByUser = true;
    enterState(agent_, *rebooted, kVpnOff);
    EXPECT_EQ("", nftTables());
    EXPECT_TRUE(passes());
    EXPECT_EQ("ok", prober.probe("udp", "203.0.113.1", 5001, 0, "quit"));
}

TEST_F(KillswitchHandler, NextConnectingBlocksAgainAfterATrustedNetwork) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    SettingsManager::instance().setBoolValue("KillSwitchEnabled", true);
    SettingsManager::instance().setBoolValue("IsTrustedNetworkAlways", true);
    auto handler = makeHandler();
    enterState(agent_, *handler, kVpnConnecting);
    // The trusted setting does not spare the connecting state. It lifts the block only once the
    // VPN is connected.
    EXPECT_TRUE(handler->wfpHelper().isBlocking());
    enterState(agent_, *handler, kVpnConnected);
    EXPECT_FALSE(handler->wfpHelper().isBlocking());
    enterState(agent_, *handler, kVpnConnecting);
    EXPECT_TRUE(handler->wfpHelper().isBlocking());
    // No longer trusted while connected: the periodic check blocks again.
    enterState(agent_, *handler, kVpnConnected);
    SettingsManager::instance().setBoolValue("IsTrustedNetworkAlways", false);
    // Called without a change of state: the agent stays connected and the handler has to pick up
    // the changed setting on its own.
    handler->handleConnectedStateBlocking(false);
    EXPECT_TRUE(handler->wfpHelper().isBlocking());
}

TEST_F(KillswitchHandler, LoweredLevelAndDialingRebuildTheBlockOnce) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    SettingsManager::instance().setBoolValue("KillSwitchEnabled", true);
    auto handler = makeHandler();
    // enterState() passes this answer on to startBlockingIfNeeded(), so it must be set before
    // connecting is entered.
    agent_.protocol->isDialingAnswer = true;
    enterState(agent_, *handler, kVpnConnecting);
    EXPECT_TRUE(handler->wfpHelper().isSystemDnsAllowed());
    EXPECT_EQ(1, agent_.protocol->blockCalls);
    EXPECT_FALSE(handler->setLoweredProtectionEnabled(false));  // no change, no rebuild
    EXPECT_EQ(1, agent_.protocol->blockCalls);
    // Returns true because the level changed. The rebuild is one unblock and one block call on the
    // protocol, which takes the counts from 1 and 0 to 2 and 1.
    EXPECT_TRUE(handler->setLoweredProtectionEnabled(true));
    EXPECT_EQ(2, agent_.protocol->blockCalls);
    EXPECT_EQ(1, agent_.protocol->unblockCalls);
    EXPECT_TRUE(handler->isLoweredProtectionEnabled());
    // Dialing over at connected: the block is rebuilt without the system-DNS permit.
    agent_.protocol->isDialingAnswer = false;
    // The state is set by hand and only one handler method is called. enterState() would also end
    // the lowered level, a second reason to rebuild, and the third block call could no longer be
    // put down to dialing alone.
    agent_.state = kVpnConnected;
    handler->removeBlockIfNotNeeded();
    EXPECT_TRUE(handler->wfpHelper().isBlocking());
    EXPECT_FALSE(handler->wfpHelper().isSystemDnsAllowed());
    EXPECT_EQ(3, agent_.protocol->blockCalls);
}

// A switch to a protocol with other programs while the block holds: the block is replaced
// once, the protocol it was made with gives its permits back in that replacement, and the
// user's off lifts the block through the protocol now in use; switched back, the first
// protocol adds its permits again (none left over to stop it).
TEST_F(KillswitchHandler, ProtocolSwitchHandsThePermitsBackToTheProtocolThatAddedThem) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    SettingsManager::instance().setBoolValue("KillSwitchEnabled", true);
    auto handler = makeHandler();
    // Keeps the first double alive and its counters readable after the agent has moved to the
    // other one.
    const auto first = agent_.protocol;
    const std::string otherProgram = plat::stateRoot() + "/app/other";
    std::filesystem::copy_file(realPath("/usr/bin/python3"), otherProgram);
    ::chmod(otherProgram.c_str(), 0755);
    const auto second = std::make_shared<ProtocolDouble>(otherProgram);
    // Both protocols name the same adapter, so the program list is the only thing that differs and
    // the only cause for replacing the block.
    second->interface = Tunnel::kGuid;

    enterState(agent_, *handler, kVpnConnecting);
    ASSERT_TRUE(handler->wfpHelper().isBlocking());
    EXPECT_EQ(1, first->blockCalls);

    agent_.protocol = second;
    enterState(agent_, *handler, kVpnConnecting);
    EXPECT_TRUE(handler->wfpHelper().isBlocking());
    EXPECT_EQ(handler->wfpHelper().blockedProtocolExecutables(), std::vector<std::string>{otherProgram});
    // The counts show who was asked: the first protocol has one block and one unblock, the second
    // one block and no unblock. Had the handler asked the current protocol to clean up, the
    // unblock would be counted on the second.
    EXPECT_EQ(1, first->unblockCalls);
    EXPECT_EQ(1, second->blockCalls);
    EXPECT_EQ(0, second->unblockCalls);

    agent_.stoppedByUser = true;
    enterState(agent_, *handler, kVpnOff);
    EXPECT_FALSE(handler->wfpHelper().isBlocking());
    // Still 1: the first protocol gave its permits back at the switch and must not be asked again
    // when the user turns the VPN off.
    EXPECT_EQ(1, first->unblockCalls);
    EXPECT_EQ(1, second->unblockCalls);

    agent_.stoppedByUser = false;
    agent_.protocol = first;
    enterState(agent_, *handler, kVpnConnecting);
    EXPECT_EQ(2, first->blockCalls);
    agent_.stoppedByUser = true;
    enterState(agent_, *handler, kVpnOff);
    EXPECT_EQ(2, first->unblockCalls);
    EXPECT_EQ(1, second->unblockCalls);
}

TEST_F(KillswitchHandler, RetriesAreImmediateThenBackOff) {
    SettingsManager::instance().setIntValue("MaxVpnAutoRetries", 200);
    agent_.protocol->maxRetries = 50;  // the OpenVPN driver's quarter of 200
    // Assigned directly and before the handler exists, so no block is made. This test needs only
    // the counters.
    agent_.state = kVpnConnecting;
    auto handler = makeHandler();
    for (int i = 1; i <= 50; ++i) ASSERT_EQ(0, handler->recordAutoRetryAttempt()) << i;
    for (int n = 1; n <= 30; ++n) {
        const int64_t delay = handler->recordAutoRetryAttempt();
        // The base grows by 5000 ms per attempt and stops at 120000. The first delayed attempt
        // lies between 7000 and 17000; from n = 24 on the range stays at 122000 to 132000. The
        // bounds leave room for an added 2000 to 12000 ms.
        const int64_t base = std::min<int64_t>(5000 * n, 120000);
        EXPECT_GE(delay, base + 2000) << n;
        EXPECT_LE(delay, base + 12000) << n;
    }
    // 50 immediate and 30 delayed attempts: both kinds are counted.
    EXPECT_EQ(80, handler->autoRetryAttempts());
    handler->resetAutoRetryAttempts();
    EXPECT_EQ(0, handler->autoRetryAttempts());
    // After a reset the 50 immediate attempts are granted anew, so the 51st gets the first delay
    // again and not the one for n = 31.
    for (int i = 1; i <= 50; ++i) handler->recordAutoRetryAttempt();
    const int64_t first = handler->recordAutoRetryAttempt();
    EXPECT_GE(first, 7000);
    EXPECT_LE(first, 17000);

    struct Row {
        const char* name;
        int attempts;
        bool killSwitch, stoppedByUser, shuttingDown, expected;
    };
    // The limit is the 200 set above: 199 attempts still allow another, 200 do not. With the kill
    // switch on the limit does not apply, but a stop by the user or a shutdown forbids retries
    // even at 0 attempts.
    const std::vector<Row> rows = {
        {"below the limit", 199, false, false, false, true},
        {"at the limit, switch off", 200, false, false, false, false},
        {"past the limit, switch on", 250, true, false, false, true},
        {"stopped by the user", 0, true, true, false, false},
        {"shutting down", 0, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsManager::instance().setBoolValue("KillSwitchEnabled", row.killSwitch);
        agent_.stoppedByUser = row.stoppedByUser;
        agent_.shuttingDown = row.shuttingDown;
        // The rows share one handler, so the count of the previous row has to be cleared first.
        handler->resetAutoRetryAttempts();
        for (int i = 0; i < row.attempts; ++i) handler->recordAutoRetryAttempt();
        EXPECT_EQ(row.expected, handler->canAutoRetry());
    }
    // The count the OpenVPN driver reads through the agent's handler.
    const IHLXAutoRetryAttempts& counter = *handler;
    // Zero because the last row resets the count and records no attempts. A row with attempts
    // added at the end would change this value.
    EXPECT_EQ(0, counter.autoRetryAttempts());
}

}  // namespace

// The adapter of DriverGuid exists from the handler's start, before any tunnel: its index is
// found while connecting, and a stock OpenVPN attaches to that very device and leaves it.
TEST_F(KillswitchHandler, TunnelAdapterExistsFromStartAndOpenVpnAttachesToIt) {
    const std::string guid = "{0d6c2b1a-3e4f-4a5b-8c9d-0e1f2a3b4c5d}";
    const std::string name = plat::defaultInterfaceName(guid);
    // if_nametoindex() returns 0 when there is no such device. Checking this first shows that the
    // device found later was made by the handler.
    ASSERT_EQ(0u, ::if_nametoindex(name.c_str()));
    // Must be set before makeHandler(), since the adapter is created while the handler is being
    // constructed.
    SettingsManager::instance().setStringValue("DriverGuid", guid);
    auto handler = makeHandler();
    EXPECT_EQ(name, plat::interfaceNameForGuid(guid));
    const unsigned index = ::if_nametoindex(name.c_str());
    ASSERT_NE(0u, index);
    // A separate helper with the same kind of resolver, so the answer cannot come from anything
    // the handler remembers.
    WFPHelper helper(SettingsManager::instance(), [](const std::string& g) {
        return HLXVpnStatusMonitor::resolveInterfaceIndex(plat::toUtf16(g));
    });
    EXPECT_TRUE(helper.getAdapterIndex(guid));  // what block asks while connecting
    // A second start finds it there.
    EXPECT_TRUE(plat::ensurePersistentTunnel(guid));
    // An unchanged index shows that the device was kept: one deleted and made again would normally
    // get a new number.
    EXPECT_EQ(index, ::if_nametoindex(name.c_str()));

    // OpenVPN's up hook prints the index of the device it opened and ends it.
    const std::string hook = plat::stateRoot() + "/up.sh";
    // OpenVPN passes the device name as the first argument. The one-line output of ip starts with
    // the index and a colon, which cut isolates. Killing the parent ends OpenVPN, so the command
    // below returns.
    std::ofstream(hook) << "#!/bin/sh\necho index=$(ip -o link show dev \"$1\" | cut -d: -f1)\nkill $PPID\n";
    ::chmod(hook.c_str(), 0755);
    // Script security level 2 is needed for OpenVPN to run the hook, and local port 0 lets the
    // system choose a free one. The error output is merged so that the checks below see all
    // messages.
    const auto run = jvtest::runCommand("openvpn --dev " + name +
                                        " --dev-type tun --ifconfig 10.66.0.1 10.66.0.2 --lport 0 --verb 3 "
                                        "--script-security 2 --up " + hook + " 2>&1");
    EXPECT_NE(std::string::npos, run.output.find("TUN/TAP device " + name + " opened")) << run.output;
    // The newline is part of the search text, so that index 7 is not found in "index=71".
    EXPECT_NE(std::string::npos, run.output.find("index=" + std::to_string(index) + "\n")) << run.output;
    EXPECT_EQ(index, ::if_nametoindex(name.c_str()));  // still there after OpenVPN left

    // A persistent device stays until it is removed explicitly, so the test takes it away itself
    // and then checks that the name is free again.
    EXPECT_TRUE(plat::removePersistentTunnel(guid));
    EXPECT_EQ(0u, ::if_nametoindex(name.c_str()));
}
