// The core's error reporting: the code table, the shared 60 s filter on a manual clock, the
// queue replayed to the first error callback, captive portal and private routing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"

using namespace JVVpnSDK;

namespace {

struct ErrorRecorder : IVpnErrorCallback, ICaptivePortalDetectionCallback, IJVVpnPrivateCallbacks {
    void onInitializationFailed(IRetryProvider* retry) override {
        events.push_back(retry == &JVVpnImpl::instance() ? "initfailed" : "initfailed-other");
        threads.push_back(std::this_thread::get_id());
    }
    void onError(VpnError error, int detail) override {
        events.push_back("error " + std::to_string(error) + "," + std::to_string(detail));
        threads.push_back(std::this_thread::get_id());
    }
    void onDeviceRestartRequired() override {
        events.push_back("restart");
        threads.push_back(std::this_thread::get_id());
    }
    void onCaptivePortalDetected() override { events.push_back("captive"); }
    void onIpcDataReceived(JVVpnIpcData* data) override {
        unsigned int length = 0;
        const unsigned char* bytes = data->getData(length);
        events.push_back("private " + std::string(reinterpret_cast<const char*>(bytes), length));
    }
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override { JVVpnImpl::instance().setClockForTesting(clock); }
    void TearDown() override {
        JVVpnImpl::instance().stop();
        JVVpnImpl::instance().resetForTesting();
    }
    // An "error" notification through the dispatch.
    bool dispatch(int error, const char* hasSiteList = nullptr) {
        std::string text = "{\"error\":{\"error\":" + std::to_string(error);
        if (hasSiteList) text += std::string(",\"has_site_list\":") + hasSiteList;
        text += "}}";
        std::unique_ptr<JVVpnIpcData> envelope(JVVpnIpcData::createPublicUiResponse());
        envelope->setData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return JVVpnImpl::instance().handleSdkCallback(envelope.get());
    }
    std::shared_ptr<HLX::ManualTaskClock> clock = std::make_shared<HLX::ManualTaskClock>();
    ErrorRecorder recorder;
};

TEST_F(ErrorTest, FilteredGroupsShareOneSixtySecondStamp) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.registerErrorCallback(&recorder);
    EXPECT_TRUE(dispatch(102));
    EXPECT_TRUE(dispatch(102));  // dropped: too frequent
    clock->advance(59000);
    EXPECT_TRUE(dispatch(108));  // dropped: the same stamp
    clock->advance(2000);        // 61 s after the first
    EXPECT_TRUE(dispatch(102));
    EXPECT_EQ((std::vector<std::string>{"error 1,0", "error 1,0"}), recorder.events);
    core.unregisterErrorCallback(&recorder);
}

TEST_F(ErrorTest, InitialisationFailuresOncePerAttemptThenOnError) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.registerErrorCallback(&recorder);
    EXPECT_TRUE(dispatch(136));
    EXPECT_EQ(9, core.initializationErrorReason());
    clock->advance(61000);
    EXPECT_TRUE(dispatch(108));
    EXPECT_EQ((std::vector<std::string>{"initfailed", "error 8,0"}), recorder.events);
    EXPECT_EQ(9, core.initializationErrorReason());
    core.unregisterErrorCallback(&recorder);
}

// A stop and a new init report errors as a first init does: an error of the last session,
// seconds ago, does not filter out the new attempt's initialisation failure.
TEST_F(ErrorTest, ReinitReportsItsInitialisationFailureDespiteTheLastSessionsError) {
    ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
    sdktest::FakeService service;
    ASSERT_TRUE(service.start());
    JVVpnImpl& core = JVVpnImpl::instance();
    core.registerErrorCallback(&recorder);
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    EXPECT_TRUE(dispatch(102));
    core.prepareForStop();
    core.stop();
    clock->advance(1000);
    ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    EXPECT_TRUE(dispatch(108));
    EXPECT_EQ((std::vector<std::string>{"error 1,0", "initfailed"}), recorder.events);
    EXPECT_EQ(8, core.initializationErrorReason());
    core.unregisterErrorCallback(&recorder);
}

TEST_F(ErrorTest, RestartQueuedUntilTheFirstErrorCallback) {
    JVVpnImpl& core = JVVpnImpl::instance();
    EXPECT_TRUE(dispatch(112));
    EXPECT_TRUE(dispatch(112));  // equal to a queued entry: not added again
    EXPECT_TRUE(dispatch(104));
    EXPECT_EQ(2u, core.queuedErrorCount());
    core.registerErrorCallback(&recorder);  // replays on this thread
    EXPECT_EQ((std::vector<std::string>{"restart", "error 3,0"}), recorder.events);
    for (const std::thread::id& thread : recorder.threads) EXPECT_EQ(std::this_thread::get_id(), thread);
    EXPECT_EQ(0u, core.queuedErrorCount());
    EXPECT_TRUE(core.isDeviceRestartRequired());
    core.unregisterErrorCallback(&recorder);
}

TEST_F(ErrorTest, CaptivePortalWithoutErrorCallbacks) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.registerCaptivePortalDetectionCallback(&recorder);
    EXPECT_TRUE(dispatch(129));
    EXPECT_EQ((std::vector<std::string>{"captive"}), recorder.events);
    EXPECT_EQ(0u, core.queuedErrorCount());
    core.unregisterCaptivePortalDetectionCallback(&recorder);
}

// Codes x "has_site_list" x error callback x private routing: handled or not, and what fires.
TEST_F(ErrorTest, CodeTable) {
    JVVpnImpl& core = JVVpnImpl::instance();
    core.addPrivateErrorCode(125);
    core.addPrivateErrorCode(125);
    struct Case {
        int error;
        const char* hasSiteList;
        bool callback;
        bool handled;
        std::vector<std::string> events;
    } cases[] = {
        {103, "true", true, true, {}},                     // ignored with a site list
        {103, "false", true, true, {"initfailed"}},
        {111, nullptr, true, false, {}},                    // kind 0: the private callbacks get it
        {125, nullptr, true, false, {}},                    // routed through the private SDK
        {0, nullptr, true, false, {}},
        {140, nullptr, true, false, {}},
        {106, nullptr, true, true, {"error 5,0"}},
        {109, nullptr, true, true, {"error 4,0"}},
        {110, nullptr, true, true, {"error 6,0"}},
        {128, nullptr, true, true, {"error 7,0"}},
        {135, nullptr, true, true, {"restart"}},
        {107, nullptr, false, false, {}},                   // nothing to queue
        {106, nullptr, false, true, {}},                    // queued
    };
    for (const Case& c : cases) {
        clock->advance(61000);
        ErrorRecorder fresh;
        if (c.callback) core.registerErrorCallback(&fresh);
        EXPECT_EQ(c.handled, dispatch(c.error, c.hasSiteList)) << c.error;
        EXPECT_EQ(c.events, fresh.events) << c.error;
        if (c.callback) core.unregisterErrorCallback(&fresh);
    }
    EXPECT_EQ(1u, core.queuedErrorCount());
}

}  // namespace
