// The agent's private state: post-start work, the daily background update, the
// connected-check timer, sleep state, driver reboot flags, the retry policy, the stored VPN
// state and the site id. Time is a manual clock; the test thread is the agent's thread.
#include <gtest/gtest.h>

#include "common/tasks/HLXTaskClock.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "ostraservice/core/tests/AgentTestSupport.h"

using agenttest::DoublesFactory;

using agenttest::ClockRig;

// A failed set-up reports its code and starts nothing; the first successful one starts the
// background work once; later ones only repeat the set-up.
TEST(AgentPrivateTest, PostStartRunsItsOneTimeStepsOnce) {
    ClockRig rig;
    rig.factory->provisioning->setupResults = {105, 0, 0};
    const UiInitData data;
    EXPECT_FALSE(rig.priv().handlePostStart(data));
    EXPECT_TRUE(rig.log.contains("HLXAgentPrivate::configureProvisioningManager: Provisioning setup failed, err:105"));
    EXPECT_TRUE(rig.log.contains("OstraAgent::notifyError: 105"));
    EXPECT_FALSE(rig.log.contains("Start background tasks"));
    EXPECT_FALSE(rig.scheduler->containsTask("backgroundupdate"));
    EXPECT_FALSE(rig.priv().isConnectedCheckTimerRunning());

    EXPECT_TRUE(rig.priv().handlePostStart(data));
    EXPECT_TRUE(rig.priv().handlePostStart(data));
    EXPECT_EQ((std::vector<std::string>{"finalize", "finalize", "update"}), rig.factory->provisioning->calls);
    EXPECT_EQ(1u, rig.log.count("Start background tasks"));
    EXPECT_EQ(1u, rig.log.count("starting connected check timer"));
    EXPECT_TRUE(rig.scheduler->containsTask("backgroundupdate"));
    EXPECT_TRUE(rig.priv().isConnectedCheckTimerRunning());
    // The test customization is no platform client: no VPN auto-start.
    EXPECT_EQ(rig.priv().isPlatformClient(), rig.log.contains("Check VPN autostart"));
    rig.priv().stopVelmoraConnectedCheckTimer();
}

// Daily, replacing, and moved by a recalculation as after a resume.
TEST(AgentPrivateTest, BackgroundUpdateRepeatsDailyAndIsReschedulable) {
    ClockRig rig;
    rig.priv().initPeriodicBackgroundUpdate();
    rig.priv().initPeriodicBackgroundUpdate();
    rig.advance(86400000 - 1);
    EXPECT_EQ(0u, rig.log.count("Doing periodic background update"));
    rig.advance(1);
    EXPECT_EQ(1u, rig.log.count("Doing periodic background update"));
    EXPECT_TRUE(rig.scheduler->containsTask("backgroundupdate"));

    // 10 s before it is due, a 30 s recalculation moves it to 30 s from now.
    rig.advance(86400000 - 10000);
    rig.scheduler->Recalculate(30000);
    rig.advance(10000);
    EXPECT_EQ(1u, rig.log.count("Doing periodic background update"));
    rig.advance(20000);
    EXPECT_EQ(2u, rig.log.count("Doing periodic background update"));
}

TEST(AgentPrivateTest, ConnectedCheckTimerTickPostsTheCheck) {
    ClockRig rig;
    rig.priv().startVelmoraConnectedCheckTimer();
    rig.priv().startVelmoraConnectedCheckTimer();
    EXPECT_EQ(1u, rig.log.count("starting connected check timer"));
    EXPECT_TRUE(rig.priv().isConnectedCheckTimerRunning());
    rig.priv().onConnectedCheckTimerTick();
    EXPECT_TRUE(rig.scheduler->containsTask("connectedcheck"));
    // While connecting or connected the check keeps the timer; afterwards it stops it.
    rig.agent->setVpnState(kVpnConnecting);
    rig.scheduler->runDueTasks(false);
    EXPECT_TRUE(rig.priv().isConnectedCheckTimerRunning());
    rig.agent->setVpnState(kVpnOff);
    rig.priv().onConnectedCheckTimerTick();
    rig.scheduler->runDueTasks(false);
    EXPECT_EQ(1u, rig.log.count("stopping connected check timer"));
    EXPECT_FALSE(rig.priv().isConnectedCheckTimerRunning());
    rig.priv().stopVelmoraConnectedCheckTimer();
    EXPECT_EQ(1u, rig.log.count("stopping connected check timer"));
}

// While connected each check runs the protocol's periodic work; a protection log is stopped
// when the console session changes.
TEST(AgentPrivateTest, ConnectedChecksRunThePeriodicWork) {
    ClockRig rig;
    rig.agent->setVpnState(kVpnConnected);
    rig.agent->timerChecksWhileConnected();
    rig.agent->timerChecksWhileConnected();
    const auto& calls = rig.factory->protocols[1]->calls;
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "periodic"));
    rig.agent->setVpnState(kVpnConnecting);
    rig.agent->timerChecksWhileConnected();
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "periodic"));
    EXPECT_TRUE(rig.priv().isConnectedCheckTimerRunning());
}

// Suspend and resume: the time since wake-up, and one health check on the next connect.
TEST(AgentPrivateTest, SleepStateAndHealthCheckAfterResume) {
    ClockRig rig;
    EXPECT_EQ(-1, rig.agent->millisecondsSinceWakeUp());
    rig.priv().handleSuccessfulVpnConnect();
    EXPECT_FALSE(rig.log.contains("Check connection health"));

    rig.priv().setIsSleepState(true);
    rig.priv().setIsSleepState(true);
    EXPECT_EQ(1u, rig.log.count("is sleep state:yes"));
    EXPECT_TRUE(rig.agent->isSleepState());
    rig.advance(5000);
    rig.priv().setIsSleepState(false);
    EXPECT_EQ(1u, rig.log.count("is sleep state:no"));
    EXPECT_FALSE(rig.agent->isSleepState());
    rig.advance(1500);
    EXPECT_EQ(1500, rig.agent->millisecondsSinceWakeUp());

    rig.priv().handleSuccessfulVpnConnect();
    rig.priv().handleSuccessfulVpnConnect();
    EXPECT_EQ(1u, rig.log.count("Check connection health"));
}

TEST(AgentPrivateTest, RetryPolicy) {
    ClockRig rig;
    HLXAgentPrivate& p = rig.priv();
    for (OstraError never : {106, 112}) {
        EXPECT_FALSE(p.isAutoRetryAllowedForError(never)) << never;
        EXPECT_FALSE(p.isAutoRetryAllowedForError(never)) << never;
    }
    for (OstraError always : {0, 102, 123, 125, 128}) EXPECT_TRUE(p.isAutoRetryAllowedForError(always)) << always;
    // 113: four retries, the fifth occurrence refuses; a successful connect allows four more.
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i <= 4; ++i) EXPECT_TRUE(p.isAutoRetryAllowedForError(113)) << round << ":" << i;
        EXPECT_FALSE(p.isAutoRetryAllowedForError(113)) << round;
        p.handleSuccessfulVpnConnect();
    }
    for (int code : {122, 123, 124, 125}) {
        EXPECT_EQ(code == 123 || code == 124, HLXAgentPrivate::isAdapterRestartError(code)) << code;
    }
}

TEST(AgentPrivateTest, DriverRebootFlagsReportTheirErrors) {
    ClockRig rig;
    EXPECT_FALSE(rig.priv().isDeviceRebootRequired());
    rig.priv().handleWfpCalloutDriverInstallRequiresReboot();
    EXPECT_TRUE(rig.priv().isDeviceRebootRequired());
    EXPECT_TRUE(rig.log.contains("OstraAgent::notifyError: 135"));
    rig.priv().handleTunnelingDriverInstallationRequiresReboot();
    EXPECT_TRUE(rig.log.contains("Failed to install tunneling driver with driver tool. Reboot needed"));
    EXPECT_TRUE(rig.log.contains("OstraAgent::notifyError: 112"));
    EXPECT_TRUE(rig.priv().isDeviceRebootRequired());
}

// The stored state text is written, and logged, only when it changes.
TEST(AgentPrivateTest, VpnStateInSettingsOnlyOnChange) {
    ClockRig rig;
    SettingsManager& settings = SettingsManager::instance();
    settings.remove("CurrentVpnState");
    struct Case {
        OstraVpnState state;
        const char* text;
        std::size_t logsSoFar;
    };
    const Case cases[] = {
        {4005, "connected", 1}, {4005, "connected", 1}, {4004, "off", 2}, {4001, "error_occurred", 3},
        {9999, "", 4},          {9999, "", 4},
    };
    for (const Case& c : cases) {
        rig.priv().updateVpnStateInSettings(c.state);
        EXPECT_EQ(c.text, settings.getStringValue("CurrentVpnState")) << c.state;
        EXPECT_EQ(c.logsSoFar, rig.log.count("update vpn state in settings:")) << c.state;
    }
    settings.remove("CurrentVpnState");
}

TEST(AgentPrivateTest, SiteIdFromDefaultElseNearest) {
    ClockRig rig;
    SettingsManager& settings = SettingsManager::instance();
    settings.remove("DefaultSite");
    settings.remove("NearestSite");
    EXPECT_EQ("", rig.priv().getCurrentSiteIdOrDefault());
    settings.setStringValue("NearestSite", "se-sto");
    EXPECT_EQ("se-sto", rig.priv().getCurrentSiteIdOrDefault());
    EXPECT_TRUE(rig.log.contains("Using nearest site id:se-sto"));
    settings.setStringValue("DefaultSite", "fi-hel");
    EXPECT_EQ("fi-hel", rig.priv().getCurrentSiteIdOrDefault());
    EXPECT_TRUE(rig.log.contains("Using current site id:fi-hel"));
    settings.remove("DefaultSite");
    settings.remove("NearestSite");
}
