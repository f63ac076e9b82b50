// The agent's construction, queries, destruction and its named tasks, on doubles.
#include <gtest/gtest.h>

#include <thread>

#include "common/tasks/HLXTaskClock.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/HLXProtectionLogUser.h"
#include "ostraservice/core/tests/AgentTestSupport.h"
#include "platform/testsupport/Eventually.h"

using agenttest::AgentRig;
using agenttest::DoublesFactory;

namespace {

void clearProtocolSettings() {
    SettingsManager::instance().remove("VpnProtocol");
    SettingsManager::instance().remove("OverrideUseIpSecAsDefault");
}

// A scheduler that records how each task was posted and keeps it queued.
class RecordingScheduler : public HLX::TaskScheduler {
public:
    struct Post {
        std::string name;
        bool unique;
        const void* owner;
        int64_t delayMs;
        bool replacing;
    };
    RecordingScheduler() : HLX::TaskScheduler(std::make_shared<HLX::ManualTaskClock>()) {}
    int64_t postTask(std::unique_ptr<HLX::Task> task, int64_t delayMs, int64_t jitterMs) override {
        record(*task, delayMs, jitterMs, false);
        return HLX::TaskScheduler::postTask(std::move(task), delayMs, jitterMs);
    }
    int64_t postTaskReplacing(std::unique_ptr<HLX::Task> task, int64_t delayMs, int64_t jitterMs) override {
        record(*task, delayMs, jitterMs, true);
        return HLX::TaskScheduler::postTaskReplacing(std::move(task), delayMs, jitterMs);
    }
    std::vector<Post> posts;

private:
    void record(const HLX::Task& task, int64_t delayMs, int64_t jitterMs, bool replacing) {
        EXPECT_EQ(0, jitterMs) << task.name();
        posts.push_back({task.name(), task.isUnique(), task.owner(), delayMs, replacing});
    }
};

}  // namespace

// Which protocol objects exist and which one is current, from the backend's support and the
// settings; unusable settings are logged and the default stays.
TEST(OstraAgentTest, ProtocolSetAndCurrentProtocol) {
    struct Case {
        bool tcp, ipsec;
        const char* ipsecDefault;  // OverrideUseIpSecAsDefault, null: absent
        int vpnProtocol;           // 0: absent
        int expectedType;
        std::vector<int> expectedSet;
        const char* expectedLine;
    };
    const Case cases[] = {
        {false, false, nullptr, 0, 1, {1}, "Ipsec not supported"},
        {false, false, nullptr, 3, 1, {1}, "OstraAgent::setCurrentVpnProtocol: Not supported protocol value:3"},
        {true, true, nullptr, 5, 1, {1, 3, 4}, "OstraAgent::setCurrentVpnProtocol: invalid protocol type value"},
        {true, true, nullptr, 4, 4, {1, 3, 4}, "Set current VPN protocol to:4"},
        {false, true, "true", 0, 3, {1, 3}, "Using ipsec as default protocol"},
        {true, false, nullptr, 0, 1, {1, 4}, "OpenVPN-TCP-only mode supported"},
    };
    for (const Case& c : cases) {
        clearProtocolSettings();
        if (c.ipsecDefault) SettingsManager::instance().setBoolValue("OverrideUseIpSecAsDefault", true);
        if (c.vpnProtocol) SettingsManager::instance().setIntValue("VpnProtocol", c.vpnProtocol);
        auto factory = std::make_shared<DoublesFactory>();
        factory->tcpOnlySupported = c.tcp;
        factory->ipSecSupported = c.ipsec;
        coretest::LogCapture log;
        AgentRig rig(factory);
        std::vector<int> types;
        for (const auto& entry : rig.agent->protocols()) types.push_back(entry.first);
        EXPECT_EQ(c.expectedSet, types) << c.vpnProtocol;
        EXPECT_EQ(c.expectedType, rig.agent->currentProtocolType()) << c.vpnProtocol;
        EXPECT_EQ(c.expectedType, rig.agent->currentVpnProtocol()->type());
        EXPECT_TRUE(log.contains(c.expectedLine)) << c.expectedLine;
        // The DNS helper is initialised once; protocol objects are not (start does that).
        EXPECT_EQ(std::vector<std::string>{"initialize"}, factory->dns->calls);
        for (const auto& entry : factory->protocols) EXPECT_TRUE(entry.second->calls.empty());
    }
    clearProtocolSettings();
}

TEST(OstraAgentTest, InitialStateAndProcessRecord) {
    clearProtocolSettings();
    {
        AgentRig rig;
        OstraAgent& agent = *rig.agent;
        EXPECT_EQ(&agent, OstraAgent::processAgent());
        EXPECT_TRUE(agent.isVpnNotStarted());
        EXPECT_FALSE(agent.isVpnActive());
        EXPECT_FALSE(agent.isShuttingDown());
        EXPECT_FALSE(agent.isVpnStoppedByUser());
        EXPECT_FALSE(agent.isConnectingDelayed());
        EXPECT_FALSE(agent.isSleepState());
        EXPECT_EQ(-1, agent.millisecondsSinceWakeUp());
        EXPECT_EQ(0, agent.connectionHealthCheckState());
        EXPECT_EQ(&rig.loop.scheduler, &agent.taskScheduler());
    }
    EXPECT_EQ(nullptr, OstraAgent::processAgent());
}

// Unknown IPv6 support reads as false; a check that answered is kept and not asked again.
TEST(OstraAgentTest, Ipv6SupportIsFalseWhileUnknownAndAskedOnceKnown) {
    struct Case {
        bool canInitialize, succeeds, supported;
        bool expected;
        int runsAfterTwoQueries;
    };
    const Case cases[] = {
        {false, true, true, false, 0},
        {true, false, true, false, 2},
        {true, true, true, true, 1},
        {true, true, false, false, 1},
    };
    for (const Case& c : cases) {
        auto factory = std::make_shared<DoublesFactory>();
        factory->ipv6CanInitialize = c.canInitialize;
        factory->ipv6Succeeds = c.succeeds;
        factory->ipv6Supported = c.supported;
        AgentRig rig(factory);
        EXPECT_EQ(c.expected, rig.agent->isIpv6Supported());
        EXPECT_EQ(c.expected, rig.agent->isIpv6Supported());
        EXPECT_EQ(c.runsAfterTwoQueries, factory->ipv6Runs);
    }
}

// The route monitor's thread asks for the current protocol and for IPv6 support while the
// scheduler thread adds and removes protocols and changes the current one.
TEST(OstraAgentTest, RouteThreadQueriesWhileTheProtocolSetChanges) {
    clearProtocolSettings();
    auto factory = std::make_shared<DoublesFactory>();
    factory->tcpOnlySupported = true;
    AgentRig rig(factory);
    constexpr int kRounds = 200;
    std::thread route([&] {
        for (int i = 0; i < kRounds; ++i) {
            rig.agent->routingModified(false);
            rig.agent->isIpv6Supported();
        }
    });
    rig.loop.runOnLoop([&] {
        for (int i = 0; i < kRounds; ++i) {
            const bool tcp = i % 2 == 0;
            factory->provisioning->tcpOnlySupported = tcp;
            rig.agent->updateAvailableVpnProtocols();
            if (tcp) rig.agent->uiSetVpnProtocol(kProtocolOpenVpnTcp);
            rig.agent->isIpv6Supported();
        }
    });
    route.join();
    rig.loop.drain();
    // The last round removed TCP-only, which put the current protocol back to UDP.
    EXPECT_EQ(0u, rig.agent->protocols().count(kProtocolOpenVpnTcp));
    EXPECT_EQ(kProtocolOpenVpnUdp, rig.agent->currentProtocolType());
    EXPECT_TRUE(rig.agent->isIpv6Supported());
    EXPECT_EQ(1, factory->ipv6Runs);
    clearProtocolSettings();
}

TEST(OstraAgentTest, OperationsAllowedOnlyForTheCurrentProtocolAndDnsRestoreFollowsIt) {
    clearProtocolSettings();
    auto factory = std::make_shared<DoublesFactory>();
    factory->tcpOnlySupported = true;
    AgentRig rig(factory);
    EXPECT_TRUE(rig.agent->isVpnOperationsAllowed(*factory->protocols[1]));
    EXPECT_FALSE(rig.agent->isVpnOperationsAllowed(*factory->protocols[4]));

    factory->dns->restoreOutcomes = {false};
    EXPECT_FALSE(rig.agent->restoreDnsSettingsIfNeeded());
    EXPECT_TRUE(rig.agent->restoreDnsSettingsIfNeeded());
    factory->protocols[1]->changesDns = false;
    EXPECT_FALSE(rig.agent->restoreDnsSettingsIfNeeded());
    EXPECT_EQ((std::vector<std::string>{"initialize", "restore", "restore"}), factory->dns->calls);
}

// Each named task: its class, delay and whether it replaces a queued namesake.
TEST(OstraAgentTest, TaskCatalogue) {
    clearProtocolSettings();
    RecordingScheduler scheduler;
    auto factory = std::make_shared<DoublesFactory>();
    auto agent = std::make_unique<OstraAgent>(&scheduler, agenttest::borrow(scheduler), factory);
    struct Case {
        std::function<void()> post;
        const char* name;
        int64_t delayMs;
        bool replacing;
    };
    OstraAgent& a = *agent;
    const Case cases[] = {
        {[&] { a.stopFromMainThread(); }, "mainstop", 0, false},
        {[&] { a.startDelayedConnectingTimer(1234); }, "delayedconnecting", 1234, true},
        {[&] { a.startDelayedConnectionHealthCheck(800); }, "healthcheck", 800, true},
        {[&] { a.scheduleConnectedChecks(); }, "connectedcheck", 0, false},
        {[&] { a.vpnReconnectAsync(); }, "vpnreconnectasync", 0, false},
        {[&] { a.handleSleepStateChangeAsync(); }, "sleepstatechange", 0, false},
        {[&] { a.doAsyncTunnelingDriverInstallation(); }, "driverinstall", 100, false},
        {[&] { a.doAsyncWfpCalloutDriverInstallation(); }, "wfpcalloutdriverinstall", 200, false},
        {[&] { a.scheduleAutoConnectSkippedNotice(); }, "autoconnectskip", 10000, true},
        // The protocol double's connected-check delay.
        {[&] { a.checkRoutingProblem(false); }, "routingcheck", 10000, true},
        {[&] { a.checkIpInterfaceChanges(); }, "checkipinterfacechange", 3000, true},
    };
    for (const Case& c : cases) {
        scheduler.posts.clear();
        c.post();
        ASSERT_EQ(1u, scheduler.posts.size()) << c.name;
        const RecordingScheduler::Post& p = scheduler.posts[0];
        EXPECT_EQ(c.name, p.name);
        EXPECT_TRUE(p.unique) << c.name;
        EXPECT_EQ(static_cast<const void*>(agent.get()), p.owner) << c.name;
        EXPECT_EQ(c.delayMs, p.delayMs) << c.name;
        EXPECT_EQ(c.replacing, p.replacing) << c.name;
        EXPECT_TRUE(scheduler.containsTask(c.name)) << c.name;
    }
    // Posted only in a given state: the interface change while off posts "restoredns"; the
    // blocking check needs a connected tunnel, the kill switch and trusted networks; the
    // toggle telemetry and the DNS retry are plain function tasks.
    struct StatefulCase {
        std::function<void()> post;
        const char* name;
        bool unique;
        int64_t delayMs;
        bool replacing;
    };
    SettingsManager& settings = SettingsManager::instance();
    const StatefulCase stateful[] = {
        {[&] { a.setVpnState(kVpnOff); a.handleIpInterfaceChange(); }, "restoredns", true, 1000, true},
        {[&] { factory->dns->restoreOutcomes = {false}; a.doRestoreDnsSettingsAtOffState(true); }, "FuncTask", false,
         1000, false},
        {[&] { a.setVpnState(kVpnConnecting); }, "FuncTask", false, 0, false},
        {[&] {
             settings.setBoolValue("KillSwitchEnabled", true);
             settings.setTrustedNetworks({1, 2, 3});
             a.setVpnState(kVpnConnected);
             scheduler.posts.clear();
             EXPECT_TRUE(a.scheduleConnectedStateBlockingCheckIfNeeded());
         },
         "connectedstateblockcheck", true, 15000, true},
        {[&] { a.setVpnState(kVpnOff); }, "FuncTask", false, 0, false},
    };
    for (const StatefulCase& c : stateful) {
        scheduler.posts.clear();
        c.post();
        ASSERT_EQ(1u, scheduler.posts.size()) << c.name << " " << (scheduler.posts.empty() ? "" : scheduler.posts[0].name);
        const RecordingScheduler::Post& p = scheduler.posts[0];
        EXPECT_EQ(c.name, p.name);
        EXPECT_EQ(c.unique, p.unique) << c.name;
        EXPECT_EQ(static_cast<const void*>(agent.get()), p.owner) << c.name;
        EXPECT_EQ(c.delayMs, p.delayMs) << c.name;
        EXPECT_EQ(c.replacing, p.replacing) << c.name;
    }
    // Off again: not toggled off, nothing posted; the blocking check is not due while off.
    scheduler.posts.clear();
    a.setVpnState(kVpnOff);
    EXPECT_FALSE(a.scheduleConnectedStateBlockingCheckIfNeeded());
    EXPECT_TRUE(scheduler.posts.empty());
    settings.remove("KillSwitchEnabled");
    settings.remove("TrustedNetworks");
    // Once the callout driver is installed in this process, its task is not queued again.
    factory->drivers->calloutCheckPending = false;
    {
        coretest::LogCapture log;
        a.doAsyncWfpCalloutDriverInstallation();
        EXPECT_TRUE(scheduler.posts.empty());
        EXPECT_TRUE(log.contains("OstraAgent::doAsyncWfpCalloutDriverInstallation: Wfp callout driver installation "
                                 "already tried"));
    }

    a.startDelayedConnectingTimer(1234);
    EXPECT_TRUE(agent->isConnectingDelayed());
    agent->stopDelayedConnecting();
    EXPECT_FALSE(scheduler.containsTask("delayedconnecting"));
    EXPECT_FALSE(agent->isConnectingDelayed());
    agent.reset();
    for (const Case& c : cases) EXPECT_FALSE(scheduler.containsTask(c.name)) << c.name;
}

// Destroying the agent removes its queued tasks without running them and waits for a running
// one; other owners' tasks stay.
TEST(OstraAgentTest, DestructorRemovesOwnedTasksAfterTheRunningOne) {
    clearProtocolSettings();
    AgentRig rig;
    std::promise<void> entered, release;
    std::atomic<bool> finished{false};
    rig.loop.scheduler.postTask(std::make_unique<HLX::FuncTask>(
        [&] {
            entered.set_value();
            release.get_future().wait();
            finished = true;
        },
        rig.agent.get()));
    entered.get_future().wait();
    rig.agent->startDelayedConnectingTimer(60000);
    rig.loop.scheduler.postTask(std::make_unique<HLX::UniqueFuncTask>("someoneelse", [] {}, &rig), 60000);

    std::thread destroyer([&] { rig.agent.reset(); });
    // The destructor cannot finish while the agent's task runs.
    EXPECT_TRUE(jvtest::eventually([] { return OstraAgent::processAgent() == nullptr; }));
    EXPECT_FALSE(finished.load());
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(rig.loop.scheduler.containsTask("delayedconnecting"));
    EXPECT_TRUE(rig.loop.scheduler.containsTask("someoneelse"));
    rig.loop.scheduler.removeTasksOfOwner(&rig);
}

// The protection-log digest is salted with the configured salt, not a built-in text.
TEST(OstraAgentTest, ProtectionLogDigestUsesTheConfiguredSalt) {
    SettingsManager& settings = SettingsManager::instance();
    const std::string salt = "AbCdEfGhIjKlMnOpQrStUv12";
    settings.setStringValue(HLXProtectionLogSalt::kSetting, salt);
    const jvtest::CommandResult sum =
        jvtest::runCommand("printf '%s' 'account-7" + salt + "' | sha256sum");
    ASSERT_EQ(0, sum.exitCode);
    const HLXProtectionLogUser user = makeProtectionLogUser("account-7");
    EXPECT_EQ("account-7", user.accountId);
    EXPECT_EQ(sum.output.substr(0, 64), user.accountDigest);
    // An invalid salt falls back to the shared default, which differs from the configured one.
    settings.setStringValue(HLXProtectionLogSalt::kSetting, "short");
    EXPECT_NE(user.accountDigest, makeProtectionLogUser("account-7").accountDigest);
    EXPECT_EQ(64u, makeProtectionLogUser("account-7").accountDigest.size());
    settings.remove(HLXProtectionLogSalt::kSetting);
}

// Without a factory the agent runs on the inert collaborators: one protocol that refuses to
// connect, DNS untouched, nothing blocked, each said in the log.
TEST(OstraAgentTest, InertCollaboratorsByDefault) {
    clearProtocolSettings();
    coretest::LogCapture log;
    coretest::SchedulerThread loop;
    auto agent = std::make_unique<OstraAgent>(&loop.scheduler, agenttest::borrow(loop.scheduler));
    ASSERT_EQ(1u, agent->protocols().size());
    std::shared_ptr<IHLXVpnProtocolBase> protocol = agent->currentVpnProtocol();
    ASSERT_NE(nullptr, protocol);
    EXPECT_EQ(1, protocol->type());
    EXPECT_EQ(300, protocol->priority());
    EXPECT_FALSE(protocol->initialize());
    EXPECT_FALSE(protocol->connectVpn(HLXSiteConfigPriv(), ""));
    EXPECT_TRUE(log.contains("InertAgentServices: DNS left untouched in this build"));
    EXPECT_TRUE(log.contains("InertAgentServices: no tunnel engine in this build: connect refused"));
    agent->killswitchHandler().startBlockingIfNeeded(true);
    EXPECT_TRUE(log.contains("InertAgentServices: no traffic blocked in this build"));
    EXPECT_FALSE(agent->isIpv6Supported());
    // Post-start fails with the backend client's set-up error and reports it.
    loop.runOnLoop([&] { EXPECT_FALSE(agent->agentPrivate().handlePostStart(UiInitData())); });
    EXPECT_TRUE(log.contains("OstraAgent::notifyError: 105"));
    agent.reset();
}
