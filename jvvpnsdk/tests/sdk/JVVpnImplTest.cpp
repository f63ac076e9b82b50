// The SDK core against the fake service: the "init" handshake and user agent, the request
// queue, status polling on a manual clock, status requests, the network list and stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnIpcManager.h"
#include "jvvpnsdk/tests/sdk/SdkCallbackRecorder.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"

using namespace JVVpnSDK;

namespace {

std::size_t threadCount() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        if (entry->d_name[0] != '.') ++count;
    }
    if (dir) ::closedir(dir);
    return count;
}

using jvtest::eventually;

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sdktest::setAppPath("/opt/velmora")); }
    void TearDown() override {
        JVVpnImpl::instance().stop();
        JVVpnImpl::instance().resetForTesting();
        service.stop();
    }
    void startService(const std::string& script = "{}") { ASSERT_TRUE(service.start(script)); }
    void control(const std::string& line) { service.control(line); }
    std::string jq(const std::string& filter) { return service.jq(filter); }
    std::size_t countOf(const std::string& key) { return service.countOf(key); }
    sdktest::FakeService service;
};

TEST_F(CoreTest, InitCarriesTheSanitisedUserAgentAndOneClientId) {
    startService();
    JVVpnImpl& core = JVVpnImpl::instance();
    ASSERT_TRUE(core.init("MyApp!/1.2a extra", "de", nullptr, nullptr));
    EXPECT_EQ(0, core.initializationErrorReason());
    EXPECT_TRUE(core.init(nullptr, nullptr, nullptr, nullptr));  // already sent: not again
    EXPECT_TRUE(core.retryInitialization());                       // always again
    EXPECT_EQ("MyApp_/1.27\nMyApp_/1.27\n", jq("select(.request.init) | .request.init.appUserAgent"));
    EXPECT_EQ("de\nde\n", jq("select(.request.init) | .request.init.currentLanguage"));
    const std::string ids = jvtest::runCommand("jq -r .request.sentFromUserId " + service.logPath + " | sort -u").output;
    EXPECT_TRUE(std::regex_match(ids, std::regex("^[0-9a-f-]{36}\n$"))) << ids;
    EXPECT_EQ(core.getClientIpcId() + "\n", ids);
    // The service sees the response channel as the sender.
    const std::string sender = JVVpnIpcManager::instance().responseChannelName();
    ASSERT_FALSE(sender.empty());
    EXPECT_EQ(sender + "\n" + sender + "\n", jq("select(.request.init) | .sender"));
}

TEST_F(CoreTest, WithoutUserAgentTheProgramVersionIsUsed) {
    startService();
    ASSERT_TRUE(JVVpnImpl::instance().init(nullptr, nullptr, nullptr, nullptr));
    const std::string dump = jvtest::runCommand("readelf -x .jv_version '" + plat::modulePath() + "'").output;
    ASSERT_NE(std::string::npos, dump.find("bd04effe")) << dump;  // the block is there
    EXPECT_EQ("app/3.1.4.1\n", jq("select(.request.init) | .request.init.appUserAgent"));
}

std::shared_ptr<JVVpnIpcData> readyForEvent(const std::string& event) {
    std::shared_ptr<JVVpnIpcData> request(JVVpnIpcData::createUiRequest());
    EXPECT_TRUE(buildReadyForEventRequest(*request, event));
    return request;
}

TEST_F(CoreTest, RefusedInitGivesReasonThreeAndKeepsTheQueue) {
    startService(R"({"answers":{"init":{"rc":1}}})");
    JVVpnImpl& core = JVVpnImpl::instance();
    core.queueIpcRequest(readyForEvent("backend_message"));
    EXPECT_FALSE(core.init("App/1.0", nullptr, nullptr, nullptr));
    EXPECT_EQ(3, core.initializationErrorReason());
    EXPECT_EQ(1u, core.queuedRequestCount());
    EXPECT_FALSE(core.retryInitialization());
    EXPECT_EQ(2u, countOf("init"));
    EXPECT_EQ(0u, countOf("client_ready_for_event"));
}

TEST_F(CoreTest, QueuedRequestsGoOutInOrderAfterTheFirstInit) {
    startService();
    JVVpnImpl& core = JVVpnImpl::instance();
    std::string expected;
    for (int i = 0; i < 21; ++i) {
        const std::string event = i % 3 == 0 ? "telemetry_event" : "backend_message";
        core.queueIpcRequest(readyForEvent(event));
        if (i < 20) expected += event + "\n";  // the 21st is dropped
    }
    EXPECT_EQ(20u, core.queuedRequestCount());
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    ASSERT_TRUE(eventually([&] { return countOf("client_ready_for_event") == 20; }));
    EXPECT_EQ(expected, jq("select(.request.client_ready_for_event) | .request.client_ready_for_event"));
    EXPECT_EQ(0u, core.queuedRequestCount());
    // Once the channel runs, a request goes out at once.
    core.queueIpcRequest(readyForEvent("telemetry_event"));
    EXPECT_EQ(21u, countOf("client_ready_for_event"));
}

// After a failed "init" the channel runs. A service that refused it answers at once, so a
// request still goes out at once; one that took it and answered nothing (hung) would keep the
// caller waiting out the time-out again: the request stays queued until an "init" is accepted.
TEST_F(CoreTest, AfterAnUnansweredInitRequestsWaitInTheQueueForAnAcceptedOne) {
    const struct {
        const char* initAnswer;
        bool queued;
    } cases[] = {{R"({"hold":true})", true}, {R"({"rc":1})", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initAnswer);
        startService(std::string(R"({"answers":{"init":)") + c.initAnswer + "}}");
        JVVpnImpl& core = JVVpnImpl::instance();
        EXPECT_FALSE(core.init("App/1.0", nullptr, nullptr, nullptr));
        EXPECT_EQ(3, core.initializationErrorReason());
        core.queueIpcRequest(readyForEvent("backend_message"));
        EXPECT_EQ(c.queued ? 1u : 0u, core.queuedRequestCount());
        EXPECT_EQ(c.queued ? 0u : 1u, countOf("client_ready_for_event"));
        if (c.queued) {
            control("release");
            ASSERT_TRUE(core.retryInitialization());
            ASSERT_TRUE(eventually([&] { return countOf("client_ready_for_event") == 1; }));
            EXPECT_EQ("init\ninit\nclient_ready_for_event\n", jq(R"(.request | keys[] | select(. != "sentFromUserId"))"));
            EXPECT_EQ(0u, core.queuedRequestCount());
            // Accepted once: the next one goes out at once.
            core.queueIpcRequest(readyForEvent("telemetry_event"));
            EXPECT_EQ(2u, countOf("client_ready_for_event"));
        }
        TearDown();
        ::unlink(service.logPath.c_str());
    }
}

// The poller on a manual clock, through the core: a table of phases, each moving the clock
// past the next deadline and waiting for the poller to begin its next wait.
class PollerTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        startService();
        JVVpnImpl::instance().setClockForTesting(clock);
        ASSERT_TRUE(JVVpnImpl::instance().init("App/1.0", nullptr, nullptr, nullptr));
    }
    // Waits until the poller has begun `waits` waits.
    void waitForWaits(uint64_t waits) {
        ASSERT_TRUE(eventually([&] {
            JVVpnPoller* poller = JVVpnImpl::instance().pollerForTesting();
            return poller && poller->waitsBegun() >= waits;
        }));
    }
    // Moves the clock past the poller's current deadline and waits for its next wait.
    void nextCycle() {
        JVVpnPoller* poller = JVVpnImpl::instance().pollerForTesting();
        const uint64_t waits = poller->waitsBegun();
        clock->advance(poller->intervalMs() + 1);
        waitForWaits(waits + 1);
    }
    std::shared_ptr<HLX::ManualTaskClock> clock = std::make_shared<HLX::ManualTaskClock>();
};

TEST_F(PollerTest, ActiveConnectedAndConnecting) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.setAppForegroundState(true);  // created: active, the first query forced at once
    waitForWaits(2);
    EXPECT_EQ(1u, countOf("get_status"));
    EXPECT_EQ("\n", jq("select(.request.get_status) | .request.get_status.request_id // \"\""));
    nextCycle();  // 120 s later, timed out while not connected: nothing
    EXPECT_EQ(1u, countOf("get_status"));
    core.setVpnConnectionStatus(IVpnStatusCallback::Connected);
    for (int i = 0; i < 3; ++i) nextCycle();  // one per 120 s while connected
    EXPECT_EQ(4u, countOf("get_status"));
    core.setVpnConnectionStatus(IVpnStatusCallback::Connecting);
    nextCycle();
    const uint64_t waits = core.pollerForTesting()->waitsBegun();  // read before the wake
    core.refreshClientStatus();  // forced, but connecting: nothing
    waitForWaits(waits + 1);
    EXPECT_EQ(4u, countOf("get_status"));
}

TEST_F(PollerTest, InactiveQueriesOnlyWhenForced) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.setAppForegroundState(false);
    waitForWaits(2);
    for (int i = 0; i < 3; ++i) nextCycle();  // three hours
    EXPECT_EQ(0u, countOf("get_status"));
    const uint64_t waits = core.pollerForTesting()->waitsBegun();  // read before the wake
    core.refreshClientStatus();
    waitForWaits(waits + 1);
    EXPECT_EQ(1u, countOf("get_status"));
}

TEST_F(PollerTest, PeriodicQueriesAreThrottledOnTheMonotonicClock) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.setAppForegroundState(false);
    waitForWaits(2);
    core.setAppForegroundState(true);  // a wake-up query: the first periodic one passes
    waitForWaits(3);
    EXPECT_EQ(1u, countOf("get_status"));
    EXPECT_EQ("true\n", jq("select(.request.get_status) | .request.get_status.is_foreground"));
    core.setAppForegroundState(false);
    waitForWaits(4);
    clock->setWallTicks(clock->wallTicks() + int64_t{3600} * 1000 * HLX::kTicksPerMillisecond);  // an hour on the wall: no effect
    clock->advance(30000);
    core.setAppForegroundState(true);  // 30 s after the last: throttled
    waitForWaits(5);
    EXPECT_EQ(1u, countOf("get_status"));
    core.setAppForegroundState(false);
    waitForWaits(6);
    clock->advance(30001);
    core.setAppForegroundState(true);
    waitForWaits(7);
    EXPECT_EQ(2u, countOf("get_status"));
}

// After a stop and a new init the first periodic query passes, as after a first init, even
// seconds after the last session's query.
TEST_F(PollerTest, ReinitSendsItsFirstPeriodicQueryUnthrottled) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.setAppForegroundState(false);
    waitForWaits(2);
    core.setAppForegroundState(true);
    waitForWaits(3);
    ASSERT_EQ(1u, countOf("get_status"));
    core.prepareForStop();
    core.stop();
    clock->advance(1000);
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    core.setAppForegroundState(false);  // a new poller
    waitForWaits(2);
    core.setAppForegroundState(true);
    waitForWaits(3);
    EXPECT_EQ(2u, countOf("get_status"));
}

// The caller's thread changes the foreground state while the poller's thread builds status
// requests from it; the request after the last change carries that change.
TEST_F(PollerTest, ForegroundChangesWhileThePollerAsks) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.setAppForegroundState(true);
    waitForWaits(2);
    for (int i = 0; i < 50; ++i) {
        core.setAppForegroundState(i % 2 == 1);
        clock->advance(30001);  // past the throttle: each wake may ask
    }
    core.setAppForegroundState(false);
    // A request built before the change may still be on its way; one forced after it says false.
    std::string flags;
    EXPECT_TRUE(eventually([&] {
        clock->advance(30001);
        core.refreshClientStatus();
        flags = jq("select(.request.get_status) | .request.get_status.is_foreground");
        return flags.size() >= 6 && flags.compare(flags.size() - 6, 6, "false\n") == 0;
    })) << flags;
}

TEST_F(CoreTest, ForegroundChangeDoesNotWaitForAHeldStatusRequest) {
    startService(R"({"answers":{"get_status":{"hold":true}}})");
    JVVpnImpl& core = JVVpnImpl::instance();
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    core.setAppForegroundState(true);
    ASSERT_TRUE(eventually([&] { return countOf("get_status") == 1; }));  // now held
    // Would dead-lock if the poller called the service under its lock.
    core.setAppForegroundState(false);
    core.setAppForegroundState(true);
    control("release");
}

struct RecordingRequestCallback : NetworkRequestCallback {
    void onRequestSucceeded() override { events.push_back("ok"); }
    void onRequestFailed(int error, int httpCode) override {
        events.push_back(std::to_string(error) + "," + std::to_string(httpCode));
    }
    std::vector<std::string> events;
};

TEST_F(CoreTest, StatusRequestsAndTheirCompletions) {
    startService();
    JVVpnImpl& core = JVVpnImpl::instance();
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    std::vector<RecordingRequestCallback> callbacks(6);
    for (auto& callback : callbacks) ASSERT_TRUE(core.requestStatusFromServer(&callback));
    EXPECT_EQ((std::vector<std::string>{"5,0"}), callbacks[0].events);
    EXPECT_EQ(5u, core.pendingStatusRequestCount());
    const std::vector<std::string> ids = [&] {
        std::vector<std::string> out;
        std::istringstream lines(jq("select(.request.get_status) | .request.get_status.request_id"));
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        return out;
    }();
    ASSERT_EQ(6u, ids.size());
    struct Case {
        std::size_t index;
        int error;
        int http;
        std::string want;
    } cases[] = {{1, 0, 200, "ok"}, {2, 103, 0, "1,0"}, {3, 108, 500, "4,500"}, {4, 110, 0, "3,0"}, {5, 122, 429, "5,429"}};
    for (const Case& c : cases) {
        core.handleServerRequestCompleted(ids[c.index], c.error, c.http);
        EXPECT_EQ((std::vector<std::string>{c.want}), callbacks[c.index].events) << c.index;
    }
    EXPECT_EQ(99, JVVpnImpl::statusRequestError(1));
    EXPECT_EQ(0u, core.pendingStatusRequestCount());
    core.handleServerRequestCompleted(ids[1], 0, 200);  // unmatched: nothing
    EXPECT_EQ(1u, callbacks[1].events.size());
}

TEST_F(CoreTest, NetworkListFromTheReplyOrEmpty) {
    startService(R"({"answers":{"get_networks":{"reply":"{\"networkinfo_list\":{\"networkinfolist\":[]}}"}}})");
    JVVpnImpl& core = JVVpnImpl::instance();
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    std::unique_ptr<NetworkInfoList> list(core.getNetworkInfoList());
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->numNetworks());
    EXPECT_EQ("4\n", jq("select(.request.get_networks) | .kind"));
}

TEST_F(CoreTest, WrongReplyTypeGivesAnEmptyList) {
    startService(R"({"answers":{"get_networks":{"reply":"{\"error\":{\"error\":5}}"}}})");
    JVVpnImpl& core = JVVpnImpl::instance();
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    std::unique_ptr<NetworkInfoList> list(core.getNetworkInfoList());
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->numNetworks());
}

TEST_F(CoreTest, StopEndsEveryThreadAndKeepsTheStatisticsObject) {
    std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
    const std::size_t before = threadCount();
    startService();
    JVVpnImpl& core = JVVpnImpl::instance();
    const ProtectionFeatureStatistics* statistics = &core.statistics();
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    core.setAppForegroundState(true);
    EXPECT_GT(threadCount(), before);
    core.prepareForStop();
    core.stop();
    EXPECT_EQ(before, threadCount());
    EXPECT_EQ(statistics, &core.statistics());
    EXPECT_EQ(0, statistics->getTrackingProtectionBlockedCount());
    EXPECT_FALSE(core.isIpcInitialized());
}

// A service that goes away while connected leaves nothing protecting: the core tells its
// clients Disconnected. One that restarts knows no client: the core says "init" to it again
// by itself and asks for the whole status, once.
TEST_F(CoreTest, AServiceThatComesBackIsSentInitAndAStatusRequest) {
    startService();
    JVVpnImpl& core = JVVpnImpl::instance();
    sdktest::CallbackRecorder recorder;
    core.registerStatusCallback(&recorder);
    struct Unregister {
        IVpnStatusCallback* callback;
        ~Unregister() { JVVpnImpl::instance().unregisterStatusCallback(callback); }
    } unregister{&recorder};
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    ASSERT_EQ(1u, countOf("init"));
    service.push(2, R"({"vpn_status_changed":{"state":4005}})");
    ASSERT_EQ(1u, recorder.waitForRepeats("status 4", 1));
    ASSERT_EQ(IVpnStatusCallback::Connected, core.vpnConnectionStatus());
    service.stop();
    ASSERT_TRUE(eventually([&] { return core.serviceLossesSeen() == 1; }));
    EXPECT_EQ(1u, recorder.waitForRepeats("status 1", 1));
    EXPECT_EQ(IVpnStatusCallback::Disconnected, core.vpnConnectionStatus());
    EXPECT_EQ(1u, countOf("init"));
    startService();
    EXPECT_TRUE(eventually([&] { return countOf("init") == 2 && countOf("get_status") == 1; }))
        << countOf("init") << " init, " << countOf("get_status") << " get_status";
    // The log runs on across the restart: the first "init", then the new service's two.
    EXPECT_EQ("init\ninit\nget_status\n", jq("select(.request.init or .request.get_status) | .request | keys[] | "
                                       "select(. != \"sentFromUserId\")"));
    EXPECT_TRUE(core.isIpcInitialized());
}

// No stop before exit: the core's destructor still finds the IPC manager (the run ends clean
// under AddressSanitizer).
TEST_F(CoreTest, ExitWithoutStop) {
    startService();
    ASSERT_TRUE(JVVpnImpl::instance().init("App/1.0", nullptr, nullptr, nullptr));
    JVVpnImpl::instance().setAppForegroundState(true);
    EXPECT_TRUE(JVVpnImpl::instance().isIpcInitialized());
}

}  // namespace
