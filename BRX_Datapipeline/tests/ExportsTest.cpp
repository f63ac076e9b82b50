// The exported C interface, through the shared library: record sizes, null handles,
// consent, the metrics family, and sends against the test backend on port 443 inside a
// network namespace of the test's own (unshare -n), where the data-pipeline server is.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BRX_Datapipeline/include/brx_datapipeline.h"
#include "BRX_Datapipeline/tests/TelemetryBackend.h"
#include "platform/testsupport/Eventually.h"

using Datapipeline::Json;

namespace {

// The state root of the running test, asked for at each call. The variable must be set, as a null
// pointer cannot become a string.
std::string root() { return std::getenv("JV_STATE_ROOT"); }
// Widens byte by byte, which is right for ASCII alone; the paths and JSON texts passed here have
// to keep to that.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// The reverse, keeping the low byte of each unit. A null pointer gives an empty text, so a missing
// result text would show as a failed comparison and not as a crash.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

BrxDpOpenContext context() {
    return BrxDpOpenContext{sizeof(BrxDpOpenContext), u"gui", u"tenant", u"Velmora VPN", u"1.0", u"en-US"};
}

// The cache file's records.
std::vector<Json> cached(const std::string& path) {
    std::vector<Json> out;
    const std::string text = dptest::readFile(path);
    std::size_t start = 0;
    // Every record ends in a zero byte, so an unfinished tail without one is not parsed. A missing
    // file reads as empty text and gives no records, which is what the "nothing recorded" checks
    // rely on.
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        out.push_back(Json::parse(text.substr(start, end - start)));
    return out;
}

using dptest::inNetworkNamespace;

// The library opens its log when loaded, creates the file with its first line in the state root
// then in force, and keeps writing there; each test has a root of its own. So the first line is
// written in the process's root before the suite, and the tests read the log there.
class Exports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A path that is already known is kept, so a repeated suite setup does not switch to a
        // root where the library is not writing.
        if (!libraryLogPath().empty()) return;
        libraryLogPath() = dptest::libraryLogPath();
        // The call is meant to fail. It has no path and no context, and serves to make the library
        // write to its log while the process's own root is in force.
        EXPECT_EQ(BrxDp_Open(u"", nullptr, nullptr), nullptr);
    }
    // Holds the remembered path in a function-local static, so that setup and tests share one
    // string without a separate definition outside the class.
    static std::string& libraryLogPath() {
        static std::string path;
        return path;
    }
};

// Opens a pipeline and closes it at the end of the scope, early returns from a failed ASSERT
// included. A failed open leaves a null handle, which the close call accepts, so the tests check
// the handle themselves.
struct Pipeline {
    explicit Pipeline(const std::string& path) : path16(wide(path)) {
        const BrxDpOpenContext ctx = context();
        handle = BrxDp_Open(path16.c_str(), &ctx, nullptr);
    }
    ~Pipeline() { BrxDp_Close(handle); }
    // Kept as a member so that the path text lives as long as the handle opened with it.
    std::u16string path16;
    BrxDpHandle handle = nullptr;
};

}  // namespace

TEST_F(Exports, ExactlyTheInterfaceIsExported) {
    // Function-type descriptors the undefined-behaviour sanitizer adds are not ours.
    const auto result = jvtest::runCommand("nm -D --defined-only '" + std::string(JV_DATAPIPELINE_SO) +
                                           "' | awk '{print $3}' | grep -v '^_ZT[IS]F' | sort");
    // Compares the complete sorted symbol list of the shared library, so a symbol exported by
    // accident fails the test just like one that has gone missing. A new interface function has to
    // be added here in its sorted place.
    EXPECT_EQ(result.output,
              "BrxDpMetrics_Close\nBrxDpMetrics_Open\nBrxDpMetrics_StoreEvent\nBrxDpMetrics_StoreEventCount\n"
              "BrxDpMetrics_StoreMajorEvent\nBrxDp_AbortSend\nBrxDp_Close\nBrxDp_CreateMetricsEntry\n"
              "BrxDp_DelayLoad\nBrxDp_ErrorToString\nBrxDp_Open\nBrxDp_SendToServer\nBrxDp_SendToTelemetryServer\n"
              "BrxDp_SendToTelemetryServerWithSequenceKey\nBrxDp_SetApplicationData\nBrxDp_SetConsent\n"
              "BrxDp_TrackApplicationAction\nBrxDp_TrackApplicationActionEvent\nBrxDp_TrackClickEvent\n"
              "BrxDp_TrackInstall\nBrxDp_TrackLaunch\nBrxDp_TrackTelemetryEvent\nBrxDp_TrackUninstall\n"
              "BrxDp_TrackUserInteractionClickEvent\nBrxDp_TrackUserInteractionViewEvent\nBrxDp_TrackViewEvent\n");
}

// Pins the binary contract first, then the answers to bad arguments. The open context is five
// 8-byte pointers plus 8 bytes for the size and its padding, 48 in all; the error record has four
// pointers and so takes 40.
TEST_F(Exports, RecordSizesResultTextsAndNullHandles) {
    EXPECT_EQ(sizeof(BrxDpOpenContext), 48u);
    EXPECT_EQ(sizeof(BrxDpConsent), 12u);
    EXPECT_EQ(sizeof(BrxDpErrorInfo), 40u);
    // The position in the table is the result code, so later numbers can be read off here: 2 is
    // InvalidParameters, 7 SendFailedNoRetry and 8 Aborted. Code 9 is the first without a name of
    // its own, and it shares the text of 1, as do 1000 and -1.
    const char* texts[] = {"Success",         "GenericFailure",    "InvalidParameters", "FileAccess",
                           "DiskFull",        "CacheLimitReached", "SendFailedRetry",   "SendFailedNoRetry",
                           "Aborted",         "GenericFailure"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(narrow(BrxDp_ErrorToString(i)), texts[i]);
    EXPECT_EQ(narrow(BrxDp_ErrorToString(1000)), "GenericFailure");
    EXPECT_EQ(narrow(BrxDp_ErrorToString(-1)), "GenericFailure");

    BrxDpOpenContext small = context();
    small.size = 20;
    const std::u16string path = wide(root() + "/cache.dat");
    EXPECT_EQ(BrxDp_Open(path.c_str(), &small, nullptr), nullptr);
    EXPECT_EQ(BrxDp_Open(path.c_str(), nullptr, nullptr), nullptr);
    const BrxDpOpenContext good = context();
    EXPECT_EQ(BrxDp_Open(u"", &good, nullptr), nullptr);
    // Looks into the log of the process's root, remembered by the fixture, not into the root of
    // this test.
    EXPECT_NE(dptest::readUtf16File(libraryLogPath()).find("*E: BrxDp_Open: Invalid struct size"),
              std::string::npos);

    const BrxDpConsent consent{sizeof(BrxDpConsent), 1, 0, 0};
    // The calls run while the array is filled, with otherwise plausible arguments, so that the
    // null handle is the reason for each refusal.
    BrxDpResult results[] = {
        BrxDp_SetConsent(nullptr, &consent),
        BrxDp_SetApplicationData(nullptr, u"1", u"{}"),
        BrxDp_SendToServer(nullptr, u"h", nullptr),
        BrxDp_SendToTelemetryServer(nullptr, u"t", u"f", u"h", 443, nullptr, u""),
        BrxDp_SendToTelemetryServerWithSequenceKey(nullptr, u"t", u"f", u"h", 443, nullptr, u"", u"k"),
        BrxDp_TrackInstall(nullptr, 0, 0),
        BrxDp_TrackLaunch(nullptr),
        BrxDp_TrackUninstall(nullptr),
        BrxDp_TrackTelemetryEvent(nullptr, u"t", u"a", u"{\"a\":1}"),
        BrxDp_TrackViewEvent(nullptr, u"v", nullptr),
        BrxDp_TrackUserInteractionViewEvent(nullptr, u"v", nullptr, nullptr, 1),
        BrxDp_TrackClickEvent(nullptr, u"v", u"e", nullptr),
        BrxDp_TrackUserInteractionClickEvent(nullptr, u"v", u"e", nullptr, nullptr, 1),
        BrxDp_TrackApplicationAction(nullptr, u"a", nullptr),
        BrxDp_TrackApplicationActionEvent(nullptr, u"a", nullptr, nullptr, 1),
        BrxDp_CreateMetricsEntry(nullptr, nullptr),
        BrxDpMetrics_StoreEvent(nullptr, u"c", u"n"),
        BrxDpMetrics_StoreEventCount(nullptr, u"c", u"n", 1),
        BrxDpMetrics_StoreMajorEvent(nullptr, u"a", u"{}"),
    };
    for (BrxDpResult r : results) EXPECT_EQ(r, 2);
    // These return nothing; the check is that they come back at all when given a null handle.
    BrxDp_AbortSend(nullptr);
    BrxDp_Close(nullptr);
    BrxDpMetrics_Close(nullptr);
    BrxDp_DelayLoad();

    Pipeline p(root() + "/cache.dat");
    ASSERT_NE(p.handle, nullptr);
    const BrxDpConsent shortConsent{10, 1, 1, 1};
    EXPECT_EQ(BrxDp_SetConsent(p.handle, &shortConsent), 2);
    EXPECT_EQ(BrxDp_SetConsent(p.handle, nullptr), 2);
    EXPECT_EQ(BrxDp_TrackViewEvent(p.handle, u"", nullptr), 2);
    EXPECT_EQ(BrxDp_TrackApplicationAction(p.handle, u"", nullptr), 2);
    const BrxDpErrorInfo badError{20, u"r", nullptr, nullptr, nullptr};
    EXPECT_EQ(BrxDp_TrackUserInteractionViewEvent(p.handle, u"v", nullptr, &badError, 0), 2);
    // The arguments are well formed but the payload is an array, so this is a general failure, 1,
    // and not an invalid parameter, 2.
    EXPECT_EQ(BrxDp_TrackTelemetryEvent(p.handle, u"t", u"a", u"[1]"), 1);
    EXPECT_EQ(BrxDp_SendToTelemetryServer(p.handle, u"", u"f", u"h", 443, nullptr, u""), 2);
    // A null token is refused here, while an empty one is accepted by the intake test further
    // down.
    EXPECT_EQ(BrxDp_SendToTelemetryServer(p.handle, u"t", u"f", u"h", 443, nullptr, nullptr), 2);
    EXPECT_EQ(BrxDp_SendToServer(p.handle, u"", nullptr), 2);
    // Nothing listens at this address in the test, so success shows that an empty cache ends the
    // send before any connection.
    EXPECT_EQ(BrxDp_SendToServer(p.handle, u"127.0.0.1", nullptr), 0);  // empty cache: no network at all
    // None of the refused calls above may have left a record behind.
    EXPECT_TRUE(cached(root() + "/cache.dat").empty());
}

TEST_F(Exports, ConsentDecidesWhatIsRecorded) {
    Pipeline p(root() + "/cache.dat");
    ASSERT_NE(p.handle, nullptr);
    const int32_t category = 2;
    const BrxDpErrorInfo error{sizeof(BrxDpErrorInfo), u"timeout", &category, nullptr, nullptr};
    // The result is 0 although nothing is stored: missing consent is not an error to the caller,
    // so the cache has to be read to see the difference.
    EXPECT_EQ(BrxDp_TrackViewEvent(p.handle, u"home", nullptr), 0);  // no consent: nothing
    EXPECT_EQ(BrxDp_TrackClickEvent(p.handle, u"home", nullptr, nullptr), 0);
    EXPECT_TRUE(cached(root() + "/cache.dat").empty());
    // The same call as a plain view, but carrying an error. That is recorded even without consent
    // and without the force flag.
    EXPECT_EQ(BrxDp_TrackUserInteractionViewEvent(p.handle, u"home", nullptr, &error, 0), 0);
    EXPECT_EQ(BrxDp_TrackUserInteractionClickEvent(p.handle, u"home", u"", nullptr, nullptr, 1), 0);  // forced
    EXPECT_EQ(BrxDp_TrackInstall(p.handle, 1700000000u, 0), 0);
    EXPECT_EQ(BrxDp_TrackLaunch(p.handle), 0);
    EXPECT_EQ(BrxDp_TrackUninstall(p.handle), 0);
    const std::vector<Json> events = cached(root() + "/cache.dat");
    // The five are the view with its error, the forced click, and install, launch and uninstall,
    // which do not wait for consent. The indexes below follow this order.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0]["error"], (Json{{"category", "network"}, {"reason", "timeout"}}));
    // An empty element id is kept as an empty text.
    EXPECT_EQ(events[1]["user_interaction"]["element_id"], "");
    EXPECT_EQ(events[2]["time"]["create_timestamp"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(events[2]["consent"]["product_improvement"], false);
    EXPECT_EQ(events[4]["type"], "uninstall");
    // Installing at a time past 2106 uses the high half.
    EXPECT_EQ(BrxDp_TrackInstall(p.handle, 0, 1), 0);
    // The time arrives in two 32-bit halves. Low 0 and high 1 make 4294967296 seconds, the first
    // value that no longer fits in 32 bits. The event is appended, so it sits at index 5.
    EXPECT_EQ(cached(root() + "/cache.dat")[5]["time"]["create_timestamp"], "2106-02-07T06:28:16Z");
}

TEST_F(Exports, MetricsCountersPeriodsAndTheExclusiveFile) {
    const std::string file = root() + "/metrics.json";
    const std::u16string file16 = wide(file);
    EXPECT_EQ(BrxDpMetrics_Open(file16.c_str(), nullptr, 1), nullptr);  // reserved must be 0
    // The refused open left no content; a file that does not exist reads as empty too.
    EXPECT_EQ(dptest::readFile(file), "");
    BrxDpMetricsHandle metrics = BrxDpMetrics_Open(file16.c_str(), nullptr, 0);
    ASSERT_NE(metrics, nullptr);
    EXPECT_EQ(BrxDpMetrics_StoreEvent(metrics, u"ui", u"clicks"), 0);
    EXPECT_EQ(BrxDpMetrics_StoreEvent(metrics, u"ui", u"clicks"), 0);
    // A count of zero is refused, and the counter stays at 2 as the comparison below shows.
    EXPECT_EQ(BrxDpMetrics_StoreEventCount(metrics, u"ui", u"clicks", 0), 2);
    EXPECT_EQ(BrxDpMetrics_StoreEventCount(metrics, u"net", u"bytes", 40), 0);
    EXPECT_EQ(BrxDpMetrics_StoreMajorEvent(metrics, u"upgrade", u"{oops"), 2);
    // The context of a major event may be any valid JSON, here an array, unlike the action data of
    // a tracked event, which must be an object.
    EXPECT_EQ(BrxDpMetrics_StoreMajorEvent(metrics, u"upgrade", u"[1,2]"), 0);
    // The file is parsed while the handle is open, so each store has to reach the disk at once and
    // not wait for the close.
    Json stored = Json::parse(dptest::readFile(file));
    // Counters are nested by category and then by name. The two single stores add up to 2, and the
    // counted store adds its 40 in one step.
    EXPECT_EQ(stored["events"], (Json{{"net", {{"bytes", 40}}}, {"ui", {{"clicks", 2}}}}));
    EXPECT_EQ(stored["major_events"][0]["context"], Json::array({1, 2}));
    EXPECT_EQ(stored["ver"], 4);

    // Another process cannot open the file while this handle has it.
    const auto other = jvtest::runCommand(jvtest::childTestCommand("ExportsChild.DISABLED_OpenMetrics") + " | grep '^metrics='");
    EXPECT_EQ(other.output, "metrics=null\n");

    Pipeline p(root() + "/cache.dat");
    ASSERT_NE(p.handle, nullptr);
    // Without consent: no event, a new period, the counters gone.
    EXPECT_EQ(BrxDp_CreateMetricsEntry(p.handle, metrics), 0);
    EXPECT_TRUE(cached(root() + "/cache.dat").empty());
    stored = Json::parse(dptest::readFile(file));
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
    // The complete key list, so both the counters and the major events are gone and just the
    // period start and the version remain.
    EXPECT_EQ(keys, (std::vector<std::string>{"period_start", "ver"}));
    EXPECT_EQ(dptest::readFile(file), Datapipeline::compactJson(stored));  // cut, then written

    // With consent: one event carrying the summaries and the major events.
    const BrxDpConsent consent{sizeof(BrxDpConsent), 1, 0, 0};
    ASSERT_EQ(BrxDp_SetConsent(p.handle, &consent), 0);
    EXPECT_EQ(BrxDpMetrics_StoreEvent(metrics, u"ui", u"opens"), 0);
    EXPECT_EQ(BrxDpMetrics_StoreMajorEvent(metrics, u"connect", u"{\"site\":\"x\"}"), 0);
    EXPECT_EQ(BrxDp_CreateMetricsEntry(p.handle, metrics), 0);
    const std::vector<Json> events = cached(root() + "/cache.dat");
    // The earlier call without consent added nothing, so this is the first record in the cache.
    ASSERT_EQ(events.size(), 1u);
    // The stored major event decides the type; the counters travel in the same event.
    EXPECT_EQ(events[0]["type"], "application_action");
    EXPECT_EQ(events[0]["metric"]["counter"][0]["name"], "ui");
    // Just the count stored since the last entry. The clicks and bytes from before went with the
    // old period and must not reappear here.
    EXPECT_EQ(events[0]["metric"]["counter"][0]["value"], (Json{{"opens", 1}}));
    EXPECT_EQ(events[0]["application_action"][0]["action_id"], "connect");
    // The handle holds the file exclusively, so it is closed before the test rewrites the file and
    // opens it again.
    BrxDpMetrics_Close(metrics);

    // A foreign file is reset at open.
    dptest::writeFile(file, "{\"ver\":3,\"period_start\":\"x\",\"events\":{\"a\":{\"b\":1}}}");
    metrics = BrxDpMetrics_Open(file16.c_str(), nullptr, 0);
    ASSERT_NE(metrics, nullptr);
    // The file is valid JSON, but its version is 3 where the library writes 4. The open succeeds
    // all the same, with the old counters discarded.
    EXPECT_FALSE(Json::parse(dptest::readFile(file)).contains("events"));
    BrxDpMetrics_Close(metrics);
    EXPECT_NE(dptest::readUtf16File(libraryLogPath()).find("Metrics cache is in wrong format, resetting"),
              std::string::npos);
}

// The other process of the exclusive-file check. It builds the same path from the state root, and
// the printed line is the one the parent compares. Closing a null handle is allowed, so the
// refused case needs no branch.
TEST(ExportsChild, DISABLED_OpenMetrics) {
    const std::u16string file16 = wide(root() + "/metrics.json");
    BrxDpMetricsHandle metrics = BrxDpMetrics_Open(file16.c_str(), nullptr, 0);
    std::printf("metrics=%s\n", metrics ? "open" : "null");
    BrxDpMetrics_Close(metrics);
}

// ---- sends, inside a network namespace where the backend listens on 127.0.0.1:443

TEST(ExportsChild, DISABLED_CClientSendsTwoViews) {
    // Port 443 is fixed for this kind of send, so the child runs in a network namespace of its
    // own, where the port is free and nothing outside is reached.
    dptest::TelemetryBackend backend(443);
    ASSERT_TRUE(backend.up());
    backend.pinOwnCertificate();
    const std::string cache = root() + "/c.dat";
    const auto client = jvtest::runCommand(std::string(JV_C_CLIENT) + " '" + cache + "' 127.0.0.1");
    EXPECT_EQ(client.output, "0 0 0 0 \n");
    EXPECT_EQ(client.exitCode, 0);
    const auto requests = backend.requests();
    // Two events but one request: small events travel together in a single array.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "/upstream/v2");
    // python3: a JSON array of two events, each with time.send_timestamp, keys sorted everywhere.
    const std::string body = root() + "/body.json";
    // The body goes through a file, so no part of it has to survive shell quoting.
    dptest::writeFile(body, requests[0]["body"].get<std::string>());
    const auto check = jvtest::runCommand(
        "python3 -c \"import json,sys\n"
        "def p(items):\n"
        "    k=[a.encode() for a,_ in items]\n"
        "    assert k==sorted(k), k\n"
        "    return dict(items)\n"
        "e=json.load(open(sys.argv[1]),object_pairs_hook=p)\n"
        "assert isinstance(e,list) and len(e)==2\n"
        "assert all(x['time']['send_timestamp'] and x['type']=='user_interaction' for x in e)\n"
        "print('ok', e[0]['user_interaction']['view_id'], e[1]['user_interaction']['view_id'])\" " + body);
    // A failed assert in the script prints nothing on standard output, so this one comparison
    // covers the sorting, the count and the send times, and it checks that the views arrive in the
    // order they were tracked.
    EXPECT_EQ(check.output, "ok home settings\n");
    // Delivered events leave the cache.
    EXPECT_TRUE(cached(cache).empty());
}

TEST_F(Exports, CClientSendsTwoViews) {
    const auto result = inNetworkNamespace("ExportsChild.DISABLED_CClientSendsTwoViews");
    // The framework's summary line is the sign of success. An entry name that matches no test
    // would report 0 tests and fail here as well.
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// Three large events make three uploads, and the first is refused for good. The refused one is
// given up, the ones not yet tried stay, and the send stops there.
TEST(ExportsChild, DISABLED_FailureForGoodKeepsTheUntriedChunks) {
    dptest::TelemetryBackend backend(443);
    ASSERT_TRUE(backend.up());
    backend.pinOwnCertificate();
    // The scripted answer serves one request: the second send to the same path succeeds.
    backend.script({{"path", "/upstream/v2"}, {"status", 404}});
    Pipeline p(root() + "/cache.dat");
    const BrxDpConsent consent{sizeof(BrxDpConsent), 1, 0, 0};
    ASSERT_EQ(BrxDp_SetConsent(p.handle, &consent), 0);
    for (int i = 1; i <= 3; ++i) {
        // The padding is 3 << 20 = 3145728 characters, enough to put each event into an upload of
        // its own. The number i tells them apart afterwards.
        const std::u16string context = wide("{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(3 << 20, 'x') + "\"}");
        ASSERT_EQ(BrxDp_TrackApplicationAction(p.handle, u"big", context.c_str()), 0);
    }
    // A telemetry event waits for its own upload.
    ASSERT_EQ(BrxDp_TrackTelemetryEvent(p.handle, u"t", u"agent", u"{\"k\":1}"), 0);
    // 404 is reported as 7, SendFailedNoRetry.
    EXPECT_EQ(BrxDp_SendToServer(p.handle, u"127.0.0.1", nullptr), 7);
    std::vector<int> left;
    bool telemetryKept = false;
    for (const Json& e : cached(root() + "/cache.dat")) {
        // The payload member marks a telemetry event. It has no application_action to read, so it
        // must be sorted out before the number is taken.
        if (e.contains("payload")) telemetryKept = true;
        else left.push_back(e["application_action"]["context"]["i"]);
    }
    // Event 1 is lost with its failed upload; 2 and 3 remain in their order.
    EXPECT_EQ(left, (std::vector<int>{2, 3}));
    EXPECT_TRUE(telemetryKept);
    EXPECT_EQ(backend.requests().size(), 1u);
    // The next send delivers them; the telemetry event still stays.
    EXPECT_EQ(BrxDp_SendToServer(p.handle, u"127.0.0.1", nullptr), 0);
    // The count runs over the whole life of the backend: the refused request plus one for each of
    // the two events left.
    EXPECT_EQ(backend.requests().size(), 3u);
    const std::vector<Json> rest = cached(root() + "/cache.dat");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["payload"], (Json{{"k", 1}}));
}

TEST_F(Exports, FailureForGoodKeepsTheUntriedChunks) {
    const auto result = inNetworkNamespace("ExportsChild.DISABLED_FailureForGoodKeepsTheUntriedChunks");
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// The send blocks in this thread while a second one aborts it, so the interface has to allow an
// abort during a running send on the same handle.
TEST(ExportsChild, DISABLED_AbortEndsAStalledSend) {
    dptest::TelemetryBackend backend(443);
    ASSERT_TRUE(backend.up());
    backend.pinOwnCertificate();
    backend.script({{"path", "/upstream/v2"}, {"stall", true}});
    Pipeline p(root() + "/cache.dat");
    ASSERT_EQ(BrxDp_TrackLaunch(p.handle), 0);
    // Were this abort remembered, the send would end before it reached the server, and the wait in
    // the thread below would fail.
    BrxDp_AbortSend(p.handle);  // before the send: forgotten when it starts
    std::chrono::steady_clock::time_point aborted;
    std::thread aborter([&] {
        // Waiting for the request to arrive makes sure the abort meets a send in progress. Should
        // it not arrive, the thread still goes on to abort, so the main thread is not left waiting
        // for this check.
        EXPECT_TRUE(jvtest::eventually([&] { return !backend.requests().empty(); })) << "the send never reached the server";
        aborted = std::chrono::steady_clock::now();
        BrxDp_AbortSend(p.handle);
    });
    const BrxDpResult result = BrxDp_SendToServer(p.handle, u"127.0.0.1", nullptr);
    const auto ended = std::chrono::steady_clock::now();
    // The join comes before `aborted` is read: it is what makes the other thread's write visible
    // here. The end time is taken earlier, so waiting for the thread does not count.
    aborter.join();
    EXPECT_EQ(result, 8);
    // Far below the minute the stalled send would otherwise wait; a loaded machine may take seconds.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - aborted).count(), 20000);
    const std::vector<Json> events = cached(root() + "/cache.dat");
    // An aborted send costs no data: the event is back in the cache for the next attempt.
    ASSERT_EQ(events.size(), 1u);  // handed back
    EXPECT_EQ(events[0]["type"], "launch");
}

TEST_F(Exports, AbortEndsAStalledSend) {
    const auto result = inNetworkNamespace("ExportsChild.DISABLED_AbortEndsAStalledSend");
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// This send takes its port as an argument, so the backend can use one of its own and no network
// namespace is needed.
TEST_F(Exports, DataIntakeSendTakesOnlyTelemetryEvents) {
    dptest::TelemetryBackend backend;
    ASSERT_TRUE(backend.up());
    backend.pinOwnCertificate();
    Pipeline p(root() + "/cache.dat");
    ASSERT_NE(p.handle, nullptr);
    ASSERT_EQ(BrxDp_TrackLaunch(p.handle), 0);
    ASSERT_EQ(BrxDp_TrackTelemetryEvent(p.handle, u"status", u"agent-7", u"{\"up\":true}"), 0);
    EXPECT_EQ(BrxDp_SendToTelemetryServer(p.handle, u"usage", u"json", u"127.0.0.1", backend.port(), nullptr, u""), 0);
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The first "tenant" is part of the fixed path and the second is the tenant id from the
    // context. Topic and content format come from the call.
    EXPECT_EQ(requests[0]["path"], "/dis/v1/tenant/tenant/topic/usage/contentformat/json");
    // The body is an array of bare payloads; the event id, type and agent id around them are not
    // sent.
    EXPECT_EQ(requests[0]["body"], "[{\"up\":true}]");
    // An empty token still gives the header, with nothing after the space.
    EXPECT_EQ(backend.header(requests[0], "Authorization"), std::vector<std::string>{"Bearer "});
    EXPECT_TRUE(backend.header(requests[0], "X-SequenceKey").empty());
    const std::vector<Json> left = cached(root() + "/cache.dat");
    ASSERT_EQ(left.size(), 1u);  // the launch event waits for the data-pipeline upload
    EXPECT_EQ(left[0]["type"], "launch");
    // With a sequence key; nothing of the intake's kind is left, so no request at all.
    EXPECT_EQ(BrxDp_SendToTelemetryServerWithSequenceKey(p.handle, u"usage", u"json", u"127.0.0.1", backend.port(),
                                                         nullptr, u"tok", u"k1"),
              0);
    // The launch event is still cached, yet success comes without a request: events meant for the
    // other upload do not count as work here.
    EXPECT_EQ(backend.requests().size(), 1u);
    ASSERT_EQ(BrxDp_TrackTelemetryEvent(p.handle, u"status", u"agent-7", u"{\"up\":false}"), 0);
    EXPECT_EQ(BrxDp_SendToTelemetryServerWithSequenceKey(p.handle, u"usage", u"json", u"127.0.0.1", backend.port(),
                                                         nullptr, u"tok", u"k1"),
              0);
    // The size is asserted first, because the header checks below read index 1.
    ASSERT_EQ(backend.requests().size(), 2u);
    EXPECT_EQ(backend.header(backend.requests()[1], "Authorization"), std::vector<std::string>{"Bearer tok"});
    EXPECT_EQ(backend.header(backend.requests()[1], "X-SequenceKey"), std::vector<std::string>{"k1"});
}
