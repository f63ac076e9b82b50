// The UI request dispatcher through the real transport: each request is sent over the
// service's request channel by this process (a UI client with its own callback channel),
// admitted, posted to the agent's loop, parsed and dispatched to a recording agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/tasks/HLXTaskScheduler.h"
#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/sdk/JVVpnIpcData.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/UiIpcServer.h"
#include "ostraservice/core/tests/ServiceCoreTestSupport.h"
#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"

namespace {

using coretest::RecordingObserver;
using coretest::SchedulerThread;

// What reaches this process's callback channel.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<int, std::string>> transfers;

    // Static because the transport takes a plain function pointer; the inbox comes back through
    // `context`. The bytes are copied into a string before returning, so nothing here depends on
    // `data` afterwards.
    static int receive(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle, void* context) {
        auto* inbox = static_cast<Inbox*>(context);
        std::lock_guard<std::mutex> lock(inbox->mutex);
        inbox->transfers.emplace_back(kind, std::string(static_cast<const char*>(data), length));
        inbox->arrived.notify_all();
        return 0;
    }
    // Takes transfers in order of arrival and removes each one. After 30 seconds without any it
    // returns {0, ""}, so a missing transfer shows up as a failed comparison and not as a hang.
    std::pair<int, std::string> next() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !transfers.empty(); })) return {0, ""};
        auto first = transfers.front();
        transfers.erase(transfers.begin());
        return first;
    }
};

// Runs a server, its loop and this process's callback channel for each test. Member order matters:
// `log` is declared first and so destroyed last, and `loop` comes after `agent`, so the loop
// thread is joined before the recorder it writes to is gone.
class UiRequestDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback channel runs before anything is sent, because its name is what identifies
        // this sender. That is why the expected texts say "gui-1" although the JSON names its user
        // "u".
        ASSERT_EQ(0, plat::JvIPC_RunServer(&callback_, u"default", u"gui-1", plat::JVIPC_MODE_CALLBACK_CHANNEL,
                                           Inbox::receive, &inbox, 0));
        server = std::make_unique<UiIpcServer>(&loop.scheduler);
        ASSERT_TRUE(server->init(&agent));
        channel = plat::toUtf16(server->transport().channelName());
    }
    void TearDown() override {
        // Requests already posted run while the server still exists, and only then is it
        // destroyed. The handle is checked for null because a test may have stopped the channel
        // itself.
        loop.drain();
        server.reset();
        if (callback_) plat::JvIPC_StopServer(callback_);
    }
    // Sends one kind-1 request and waits until the agent's loop has handled it.
    void send(const std::string& json) {
        // The drain relies on the request being queued on the loop by the time the send returns. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(0, plat::JvIPC_Send(u"default", channel.c_str(), plat::JVIPC_TARGET_LOCAL, 1, json.data(),
                                      static_cast<uint32_t>(json.size()), nullptr, nullptr))
            << json;
        loop.drain();
    }
    // `value` is pasted in as raw JSON, so a string needs its own quotes. The key "connect" with
    // {"site_id":"s1"} sends {"connect":{"site_id":"s1"},"sentFromUserId":"u"} and returns
    // "uiConnectVpn(s1)".
    std::string dispatched(const std::string& key, const std::string& value) {
        send("{\"" + key + "\":" + value + ",\"sentFromUserId\":\"u\"}");
        return agent.take();
    }

    coretest::LogCapture log;
    RecordingObserver agent;
    SchedulerThread loop;
    Inbox inbox;
    std::unique_ptr<UiIpcServer> server;
    std::u16string channel;
    plat::JvIpcServerHandle callback_ = nullptr;
};

// One request key, its raw JSON value and the exact text that take() should return. Several calls
// are separated by a space in their expected order; an empty text means that no agent operation
// may run.
struct Row {
    const char* key;
    const char* value;
    const char* calls;
};

// Every key of the dispatcher with its members and the agent operation it reaches.
const Row kTable[] = {
    {"connect", R"({"site_id":"s1"})", "uiConnectVpn(s1)"},
    {"client_ready_for_event", R"("backend_message")", "uiReadyForEvent(gui-1,backend_message)"},
    {"set_automatic_site_selection", R"({"is_automatic":true})", "uiSetAutomaticSiteSelection(1)"},
    {"set_current_site", R"({"site_id":"s2"})", "uiSetCurrentSiteId(s2)"},
    {"set_vpn_protocol", R"({"current_vpn_protocol":4})", "uiSetVpnProtocol(4)"},
    {"disconnect", "{}", "uiDisconnectVpn()"},
    {"update_browsing_protection", R"({"browsing":true})", "updateBrowsingProtection(1)"},
    {"update_https_protection_mode", R"({"https_mode":2,"update_browsing":true,"update_tracking":true})",
     "updateBrowsingProtectionHttpsMode(2) updateTrackingProtectionHttpsMode(2)"},
    {"get_protection_log_status", R"({"userAccountId":"a","forced":true})", "getProtectionLogStatus(a,1)"},
    {"clear_expired_protection_log", "{}", "clearExpiredProtectionLog()"},
    {"update_protection_log_config", R"({"userAccountId":"a","clear":true,"enabled":false})",
     "clearProtectionLog(a) updateProtectionLogConfig(a,0)"},
    {"request_protection_log", R"({"userAccountId":"a"})", "requestProtectionLog(a)"},
    {"change_current_language", R"({"language":"de"})", "changeCurrentLanguage(de)"},
    {"update_tracking_protection", R"({"tracking":false})", "updateTrackingProtection(0)"},
    {"launch_at_startup", R"({"startup":true})", "updateLaunchAtStartup(1)"},
    {"notifications_enabled", R"({"enabled":true})", "updateNotificationsEnabled(1)"},
    {"set_connect_at_startup", R"({"enabled":false})", "updateConnectAtStartup(0)"},
    {"improve_service", R"({"improve":true})", "updateImproveServiceEnabled(1)"},
    {"killswitch", R"({"enabled":true})", "updateKillswitchEnabled(1)"},
    {"set_lowered_protection", R"({"enabled":true})", "updateLoweredProtection(1)"},
    {"protectionLogNotificationShown", "{}", "setProtectionLogNotificationShown()"},
    {"tray_notification", R"({"hidden":true})", "hideTrayNotification(1)"},
    {"init", R"({"appUserAgent":"ua","currentLanguage":"fi","userId":"ignored"})", "uiInit(ua,fi,,)"},
    {"get_site_list", "{}", "uiGetSiteList()"},
    {"get_status", R"({"request_id":"r1","is_periodic":"not read"})", "uiGetStatusWithResult(r1)"},
    {"foreground", R"({"userId":"gui-2"})", ""},
    {"pulse_sent_ts", R"({"ts":1700000000})", "setPulseEventSentTime(1700000000)"},
    {"Survey1ShownCounter", R"({"counter":3})", "setSurvey1ShownCounter(3)"},
    {"setUpdateAttemptsPerVersion", R"({"version":"1.2","attempts":2})", "setUpdateAttemptsPerVersion(1.2,2)"},
    {"triggerDaemonToInstallUpgrade", R"({"version":"1.2","installer":"/i"})", "triggerDaemonToInstallUpgrade(/i,1.2)"},
    {"setCurrentlyDownloadedUpdateVersion", R"("1.3")", "setCurrentlyDownloadedUpdateVersion(1.3)"},
    {"ImproveServiceOptInOutStatusSentOnce", "{}", "setImproveServiceOptInOutStatusSentOnce()"},
    {"ProtectionLogTutorialShown", "{}", "setProtectionLogTutorialShown()"},
    {"oem_welcome_shown", "{}", "oemWelcomeScreenShown()"},
    {"tutorial_on_button_shown", "{}", "tutorialOnButtonShown()"},
    {"tutorial_locations_shown", "{}", "tutorialLocationsShown()"},
    {"set_trusted_network", R"({"unique_id":"n1","trusted":true})", "setIsTrustedNetwork(n1,1)"},
    {"LocaleChangeNotification", R"({"enabled":false})", "enableLocaleChangeNotification(0)"},
    {"ack_backend_message", R"({"motd_id":"m","is_system_notifcation_shown":true})",
     "systemNotificationShownForBackendMessage(m)"},
    {"get_site_flag", R"({"flag_id":"fi","flag_file_path":"/p","force_download":true})", "getSiteFlag(fi,/p,1)"},
    {"set_bypass_apps", R"({"bypass_apps":["t1_/a",5,"t2_b"]})", "setVpnBypassApps(t1_/a|t2_b)"},
    {"set_config", R"({"backendUrlFromClient":"https://b"})", "setServerConfiguration(https://b,)"},
};
// Adding or dropping a row breaks the build until this number is changed as well. It counts rows
// only, so a key listed twice would not be noticed.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 42, "one row per request key");

// All rows go through one server in turn. Some also pin what is ignored: "get_status" with a
// request_id never reads its malformed is_periodic, "init" passes over userId, and
// "set_bypass_apps" skips the number 5 between two names and gives "t1_/a|t2_b".
TEST_F(UiRequestDispatcherTest, EveryKeyReachesItsOperation) {
    for (const Row& row : kTable) EXPECT_EQ(row.calls, dispatched(row.key, row.value)) << row.key;
    // The sender was recorded once and is the one client.
    loop.runOnLoop([&] { EXPECT_EQ(1, server->transport().connectedClientCount()); });
}

// Defaults, precedence and requests that must call nothing.
TEST_F(UiRequestDispatcherTest, DefaultsPrecedenceAndRefusedRequests) {
    // Each request is sent whole, so a case can leave out or break the sender's id. Numbers must
    // fit 32 bits: 4294967297 is 2^32 + 1 and would turn into 1 if merely cut down, so it must
    // call nothing, while 3.0 is accepted as 3. When keys compete only one counts: "connect" wins
    // over "disconnect", and "ack" beside "connect" leads to no call.
    const struct {
        const char* request;
        const char* calls;
    } cases[] = {
        {R"({"connect":{"site_id":"s"},"disconnect":{},"sentFromUserId":"u"})", "uiConnectVpn(s)"},
        {R"({"ack":{},"connect":{"site_id":"s"},"sentFromUserId":"u"})", ""},
        {R"({"change_current_language":{},"sentFromUserId":"u"})", "changeCurrentLanguage(en)"},
        {R"({"change_current_language":{"language":""},"sentFromUserId":"u"})", "changeCurrentLanguage(en)"},
        {R"({"set_automatic_site_selection":{},"sentFromUserId":"u"})", "uiSetAutomaticSiteSelection(0)"},
        {R"({"get_status":{"is_periodic":true,"is_foreground":false},"sentFromUserId":"u"})", "uiGetStatus(1,0)"},
        {R"({"ack_backend_message":{"motd_id":"m","is_system_notifcation_shown":false},"sentFromUserId":"u"})",
         "acknowledgeBackendMessageAsSeen(m)"},
        {R"({"update_protection_log_config":{"userAccountId":"a"},"sentFromUserId":"u"})", ""},
        {R"({"set_bypass_apps":{"bypass_apps":"t1_/x"},"sentFromUserId":"u"})", "setVpnBypassApps()"},
        {R"({"set_bypass_apps":{},"sentFromUserId":"u"})", ""},
        {R"({"update_https_protection_mode":{"update_browsing":false},"sentFromUserId":"u"})", ""},
        {R"({"update_https_protection_mode":{"https_mode":1},"sentFromUserId":"u"})", ""},
        {R"({"killswitch":{"enabled":1},"sentFromUserId":"u"})", ""},
        {R"({"connect":{"site_id":7},"sentFromUserId":"u"})", ""},
        {R"({"connect":"s","sentFromUserId":"u"})", ""},
        {R"({"client_ready_for_event":{},"sentFromUserId":"u"})", ""},
        {R"({"set_vpn_protocol":{"current_vpn_protocol":4294967297},"sentFromUserId":"u"})", ""},
        {R"({"set_vpn_protocol":{"current_vpn_protocol":1e300},"sentFromUserId":"u"})", ""},
        {R"({"set_vpn_protocol":{"current_vpn_protocol":3.0},"sentFromUserId":"u"})", "uiSetVpnProtocol(3)"},
        {R"({"no_such_request":{},"sentFromUserId":"u"})", ""},
        {R"({"connect":{"site_id":"s"}})", ""},
        {R"({"connect":{"site_id":"s"},"sentFromUserId":5})", ""},
        {R"({"connect":{"site_id":"s"},"sentFromUserId":"u")", ""},
        {R"(["connect"])", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        // send() still expects 0 from the transport for a malformed request, so a refusal shows
        // only in the missing call and in the log. take() empties the recorder, which keeps one
        // case from leaking into the next.
        send(c.request);
        EXPECT_EQ(c.calls, agent.take()) << c.request;
    }
    // One look at the end is enough, since the capture keeps every line of the test and each send
    // was followed by a drain. The order of the lines is not checked.
    EXPECT_TRUE(log.contains("handleUiReqChangeCurrentLanguage: Using default lang as no language given"));
    EXPECT_TRUE(log.contains("handleUiReqSetBypassApps: Invalid data in set bypass apps ipc message"));
    EXPECT_TRUE(log.contains("UiIpcServer::doProcessUIRequestChannel: IPC message processing failed, ex:"));
    EXPECT_TRUE(log.contains("UiIpcServer::doProcessUIRequestChannel: user id not string"));
    EXPECT_TRUE(log.contains("UiIpcServer::doProcessUIRequestChannel: IPC json parse error:"));
}

// One-way requests are parsed on the transport's thread: while the agent's loop is busy, a
// request that does not parse is already logged and a request as large as the channel takes
// is already parsed; the loop later only dispatches it.
TEST_F(UiRequestDispatcherTest, RequestsAreParsedBeforeTheAgentsLoopRuns) {
    // A shared future can be copied into the task's lambda, which a std::future can't.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Occupies the loop until the promise is set, so whatever is posted later has to queue behind
    // it.
    loop.scheduler.postTask(std::make_unique<HLX::FuncTask>([released] { released.wait(); }));
    std::string large = R"({"set_bypass_apps":{"bypass_apps":[)";
    std::size_t apps = 0;
    const std::string app = "\"t1_/opt/" + std::string(200, 'a') + "\"";
    // The 64 spare bytes cover the comma and the closing text, 25 bytes together, so the finished
    // request stays just below the channel's limit.
    while (large.size() + app.size() + 64 < plat::JVIPC_MAX_REQUEST_DATA) {
        // apps++ is zero only for the first entry, which therefore gets no comma; afterwards
        // `apps` holds the number of entries written.
        large += (apps++ ? "," : "") + app;
    }
    large += R"(]},"sentFromUserId":"u"})";
    for (const std::string& request : {std::string(R"({"connect":)"), large}) {
        // The transport is called directly because the fixture's send() would drain, and that
        // would wait forever on the blocked loop.
        EXPECT_EQ(0, plat::JvIPC_Send(u"default", channel.c_str(), plat::JVIPC_TARGET_LOCAL, 1, request.data(),
                                      static_cast<uint32_t>(request.size()), nullptr, nullptr));
    }
    // This looks without waiting, so the parse error must have been logged by the time the send
    // returned. The recorder must still be empty, as dispatching needs the loop.
    EXPECT_TRUE(log.contains("UiIpcServer::doProcessUIRequestChannel: IPC json parse error:"));
    EXPECT_EQ("", agent.take());
    release.set_value();
    loop.drain();
    const std::string calls = agent.take();
    // The agent's text must begin with this call, so the broken request that was sent first left
    // nothing ahead of it.
    EXPECT_EQ(0u, calls.rfind("setVpnBypassApps(", 0));
    // Bars stand between names, so three apps would show two bars; adding one gives the number of
    // names that arrived.
    EXPECT_EQ(apps, static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '|')) + 1);
}

// "foreground" goes to every recorded client, the sender included, as the SDK's builder
// renders it for the id it names; nothing else of the sender's bytes is passed on.
TEST_F(UiRequestDispatcherTest, ForegroundIsRelayedReRenderedForItsUserId) {
    std::unique_ptr<JVVpnSDK::JVVpnIpcData> built(JVVpnSDK::JVVpnIpcData::createUiRequest());
    // The provider is set for the class, not for one message, so it is put back to null once the
    // request is built.
    HLXIpcMessageBase::setUserIdProvider([] { return std::string("gui-2"); });
    ASSERT_TRUE(buildBringOtherGuiInstanceToForegroundRequest(*built));
    HLXIpcMessageBase::setUserIdProvider(nullptr);
    unsigned int length = 0;
    const unsigned char* bytes = built->getData(length);
    const std::string expected(reinterpret_cast<const char*>(bytes), length);
    // The literal pins the builder's own output. Without it, a change in the builder would alter
    // both sides of the later comparison and go unnoticed.
    EXPECT_EQ(R"({"foreground":{"userId":"gui-2"},"sentFromUserId":"gui-2"})", expected);

    // The extra members test the re-rendering: the nested "connect", "junk" and the sender's "u"
    // must all be missing from what is relayed, where sentFromUserId becomes "gui-2".
    send(R"({"foreground":{"userId":"gui-2","extra":{"connect":{}}},"junk":[1,2],"sentFromUserId":"u"})");
    // The relay reaches the callback channel apart from the loop, so the drain in send() doesn't
    // cover it and next() has to wait. It arrives as kind 3, while requests are sent as kind 1.
    const auto relayed = inbox.next();
    EXPECT_EQ(3, relayed.first);
    EXPECT_EQ(expected, relayed.second);
    // Neither "foreground" nor the "connect" nested inside it may reach the agent.
    EXPECT_EQ("", agent.take());

    send(R"({"foreground":{"userId":""},"sentFromUserId":"u"})");
    EXPECT_TRUE(log.contains("handleUiReqSetToForeground: Missing userId"));
}

// Notifications reach the recorded clients; a client that stops listening is forgotten
// after the first failed send.
TEST_F(UiRequestDispatcherTest, NotificationsReachClientsAndSilentOnesAreForgotten) {
    // A client is recorded when it sends a request, so without this one the notification would
    // have no receiver.
    send(R"({"get_site_list":{},"sentFromUserId":"u"})");
    loop.runOnLoop([&] { server->sendRawMessage({'{', '}'}); });
    const auto first = inbox.next();
    EXPECT_EQ(3, first.first);
    EXPECT_EQ("{}", first.second);

    plat::JvIPC_StopServer(callback_);
    // Cleared so that TearDown doesn't stop the same channel a second time.
    callback_ = nullptr;
    loop.runOnLoop([&] { server->sendRawMessage({'{', '}'}); });
    // The failed send is reported from another thread, so a drain alone could come too early. The
    // log line shows that the report is being handled, and the drain after it lets that task
    // finish before the client list is checked.
    ASSERT_TRUE(log.waitFor("User not listening:gui-1"));
    loop.drain();
    loop.runOnLoop([&] {
        EXPECT_FALSE(server->isUIChannelActive());
        EXPECT_FALSE(server->hasMultipleClients());
    });
}

}  // namespace

namespace {

// A scheduler that holds a post from the sender thread until the owner's tasks were
// removed, so a failure report lands behind the removal, as it can at shutdown.
class LateReportScheduler : public HLX::TaskScheduler {
public:
    // Announces the post, then blocks the caller until removeTasksOfOwner() has run; waiting
    // releases the mutex, so the other methods can take it. A post from the test's own thread
    // before the removal would hang, as that thread is the one that removes. Once `removed_` is
    // set, posts go straight through.
    int64_t postTask(std::unique_ptr<HLX::Task> task, int64_t delayMs, int64_t jitterMs) override {
        std::unique_lock<std::mutex> lock(mutex_);
        posting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return removed_; });
        return HLX::TaskScheduler::postTask(std::move(task), delayMs, jitterMs);
    }
    unsigned removeTasksOfOwner(const void* owner) override {
        // The real removal comes before the flag is set. In the other order the held post could
        // slip in first and be swept away with the rest, and the case under test would not arise.
        const unsigned removed = HLX::TaskScheduler::removeTasksOfOwner(owner);
        std::lock_guard<std::mutex> lock(mutex_);
        removed_ = true;
        changed_.notify_all();
        return removed;
    }
    void waitForPost() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The flag stays set, so this also returns when the post began before the wait did.
        changed_.wait(lock, [this] { return posting_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool posting_ = false;
    bool removed_ = false;
};

// A failure report that arrives while the server goes must not reach the freed transport
// when the scheduler runs it later.
TEST(UiIpcServerLifetimeTest, FailureReportQueuedAtShutdownFindsTheTransportGone) {
    coretest::LogCapture log;
    // No thread runs this scheduler: its tasks wait until the test calls runDueTasks(). It is
    // declared before the server, so it outlives it.
    LateReportScheduler scheduler;
    auto server = std::make_unique<UiIpcServer>(&scheduler);
    coretest::RecordingObserver agent;
    ASSERT_TRUE(server->init(&agent));
    // Records a client by hand, without a request. No channel of that name is running here, so the
    // send to it fails and has to be reported.
    server->transport().addUserId("absent-client", false);
    server->sendRawMessage({'{', '}'});
    scheduler.waitForPost();  // the sender thread is reporting the failed send
    // Destroying the server has to reach removeTasksOfOwner(), which frees the held post. The
    // report must be queued by the time reset() returns, since nothing waits for it before the
    // tasks are run.
    server.reset();
    EXPECT_TRUE(scheduler.runDueTasks(false));  // the late report runs, and does nothing
    // For a live server a failed send leads to this log line, so its absence shows that the late
    // report stopped before it dealt with the client.
    EXPECT_FALSE(log.contains("User not listening:absent-client"));
}

}  // namespace

namespace {

// Before an agent registered, requests are parsed and their sender recorded, but nothing is
// dispatched.
TEST(UiIpcServerLifetimeTest, NoObserverNothingDispatched) {
    coretest::LogCapture log;
    coretest::SchedulerThread loop;
    // init() is left out on purpose, so the server has no observer. Being declared after `loop`,
    // it is destroyed while the scheduler still exists.
    UiIpcServer server(&loop.scheduler);
    const std::string request = R"({"connect":{"site_id":"s"},"sentFromUserId":"u"})";
    loop.runOnLoop([&] {
        // Calls the processing step directly with a made-up sender name, so neither a channel nor
        // a client is needed. False is expected because nothing was dispatched.
        EXPECT_FALSE(server.doProcessUIRequestChannel(std::vector<uint8_t>(request.begin(), request.end()), false,
                                                      "client-x"));
        // addUserId() is used as a probe: false means that the name was already there, so the
        // request above must have recorded it.
        EXPECT_FALSE(server.transport().addUserId("client-x", false));  // recorded all the same
    });
    // runOnLoop() returned only after the request was handled, so the line must already be
    // captured and no wait is needed.
    EXPECT_TRUE(log.contains("processUiRequestJson: No observer, nothing to do"));
}

}  // namespace
