// The agent's start, its VPN state changes, the connection start with throttling, the
// automatic retries, the traffic counters, the connectivity statistics and the captive-check
// gate, on doubles and a manual clock (the test thread is the agent's thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <regex>
#include <thread>

#include "common/logging/HLXLog.h"

#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/tests/AgentTestSupport.h"

using agenttest::ClockRig;
using agenttest::DoublesFactory;

namespace {

void resetSettings() {
    SettingsManager& s = SettingsManager::instance();
    for (const char* key : {"VpnProtocol", "OverrideUseIpSecAsDefault", "TrafficCounterIn", "TrafficCounterOut",
                            "DefaultSite", "NearestSite", "CurrentVpnState", "RestartAdapterOnDhcpError",
                            "VpnConnectivityCheckInterval", "VpnConnectivityReportingEnabled",
                            "CaptivePortalChecksEnabled", "MaxCaptivePortalChecks", "ShouldShowSurvey1"})
        s.remove(key);
}

HLXSiteConfigPriv site(const std::string& id) {
    HLXSiteConfigPriv s;
    s.id = id;
    return s;
}

// A rig with site s1 current and one usable address.
struct ConnectRig : ClockRig {
    ConnectRig() : ClockRig(make()) {
        agent->currentSite() = site("s1");
        protocol = factory->protocols[1].get();
    }
    static std::shared_ptr<DoublesFactory> make() {
        resetSettings();
        auto f = std::make_shared<DoublesFactory>();
        return f;
    }
    std::size_t connects() const {
        std::size_t n = 0;
        for (const std::string& call : protocol->calls) n += call.rfind("connect:", 0) == 0;
        return n;
    }
    agenttest::ScriptedProtocol* protocol;
};

int64_t delayIn(const std::string& line) {
    std::smatch m;
    const std::regex pattern("by (\\d+) msecs");
    if (!std::regex_search(line, m, pattern)) return -1;
    return std::stoll(m[1]);
}

}  // namespace

// Start: protocols initialised in ascending type order, the first failure ends it; a backend
// client that cannot be set up gives 105; success stores the state text and the special settings.
TEST(AgentStateMachineTest, StartStepsAndFailures) {
    struct Case {
        bool protocol3Fails;
        bool backendFails;
        bool expected;
        const char* expectedLine;
    };
    const Case cases[] = {
        {true, false, false, "OstraAgent::start: Protocol initialization failed"},
        {false, true, false, "OstraAgent::start: Failed to init provisioning manager"},
        {false, false, true, "OstraAgent::initializeSpecialSettings: Will show survey 1: "},
    };
    for (const Case& c : cases) {
        resetSettings();
        auto factory = std::make_shared<DoublesFactory>();
        factory->tcpOnlySupported = true;
        factory->ipSecSupported = true;
        ClockRig rig(factory);
        if (c.protocol3Fails) factory->protocols[3]->initializeOutcomes = {false};
        factory->provisioning->beginSetupResult = !c.backendFails;
        EXPECT_EQ(c.expected, rig.agent->start()) << c.expectedLine;
        EXPECT_TRUE(rig.log.contains(c.expectedLine)) << c.expectedLine;
        EXPECT_EQ(std::vector<std::string>{"initialize"}, factory->protocols[1]->calls);
        EXPECT_EQ(std::vector<std::string>{"initialize"}, factory->protocols[3]->calls);
        // Type 4 comes after 3: never reached when 3 fails.
        EXPECT_EQ(c.protocol3Fails ? 0u : 1u, factory->protocols[4]->calls.size());
        EXPECT_EQ(c.backendFails, rig.log.contains("OstraAgent::notifyError: 105"));
        EXPECT_EQ(c.expected, SettingsManager::instance().getStringValue("CurrentVpnState") == "not_started");
        EXPECT_EQ(c.expected, SettingsManager::instance().contains("ShouldShowSurvey1"));
    }
    resetSettings();
}

// Started agent: an error line from another thread becomes telemetry (the hook is installed).
TEST(AgentStateMachineTest, StartInstallsTheErrorTelemetryHook) {
    resetSettings();
    ClockRig rig;
    ASSERT_TRUE(rig.agent->start());
    rig.connectGui();
    std::thread([] { HLXLog::writeFrontEndLine(JV::LogLevel::Error, u"SomeEvent", u"went wrong"); }).join();
    rig.runDue();
    const auto got = rig.gui->waitFor(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_NE(std::string::npos, got[0].text.find("went wrong")) << got[0].text;
    rig.agent->uiIpcServer().transport().stop();
    resetSettings();
}

// Site s1, a protocol that connects and reports connected 100 ms later: connecting and
// connected reach the GUI with the site, the stored state follows.
TEST(AgentStateMachineTest, ConnectReportsConnectingThenConnected) {
    ConnectRig rig;
    rig.connectGui();
    rig.protocol->connectOutcomes = {true};
    EXPECT_TRUE(rig.agent->startVpn());
    rig.scheduler->postTask(std::make_unique<HLX::FuncTask>([&] { rig.agent->setVpnState(kVpnConnected); }), 100);
    rig.advance(100);
    // Connecting, the toggled-on telemetry event, connected.
    const auto got = rig.gui->waitFor(3);
    std::vector<std::string> status;
    for (const auto& message : got) {
        if (message.text.find("vpn_status_changed") != std::string::npos) status.push_back(message.text);
    }
    ASSERT_EQ(2u, status.size());
    EXPECT_NE(std::string::npos,
              status[0].find(R"({"vpn_status_changed":{"selected_site":{"id":"s1"},"state":4003}})"))
        << status[0];
    EXPECT_NE(std::string::npos,
              status[1].find(R"({"vpn_status_changed":{"selected_site":{"id":"s1"},"state":4005}})"))
        << status[1];
    EXPECT_EQ("connected", SettingsManager::instance().getStringValue("CurrentVpnState"));
    EXPECT_EQ((std::vector<std::string>{"connect:s1"}), rig.protocol->calls);
    EXPECT_EQ((std::vector<OstraVpnState>{kVpnConnecting, kVpnConnected}), rig.factory->provisioning->states);
    EXPECT_EQ((std::vector<std::string>{"initialize", "change:tun-test"}), rig.factory->dns->calls);
    EXPECT_EQ((std::vector<std::string>{"block", "unblock", "resetRetries"}), rig.factory->killswitch->calls);
    // The block was asked for before connecting was announced (and stored).
    ASSERT_EQ(1u, rig.factory->killswitch->storedStateAtBlock.size());
    EXPECT_NE("connecting", rig.factory->killswitch->storedStateAtBlock[0]);
    EXPECT_EQ((std::vector<std::string>{"vpnConnected"}), rig.factory->provisioning->calls);
    resetSettings();
}

// Old state x new state: whether the change is stored, the toggle telemetry, DNS and the
// kill-switch calls.
TEST(AgentStateMachineTest, TransitionTable) {
    struct Case {
        OstraVpnState from, to;
        bool dialing;
        bool stored;
        std::size_t telemetry;
        std::vector<std::string> dns;
        std::vector<std::string> killswitch;
    };
    const Case cases[] = {
        {kVpnNotStarted, kVpnConnecting, false, true, 1, {}, {"block"}},
        {kVpnOff, kVpnConnecting, true, true, 1, {}, {"block:dialing", "fromOff:1"}},
        {kVpnConnected, kVpnConnecting, false, true, 0, {"restore"}, {"block"}},
        {kVpnConnecting, kVpnConnecting, false, false, 0, {}, {"block"}},
        {kVpnConnecting, kVpnConnected, false, true, 0, {"change:tun-test"}, {"unblock", "resetRetries"}},
        {kVpnConnected, kVpnOff, false, true, 1, {"restore"}, {"unblock"}},
        {kVpnConnecting, kVpnOff, false, true, 1, {"restore"}, {"unblock"}},
        {kVpnOff, kVpnOff, false, false, 0, {"restore"}, {"unblock"}},
        {kVpnNotStarted, kVpnOff, false, true, 0, {"restore"}, {"unblock"}},
        {kVpnConnecting, kVpnErrorOccurred, false, true, 0, {"restore"}, {}},
    };
    for (const Case& c : cases) {
        ConnectRig rig;
        const std::string label = std::to_string(c.from) + "->" + std::to_string(c.to);
        if (c.from != kVpnNotStarted) rig.agent->setVpnState(c.from);
        rig.runDue();
        rig.protocol->dialing = c.dialing;
        rig.factory->dns->calls.clear();
        rig.factory->killswitch->calls.clear();
        const std::size_t queued = rig.priv().queuedTelemetryEventCount();
        const std::size_t stores = rig.log.count("update vpn state in settings:");
        rig.agent->setVpnState(c.to);
        rig.runDue();
        EXPECT_EQ(c.to, rig.agent->vpnState()) << label;
        EXPECT_EQ(c.stored ? stores + 1 : stores, rig.log.count("update vpn state in settings:")) << label;
        EXPECT_EQ(queued + c.telemetry, rig.priv().queuedTelemetryEventCount()) << label;
        EXPECT_EQ(c.dns, rig.factory->dns->calls) << label;
        EXPECT_EQ(c.killswitch, rig.factory->killswitch->calls) << label;
    }
    resetSettings();
}

// A change the resolver did not take (its configuration could not be written, a full disk)
// is tried again while connected: each second five times, then every 30 s, until it takes;
// going off stops the retries.
TEST(AgentStateMachineTest, DnsChangeNotInEffectIsRetriedWhileConnected) {
    {
        ConnectRig rig;
        rig.factory->dns->changeOutcomes = std::deque<bool>(7, false);
        rig.factory->dns->changeOutcomes.push_back(true);
        rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        rig.factory->dns->calls.erase(std::remove_if(rig.factory->dns->calls.begin(), rig.factory->dns->calls.end(),
                                                     [](const std::string& call) { return call.rfind("change:", 0); }),
                                      rig.factory->dns->calls.end());
        EXPECT_EQ(1u, rig.factory->dns->calls.size());
        EXPECT_EQ(1u, rig.log.count("DNS change not in effect, retrying"));
        rig.advance(999);
        EXPECT_EQ(1u, rig.factory->dns->calls.size());
        for (int second = 0; second < 5; ++second) rig.advance(1000);
        EXPECT_EQ(6u, rig.factory->dns->calls.size());
        rig.advance(29000);
        EXPECT_EQ(6u, rig.factory->dns->calls.size());
        rig.advance(1000);
        EXPECT_EQ(7u, rig.factory->dns->calls.size());
        rig.advance(30000);
        EXPECT_EQ(8u, rig.factory->dns->calls.size());
        EXPECT_TRUE(rig.factory->dns->changeOutcomes.empty());
        rig.advance(120000);
        EXPECT_EQ(8u, rig.factory->dns->calls.size());
        EXPECT_EQ(1u, rig.log.count("DNS change not in effect, retrying"));
    }
    {
        ConnectRig rig;
        rig.factory->dns->changeOutcomes = std::deque<bool>(60, false);
        rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        rig.advance(1000);
        rig.agent->setVpnState(kVpnOff);
        rig.runDue();
        const std::size_t changes = std::count_if(rig.factory->dns->calls.begin(), rig.factory->dns->calls.end(),
                                                  [](const std::string& call) { return call.rfind("change:", 0) == 0; });
        EXPECT_EQ(2u, changes);
        for (int second = 0; second < 120; ++second) rig.advance(1000);
        EXPECT_EQ(changes, std::count_if(rig.factory->dns->calls.begin(), rig.factory->dns->calls.end(),
                                         [](const std::string& call) { return call.rfind("change:", 0) == 0; }));
    }
}

// A restore that did not give the resolver file back is tried again each second while the
// VPN is off; a connect stops the retries; after 20 attempts the failure is an error, and the
// restore is still tried every 30 s until it holds (a full disk that clears later).
TEST(AgentStateMachineTest, FailedDnsRestoreIsRetriedWhileOff) {
    {
        ConnectRig rig;
        rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        rig.factory->dns->calls.clear();
        rig.factory->dns->restoreOutcomes = {false, false, true};
        rig.agent->setVpnState(kVpnOff);
        rig.runDue();
        EXPECT_EQ((std::vector<std::string>{"restore"}), rig.factory->dns->calls);
        rig.advance(999);
        EXPECT_EQ(1u, rig.factory->dns->calls.size());
        rig.advance(1);
        rig.advance(1000);
        EXPECT_EQ((std::vector<std::string>{"restore", "restore", "restore"}), rig.factory->dns->calls);
        for (int second = 0; second < 5; ++second) rig.advance(1000);
        EXPECT_EQ(3u, rig.factory->dns->calls.size());
        EXPECT_EQ(2u, rig.log.count("DNS not restored, retry "));
    }
    {
        ConnectRig rig;
        rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        rig.factory->dns->calls.clear();
        rig.factory->dns->restoreOutcomes = std::deque<bool>(21, false);
        rig.factory->dns->restoreOutcomes.push_back(true);
        rig.agent->setVpnState(kVpnOff);
        for (int second = 0; second < 30; ++second) rig.advance(1000);
        EXPECT_EQ(20u, rig.factory->dns->calls.size());
        EXPECT_EQ(1u, rig.log.count("DNS settings not restored"));
        rig.advance(18000);
        EXPECT_EQ(20u, rig.factory->dns->calls.size());
        rig.advance(1000);
        EXPECT_EQ(21u, rig.factory->dns->calls.size());
        rig.advance(30000);
        EXPECT_EQ(22u, rig.factory->dns->calls.size());
        rig.advance(60000);
        EXPECT_EQ(22u, rig.factory->dns->calls.size());
        EXPECT_EQ(1u, rig.log.count("DNS settings not restored"));
    }
    {
        ConnectRig rig;
        rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        rig.factory->dns->restoreOutcomes = {false, false};
        rig.agent->setVpnState(kVpnOff);
        rig.agent->setVpnState(kVpnConnecting);
        rig.factory->dns->calls.clear();
        for (int second = 0; second < 5; ++second) rig.advance(1000);
        EXPECT_EQ(0, std::count(rig.factory->dns->calls.begin(), rig.factory->dns->calls.end(), "restore"));
    }
    resetSettings();
}

// startVpn's refusals: each ends off, or connecting with a delayed connect queued.
TEST(AgentStateMachineTest, StartVpnRefusals) {
    struct Case {
        const char* label;
        std::function<void(ConnectRig&)> arrange;
        OstraVpnState state;
        const char* line;
        bool delayedQueued;
    };
    const Case cases[] = {
        {"no site", [](ConnectRig& r) { r.agent->currentSite() = HLXSiteConfigPriv(); }, kVpnOff,
         "OstraAgent::notifyError: 109", false},
        {"driver needs reboot",
         [](ConnectRig& r) {
             r.factory->drivers->tunnelUsable = false;
             r.factory->drivers->tunnelRebootNeeded = true;
         },
         kVpnOff, "OstraAgent::notifyError: 112", false},
        {"only link-local addresses",
         [](ConnectRig& r) { *r.factory->addresses = {agenttest::addressOn("169.254.3.4", "eth0"), agenttest::addressOn("fe80::1", "eth0")}; },
         kVpnConnecting, "Delaying connecting as not having valid IP addresses yet", true},
    };
    for (const Case& c : cases) {
        ConnectRig rig;
        c.arrange(rig);
        EXPECT_FALSE(rig.agent->startVpn()) << c.label;
        EXPECT_EQ(c.state, rig.agent->vpnState()) << c.label;
        EXPECT_TRUE(rig.log.contains(c.line)) << c.label;
        EXPECT_EQ(0u, rig.connects()) << c.label;
        EXPECT_EQ(c.delayedQueued, rig.scheduler->containsTask("delayedconnecting")) << c.label;
        if (c.delayedQueued) {
            // The kill switch saw the delayed connect being set up, and the retry comes 10 s later.
            EXPECT_EQ(std::vector<bool>{true}, rig.factory->killswitch->delayedAtBlock);
            *rig.factory->addresses = {agenttest::addressOn("192.0.2.10", "eth0")};
            rig.protocol->connectOutcomes = {true};
            rig.advance(9999);
            EXPECT_EQ(0u, rig.connects());
            rig.advance(1);
            EXPECT_EQ(1u, rig.connects());
        }
    }
    // A driver that fails without a reboot is only a warning.
    ConnectRig rig;
    rig.factory->drivers->tunnelUsable = false;
    rig.protocol->connectOutcomes = {true};
    EXPECT_TRUE(rig.agent->startVpn());
    EXPECT_TRUE(rig.log.contains("Failed to install driver with driver tool. Keep trying"));
    resetSettings();
}

// A connect that fails at once is retried from a fresh task with 125.
TEST(AgentStateMachineTest, FailedConnectRetriesAsynchronously) {
    ConnectRig rig;
    rig.protocol->connectOutcomes = {false, true};
    EXPECT_FALSE(rig.agent->startVpn());
    EXPECT_EQ(1u, rig.connects());
    EXPECT_TRUE(rig.scheduler->containsTask("vpnreconnectasync"));
    rig.runDue();
    EXPECT_EQ(2u, rig.connects());
    EXPECT_TRUE(rig.log.contains("async vpn reconnect"));
    EXPECT_TRUE(rig.log.contains("OstraAgent::tryVpnReconnect"));
}

// Error 113: four retries, the fifth gives up with the error and off; 106 and 112 give up at
// once. The first retries within the protocol's own count start at once, later ones wait.
TEST(AgentStateMachineTest, RetryPolicyTable) {
    struct Case {
        OstraError error;
        int calls;
        int expectedRetries;
    };
    const Case cases[] = {{113, 5, 4}, {106, 1, 0}, {112, 1, 0}, {125, 4, 4}};
    for (const Case& c : cases) {
        ConnectRig rig;
        rig.protocol->connectOutcomes = std::deque<bool>(20, true);
        rig.agent->setVpnState(kVpnConnecting);
        int retries = 0;
        for (int i = 0; i < c.calls; ++i) retries += rig.agent->tryVpnReconnect(c.error) ? 1 : 0;
        EXPECT_EQ(c.expectedRetries, retries) << c.error;
        const bool gaveUp = c.expectedRetries < c.calls;
        EXPECT_EQ(gaveUp, rig.log.contains("OstraAgent::notifyError: " + std::to_string(c.error))) << c.error;
        EXPECT_EQ(gaveUp ? kVpnOff : kVpnConnecting, rig.agent->vpnState()) << c.error;
        if (c.expectedRetries == 4) {
            // maxVpnAutoRetries 2: two immediate starts, then two delayed ones after a full disconnect.
            EXPECT_EQ(2u, rig.connects()) << c.error;
            EXPECT_EQ(2u, rig.log.count("Delaying VPN autoretry by:")) << c.error;
            EXPECT_EQ(2, std::count(rig.protocol->calls.begin(), rig.protocol->calls.end(), "ensureFullyDisconnected"));
        }
    }
    resetSettings();
}

TEST(AgentStateMachineTest, RetryRefusalsAndAdapterRestart) {
    {
        ConnectRig rig;
        rig.protocol->readyToConnect = false;
        EXPECT_FALSE(rig.agent->tryVpnReconnect(125));
        EXPECT_TRUE(rig.log.contains("Other VPN start operation already ongoing, ignore this"));
        EXPECT_EQ(kVpnNotStarted, rig.agent->vpnState());
    }
    for (const bool restartSetting : {false, true}) {
        ConnectRig rig;
        SettingsManager::instance().setBoolValue("RestartAdapterOnDhcpError", restartSetting);
        rig.protocol->connectOutcomes = {true, true};
        EXPECT_TRUE(rig.agent->tryVpnReconnect(123));
        EXPECT_TRUE(rig.agent->tryVpnReconnect(125));
        EXPECT_EQ(restartSetting ? std::vector<int>{2000} : std::vector<int>{}, rig.factory->drivers->restarts);
    }
    resetSettings();
}

// While asleep a retry waits 2147483647 ms: queued, not run a day later.
TEST(AgentStateMachineTest, RetryWhileAsleepWaitsForTheWakeUp) {
    ConnectRig rig;
    rig.priv().setIsSleepState(true);
    rig.agent->setVpnState(kVpnConnecting);
    EXPECT_TRUE(rig.agent->tryVpnReconnect(125));
    EXPECT_TRUE(rig.log.contains("Delay start due sleep state"));
    EXPECT_TRUE(rig.log.contains("Delaying VPN autoretry by:2147483647 msecs"));
    EXPECT_TRUE(rig.scheduler->containsTask("delayedconnecting"));
    EXPECT_EQ(std::vector<std::string>{"ensureFullyDisconnected"}, rig.protocol->calls);
    rig.advance(86400000);
    EXPECT_TRUE(rig.scheduler->containsTask("delayedconnecting"));
    EXPECT_EQ(0u, rig.connects());
    rig.priv().setIsSleepState(false);
}

// Ten starts within 20 s: the tenth waits 2050-4000 ms, the next 4050-6000 ms.
TEST(AgentStateMachineTest, TooFrequentStartsAreDelayed) {
    ConnectRig rig;
    rig.protocol->connectOutcomes = std::deque<bool>(20, true);
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(rig.agent->startVpn()) << i;
        rig.clock->advance(1000);
    }
    EXPECT_FALSE(rig.agent->startVpn());
    rig.clock->advance(1000);
    EXPECT_FALSE(rig.agent->startVpn());
    const std::vector<std::string> lines = rig.log.matching("Delaying connecting due too frequent attempt by ");
    ASSERT_EQ(2u, lines.size());
    const int64_t first = delayIn(lines[0]), second = delayIn(lines[1]);
    EXPECT_GE(first, 2050);
    EXPECT_LE(first, 4000);
    EXPECT_GE(second, 4050);
    EXPECT_LE(second, 6000);
    EXPECT_EQ(9u, rig.connects());
    EXPECT_TRUE(rig.scheduler->containsTask("delayedconnecting"));
    EXPECT_EQ(kVpnConnecting, rig.agent->vpnState());
}

// Traffic: only a base while connecting; a lower count adds all of it; stored and sent.
TEST(AgentStateMachineTest, TrafficCounters) {
    ConnectRig rig;
    rig.connectGui();
    SettingsManager& settings = SettingsManager::instance();
    rig.agent->setVpnState(kVpnConnecting);
    rig.agent->updateTrafficCounters(100, 50);
    EXPECT_EQ(0, settings.getLongLongValue("TrafficCounterIn"));
    rig.agent->setVpnState(kVpnConnected);
    rig.agent->updateTrafficCounters(300, 80);
    EXPECT_EQ(200, settings.getLongLongValue("TrafficCounterIn"));
    EXPECT_EQ(30, settings.getLongLongValue("TrafficCounterOut"));
    rig.agent->updateTrafficCounters(40, 90);
    EXPECT_EQ(240, settings.getLongLongValue("TrafficCounterIn"));
    EXPECT_EQ(40, settings.getLongLongValue("TrafficCounterOut"));
    rig.runDue();
    bool sawTotal = false;
    for (const auto& message : rig.gui->waitFor(4)) {
        sawTotal = sawTotal || message.text.find("\"traffic_update\":{\"bytes\":280}") != std::string::npos;
    }
    EXPECT_TRUE(sawTotal);
    resetSettings();
}

// The statistics: each slow phase counted once by what started it; the daily line.
TEST(AgentStateMachineTest, ConnectivityStatisticsTable) {
    struct Case {
        const char* label;
        std::function<void(ConnectRig&)> run;
        int mc, ac, rc, rs;
    };
    const auto check = [](ConnectRig& r) { r.priv().statistics().handleVpnConnectivityStatisticsCheck(); };
    const auto reconnectAfterResume = [check](int64_t secondsAfterResume) {
        return [check, secondsAfterResume](ConnectRig& r) {
            r.agent->setVpnState(kVpnConnected);
            r.agent->setVpnState(kVpnConnecting);
            r.priv().setIsSleepState(true);
            r.clock->advance(5000);
            r.priv().setIsSleepState(false);
            r.clock->advance(secondsAfterResume * 1000);
            check(r);
        };
    };
    const Case cases[] = {
        {"manual, slow, checked twice",
         [check](ConnectRig& r) {
             r.priv().handleUiConnectVpn();
             r.agent->setVpnState(kVpnConnecting);
             r.clock->advance(21000);
             check(r);
             check(r);
         },
         1, 0, 0, 0},
        {"manual, within the limit",
         [check](ConnectRig& r) {
             r.priv().handleUiConnectVpn();
             r.agent->setVpnState(kVpnConnecting);
             r.clock->advance(20000);
             check(r);
         },
         0, 0, 0, 0},
        {"automatic",
         [check](ConnectRig& r) {
             r.priv().handleAutoConnectVpn();
             r.agent->setVpnState(kVpnConnecting);
             r.clock->advance(25000);
             check(r);
         },
         0, 1, 0, 0},
        {"reconnect 30 s after resume", reconnectAfterResume(30), 0, 0, 0, 1},
        {"reconnect 200 s after resume", reconnectAfterResume(200), 0, 0, 1, 0},
        {"no usable address",
         [check](ConnectRig& r) {
             r.agent->setVpnState(kVpnConnecting);
             r.priv().updateAddressList({agenttest::addressOn("169.254.0.9", "eth0")}, false);
             r.clock->advance(60000);
             check(r);
         },
         0, 0, 0, 0},
        {"user gives up after the limit",
         [](ConnectRig& r) {
             r.agent->setVpnState(kVpnConnecting);
             r.clock->advance(30000);
             r.priv().handleUiDisconnectVpn();
         },
         1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ConnectRig rig;
        SettingsManager::instance().setIntValue("VpnConnectivityCheckInterval", 20000);
        rig.priv().updateAddressList({agenttest::addressOn("192.0.2.10", "eth0")}, false);
        c.run(rig);
        const auto& stats = rig.priv().statistics();
        EXPECT_EQ(c.mc, stats.mc()) << c.label;
        EXPECT_EQ(c.ac, stats.ac()) << c.label;
        EXPECT_EQ(c.rc, stats.rc()) << c.label;
        EXPECT_EQ(c.rs, stats.rs()) << c.label;
    }
    // The daily line: error level with reporting on; counts reset; nothing when all are 0.
    for (const bool reporting : {true, false}) {
        ConnectRig rig;
        SettingsManager::instance().setIntValue("VpnConnectivityCheckInterval", 20000);
        SettingsManager::instance().setBoolValue("VpnConnectivityReportingEnabled", reporting);
        rig.priv().updateAddressList({agenttest::addressOn("192.0.2.10", "eth0")}, false);
        rig.agent->setVpnState(kVpnConnecting);
        rig.clock->advance(21000);
        check(rig);
        rig.priv().handleVpnConnecitivtyStatisticsReporting();
        const std::string line = "VpnConnectivityStats mc:1, ac:0, rc:0, rs:0";
        EXPECT_EQ(static_cast<int>(reporting ? JV::LogLevel::Error : JV::LogLevel::Info), rig.log.levelOf(line));
        EXPECT_EQ(0, rig.priv().statistics().mc());
        rig.priv().handleVpnConnecitivtyStatisticsReporting();
        EXPECT_EQ(1u, rig.log.count("VpnConnectivityStats"));
    }
    resetSettings();
}

// The captive gate: off by setting; always before a check completed; after failures only
// below the maximum and on every fifth retry attempt; never after a check without problem.
TEST(AgentStateMachineTest, CaptiveCheckGate) {
    struct Case {
        const char* label;
        bool enabled;
        int failures;  // -1: no check completed; 0: completed without problem
        int retryAttempts;
        bool expected;
    };
    const Case cases[] = {
        {"disabled", false, -1, 0, false}, {"not done", true, -1, 3, true},   {"no problem", true, 0, 0, false},
        {"1 failure, 0 retries", true, 1, 0, true}, {"1 failure, 5 retries", true, 1, 5, true},
        {"1 failure, 3 retries", true, 1, 3, false}, {"2 failures, 10 retries", true, 2, 10, true},
        {"3 failures (maximum)", true, 3, 0, false},
    };
    for (const Case& c : cases) {
        ConnectRig rig;
        SettingsManager::instance().setBoolValue("CaptivePortalChecksEnabled", c.enabled);
        for (int i = 0; i < c.failures; ++i) rig.priv().setIsCaptivePortalCheckDone(true, true);
        if (c.failures == 0) rig.priv().setIsCaptivePortalCheckDone(true, false);
        rig.factory->killswitch->attempts = c.retryAttempts;
        EXPECT_EQ(c.expected, rig.priv().isCaptiveCheckAllowed()) << c.label;
        EXPECT_EQ(!c.enabled, rig.log.contains("Captive checks disabled by settings")) << c.label;
    }
    // A running check is not started twice; a successful connect resets the gate.
    ConnectRig rig;
    EXPECT_TRUE(rig.agent->checkCaptivePortalIfNeeded(true));
    EXPECT_TRUE(rig.priv().sslContextErrorSuspected);
    EXPECT_FALSE(rig.agent->checkCaptivePortalIfNeeded(false));
    EXPECT_TRUE(rig.log.contains("Already checking captive portal, wait for results"));
    EXPECT_TRUE(rig.priv().startCaptivePortalCheck());
    EXPECT_EQ(1, rig.factory->captiveCreated);
    rig.priv().setIsCaptivePortalCheckDone(true, false);
    rig.priv().stopCaptivePortalCheck();
    EXPECT_FALSE(rig.priv().isCaptiveCheckAllowed());
    rig.agent->setVpnState(kVpnConnected);
    EXPECT_TRUE(rig.priv().isCaptiveCheckAllowed());
    resetSettings();
}

// Usable = not "169.254" or "fe80::"; new addresses are those not stored before.
TEST(AgentStateMachineTest, UsableAndNewAddresses) {
    const std::pair<const char*, bool> linkLocal[] = {{"169.254.1.1", true}, {"fe80::1", true},   {"10.0.0.1", false},
                                                      {"169.25.4.1", false},  {"fe80:1::2", false}, {"2001:db8::1", false}};
    for (const auto& entry : linkLocal) EXPECT_EQ(entry.second, HLXAgentPrivate::isLinkLocalAddress(entry.first)) << entry.first;
    ConnectRig rig;
    rig.priv().updateAddressList({agenttest::addressOn("192.0.2.10", "eth0")}, false);
    bool allLinkLocal = false;
    EXPECT_FALSE(rig.priv().hasNewIpAddresses({agenttest::addressOn("192.0.2.10", "eth0")}, allLinkLocal));
    EXPECT_FALSE(allLinkLocal);
    EXPECT_TRUE(rig.priv().hasNewIpAddresses({agenttest::addressOn("169.254.7.7", "eth1"), agenttest::addressOn("fe80::5", "eth1")}, allLinkLocal));
    EXPECT_TRUE(allLinkLocal);
    EXPECT_TRUE(rig.log.contains("New IP:169.254.7.7"));
    EXPECT_EQ(1u, rig.priv().addressList().size());
}
