// Interface-change, routing and sleep signals, DNS restore, the certificate-check interval,
// the tear-down and the toggle telemetry, on doubles and a manual clock (the test thread is
// the agent's thread).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ostraservice/core/tests/AgentTestSupport.h"

using agenttest::ClockRig;

namespace {

void resetSettings() {
    SettingsManager& s = SettingsManager::instance();
    for (const char* key : {"TrafficCounterIn", "TrafficCounterOut", "CertRenewalCheckTime", "BrowsingProtectionCounter",
                            "AntiTrackingCounter", "TE_disabled_vpn_toggled_by_sdk_event"})
        s.remove(key);
}

std::size_t count(const std::vector<std::string>& calls, const std::string& what) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), what));
}

}  // namespace

// A burst of interface changes while connected gives one check, 3000 ms after the last.
TEST(AgentNetworkChecksTest, InterfaceChangesCollapseIntoOneCheck) {
    ClockRig rig;
    rig.agent->setVpnState(kVpnConnected);
    rig.priv().updateAddressList({agenttest::addressOn("192.0.2.10", "eth0")}, false);
    *rig.factory->addresses = {agenttest::addressOn("192.0.2.10", "eth0"), agenttest::addressOn("10.0.0.9", "eth1")};
    for (int i = 0; i < 10; ++i) {
        rig.agent->handleIpInterfaceChange();
        rig.advance(290);
    }
    rig.advance(3000 - 290);
    EXPECT_EQ(1u, rig.log.count("OstraAgent::checkIpInterfaceChanges: Finished"));
    EXPECT_EQ(1u, count(rig.factory->protocols[1]->calls, "ipAddressChanged"));
    EXPECT_TRUE(rig.log.contains("New IP:10.0.0.9"));
}

// The interface check by state and addresses.
TEST(AgentNetworkChecksTest, InterfaceCheckTable) {
    struct Case {
        const char* label;
        OstraVpnState state;
        std::vector<HLXIpAddressInfo> addresses;
        bool delayedConnect;
        const char* line;
        std::size_t protocolCalls;
        bool restoreDnsQueued;
    };
    const Case cases[] = {
        {"off: DNS restore only", kVpnOff, {agenttest::addressOn("10.0.0.9", "eth1")}, false, nullptr, 0, true},
        {"only link-local", kVpnConnected, {agenttest::addressOn("169.254.1.1", "eth1")}, false, "Only link local addresses, ignore", 0,
         false},
        {"connecting with a delayed connect", kVpnConnecting, {agenttest::addressOn("10.0.0.9", "eth1")}, true,
         "Retry connecting via timer", 0, false},
        {"no interfaces", kVpnConnected, {}, false, "No interfaces available", 0, false},
    };
    for (const Case& c : cases) {
        ClockRig rig;
        rig.agent->setVpnState(c.state);
        if (c.delayedConnect) rig.agent->startDelayedConnectingTimer(60000);
        *rig.factory->addresses = c.addresses;
        rig.agent->handleIpInterfaceChange();
        EXPECT_EQ(c.restoreDnsQueued, rig.scheduler->containsTask("restoredns")) << c.label;
        rig.advance(3000);
        if (c.line) EXPECT_TRUE(rig.log.contains(c.line)) << c.label;
        EXPECT_EQ(c.protocolCalls, count(rig.factory->protocols[1]->calls, "ipAddressChanged")) << c.label;
        if (c.delayedConnect) {
            // The delayed connect now comes 500 ms after the check, with the retry count reset.
            EXPECT_EQ(1u, count(rig.factory->killswitch->calls, "resetRetries"));
            EXPECT_TRUE(rig.scheduler->containsTask("delayedconnecting"));
        }
    }
    // Not started: nothing at all.
    ClockRig rig;
    rig.agent->handleIpInterfaceChange();
    EXPECT_FALSE(rig.scheduler->containsTask("restoredns"));
    EXPECT_FALSE(rig.scheduler->containsTask("checkipinterfacechange"));
}

// Two failing restores in the off state: one retry 1000 ms later, then the warning.
TEST(AgentNetworkChecksTest, DnsRestoreRetriesOnce) {
    ClockRig rig;
    rig.agent->setVpnState(kVpnOff);
    rig.factory->dns->calls.clear();
    rig.factory->dns->restoreOutcomes = {false, false};
    rig.agent->handleIpInterfaceChange();
    rig.advance(1000);
    EXPECT_EQ(1u, count(rig.factory->dns->calls, "restore"));
    EXPECT_TRUE(rig.log.contains("Restore DNS settings failed, retry once after small delay"));
    rig.advance(999);
    EXPECT_EQ(1u, count(rig.factory->dns->calls, "restore"));
    rig.advance(1);
    EXPECT_EQ(2u, count(rig.factory->dns->calls, "restore"));
    // The retry notice once, and the warning once.
    EXPECT_EQ(1u, rig.log.count("Restore DNS settings failed, retry once after small delay"));
    EXPECT_EQ(2u, rig.log.count("OstraAgent::doRestoreDnsSettingsAtOffState: Restore DNS settings failed"));
    rig.advance(5000);
    EXPECT_EQ(2u, count(rig.factory->dns->calls, "restore"));
    // Connecting: nothing restored.
    rig.agent->setVpnState(kVpnConnecting);
    rig.factory->dns->calls.clear();
    rig.agent->doRestoreDnsSettingsAtOffState(true);
    EXPECT_TRUE(rig.factory->dns->calls.empty());
}

// A stop while connected restores DNS once the tunnel's program is gone, trying until it
// holds (within a bound): no later task runs to retry it.
TEST(AgentNetworkChecksTest, StopWhileConnectedRestoresDnsAfterTheTunnelEnds) {
    for (const bool holdsAtLast : {true, false}) {
        ClockRig rig;
        rig.agent->setVpnState(kVpnConnected);
        rig.factory->dns->calls.clear();
        // The disconnect's restore and a few after it fail (the tunnel still held its link).
        rig.factory->dns->restoreOutcomes = std::deque<bool>(holdsAtLast ? 4 : 60, false);
        if (holdsAtLast) rig.factory->dns->restoreOutcomes.push_back(true);
        rig.agent->stop();
        EXPECT_EQ(holdsAtLast, rig.factory->dns->restoreOutcomes.empty()) << holdsAtLast;
        EXPECT_EQ(!holdsAtLast, rig.log.contains("OstraAgent::stop: DNS settings not restored")) << holdsAtLast;
        EXPECT_EQ(holdsAtLast ? 5u : 41u, count(rig.factory->dns->calls, "restore")) << holdsAtLast;
    }
}

// Routing: ok cancels a pending check; still wrong after the delay gives 128 unless asleep
// or the protocol handles it.
TEST(AgentNetworkChecksTest, RoutingCheck) {
    struct Case {
        bool sleeping, handled;
        bool error;
    };
    for (const Case& c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, false}}) {
        ClockRig rig;
        *rig.factory->routingCorrect = false;
        rig.agent->setVpnState(kVpnConnected);
        rig.agent->checkRoutingProblem(false);
        ASSERT_TRUE(rig.scheduler->containsTask("routingcheck"));
        rig.factory->protocols[1]->routeLostHandled = c.handled;
        if (c.sleeping) rig.priv().setIsSleepState(true);
        rig.advance(10000);
        EXPECT_EQ(c.error, rig.log.contains("OstraAgent::notifyError: 128"));
        EXPECT_EQ(c.sleeping, rig.log.contains("VPN routing still not correct but in sleep state, ignore"));
    }
    ClockRig rig;
    rig.agent->checkRoutingProblem(false);
    rig.agent->checkRoutingProblem(true);
    EXPECT_FALSE(rig.scheduler->containsTask("routingcheck"));
}

// Suspend and resume through the control handler's entry points.
TEST(AgentNetworkChecksTest, SleepAndResume) {
    ClockRig rig;
    rig.agent->setVpnState(kVpnConnecting);
    rig.agent->startDelayedConnectingTimer(2147483647);
    rig.agent->enterSleepState();
    rig.agent->enterSleepState();
    EXPECT_EQ(1u, rig.log.count("is sleep state:yes"));
    rig.runDue();
    EXPECT_EQ(std::vector<std::string>{"sleep"}, rig.factory->protocols[1]->calls);
    rig.agent->leaveSleepState();
    EXPECT_EQ(1u, rig.log.count("is sleep state:no"));
    rig.runDue();
    EXPECT_TRUE(rig.log.contains("Reset current IP addresses due resume from sleep"));
    EXPECT_EQ((std::vector<std::string>{"sleep", "wake"}), rig.factory->protocols[1]->calls);
    // The waiting connect now comes 15000 ms after the wake-up.
    rig.factory->protocols[1]->connectOutcomes = {true};
    rig.agent->currentSite().id = "s1";
    rig.advance(14999);
    EXPECT_EQ(0u, count(rig.factory->protocols[1]->calls, "connect:s1"));
    rig.advance(1);
    EXPECT_EQ(1u, count(rig.factory->protocols[1]->calls, "connect:s1"));
}

// The certificate check: skipped 0-43200 s after the last, run at 43201 s or when the clock
// went back; the time is written first.
TEST(AgentNetworkChecksTest, CertificateCheckInterval) {
    struct Case {
        int64_t secondsSinceLast;
        bool runs;
    };
    const Case cases[] = {{0, false}, {43200, false}, {43201, true}, {-1, true}, {100000, true}};
    for (const Case& c : cases) {
        resetSettings();
        ClockRig rig;
        const int64_t now = rig.scheduler->now() / 10000000;
        SettingsManager::instance().setCertRenewalCheckTime(now - c.secondsSinceLast);
        EXPECT_EQ(c.runs, rig.agent->checkCertRenewal()) << c.secondsSinceLast;
        EXPECT_EQ(c.runs ? 1u : 0u, count(rig.factory->provisioning->calls, "certRenewal")) << c.secondsSinceLast;
        EXPECT_EQ(c.runs ? now : now - c.secondsSinceLast, SettingsManager::instance().getCertRenewalCheckTime());
    }
    resetSettings();
}

// A failed protocol disconnect still ends off, but only after the tunnel is made fully down.
TEST(AgentNetworkChecksTest, DisconnectEnsuresTheTunnelIsDownBeforeOff) {
    for (const bool disconnects : {true, false}) {
        ClockRig rig;
        rig.agent->setVpnState(kVpnConnected);
        auto& protocol = *rig.factory->protocols[1];
        protocol.calls.clear();
        protocol.disconnectOutcomes = {disconnects};
        rig.agent->disconnectVpn();
        EXPECT_EQ(kVpnOff, rig.agent->vpnState());
        const std::vector<std::string> expected =
            disconnects ? std::vector<std::string>{"disconnect"}
                        : std::vector<std::string>{"disconnect", "ensureFullyDisconnected"};
        EXPECT_EQ(expected, protocol.calls);
        EXPECT_EQ(!disconnects, rig.log.contains("Disconnect done with failure"));
    }
}

// The toggle event: its data and the setting that disables it.
TEST(AgentNetworkChecksTest, ToggleTelemetryEvent) {
    resetSettings();
    SettingsManager& settings = SettingsManager::instance();
    settings.setLongLongValue("TrafficCounterIn", 1500);
    settings.setLongLongValue("TrafficCounterOut", 1499);
    settings.setLongLongValue("BrowsingProtectionCounter", 7);
    ClockRig rig;
    rig.connectGui();
    rig.agent->doVpnToggledTelemetryEvent(true);
    settings.setBoolValue("TE_disabled_vpn_toggled_by_sdk_event", true);
    rig.agent->doVpnToggledTelemetryEvent(false);
    rig.agent->notifyVpnStatusChanged();
    const auto got = rig.gui->waitFor(2);
    ASSERT_EQ(2u, got.size());
    const nlohmann::json event = nlohmann::json::parse(got[0].text)["telemetry_event"];
    EXPECT_EQ("vpn_toggled_by_sdk_event", event.value("event_id", "")) << got[0].text;
    EXPECT_EQ(R"({"blocked_harmful":7,"blocked_tracking":0,"traffic_kb":2,"vpn_activated":true})",
              event.value("event_data", ""))
        << got[0].text;
    EXPECT_NE(std::string::npos, got[1].text.find("vpn_status_changed"));
    EXPECT_TRUE(rig.log.contains("VPN toggle telemetry disabled"));
    resetSettings();
}
