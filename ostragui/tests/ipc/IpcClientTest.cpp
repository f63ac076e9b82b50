// The IPC client and manager against the SDK's fake service (a second process, real sockets):
// the UI requests byte for byte against Python's json module, the worker thread's order and
// the GUI thread never waiting, the service's messages on the GUI thread, the VPN switch's
// site handling, and the transport errors through a sender seam.
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "jvvpnsdk/JVVpnIpcData.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "ostragui/ipc/IPCManagerGui.h"
#include "ostragui/ipc/IpcClient.h"
#include "ostragui/ipc/JVMessageBroker.h"
#include "ostragui/ipc/JVMessenger.h"
#include "ostragui/ipc/IUITestAutomationMessageHandler.h"
#include "ostragui/tests/ipc/IpcTestFixture.h"

using JVVpnSDK::JVVpnIpcData;
using JVVpnSDK::JVVpnPrivate;

// A controller object with the invokable the forward calls.
class AutomationController : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE lets the forward find the method by name through the meta-object. The "echo:"
    // prefix proves that an answer really came from here and is not the input handed back.
    Q_INVOKABLE QString onTestAutomationMessage(const QString& message) { return "echo:" + message; }
};

namespace {

// Records every request's bytes, then sends them on through the SDK.
class RecordingTransport {
public:
    // The returned function keeps a pointer to this recorder, so the recorder has to live until
    // nothing more is sent through it.
    IpcRequestTransport transport() {
        return [this](const std::uint8_t* data, std::uint32_t length) {
            {
                // The lock ends before the request is passed on. A send can last as long as the
                // service holds it, and sent() must not wait for that.
                std::lock_guard<std::mutex> lock(mutex_);
                sent_.emplace_back(reinterpret_cast<const char*>(data), length);
            }
            return JVVpnPrivate::instance().sendRequest(data, length);
        };
    }
    // Returns a copy, since the worker thread may still be adding requests.
    std::vector<std::string> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

class IpcClientTest : public ipctest::FakeServiceTest {
protected:
    // The manager outlives the test, so a transport left in it would also serve the next one. It
    // is cleared before the base class takes the service down.
    void TearDown() override {
        getIpcManagerGui()->setRequestTransport(IpcRequestTransport());
        FakeServiceTest::TearDown();
    }
    // The id the requests must carry as "sentFromUserId".
    static std::string clientId() { return JVVpnPrivate::instance().getClientIpcId(); }
};

// One call on the client and the JSON object it has to produce. The order of keys in expected is
// free, because Python sorts them before the comparison: "forced" may stand behind "userAccountId"
// here and still be expected in front of it.
struct RequestRow {
    const char* name;
    std::function<void(IpcClient&)> send;
    const char* expected;  // before "sentFromUserId"; @SID@ stands for the user account id
};

// Built once and returned by reference, so an index means the same row in the list of requests, in
// Python's lines and in the recorder.
const std::vector<RequestRow>& requestRows() {
    static const std::vector<RequestRow> rows = {
        {"clearExpiredProtectionLog", [](IpcClient& c) { c.clearExpiredProtectionLog(); },
         R"({"clear_expired_protection_log":true})"},
        {"clearProtectionLog", [](IpcClient& c) { c.clearProtectionLog(); },
         R"({"update_protection_log_config":{"clear":true,"userAccountId":"@SID@"}})"},
        {"enableProtectionLog", [](IpcClient& c) { c.enableProtectionLog(true); },
         R"({"update_protection_log_config":{"enabled":true,"userAccountId":"@SID@"}})"},
        {"getProtectionLogStatus", [](IpcClient& c) { c.getProtectionLogStatus(false); },
         R"({"get_protection_log_status":{"userAccountId":"@SID@","forced":false}})"},
        {"protectionLogRequested", [](IpcClient& c) { c.protectionLogRequested(); },
         R"({"request_protection_log":{"userAccountId":"@SID@"}})"},
        {"getSiteList", [](IpcClient& c) { c.getSiteList(); }, R"({"get_site_list":"get_site_list"})"},
        {"enableLocaleChangeNotification", [](IpcClient& c) { c.enableLocaleChangeNotification(false); },
         R"({"LocaleChangeNotification":{"enabled":false}})"},
        {"hideTrayNotification", [](IpcClient& c) { c.hideTrayNotification(true); },
         R"({"tray_notification":{"hidden":true}})"},
        {"setImproveServiceEnabled", [](IpcClient& c) { c.setImproveServiceEnabled(false); },
         R"({"improve_service":{"improve":false}})"},
        {"setImproveServiceOptInOutStatusSentOnce", [](IpcClient& c) { c.setImproveServiceOptInOutStatusSentOnce(); },
         R"({"ImproveServiceOptInOutStatusSentOnce":true})"},
        {"setLaunchVelmoraAtStartup", [](IpcClient& c) { c.setLaunchVelmoraAtStartup(true); },
         R"({"launch_at_startup":{"startup":true}})"},
        {"setNotificationsEnabled", [](IpcClient& c) { c.setNotificationsEnabled(true); },
         R"({"notifications_enabled":{"enabled":true}})"},
        {"setProtectionLogNotificationShown", [](IpcClient& c) { c.setProtectionLogNotificationShown(); },
         R"({"protectionLogNotificationShown":true})"},
        {"setProtectionLogTutorialShown", [](IpcClient& c) { c.setProtectionLogTutorialShown(); },
         R"({"ProtectionLogTutorialShown":true})"},
        {"setSurvey1ShownCounter", [](IpcClient& c) { c.setSurvey1ShownCounter(7); },
         R"({"Survey1ShownCounter":{"counter":7}})"},
        {"setUpdateAttemptsPerVersion", [](IpcClient& c) { c.setUpdateAttemptsPerVersion("2.70.1.0", 3); },
         R"({"setUpdateAttemptsPerVersion":{"version":"2.70.1.0","attempts":3}})"},
        {"setCurrentlyDownloadedUpdateVersion", [](IpcClient& c) { c.setCurrentlyDownloadedUpdateVersion("2.70.1.0"); },
         R"({"setCurrentlyDownloadedUpdateVersion":"2.70.1.0"})"},
        {"storePulseSentTimestamp", [](IpcClient& c) { c.storePulseSentTimestamp(1765600000); },
         R"({"pulse_sent_ts":{"ts":1765600000}})"},
        {"markOemWelcomeShown", [](IpcClient& c) { c.markOemWelcomeShown(); },
         R"({"oem_welcome_shown":"oem_welcome_shown"})"},
        {"markTutorialLocationsShown", [](IpcClient& c) { c.markTutorialLocationsShown(); },
         R"({"tutorial_locations_shown":"tutorial_locations_shown"})"},
        {"markTutorialOnButtonShown", [](IpcClient& c) { c.markTutorialOnButtonShown(); },
         R"({"tutorial_on_button_shown":"tutorial_on_button_shown"})"},
    };
    return rows;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Python's rendering of each object with "sentFromUserId" added, one a line.
std::vector<std::string> pythonRendering(const std::vector<std::string>& objects, const std::string& userId) {
    const std::string input = plat::stateRoot() + "/expected.jsonl";
    std::ofstream out(input);
    for (const std::string& o : objects) out << o << "\n";
    // Closed before Python starts, so that the lines are written out of the stream's buffer.
    out.close();
    // The separators drop Python's usual blanks, and sort_keys orders nested objects too. Capitals
    // sort before small letters, so "ImproveServiceOptInOutStatusSentOnce" comes before
    // "sentFromUserId" and "tray_notification" after it.
    const std::string script =
        "import json,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    o=json.loads(line); o['sentFromUserId']=sys.argv[2]\n"
        "    print(json.dumps(o, separators=(',',':'), sort_keys=True))\n";
    // The script holds blanks, quotes and line breaks, so it is quoted to pass through the shell
    // as one argument.
    const jvtest::CommandResult result = jvtest::runCommand("python3 -c " + sdktest::quoted(script) + " " + input + " " +
                                                            sdktest::quoted(userId));
    // A failure of Python is not reported here; it shows as a wrong number of lines, which the
    // caller checks.
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Python is the judge, so the client's own JSON code is not used to check itself. The requests are
// compared twice: as bytes at the transport and as parsed objects at the service.
TEST_F(IpcClientTest, EveryRequestIsPythonsCompactSortedJson) {
    startServiceAndSdk();
    RecordingTransport recorder;
    getIpcManagerGui()->setRequestTransport(recorder.transport());
    IpcClient client(nullptr);
    for (const RequestRow& row : requestRows()) row.send(client);
    // The calls return before the worker has sent anything, hence the wait. The recorder notes a
    // request before passing it on, so once the service has them all, the recorder does too.
    ASSERT_TRUE(ipctest::waitFor([&] { return records().size() >= requestRows().size() + 1; }));  // + "init"

    // Empty ids would let a request without a real account or sender pass the comparison.
    const std::string sid = IPCManagerGui::getCurrentUserAccountId().toStdString();
    ASSERT_FALSE(sid.empty());
    ASSERT_FALSE(clientId().empty());
    std::vector<std::string> objects;
    for (const RequestRow& row : requestRows()) objects.push_back(replaced(row.expected, "@SID@", sid));
    const std::vector<std::string> expected = pythonRendering(objects, clientId());
    const std::vector<std::string> sent = recorder.sent();
    ASSERT_EQ(requestRows().size(), expected.size());
    ASSERT_EQ(requestRows().size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(expected[i], sent[i]) << requestRows()[i].name;
    // The service saw the same requests, in the same order, after "init".
    const std::vector<nlohmann::json> seen = records();
    // Record 0 is "init", so request i is record i + 1. Parsed objects are compared here, because
    // the bytes were checked above.
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(nlohmann::json::parse(sent[i]), seen[i + 1]["request"]);
}

// Checks one request against a literal text, without Python in between. "get_site_list" sorts
// before "sentFromUserId", which fixes the order of the two keys.
TEST_F(IpcClientTest, SiteListRequestIsExactlyKeyAndSender) {
    startServiceAndSdk();
    RecordingTransport recorder;
    getIpcManagerGui()->setRequestTransport(recorder.transport());
    IpcClient client(nullptr);
    client.getSiteList();
    ASSERT_TRUE(ipctest::waitFor([&] { return requestsWith("get_site_list").size() == 1; }));
    const std::vector<std::string> sent = recorder.sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(R"({"get_site_list":"get_site_list","sentFromUserId":")" + clientId() + R"("})", sent[0]);
    EXPECT_EQ(clientId(), requestsWith("get_site_list")[0]["sentFromUserId"]);
}

// While the service holds one request, the GUI thread goes on, later requests wait behind it
// and then arrive in the order they were made.
TEST_F(IpcClientTest, HeldRequestLeavesGuiThreadFreeAndOrderIsKept) {
    // With "hold" the fake service takes the request but keeps the answer back until it is told
    // "release".
    startServiceAndSdk(R"({"answers":{"get_site_list":{"hold":true}}})");
    IpcClient client(nullptr);
    ASSERT_TRUE(client.init());
    // Sent through the manager and not the client, to get hold of the response object; the pointer
    // keeps it alive for the spy.
    QExplicitlySharedDataPointer<IPCResponse> held =
        getIpcManagerGui()->sendRequest(QVariantMap{{"get_site_list", "get_site_list"}});
    QSignalSpy heldDone(held.data(), &IPCResponse::received);
    // Waits until the service really has the held request, so that the worker is known to be busy
    // when the next calls are made.
    ASSERT_TRUE(ipctest::waitFor([&] { return requestsWith("get_site_list").size() == 1; }));
    for (int i = 0; i < 50; ++i) client.setSurvey1ShownCounter(i);
    // The calls above returned although the worker is still inside the held send.
    QCoreApplication::processEvents();
    // The events were processed just before, so a result that had already come in would have been
    // counted. Zero means that the request is still open.
    EXPECT_EQ(0, heldDone.count());
    EXPECT_TRUE(requestsWith("Survey1ShownCounter").empty());

    control("release");
    ASSERT_TRUE(ipctest::waitFor([&] { return requestsWith("Survey1ShownCounter").size() == 50; }));
    ASSERT_TRUE(ipctest::waitFor([&] { return heldDone.count() == 1; }));
    const std::vector<nlohmann::json> counters = requestsWith("Survey1ShownCounter");
    // The counters were sent as 0 to 49, so the position in the service's record must equal the
    // value.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(i, counters[i]["Survey1ShownCounter"]["counter"].get<int>());
}

TEST_F(IpcClientTest, RequestWithoutServiceCompletesWithAnErrorAndNeverBlocks) {
    // The service stops after the SDK started: the send fails on the worker, the GUI thread
    // only waits here for the result.
    startServiceAndSdk();
    // "quit" ends the service, and finish() comes before the request so that it cannot still be
    // answered.
    control("quit");
    service->finish();
    service.reset();
    QExplicitlySharedDataPointer<IPCResponse> response =
        getIpcManagerGui()->sendRequest(QVariantMap{{"get_site_list", "get_site_list"}});
    QSignalSpy done(response.data(), &IPCResponse::received);
    ASSERT_TRUE(ipctest::waitFor([&] { return done.count() == 1; }));
    // The exact code is left open; what matters is that the failure arrives as a result through
    // the same signal as a success.
    EXPECT_NE(0, response->errorCode());
    // With no reply body the value is an invalid QVariant, which differs from an empty map.
    EXPECT_FALSE(response->value().isValid());
}

TEST_F(IpcClientTest, ReplyBodyBecomesTheResponseValue) {
    // The reply is JSON written inside a JSON string, hence the escaped quotes: the service sends
    // back the inner text as the body.
    startServiceAndSdk(R"({"answers":{"get_site_list":{"reply":"{\"a\":[1,2],\"b\":\"x\"}"}}})");
    QExplicitlySharedDataPointer<IPCResponse> response =
        getIpcManagerGui()->sendRequest(QVariantMap{{"get_site_list", "get_site_list"}});
    QSignalSpy done(response.data(), &IPCResponse::received);
    ASSERT_TRUE(ipctest::waitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(0, response->errorCode());
    const QVariantMap value = response->value().toMap();
    // JSON arrays arrive as variant lists and objects as variant maps, so nested values are
    // reached with toList() and toMap().
    EXPECT_EQ(QVariantList({1, 2}), value.value("a").toList());
    EXPECT_EQ(QString("x"), value.value("b").toString());
}

// Kind-3 messages the service pushes reach agentMessage on the GUI thread; a body that is not
// a JSON object arrives as an empty map.
TEST_F(IpcClientTest, PushedMessagesReachAgentMessageOnGuiThread) {
    startServiceAndSdk();
    IpcClient client(nullptr);
    ASSERT_TRUE(client.init());
    ASSERT_TRUE(client.init());  // again: still one delivery per message
    std::vector<QVariantMap> messages;
    std::vector<QThread*> threads;
    // Connected without a receiver object, so the lambda runs on whichever thread emits the
    // signal. That is what makes the recorded thread worth checking.
    QObject::connect(&client, &IpcClient::agentMessage, [&](const QVariantMap& m) {
        messages.push_back(m);
        threads.push_back(QThread::currentThread());
    });
    // The leading 3 is the kind of the message and the rest is its body.
    control(R"(3 {"terminate":true,"n":{"k":1}})");
    // One message is awaited before the next is pushed, so index i in messages belongs to the i-th
    // push. A doubled connection from the second init() would add two entries at once.
    ASSERT_TRUE(ipctest::waitFor([&] { return messages.size() == 1; }));
    control("3 this is not json");
    ASSERT_TRUE(ipctest::waitFor([&] { return messages.size() == 2; }));
    // Valid JSON, but an array: it is treated like the unreadable text before it.
    control(R"(3 [1,2,3])");
    ASSERT_TRUE(ipctest::waitFor([&] { return messages.size() == 3; }));
    // Shows that messages still get through after two bodies that could not be used.
    control(R"(3 {"last":true})");
    ASSERT_TRUE(ipctest::waitFor([&] { return messages.size() == 4; }));
    EXPECT_EQ(true, messages[0].value("terminate").toBool());
    EXPECT_EQ(1, messages[0].value("n").toMap().value("k").toInt());
    EXPECT_TRUE(messages[1].isEmpty());
    EXPECT_TRUE(messages[2].isEmpty());
    EXPECT_TRUE(messages[3].value("last").toBool());
    for (QThread* t : threads) EXPECT_EQ(QCoreApplication::instance()->thread(), t);
}

// One case of connectVpn: the state it finds, the site asked for, and what it must do. An empty
// current means that no site is reported as current.
struct ConnectRow {
    const char* name;
    bool automatic;
    std::optional<std::string> current;
    bool siteAccepted;
    const char* wanted;
    std::vector<std::string> siteCalls;  // expected calls of the site seam
    bool connects;
};

// The switch's decisions against the fake service: the automatic flag and "connect" are the
// SDK's real requests; the site calls go through a recording seam.
TEST_F(IpcClientTest, ConnectVpnChangesTheSiteOnlyWhenItDiffers) {
    startServiceAndSdk();
    // Automatic selection asks nothing about sites. With it off, the current site is read, and
    // "set" follows when the ids differ, case included: "A" is not "a". Without a current site
    // nothing is set and the connect still goes out. A refused site stops the connect, so the VPN
    // does not come up on a site the user did not pick.
    const std::vector<ConnectRow> rows = {
        {"automatic", true, std::string("a"), true, "b", {}, true},
        {"same id", false, std::string("a"), true, "a", {"current"}, true},
        {"other case", false, std::string("a"), true, "A", {"current", "set A"}, true},
        {"no current site", false, std::nullopt, true, "b", {"current"}, true},
        {"refused site", false, std::string("a"), false, "b", {"current", "set b"}, false},
    };
    IpcClient client(nullptr);
    for (const ConnectRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(JVVpnSDK::JVVpn::instance().setAutomaticSiteSelectionEnabled(row.automatic));
        std::vector<std::string> calls;
        // Starts from the real facade and replaces two functions, so the automatic flag and the
        // connect still reach the fake service.
        VpnControl control = VpnControl::sdkFacade();
        // Both lambdas refer to locals of this turn of the loop. The client gets a new control in
        // the next turn before it is called again.
        control.currentSiteId = [&] {
            calls.push_back("current");
            return row.current;
        };
        control.setCurrentSite = [&](const std::string& id) {
            calls.push_back("set " + id);
            return row.siteAccepted;
        };
        client.setVpnControl(control);
        // The service's record grows over all rows, so a row is judged by the difference: one more
        // when it connects, none when it does not.
        const std::size_t before = requestsWith("connect").size();
        EXPECT_EQ(row.connects, client.connectVpn(QString::fromUtf8(row.wanted)));
        EXPECT_EQ(row.siteCalls, calls);
        // Read without waiting: the request must already be recorded when connectVpn returns.
        EXPECT_EQ(before + (row.connects ? 1 : 0), requestsWith("connect").size());
        // Switches the VPN off again, so that the next row does not start from a connected state.
        ASSERT_TRUE(JVVpnSDK::JVVpn::instance().setVpnEnabled(false));
    }
}

// The facade's own site calls: the site list and current site the service pushed decide
// what "set_current_site" and "connect" carry, as the fake service records them.
TEST_F(IpcClientTest, ConnectVpnSendsTheSiteTheFacadeReports) {
    startServiceAndSdk();
    JVVpnSDK::JVVpn& vpn = JVVpnSDK::JVVpn::instance();
    // A message of kind 2 that gives the SDK its site list: two sites, fi1 and se1, with fi1 as
    // the current one. The rows below depend on these ids.
    control(R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"fi1","suggested_site":"fi1",)"
            R"("groups":[{"group":"eu","display-name":"Europe"}],"sites":[)"
            R"({"id":"fi1","rev-id":"1","display-name-long":"Finland","flag-id":"f-fi1"},)"
            R"({"id":"se1","rev-id":"1","display-name-long":"Sweden","flag-id":"f-se1"}]}})");
    const VpnControl facade = VpnControl::sdkFacade();
    // The push arrives on its own time. Until the facade reports fi1, the first row would be
    // decided on an unknown current site.
    ASSERT_TRUE(ipctest::waitFor([&] { return facade.currentSiteId() == std::optional<std::string>("fi1"); }));
    // With automatic selection on, connectVpn would not look at the site, and the rows would show
    // nothing.
    ASSERT_TRUE(vpn.setAutomaticSiteSelectionEnabled(false));
    struct Row {
        const char* wanted;
        bool connects;
        const char* siteRequests;  // every "set_current_site" body so far, without the sender
        const char* connectSite;   // the site of this row's "connect"
        const char* adopted;       // the site the service then reports as current
    };
    // The column with the site requests adds up over the rows. The first row sends se1, the second
    // nothing, the third fi1, and the two refused rows leave the text as it was. Changing or
    // moving a row therefore changes the expected text of those behind it.
    const Row rows[] = {
        {"se1", true, R"({"site_id":"se1"})", "se1", "se1"},
        // The facade now reports se1: no site change, the connect names it.
        {"se1", true, R"({"site_id":"se1"})", "se1", nullptr},
        {"fi1", true, R"({"site_id":"se1"}{"site_id":"fi1"})", "fi1", nullptr},
        // Not in the SDK's list: refused unsent, so no connect.
        {"no9", false, R"({"site_id":"se1"}{"site_id":"fi1"})", nullptr, nullptr},
        // Ids compare case-sensitively: "SE1" is another site, which the list does not hold.
        {"SE1", false, R"({"site_id":"se1"}{"site_id":"fi1"})", nullptr, nullptr},
    };
    IpcClient client(nullptr);
    client.setVpnControl(facade);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        const std::size_t before = requestsWith("connect").size();
        EXPECT_EQ(row.connects, client.connectVpn(QString::fromUtf8(row.wanted)));
        std::string siteRequests;
        // dump() writes compact JSON, so the bodies can be joined without separators and compared
        // as one string.
        for (const nlohmann::json& r : requestsWith("set_current_site")) siteRequests += r["set_current_site"].dump();
        EXPECT_EQ(row.siteRequests, siteRequests);
        const std::vector<nlohmann::json> connects = requestsWith("connect");
        // An ASSERT, because connects.back() below needs a list that is not empty.
        ASSERT_EQ(before + (row.connects ? 1 : 0), connects.size());
        if (row.connectSite) EXPECT_EQ(row.connectSite, connects.back()["connect"]["site_id"].get<std::string>());
        ASSERT_TRUE(vpn.setVpnEnabled(false));
        // Plays the service's part: after the first row it reports se1 as selected, so the second
        // row finds the wanted site already current. The third row reports nothing, so se1 stays
        // current for the last two, and both ask for a different id.
        if (row.adopted) {
            control(std::string(R"(2 {"vpn_status_changed":{"selected_site":{"id":")") + row.adopted +
                    R"("},"state":0}})");
            ASSERT_TRUE(ipctest::waitFor(
                [&] { return facade.currentSiteId() == std::optional<std::string>(row.adopted); }));
        }
    }
}

TEST_F(IpcClientTest, SetCurrentSiteIdWithAutomaticLeavesTheSiteAlone) {
    startServiceAndSdk();
    IpcClient client(nullptr);
    std::vector<std::string> calls;
    VpnControl control = VpnControl::sdkFacade();
    // Just the site setter is replaced; the automatic flag still goes to the fake service, where
    // it is checked below.
    control.setCurrentSite = [&](const std::string& id) {
        calls.push_back(id);
        return true;
    };
    client.setVpnControl(control);
    // True although no site was set: with automatic selection the flag is the whole job, and "x"
    // is ignored.
    EXPECT_TRUE(client.setCurrentSiteID("x", true));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(client.setCurrentSiteID("y", false));
    EXPECT_EQ(std::vector<std::string>({"y"}), calls);
    // Both calls send the flag, first true and then false. Choosing a site by hand thus also turns
    // automatic selection off.
    const std::vector<nlohmann::json> automatic = requestsWith("set_automatic_site_selection");
    ASSERT_EQ(2u, automatic.size());
    EXPECT_TRUE(automatic[0]["set_automatic_site_selection"]["is_automatic"].get<bool>());
    EXPECT_FALSE(automatic[1]["set_automatic_site_selection"]["is_automatic"].get<bool>());
}

// Transport results through a sender seam: which codes reach the controller as errors.
TEST_F(IpcClientTest, TransportErrorsMapToControllerErrors) {
    struct Row {
        // The code put into the reply envelope. It comes back unchanged as the response's error
        // code, while a missing envelope is reported as 1000000.
        std::optional<int> errorCode;  // nothing: no reply envelope at all
        int returnCode;
        std::optional<OstraError> notified;
        int responseError;
    };
    // Code 6 reaches the controller as 104, and 1, 3, 5, 7 and 8 as 100. Codes 0, 2, 4 and 9 and
    // the missing envelope cause no notification. The return code plays no part in this: it is 1
    // beside the silent 2 and 9 beside the reported 5.
    const std::vector<Row> rows = {
        {0, 0, std::nullopt, 0},   {2, 1, std::nullopt, 2}, {4, 0, std::nullopt, 4}, {6, 0, 104, 6},
        {1, 0, 100, 1},            {3, 0, 100, 3},          {5, 9, 100, 5},          {7, 0, 100, 7},
        {8, 0, 100, 8},            {9, 0, std::nullopt, 9}, {std::nullopt, 0, std::nullopt, 1000000},
    };
    IpcClient client(nullptr);
    std::vector<OstraError> errors;
    QObject::connect(&client, &IpcClient::notifyError, [&](OstraError e) { errors.push_back(e); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.responseError);
        // The row is captured by value, since the function is kept by the manager and runs on the
        // worker thread, away from this loop's variables.
        getIpcManagerGui()->setRequestTransport([row](const std::uint8_t*, std::uint32_t) -> JVVpnIpcData* {
            if (!row.errorCode) return nullptr;
            // A new reply for each request, because this transport is used three times in a row.
            auto* reply = new JVVpnIpcData(JVVpnIpcData::PublicUiResponse);
            reply->setErrorCode(*row.errorCode);
            reply->setReturnCode(row.returnCode);
            return reply;
        });
        // Emptied for each row, so an error from the row before cannot be taken for this one's.
        errors.clear();
        QExplicitlySharedDataPointer<IPCResponse> response =
            getIpcManagerGui()->sendRequest(QVariantMap{{"tray_notification", QVariantMap{{"hidden", true}}}});
        QSignalSpy done(response.data(), &IPCResponse::received);
        ASSERT_TRUE(ipctest::waitFor([&] { return done.count() == 1; }));
        EXPECT_EQ(row.responseError, response->errorCode());
        EXPECT_EQ(row.returnCode, response->returnCode());
        // Through the client: its result handler runs queued on this thread.
        client.hideTrayNotification(true);
        // A silent row gives no signal to wait for. Requests finish in the order they were made,
        // so once this marker is done, the handler of the client's request has run as well, and
        // the list of errors is final.
        QExplicitlySharedDataPointer<IPCResponse> marker = getIpcManagerGui()->sendRequest(QByteArray("{}"), 1);
        QSignalSpy markerDone(marker.data(), &IPCResponse::received);
        ASSERT_TRUE(ipctest::waitFor([&] { return markerDone.count() == 1; }));
        if (row.notified) {
            // Exactly one error, although three requests failed in the same way: the two sent
            // directly through the manager do not notify the controller, the one made through the
            // client does.
            EXPECT_EQ(std::vector<OstraError>({*row.notified}), errors);
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

TEST_F(IpcClientTest, TestAutomationForwardWorksFromGuiAndOtherThreads) {
    startServiceAndSdk();
    AutomationController controller;
    IpcClient client(&controller);
    ASSERT_TRUE(client.init());
    // Fetched after init(), which is what registers the client's handler with the broker.
    IUITestAutomationMessageHandler* handler = getIpcManagerGui()->responseBroker().testAutomationHandler();
    ASSERT_NE(nullptr, handler);
    // On the GUI thread itself: a blocking queued call to this thread would never return.
    EXPECT_EQ(QString("echo:here"), handler->onTestAutomationMessage("here"));
    std::atomic<bool> finished{false};
    QString fromWorker;
    std::thread worker([&] {
        fromWorker = handler->onTestAutomationMessage("there");
        finished.store(true);
    });
    // The worker's call is answered on this thread, so events must be processed here while it
    // runs. Joining first would leave both threads waiting for each other.
    ASSERT_TRUE(ipctest::waitFor([&] { return finished.load(); }));
    worker.join();
    // Read after join(), so the string needs no lock of its own.
    EXPECT_EQ(QString("echo:there"), fromWorker);

    // A plain QObject lacks the invokable. The forward must then give an empty string, which also
    // shows that the second init() put its own handler in place of the first.
    QObject plain;
    IpcClient without(&plain);
    ASSERT_TRUE(without.init());
    EXPECT_TRUE(getIpcManagerGui()->responseBroker().testAutomationHandler()->onTestAutomationMessage("x").isEmpty());
}

TEST(JVMessageBrokerTest, CopiesShareMessengerAndHandler) {
    // This test has no fixture, so it sets up the Qt application itself.
    ipctest::application();
    JVMessageBroker first;
    JVMessageBroker copy(first);
    EXPECT_EQ(first.messenger(), copy.messenger());
    std::vector<std::pair<QVariant, bool>> seen;
    // Listens on the first broker's messenger while the messages go in through the copy, so they
    // arrive just when the two share it.
    QObject::connect(first.messenger(), &JVMessenger::message,
                     [&](const QVariant& m, bool admin) { seen.emplace_back(m, admin); });
    copy.handleReceivedMessage(QVariant(5));
    copy.handleReceivedMessage(QVariant(6), true);
    // Checked at once, without running the event loop: on the same thread the messages are
    // delivered directly.
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(5, seen[0].first.toInt());
    // The first call left out the second argument, so this also pins its default to false.
    EXPECT_FALSE(seen[0].second);
    EXPECT_TRUE(seen[1].second);
}

}  // namespace

#include "IpcClientTest.moc"
