// The core's notification dispatch: notifications pushed by the fake service from its own
// thread arrive on the SDK's receive thread and become callbacks; some cases drive
// handleSdkCallback directly with envelopes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/tests/sdk/SdkCallbackRecorder.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"

using namespace JVVpnSDK;

namespace {

using Recorder = sdktest::CallbackRecorder;

const char* kStatus =
    R"({"current_service_status":{"automatic_site_selection_enabled":true,"browsing_protection_enabled":true,)"
    R"("browsing_protection_https_mode":2,"bypass_apps":[],"bypass_supported":false,"bytes_transferred":77,)"
    R"("connect_at_startup_enabled":true,"current_vpn_protocol":4,"killswitch_enabled":true,)"
    R"("lowered_protection_enabled":true,"protection_statistics":{"harmful_sites":3,"tracking_attempts":12},)"
    R"("reboot_required":false,"selected_site":{"id":""},"state":4005,"supported_vpn_protocols":[1,9,3],)"
    R"("tracking_protection_enabled":true,"tracking_protection_https_mode":7}})";

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
        ASSERT_TRUE(service.start());
        JVVpnImpl& core = JVVpnImpl::instance();
        core.registerStatusCallback(&recorder);
        core.registerBackendMessageCallback(&recorder);
        core.registerTelemetryCallback(&recorder);
        core.registerPrivateCallbacks(&recorder);
        ASSERT_TRUE(core.init("App/1.0", nullptr, nullptr, nullptr));
    }
    void TearDown() override {
        // The lists outlive a stop: the recorder dies with this test.
        JVVpnImpl& core = JVVpnImpl::instance();
        core.unregisterStatusCallback(&recorder);
        core.unregisterBackendMessageCallback(&recorder);
        core.unregisterTelemetryCallback(&recorder);
        core.unregisterPrivateCallbacks(&recorder);
        core.stop();
        core.resetForTesting();
        service.stop();
    }
    void push(int kind, const std::string& text) { service.push(kind, text); }
    Recorder recorder;
    sdktest::FakeService service;
};

TEST_F(DispatchTest, StatusFiresInStepOrderAndOnlyOnChange) {
    push(2, kStatus);
    push(2, kStatus);  // identical: nothing
    push(3, "marker"); // arrives after both statuses
    const std::vector<std::string> expected = {
        // The tracking mode 7 counts as 0, the mirror's value: no callback.
        "tracking 1",  "browsing 1",   "browsingmode 2", "killswitch 1",   "lowered 1",
        "automatic 1", "startup 1",    "bytes 77",       "statistics 12/3", "protocols",     "protocol 4",
        "enabled 1",   "status 4",     "private 3 marker"};
    EXPECT_EQ(expected, recorder.waitFor(expected.size()));
    for (const std::thread::id& thread : recorder.threads()) EXPECT_NE(std::this_thread::get_id(), thread);
    EXPECT_EQ((std::vector<int>{1, 0, 3}), JVVpnImpl::instance().supportedVpnProtocols());
    EXPECT_TRUE(JVVpnImpl::instance().isVpnEnabled());
    EXPECT_EQ(IVpnStatusCallback::Connected, JVVpnImpl::instance().vpnConnectionStatus());
}

// The stored list keeps each known protocol once, in the service's order, whatever the status
// lists; one debug line per status that had something to drop.
TEST_F(DispatchTest, SupportedProtocolsKeepEachIdOnceInOrder) {
    struct Case {
        const char* pushed;
        std::vector<int> stored;
        int dropped;  // 0: no line
    } cases[] = {
        {"[4,1,4,9,3,0,2,-1,1,3]", {4, 1, 0, 3, 2}, 5},
        {"[3,3,3]", {3}, 2},
        {"[0,2,5,2147483647]", {0, 2}, 2},
        {"[2,1,0,4,3]", {2, 1, 0, 4, 3}, 0},
        {"[1,4]", {1, 4}, 0},
        {"[4,3,1]", {4, 3, 1}, 0},
        {"[]", {}, 0},
    };
    // Shared with the sink: a receive thread may still hold it when the test ends.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> texts;
    };
    const auto lines = std::make_shared<Lines>();
    JVVpnLog::setLogSink([lines](int level, const char*, const char* message) {
        const std::string text(message);
        std::lock_guard<std::mutex> lock(lines->mutex);
        if (text.rfind("updateVpnProtocols", 0) == 0) lines->texts.push_back(std::to_string(level) + " " + text);
    });
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushed);
        std::string status = kStatus;
        const std::string list = "\"supported_vpn_protocols\":";
        const std::size_t at = status.find(list) + list.size();
        status.replace(at, status.find(']', at) + 1 - at, c.pushed);
        push(2, status);
        const std::string end = "marker " + std::to_string(++marker);
        push(3, end);
        recorder.waitForRepeats("private 3 " + end, 1);
        std::vector<std::string> logged;
        {
            std::lock_guard<std::mutex> lock(lines->mutex);
            logged.swap(lines->texts);
        }
        std::vector<std::string> expected;
        if (c.dropped) {
            expected.push_back("5 updateVpnProtocols, repeated protocols dropped:" + std::to_string(c.dropped));
        }
        EXPECT_EQ(expected, logged);
        std::lock_guard<std::recursive_mutex> facade(facadeMutex());
        EXPECT_EQ(c.stored, JVVpnImpl::instance().supportedVpnProtocols());
    }
    JVVpnLog::setLogSink(nullptr);
}

TEST_F(DispatchTest, RoutesByTypeAndKind) {
    struct Case {
        int kind;
        std::string text;
        std::string event;  // empty: nothing
    } cases[] = {
        {2, R"({"vpn_status_changed":{"selected_site":{"id":""},"state":0}})", ""},
        {2, R"({"protocol_status":{"mProtocol":4,"mRequiresUserInteractionToSaveConfig":true}})", ""},
        {2, R"({"protocol_configuration_saving_result":{"protocol_id":3,"result":1}})", ""},
        {2, R"({"traffic_update":{"bytes":5}})", "bytes 5"},
        {2, R"({"unknown_key":{}})", R"(private 2 {"unknown_key":{}})"},
        {2, "{not json", "private 2 {not json"},
        {3, R"({"traffic_update":{"bytes":6}})", R"(private 3 {"traffic_update":{"bytes":6}})"},
        {2, R"({"telemetry_event":{"error_category":9,"error_data":"bad","event_data":"","event_id":"e1"}})",
         "telemetry e1 2"},
        {2, R"({"backend_error_with_text":{"message":"m","motd_id":"m1","reason":"upgrade-required","title":"T1","url":"","url_text":""}})",
         "backend-error T1 upgrade"},
        {2, R"({"backend_error_with_text":{"message":"m","motd_id":"m2","reason":"motd-upgrade-required","title":"T2","url":"","url_text":""}})",
         "backend-info T2 upgrade"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        push(c.kind, c.text);
        if (!c.event.empty()) expected.push_back(c.event);
    }
    push(3, "end");
    expected.push_back("private 3 end");
    EXPECT_EQ(expected, recorder.waitFor(expected.size()));
    // The GUI acknowledges: the service hears of it, the message goes.
    ASSERT_EQ(2u, recorder.messages.size());
    EXPECT_EQ(2u, JVVpnImpl::instance().backendMessagesInProgressCount());
    recorder.messages[0]->acknowledgeMessage();
    EXPECT_EQ(1u, JVVpnImpl::instance().backendMessagesInProgressCount());
    EXPECT_EQ("m1 false\n", service.jq("select(.request.ack_backend_message) | .request.ack_backend_message | \"\\(.motd_id) \\(.is_system_notifcation_shown)\""));
}

// A callback that unregisters another: the other is skipped for the rest of that fan-out.
class Unregistering : public Recorder {
public:
    Recorder* other = nullptr;
    void onVpnByteCountChange(std::int64_t bytes) override {
        JVVpnImpl::instance().unregisterStatusCallback(other);
        JVVpnImpl::instance().unregisterStatusCallback(this);
        (void)JVVpnImpl::instance().isVpnEnabled();
        Recorder::onVpnByteCountChange(bytes);
    }
};

TEST_F(DispatchTest, CallbackMayUnregisterItselfAndOthers) {
    Unregistering first;
    Recorder second;
    first.other = &second;
    JVVpnImpl::instance().unregisterStatusCallback(&recorder);
    JVVpnImpl::instance().registerStatusCallback(&first);
    JVVpnImpl::instance().registerStatusCallback(&second);
    JVVpnImpl::instance().registerStatusCallback(&second);  // once only
    push(2, R"({"traffic_update":{"bytes":9}})");
    push(3, "end");
    recorder.waitFor(1);
    EXPECT_EQ((std::vector<std::string>{"bytes 9"}), first.events());
    EXPECT_TRUE(second.events().empty());
}

// Another thread's facade call waits while a callback runs (the dispatch holds the facade
// mutex); the callback here holds the dispatch until the other thread has tried.
TEST_F(DispatchTest, FacadeCallWaitsForARunningCallback) {
    struct Blocking : Recorder {
        std::mutex gate;
        std::condition_variable changed;
        bool inside = false;
        bool tried = false;
        void onVpnByteCountChange(std::int64_t bytes) override {
            std::unique_lock<std::mutex> lock(gate);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return tried; });
            Recorder::onVpnByteCountChange(bytes);
        }
    } blocking;
    JVVpnImpl::instance().registerStatusCallback(&blocking);
    push(2, R"({"traffic_update":{"bytes":11}})");
    {
        std::unique_lock<std::mutex> lock(blocking.gate);
        blocking.changed.wait(lock, [&] { return blocking.inside; });
    }
    std::unique_lock<std::recursive_mutex> facade(facadeMutex(), std::try_to_lock);
    EXPECT_FALSE(facade.owns_lock());
    {
        std::lock_guard<std::mutex> lock(blocking.gate);
        blocking.tried = true;
        blocking.changed.notify_all();
    }
    std::lock_guard<std::recursive_mutex> wait(facadeMutex());  // once the callback returned
    EXPECT_EQ((std::vector<std::string>{"bytes 11"}), blocking.events());
    JVVpnImpl::instance().unregisterStatusCallback(&blocking);
}

// Past 1000 unacknowledged messages a new one is dropped undelivered, with an error line.
TEST_F(DispatchTest, BackendMessagesAreBounded) {
    std::vector<std::string> errors;
    JVVpnLog::setLogSink([&](int level, const char*, const char* message) {
        if (level == JVVpnLog::Error) errors.push_back(message);
    });
    for (std::size_t i = 0; i <= JVVpnImpl::kMaxBackendMessagesInProgress; ++i) {
        const std::string text = R"({"backend_error_with_text":{"message":"m","motd_id":"id)" + std::to_string(i) +
                                 R"(","reason":"x","title":"T","url":"","url_text":""}})";
        std::unique_ptr<JVVpnIpcData> envelope(JVVpnIpcData::createPublicUiResponse());
        envelope->setData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        EXPECT_TRUE(JVVpnImpl::instance().handleSdkCallback(envelope.get()));
    }
    JVVpnLog::setLogSink(nullptr);
    EXPECT_EQ(JVVpnImpl::kMaxBackendMessagesInProgress, JVVpnImpl::instance().backendMessagesInProgressCount());
    EXPECT_EQ(JVVpnImpl::kMaxBackendMessagesInProgress, recorder.messages.size());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ("Too many backend messages in progress, message dropped", errors.back());
    // Every message handed out is still readable after stop (AddressSanitizer would say).
    JVVpnImpl::instance().stop();
    EXPECT_STREQ("T", recorder.messages.front()->getTitle());
}

TEST(DispatchTable, ServiceStatesMapToConnectionStatus) {
    struct Case {
        int service;
        int status;
    } cases[] = {{4001, 2}, {4002, 1}, {4003, 3}, {4004, 1}, {4005, 4}, {0, 0}, {4000, 0}, {4006, 0}, {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.status, JVVpnImpl::toVpnConnectionStatus(c.service)) << c.service;
}

}  // namespace
