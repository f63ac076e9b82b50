// The facade against the fake service: each setter's request body and its mirror after an
// accepted and a refused request, the optimistic VPN switch and its rollback, the protocol
// restored after a refusal, raw requests and the operations that take null.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"
#include "jvvpnsdk/tests/sdk/SdkCallbackRecorder.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"

using namespace JVVpnSDK;

namespace {

// Every callback, the enabled state with the mirror a callback reads from inside it.
class StatusRecorder : public sdktest::CallbackRecorder {
public:
    void onVpnEnabledStatusChange(bool enabled) override {
        // A callback may ask the facade again on the same thread.
        add("enabled " + std::to_string(enabled) + " mirror " + std::to_string(JVVpn::instance().isVpnEnabled()));
    }
};

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sdktest::setAppPath("/opt/velmora")); }
    void TearDown() override {
        JVVpn::instance().unregisterStatusCallback(recorder);
        JVVpn::instance().uninitialize();
        JVVpnImpl::instance().resetForTesting();
        service.stop();
    }
    void startService(const std::string& script = "{}") { ASSERT_TRUE(service.start(script)); }
    void push(int kind, const std::string& text) { service.push(kind, text); }
    std::string bodiesOf(const std::string& key) { return service.bodiesOf(key); }
    StatusRecorder recorder;
    sdktest::FakeService service;
};

struct SetterCase {
    const char* key;
    std::function<bool(JVVpn&)> set;
    const char* body;
    std::function<int(JVVpn&)> mirror;  // null: nothing mirrored
    int mirrored;
};

const std::vector<SetterCase>& setterCases() {
    static const std::vector<SetterCase> cases = {
        {"update_tracking_protection", [](JVVpn& v) { return v.setTrackingProtectionEnabled(true); },
         R"({"update_tracking_protection":{"tracking":true}})", [](JVVpn& v) { return int(v.isTrackingProtectionEnabled()); }, 1},
        {"update_browsing_protection", [](JVVpn& v) { return v.setBrowsingProtectionEnabled(true); },
         R"({"update_browsing_protection":{"browsing":true}})", [](JVVpn& v) { return int(v.isBrowsingProtectionEnabled()); }, 1},
        {"killswitch", [](JVVpn& v) { return v.setKillswitchEnabled(true); }, R"({"killswitch":{"enabled":true}})",
         [](JVVpn& v) { return int(v.isKillswitchEnabled()); }, 1},
        {"set_lowered_protection", [](JVVpn& v) { return v.setTemporarilyLoweredProtection(true); },
         R"({"set_lowered_protection":{"enabled":true}})", [](JVVpn& v) { return int(v.isTemporarilyLoweredProtectionEnabled()); }, 1},
        {"set_connect_at_startup", [](JVVpn& v) { return v.setConnectAtStartup(true); },
         R"({"set_connect_at_startup":{"enabled":true}})", [](JVVpn& v) { return int(v.isConnectAtStartupEnabled()); }, 1},
        {"set_automatic_site_selection", [](JVVpn& v) { return v.setAutomaticSiteSelectionEnabled(true); },
         R"({"set_automatic_site_selection":{"is_automatic":true}})", [](JVVpn& v) { return int(v.isAutomaticSiteSelectionEnabled()); }, 1},
        {"set_trusted_network", [](JVVpn& v) { return v.setTrustedNetwork("n1a1", true); },
         R"({"set_trusted_network":{"trusted":true,"unique_id":"n1a1"}})", nullptr, 0},
        {"change_current_language", [](JVVpn& v) { return v.setCurrentLanguage("pt-BR"); },
         R"({"change_current_language":{"language":"pt-BR"}})", nullptr, 0},
        {"set_config", [](JVVpn& v) { return v.setServerConfiguration("https://c.test", nullptr); },
         R"({"set_config":{"backendUrlFromClient":"https://c.test"}})", nullptr, 0},
    };
    return cases;
}

// Both HTTPS modes share one key; they are checked apart.
struct ModeCase {
    std::function<bool(JVVpn&)> set;
    const char* body;
    std::function<int(JVVpn&)> mirror;
};

const std::vector<ModeCase>& modeCases() {
    static const std::vector<ModeCase> cases = {
        {[](JVVpn& v) { return v.setTrackingProtectionHttpsMode(Disabled); },
         R"({"update_https_protection_mode":{"https_mode":2,"update_browsing":false,"update_tracking":true}})",
         [](JVVpn& v) { return int(v.getTrackingProtectionHttpsMode()); }},
        {[](JVVpn& v) { return v.setBrowsingProtectionHttpsMode(Disabled); },
         R"({"update_https_protection_mode":{"https_mode":2,"update_browsing":true,"update_tracking":false}})",
         [](JVVpn& v) { return int(v.getBrowsingProtectionHttpsMode()); }},
    };
    return cases;
}

TEST_F(FacadeTest, AcceptedSettersSendTheirBodyAndUpdateTheMirror) {
    startService();
    JVVpn& vpn = JVVpn::instance();
    ASSERT_TRUE(vpn.initialize("App/1.0", nullptr, nullptr, nullptr));
    for (const SetterCase& c : setterCases()) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(c.set(vpn));
        EXPECT_EQ(std::string(c.body) + "\n", bodiesOf(c.key));
        if (c.mirror) EXPECT_EQ(c.mirrored, c.mirror(vpn));
    }
    std::string modes;
    for (const ModeCase& c : modeCases()) {
        EXPECT_TRUE(c.set(vpn));
        EXPECT_EQ(int(Disabled), c.mirror(vpn));
        modes += std::string(c.body) + "\n";
    }
    EXPECT_EQ(modes, bodiesOf("update_https_protection_mode"));
    // The same language again is not sent.
    EXPECT_TRUE(vpn.setCurrentLanguage("pt-BR"));
    const std::string languages = bodiesOf("change_current_language");
    EXPECT_EQ(1, std::count(languages.begin(), languages.end(), '\n'));
}

TEST_F(FacadeTest, RefusedSettersLeaveTheMirror) {
    std::string answers;
    for (const SetterCase& c : setterCases()) answers += std::string(answers.empty() ? "" : ",") + "\"" + c.key + "\":{\"rc\":1}";
    startService(R"({"answers":{)" + answers + R"(,"update_https_protection_mode":{"rc":1}}})");
    JVVpn& vpn = JVVpn::instance();
    ASSERT_TRUE(vpn.initialize("App/1.0", nullptr, nullptr, nullptr));
    for (const SetterCase& c : setterCases()) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(c.set(vpn));
        EXPECT_EQ(std::string(c.body) + "\n", bodiesOf(c.key));  // sent, then refused
        if (c.mirror) EXPECT_EQ(0, c.mirror(vpn));
    }
    for (const ModeCase& c : modeCases()) {
        EXPECT_FALSE(c.set(vpn));
        EXPECT_EQ(int(ServerDefault), c.mirror(vpn));
    }
}

TEST_F(FacadeTest, NullAndUninitialisedCallsSendNothing) {
    startService();
    JVVpn& vpn = JVVpn::instance();
    // No configuration before initialize.
    EXPECT_FALSE(vpn.setServerConfiguration("https://c.test", "pem"));
    EXPECT_FALSE(vpn.setTrustedNetwork(nullptr, true));
    EXPECT_FALSE(vpn.setCurrentLanguage(nullptr));
    EXPECT_EQ(nullptr, JVVpnPrivate::instance().sendRequest(reinterpret_cast<const std::uint8_t*>("{}"), 0));
    EXPECT_EQ(nullptr, JVVpnPrivate::instance().sendRequest(nullptr, 4));
    int count = 7;
    EXPECT_FALSE(vpn.getSupportedVpnProtocols(nullptr, count));
    EXPECT_EQ(0, count);
    JVVpn::freeSite(nullptr);
    JVVpn::freeSiteList(nullptr);
    JVVpn::freeSiteGroupList(nullptr);
    JVVpn::freeNetworkInfoList(nullptr);
    JVVpn::freeVpnBypassAppsList(nullptr);
    EXPECT_STREQ("", JVVpnPrivate::instance().getMotdIdOfBackendMessage(nullptr));
    // A raw request marks the end: everything before it reached the service or nothing did.
    const std::string raw = R"({"get_site_list":"get_site_list","sentFromUserId":"x"})";
    std::unique_ptr<JVVpnIpcData> reply(
        JVVpnPrivate::instance().sendRequest(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    ASSERT_NE(nullptr, reply);
    EXPECT_TRUE(reply->isSuccess());
    EXPECT_EQ(raw + "\n", service.jq(".request", "-c"));
}

TEST_F(FacadeTest, VpnSwitchIsOptimisticAndRolledBackWhenTheServiceIsAway) {
    // No service listens on the channel.
    JVVpn& vpn = JVVpn::instance();
    vpn.registerStatusCallback(recorder);
    EXPECT_FALSE(vpn.setVpnEnabled(true));
    EXPECT_EQ((std::vector<std::string>{"enabled 1 mirror 1", "enabled 0 mirror 0"}), recorder.waitFor(2));
    for (const std::thread::id& thread : recorder.threads()) EXPECT_EQ(std::this_thread::get_id(), thread);
    EXPECT_FALSE(vpn.isVpnEnabled());
    // Already off: nothing fires.
    EXPECT_FALSE(vpn.setVpnEnabled(false));
    EXPECT_EQ(2u, recorder.waitFor(2).size());
}

TEST_F(FacadeTest, ConnectUnderAutomaticSelectionNamesNoSite) {
    startService();
    JVVpn& vpn = JVVpn::instance();
    vpn.registerStatusCallback(recorder);
    ASSERT_TRUE(vpn.initialize("App/1.0", nullptr, nullptr, nullptr));
    ASSERT_TRUE(vpn.setAutomaticSiteSelectionEnabled(true));
    EXPECT_TRUE(vpn.setVpnEnabled(true));
    EXPECT_TRUE(vpn.isVpnEnabled());
    EXPECT_EQ(R"({"connect":{"site_id":""}})"
              "\n",
              bodiesOf("connect"));
    EXPECT_TRUE(vpn.setVpnEnabled(false));
    EXPECT_EQ(R"({"disconnect":{}})"
              "\n",
              bodiesOf("disconnect"));
    EXPECT_EQ((std::vector<std::string>{"enabled 1 mirror 1", "enabled 0 mirror 0"}), recorder.waitFor(2));
}

// A connected status on protocol 1 with the given supported list (JSON array text).
std::string statusWithProtocols(const std::string& supported) {
    return R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
           R"("browsing_protection_https_mode":0,"bypass_apps":[],"bypass_supported":false,"bytes_transferred":0,)"
           R"("connect_at_startup_enabled":false,"current_vpn_protocol":1,"killswitch_enabled":false,)"
           R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
           R"("reboot_required":false,"selected_site":{"id":""},"state":4005,"supported_vpn_protocols":)" +
           supported + R"(,"tracking_protection_enabled":false,"tracking_protection_https_mode":0}})";
}

// The caller counts, a status grows the list, the caller reads: an array of the known count
// (on the heap, exactly that long, so AddressSanitizer sees any write past it) takes the list.
TEST_F(FacadeTest, ProtocolListGrownBetweenCountAndReadFitsTheBound) {
    startService();
    JVVpn& vpn = JVVpn::instance();
    vpn.registerStatusCallback(recorder);
    ASSERT_TRUE(vpn.initialize("App/1.0", nullptr, nullptr, nullptr));
    struct Case {
        const char* grown;
        std::vector<VpnProtocol> read;
    } cases[] = {
        {"[1,3,4]", {OpenVpn, IkeV2, OpenVpnTcp}},
        {"[4,4,3,3,1,1,9,9,9,9,9,9,9,9]", {OpenVpnTcp, IkeV2, OpenVpn, VpnProtocol(0)}},
        {"[3,1,4,1,3,4,1,3,4,2,0,7,-3,3,1,4]", {IkeV2, OpenVpn, OpenVpnTcp, VpnProtocol(2), VpnProtocol(0)}},
        {"[2,2,2,2,2,4]", {VpnProtocol(2), OpenVpnTcp}},
    };
    std::size_t changes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grown);
        push(2, statusWithProtocols("[1]"));
        ++changes;
        ASSERT_EQ(changes, recorder.waitForRepeats("protocols", changes));
        const int counted = vpn.getNumberOfSupportedVpnProtocols();
        ASSERT_EQ(1, counted);
        push(2, statusWithProtocols(c.grown));
        ++changes;
        ASSERT_EQ(changes, recorder.waitForRepeats("protocols", changes));
        std::vector<VpnProtocol> protocols(static_cast<std::size_t>(kMaxSupportedVpnProtocols));
        int count = -1;
        ASSERT_TRUE(vpn.getSupportedVpnProtocols(protocols.data(), count));
        ASSERT_GE(count, 0);
        ASSERT_LE(count, kMaxSupportedVpnProtocols);
        EXPECT_EQ(c.read, std::vector<VpnProtocol>(protocols.begin(), protocols.begin() + count));
        EXPECT_EQ(count, vpn.getNumberOfSupportedVpnProtocols());
    }
}

TEST_F(FacadeTest, RefusedProtocolChangeRestoresTheOldProtocol) {
    startService(R"({"answers":{"set_vpn_protocol":{"rc":1}}})");
    JVVpn& vpn = JVVpn::instance();
    vpn.registerStatusCallback(recorder);
    ASSERT_TRUE(vpn.initialize("App/1.0", nullptr, nullptr, nullptr));
    push(2, statusWithProtocols("[1,3]"));
    // "protocols", "protocol 1", the first status's enabled state and connection status.
    const std::vector<std::string> heard = recorder.waitFor(4);
    ASSERT_EQ(1, std::count(heard.begin(), heard.end(), "protocol 1"));
    ASSERT_EQ(2, vpn.getNumberOfSupportedVpnProtocols());
    VpnProtocol protocols[2] = {};
    int count = 0;
    ASSERT_TRUE(vpn.getSupportedVpnProtocols(protocols, count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(IkeV2, protocols[1]);
    EXPECT_FALSE(vpn.setVpnProtocol(IkeV2));
    EXPECT_EQ(OpenVpn, vpn.getVpnProtocol());
    EXPECT_EQ(R"({"set_vpn_protocol":{"current_vpn_protocol":3}})"
              "\n",
              bodiesOf("set_vpn_protocol"));
    // Unsupported: refused unsent.
    EXPECT_FALSE(vpn.setVpnProtocol(OpenVpnTcp));
    const std::string sent = bodiesOf("set_vpn_protocol");
    EXPECT_EQ(1, std::count(sent.begin(), sent.end(), '\n'));
}

// Counts the raw pushes that reach the private callbacks.
class TickCounter : public IJVVpnPrivateCallbacks {
public:
    void onIpcDataReceived(JVVpnIpcData*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++ticks_;
        changed_.notify_all();
    }
    int waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ticks_ >= count; });
        return ticks_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ticks_ = 0;
};

const char* kKillswitchStatus =
    R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
    R"("browsing_protection_https_mode":0,"bypass_apps":[],"bypass_supported":false,"bytes_transferred":0,)"
    R"("connect_at_startup_enabled":false,"current_vpn_protocol":1,"killswitch_enabled":true,)"
    R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
    R"("reboot_required":false,"selected_site":{"id":""},"state":4005,"supported_vpn_protocols":[1,3],)"
    R"("tracking_protection_enabled":false,"tracking_protection_https_mode":0}})";

// Each answer is followed by a status the receive thread dispatches under the facade mutex
// while the next call wants it: every call still completes and every push is delivered.
TEST_F(FacadeTest, KillswitchCallsInterleaveWithPushedStatuses) {
    startService(R"({"answers":{"killswitch":{"push":[[2,")" + sdktest::FakeService::escaped(kKillswitchStatus) +
                 R"("],[3,"tick"]]}}})");
    TickCounter ticks;
    JVVpnPrivate::instance().registerCallbacks(&ticks);
    JVVpn& vpn = JVVpn::instance();
    ASSERT_TRUE(vpn.initialize("App/1.0", nullptr, nullptr, nullptr));
    int accepted = 0;
    for (int i = 0; i < 100; ++i) accepted += vpn.setKillswitchEnabled(i % 2 == 0) ? 1 : 0;
    EXPECT_EQ(100, accepted);
    EXPECT_EQ(100, ticks.waitFor(100));
    EXPECT_TRUE(vpn.isKillswitchEnabled());  // the last status's value
    JVVpnPrivate::instance().unregisterCallbacks(&ticks);
}

// A raw request that the service takes and does not answer (hung) holds up its own thread
// only: the facade's other callers (the GUI's thread reading the mirror) do not wait for that
// answer behind the facade mutex.
TEST_F(FacadeTest, ARawRequestWaitingForItsAnswerLeavesTheFacadeFree) {
    startService(R"({"answers":{"get_site_list":{"hold":true}}})");
    ASSERT_TRUE(JVVpn::instance().initialize("App/1.0", nullptr, nullptr, nullptr));
    const std::string raw = R"({"get_site_list":"get_site_list","sentFromUserId":"x"})";
    std::atomic<bool> returned{false};
    std::unique_ptr<JVVpnIpcData> reply;
    std::thread sender([&] {
        reply.reset(JVVpnPrivate::instance().sendRequest(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
        returned = true;
    });
    // Logged by the service before it holds the answer: the sender is inside its send.
    const bool arrived = jvtest::eventually([&] { return service.countOf("get_site_list") == 1; });
    const bool facadeFree = arrived && facadeMutex().try_lock();
    if (facadeFree) facadeMutex().unlock();
    const bool stillSending = !returned.load();
    service.control("release");
    sender.join();
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(stillSending);  // what try_lock saw was the send in progress
    EXPECT_TRUE(facadeFree);
    ASSERT_NE(nullptr, reply);
    EXPECT_TRUE(reply->isSuccess());
}

// A kill switch the service leaves unanswered is sent again until it answers, and only until
// a newer choice: no repeat of the older value reaches the service after the newer request,
// and once the service answers again the newer value is what it is sent last.
TEST_F(FacadeTest, AnUnansweredKillswitchIsSentAgainOnlyUntilANewerChoice) {
    startService(R"({"answers":{"killswitch":{"hold":true}}})");
    JVVpn& vpn = JVVpn::instance();
    ASSERT_TRUE(vpn.initialize("App/1.0", nullptr, nullptr, nullptr));
    const std::string on = R"({"killswitch":{"enabled":true}})", off = R"({"killswitch":{"enabled":false}})";
    const auto bodies = [&] {
        std::vector<std::string> lines;
        std::istringstream in(bodiesOf("killswitch"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    EXPECT_FALSE(vpn.setKillswitchEnabled(true));  // no answer within the time-out
    ASSERT_TRUE(jvtest::eventually([&] { return bodies().size() >= 2; }));  // sent again
    EXPECT_FALSE(vpn.setKillswitchEnabled(false));
    const std::size_t beforeRelease = bodies().size();
    service.control("release");
    // The newer choice is sent again and answered.
    ASSERT_TRUE(jvtest::eventually([&] { return bodies().size() > beforeRelease; }));
    std::vector<std::string> sent = bodies();
    const auto firstOff = std::find(sent.begin(), sent.end(), off);
    ASSERT_NE(firstOff, sent.end());
    EXPECT_EQ(std::count(firstOff, sent.end(), on), 0) << "an older choice was sent after the newer one";
    EXPECT_EQ(sent.back(), off);
    EXPECT_FALSE(vpn.isKillswitchEnabled());
}

// An edited list goes to the service as typed identifiers, in order; refused, it says so.
TEST_F(FacadeTest, AppliedBypassListCarriesTypedIdentifiers) {
    startService();
    ASSERT_TRUE(JVVpn::instance().initialize("App/1.0", nullptr, nullptr, nullptr));
    std::unique_ptr<VpnBypassAppsList> list = JVVpnValueFactory::bypassAppsList({});
    ASSERT_TRUE(list->addVpnBypassAppWithPath("/usr/bin/curl"));
    ASSERT_TRUE(list->addVpnBypassAppWithContainerAppId("org.example.App"));
    EXPECT_TRUE(list->applyBypassAppChanges());
    EXPECT_EQ(R"({"set_bypass_apps":{"bypass_apps":["t1_/usr/bin/curl","t2_org.example.App"]}})"
              "\n",
              bodiesOf("set_bypass_apps"));
    // Stopped service: false.
    service.stop();
    EXPECT_FALSE(list->applyBypassAppChanges());
}

// The service brings another GUI instance forward without this one having said "init".
TEST_F(FacadeTest, ForegroundNeedsNoInit) {
    startService();
    EXPECT_TRUE(JVVpnPrivate::instance().bringOtherUiInstanceToForeground());
    EXPECT_EQ("foreground\n", service.jq(".request | keys[] | select(. != \"sentFromUserId\")"));
}

TEST_F(FacadeTest, ConcurrentFirstCallsGetOneInstance) {
    JVVpn* seen[2] = {};
    std::thread other([&] { seen[0] = &JVVpn::instance(); });
    seen[1] = &JVVpn::instance();
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(&JVVpnPrivate::instance(), &JVVpnPrivate::instance());
    EXPECT_TRUE(JVVpnPrivate::instance().initialize());
    EXPECT_TRUE(JVVpnImpl::instance().isPrivateSdkMode());
}

}  // namespace
