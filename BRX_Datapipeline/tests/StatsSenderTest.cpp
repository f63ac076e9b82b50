// The upload senders against the test backend: chunking, the retry decision and hand-back,
// expiry of old events, the data-intake headers and back-off, and an abort mid-chunk.
#include <gtest/gtest.h>

#include <thread>

#include "BRX_Datapipeline/ConnectBackoff.h"
#include "BRX_Datapipeline/StatsSender.h"
#include "BRX_Datapipeline/tests/TelemetryBackend.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/testsupport/Eventually.h"

using Datapipeline::DISSender;
using Datapipeline::DPSender;
using Datapipeline::Json;
using Datapipeline::NextAllowedServerConnectTime;
using Datapipeline::StatsSender;

namespace {

// An unnamed manual-reset event, like the pipeline handle's abort event.
struct AbortEvent {
    AbortEvent() : handle(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr)) {}
    ~AbortEvent() { plat::CloseHandle(handle); }
    plat::HANDLE handle;
};

// The id sits at the top level, pad sets the size of the event, and ageSeconds moves the creation
// time into the past for the expiry tests.
Json pipelineEvent(int id, std::size_t pad = 10, int64_t ageSeconds = 0) {
    return {{"i", id},
            {"pad", std::string(pad, 'p')},
            {"time", {{"create_timestamp", Datapipeline::timeText(::time(nullptr) - ageSeconds)}}},
            {"type", "launch"}};
}

// Here the id and the padding are inside payload, the one part that DISSender puts in its request
// body.
Json telemetryEvent(int id, std::size_t pad = 10) {
    return {{"payload", {{"i", id}, {"pad", std::string(pad, 'q')}}},
            {"timestamp", Datapipeline::nowText()},
            {"type", "t"}};
}

// Handles whole telemetry events, whose id is inside payload, as well as pipeline events and the
// bare payloads of a data-intake body, whose id is at the top level. The order is kept, so
// comparisons also check the order of sending and handing back.
std::vector<int> idsOf(const Json& events) {
    std::vector<int> ids;
    for (const Json& e : events) ids.push_back(e.contains("payload") ? e["payload"]["i"].get<int>() : e["i"].get<int>());
    return ids;
}

// The ids carried by each request the backend received.
std::vector<std::vector<int>> bodiesOf(const dptest::TelemetryBackend& backend) {
    std::vector<std::vector<int>> out;
    for (const Json& request : backend.requests()) {
        const Json body = Json::parse(request["body"].get<std::string>());
        out.push_back(idsOf(body));
    }
    return out;
}

// Gives each test a running backend, its pinned certificate and a cleared back-off. The senders
// are locals of the test bodies, so they are gone before the fixture closes the abort event they
// were given.
class Senders : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, which would otherwise send to port 0.
        ASSERT_TRUE(backend.up());
        backend.pinOwnCertificate();
        // The back-off state is one instance shared by the whole process. Without the reset, a
        // wait started by an earlier test could refuse this test's first connection.
        NextAllowedServerConnectTime::instance().reset();
        NextAllowedServerConnectTime::instance().setRandomSource([](uint32_t* v) {
            *v = 5;  // every back-off draws 5 s
            return true;
        });
    }
    // Takes the fixed draw out of the shared instance, so it doesn't reach later tests.
    void TearDown() override { NextAllowedServerConnectTime::instance().setRandomSource(nullptr); }

    dptest::LibraryLog log;
    dptest::TelemetryBackend backend;
    AbortEvent abort;
};

}  // namespace

TEST_F(Senders, ThreeEventsOfThreeMiBGoAsThreeRequestsEachWithItsSendTime) {
    // Two of these events would make 6 MiB, more than the 5 MiB a chunk may hold, so each one
    // travels alone.
    const Json events = Json::array({pipelineEvent(1, 3 << 20), pipelineEvent(2, 3 << 20), pipelineEvent(3, 3 << 20)});
    DPSender sender(abort.handle);
    Json unsent;
    EXPECT_EQ(sender.SendToServer("127.0.0.1", "", events, unsent, backend.port()), 0);
    // unsent starts as a null value; a complete upload still leaves it as an empty array.
    EXPECT_EQ(unsent, Json::array());
    EXPECT_EQ(bodiesOf(backend), (std::vector<std::vector<int>>{{1}, {2}, {3}}));
    std::size_t index = 0;
    for (const Json& request : backend.requests()) {
        EXPECT_EQ(request["path"], "/upstream/v2");
        const Json body = Json::parse(request["body"].get<std::string>());
        EXPECT_TRUE(body[0]["time"]["send_timestamp"].is_string());
        // The index can advance with the requests because each carries exactly one event. Adding
        // the send time must leave the creation time as it was.
        EXPECT_EQ(body[0]["time"]["create_timestamp"], events[index++]["time"]["create_timestamp"]);
        // header() returns a value for each header of that name, so comparing with a one-element
        // list also proves that the length is sent once.
        EXPECT_EQ(backend.header(request, "Content-Length"),
                  std::vector<std::string>{std::to_string(request["body"].get<std::string>().size())});
    }
    // One transaction id for every chunk of the upload.
    const auto requests = backend.requests();
    EXPECT_EQ(backend.header(requests[0], "X-Transaction"), backend.header(requests[2], "X-Transaction"));
}

TEST_F(Senders, ChunksFillUpToTheLimitAndAnOversizeEventIsDropped) {
    // Each event is about 2 MiB: two fit a 5 MiB chunk; the 6 MiB one fits none.
    const Json events = Json::array({pipelineEvent(1, 2 << 20), pipelineEvent(2, 2 << 20), pipelineEvent(3, 6 << 20),
                                     pipelineEvent(4, 2 << 20), pipelineEvent(5, 10)});
    DPSender sender(abort.handle);
    Json unsent;
    EXPECT_EQ(sender.SendToServer("127.0.0.1", "", events, unsent, backend.port()), 0);
    // Events 1 and 2 take about 4 MiB, and event 4 would bring that to 6, so it opens the second
    // chunk, where the tiny event 5 still fits. The dropped event does not turn the result into a
    // failure.
    EXPECT_EQ(bodiesOf(backend), (std::vector<std::vector<int>>{{1, 2}, {4, 5}}));
    EXPECT_TRUE(log.contains("*E: StatsSender::CreateChunk: Event of "));
}

TEST_F(Senders, RetryAnswerOnTheSecondChunkHandsBackTheRest) {
    // The replies are used in the order they are queued: the first chunk gets 200 and the second
    // 503.
    backend.script({{"path", "/upstream/v2"}, {"status", 200}});
    backend.script({{"path", "/upstream/v2"}, {"status", 503}, {"body", "{\"error_description\":\"busy now\"}"}});
    // The old events among the rest are dropped when handed back.
    const Json events = Json::array({pipelineEvent(1, 3 << 20), pipelineEvent(2, 3 << 20), pipelineEvent(3, 3 << 20),
                                     pipelineEvent(4, 10, 61 * 86400), pipelineEvent(5, 10, 59 * 86400),
                                     Json{{"i", 6}, {"type", "no time"}}});
    DPSender sender(abort.handle);
    Json unsent;
    EXPECT_EQ(sender.SendToServer("127.0.0.1", "", events, unsent, backend.port()), 6);
    // Event 2 was refused and 3 was never tried, so both come back. Event 5, at 59 days, is still
    // young enough. Event 4, at 61 days, is dropped, and so is 6, because an entry without a time
    // counts as too old.
    EXPECT_EQ(idsOf(unsent), (std::vector<int>{2, 3, 5}));
    // The 503 ends the upload: there is no third request, and the refused chunk is not tried again
    // within the same call.
    EXPECT_EQ(bodiesOf(backend), (std::vector<std::vector<int>>{{1}, {2}}));  // the first delivered once
    EXPECT_TRUE(log.contains(".W: StatsSender::SendChunk: Sending "));
    EXPECT_TRUE(log.contains(" failed: HTTP 503 - txid: 0000-"));
    EXPECT_TRUE(log.contains("*E: StatsSender::LogResponse: Server error msg: 'busy now'"));
    EXPECT_TRUE(log.contains(" D: StatsSender::ReturnToCache: Event is too old, removing it!"));
}

TEST_F(Senders, DataIntakeRetryAnswerStartsTheBackoff) {
    // The scripted path is just the beginning of the request path used below, and the backend
    // still applies the reply.
    backend.script({{"path", "/dis/"}, {"status", 200}});
    backend.script({{"path", "/dis/"}, {"status", 503}});
    // Two events of 300,000 bytes don't share a request here, so this sender's chunks are much
    // smaller than the 5 MiB ones of DPSender.
    const Json events = Json::array({telemetryEvent(1, 300000), telemetryEvent(2, 300000), telemetryEvent(3, 300000)});
    const std::string path = "/dis/v1/tenant/T/topic/P/contentformat/F";
    DISSender sender(abort.handle);
    Json unsent;
    // The port comes second here, while DPSender takes it last. The token, the sequence key and
    // the path follow unsent.
    EXPECT_EQ(sender.SendToServer("127.0.0.1", backend.port(), "", events, unsent, "tok", "", path), 6);
    EXPECT_EQ(idsOf(unsent), (std::vector<int>{2, 3}));
    EXPECT_EQ(bodiesOf(backend), (std::vector<std::vector<int>>{{1}, {2}}));
    // 5 s drawn: the next send within it is refused without a connection.
    DISSender again(abort.handle);
    // A new sender is refused too, because the wait is held in the shared instance and not in the
    // sender. This call has to come within the 5 seconds drawn after the 503.
    EXPECT_EQ(again.SendToServer("127.0.0.1", backend.port(), "", events, unsent, "tok", "", path), 6);
    // unsent still held 2 and 3 from the first call. It is replaced and not appended to, or those
    // ids would appear twice.
    EXPECT_EQ(idsOf(unsent), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(backend.requests().size(), 2u);
    EXPECT_TRUE(log.contains(" I: DISSender::SendToServer: Backoff time, retry later"));
    EXPECT_TRUE(NextAllowedServerConnectTime::instance().HasFailures());
}

TEST_F(Senders, BadRequestDropsTheChunkAndGoesOn) {
    backend.script({{"path", "/upstream/v2"}, {"status", 400}});
    const Json events = Json::array({pipelineEvent(1, 3 << 20), pipelineEvent(2, 3 << 20)});
    DPSender sender(abort.handle);
    Json unsent;
    // A 400 loses its own chunk but neither stops the upload nor changes the result: the second
    // chunk is still sent and the call gives 0. Compare the 404 in the next test, which stops the
    // upload.
    EXPECT_EQ(sender.SendToServer("127.0.0.1", "", events, unsent, backend.port()), 0);
    EXPECT_EQ(unsent, Json::array());
    EXPECT_EQ(bodiesOf(backend), (std::vector<std::vector<int>>{{1}, {2}}));
}

TEST_F(Senders, FailureForGoodLosesOnlyTheFailedChunk) {
    // One entry with times 0 answers both sends of this test with 404.
    backend.script({{"path", "/upstream/v2"}, {"status", 404}, {"times", 0}});
    DPSender sender(abort.handle);
    Json unsent;
    // One chunk: nothing goes back.
    EXPECT_EQ(sender.SendToServer("127.0.0.1", "", Json::array({pipelineEvent(1)}), unsent, backend.port()), 7);
    EXPECT_EQ(unsent, Json::array());
    // Three chunks, 404 on the first: the two never tried go back.
    const Json events = Json::array({pipelineEvent(1, 3 << 20), pipelineEvent(2, 3 << 20), pipelineEvent(3, 3 << 20)});
    DPSender second(abort.handle);
    EXPECT_EQ(second.SendToServer("127.0.0.1", "", events, unsent, backend.port()), 7);
    EXPECT_EQ(idsOf(unsent), (std::vector<int>{2, 3}));
    // One request for each of the two sends: after its 404 the second send did not go on to events
    // 2 and 3.
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(Senders, DataIntakeSendsPayloadsWithTheBearerAndSequenceKey) {
    struct Case {
        std::string token;
        std::string key;
        std::vector<std::string> authorization;
        std::vector<std::string> sequence;
    } cases[] = {
        {"", "", {"Bearer "}, {}},
        {"abc.def", "seq-1", {"Bearer abc.def"}, {"seq-1"}},
    };
    const std::string path = "/dis/v1/tenant/T/topic/P/contentformat/F";
    // The backend's request log keeps growing over the cases, so seen marks where the current
    // case's request is found.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        // A data-pipeline event among them has no payload: dropped with a line.
        const Json events = Json::array({telemetryEvent(1), pipelineEvent(9), telemetryEvent(2)});
        DISSender sender(abort.handle);
        Json unsent;
        // Dropping the entry without a payload still counts as a complete upload.
        EXPECT_EQ(sender.SendToServer("127.0.0.1", backend.port(), "", events, unsent, c.token, c.key, path), 0);
        const auto requests = backend.requests();
        ASSERT_EQ(requests.size(), seen + 1);
        const Json request = requests[seen++];
        EXPECT_EQ(request["path"], path);
        // The body is an array of the bare payloads in their original order, without the type and
        // timestamp around them.
        EXPECT_EQ(Json::parse(request["body"].get<std::string>()),
                  Json::array({events[0]["payload"], events[2]["payload"]}));
        EXPECT_EQ(backend.header(request, "Authorization"), c.authorization);
        // An empty list here means that the header was not sent at all.
        EXPECT_EQ(backend.header(request, "X-SequenceKey"), c.sequence);
    }
    EXPECT_TRUE(log.contains("*E: DISSender::PrepareEntry: Didn't find payload: "));
}

TEST_F(Senders, UnauthorizedGivesNineAndKeepsTheEvents) {
    backend.script({{"path", "/dis/"}, {"status", 401}});
    DISSender sender(abort.handle);
    Json unsent;
    EXPECT_EQ(sender.SendToServer("127.0.0.1", backend.port(), "", Json::array({telemetryEvent(1)}), unsent, "bad", "",
                                  "/dis/v1/tenant/T/topic/P/contentformat/F"),
              9);
    // The events come back so that they can be sent again, for instance with a new token.
    EXPECT_EQ(idsOf(unsent), std::vector<int>{1});
    // The 401 also starts the wait: with the fixed draw, connections are refused for 5 seconds.
    EXPECT_FALSE(NextAllowedServerConnectTime::instance().IsConnectAllowed());
}

TEST_F(Senders, AbortDuringTheFirstChunkHandsEverythingBack) {
    backend.script({{"path", "/upstream/v2"}, {"stall", true}});
    const Json events = Json::array({pipelineEvent(1, 3 << 20), pipelineEvent(2, 3 << 20)});
    // Waits until the backend has logged the request, so the abort lands while the reply is being
    // held back and not before the connection. If the request never shows up, the expectation
    // fails but the event is still set, which lets the main thread's send end.
    std::thread aborter([&] {
        EXPECT_TRUE(jvtest::eventually([&] { return !backend.requests().empty(); })) << "the send never reached the server";
        plat::SetEvent(abort.handle);
    });
    DPSender sender(abort.handle);
    Json unsent;
    const int result = sender.SendToServer("127.0.0.1", "", events, unsent, backend.port());
    // Joined before the checks, since the thread uses the fixture's backend and event by
    // reference.
    aborter.join();
    EXPECT_EQ(result, 8);
    // Event 1 comes back although its request had reached the server, because no answer confirmed
    // it. A later send may therefore deliver it a second time.
    EXPECT_EQ(idsOf(unsent), (std::vector<int>{1, 2}));
}

TEST(SenderRules, EntriesThatAreNotAnArrayGiveOne) {
    DPSender dp(nullptr);
    DISSender dis(nullptr);
    // Filled beforehand to show that the rejected call clears it instead of leaving old content
    // for the caller.
    Json unsent = Json::array({1});
    EXPECT_EQ(dp.SendToServer("127.0.0.1", "", Json::object(), unsent), 1);
    EXPECT_EQ(unsent, Json::array());
    EXPECT_EQ(dis.SendToServer("127.0.0.1", 1, "", Json("x"), unsent, "", "", "/p"), 1);
}

TEST(SenderRules, TimeTextsAndTheSixtyDayRule) {
    EXPECT_EQ(StatsSender::ParseTimeText("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(StatsSender::ParseTimeText("2023-11-14T22:13:20Z"), 1700000000);
    // 0 is also the result for text that can't be read, so a failure looks the same as the first
    // moment of 1970.
    EXPECT_EQ(StatsSender::ParseTimeText("2023-11-14 22:13:20Z"), 0);   // no T
    EXPECT_EQ(StatsSender::ParseTimeText("2023-11-14T22:13:20"), 0);    // 19 characters
    // The seconds "2x" are read as 2 * 10 + 0 = 20, so the result is 1700000000 again. The digits
    // are not validated; the length and the separators are what the two lines above test.
    EXPECT_EQ(StatsSender::ParseTimeText("2023-11-14T22:13:2xZ"), 1700000000 - 20 + 2 * 10);  // x counts 0
    // A fixed time passed to the rule keeps the limit exact: 60 * 86400 = 5184000 seconds is
    // already too old, one second less is not.
    const int64_t now = 1700000000;
    struct Case {
        Json entry;
        bool old;
    } cases[] = {
        {{{"time", {{"create_timestamp", Datapipeline::timeText(now - 5183999)}}}}, false},
        {{{"time", {{"create_timestamp", Datapipeline::timeText(now - 5184000)}}}}, true},  // 60 days
        {{{"time", {{"create_timestamp", Datapipeline::timeText(now + 86400)}}}}, false},   // future
        {{{"time", {{"create_timestamp", ""}}}, {"timestamp", Datapipeline::timeText(now)}}, false},
        {{{"timestamp", Datapipeline::timeText(now - 61 * 86400)}}, true},
        {{{"type", "none"}}, true},
        {{{"timestamp", "garbage"}}, true},  // reads as 1970
    };
    // The top-level timestamp decides when there is no usable create_timestamp. An entry with
    // neither is old, and unreadable text gives 0 and thus an age of 1700000000 seconds.
    for (const Case& c : cases) EXPECT_EQ(StatsSender::IsEventTooOld(c.entry, now), c.old) << c.entry.dump();
}

TEST(SenderRules, BackoffBoundsDoubleFromTenSecondsToADay) {
    const uint32_t cap = 86400, base = 10;
    // A source that gives the largest number: the result is the bound's remainder of it.
    uint64_t bound = 10;
    // The bound is 10 for one failure and 20 for two. It reaches 81920 at the 14th; the 15th would
    // give 163840 and is held at 86400.
    for (uint32_t count = 1; count <= 40; ++count) {
        const uint32_t expectedBound = static_cast<uint32_t>(std::min<uint64_t>(bound, cap));
        // The two draws together fix the bound exactly. A draw of bound - 1 must come back
        // unchanged, so the divisor is no smaller; a draw equal to the bound must give 0, so it is
        // no larger.
        const uint32_t top = Datapipeline::RandomBackoff(count, cap, base, [&](uint32_t* v) {
            *v = expectedBound - 1;
            return true;
        });
        const uint32_t wrapped = Datapipeline::RandomBackoff(count, cap, base, [&](uint32_t* v) {
            *v = expectedBound;
            return true;
        });
        EXPECT_EQ(top, expectedBound - 1) << count;
        EXPECT_EQ(wrapped, 0u) << count;
        // Doubling stops at 1342177280. That is far above the cap, so the minimum taken above
        // gives 86400 from then on.
        if (bound * 2 <= INT32_MAX) bound *= 2;
    }
    // With no failures, or with a base of 0, there is no wait.
    EXPECT_EQ(Datapipeline::RandomBackoff(0, cap, base), 0u);
    EXPECT_EQ(Datapipeline::RandomBackoff(3, cap, 0), 0u);
    // A failing source: 0xAAAAAAAA modulo the bound.
    EXPECT_EQ(Datapipeline::RandomBackoff(2, cap, base, [](uint32_t*) { return false; }), 0xAAAAAAAAu % 20);
    // The real source stays below the bound.
    for (int i = 0; i < 100; ++i) EXPECT_LT(Datapipeline::RandomBackoff(1, cap, base), 10u);
}

TEST(SenderRules, BackoffStateFollowsTheOutcomes) {
    // A separate instance, so the fake clock and the fixed draw never touch the shared one.
    NextAllowedServerConnectTime backoff;
    uint64_t now = 1000;
    backoff.setClock([&] { return now; });
    backoff.setRandomSource([](uint32_t* v) {
        *v = 7;
        return true;
    });
    EXPECT_TRUE(backoff.IsConnectAllowed());
    backoff.OnRetryableFailure(true);  // 7 s
    EXPECT_FALSE(backoff.IsConnectAllowed());
    // The clock counts milliseconds. The failure at 1000 with a draw of 7 s blocks until 8000: at
    // 7999 a connection is still refused, and at exactly 8000 it is allowed.
    now += 6999;
    EXPECT_FALSE(backoff.IsConnectAllowed());
    now += 1;
    EXPECT_TRUE(backoff.IsConnectAllowed());
    backoff.OnRetryableFailure(true);  // second failure: 7 % 20 = 7 s again
    EXPECT_EQ(backoff.nextAllowedTime(), now + 7000);
    backoff.OnRetryableFailure(false);  // no server answer: cleared
    EXPECT_FALSE(backoff.HasFailures());
    EXPECT_TRUE(backoff.IsConnectAllowed());
    // A fresh failure is recorded before each outcome, so there is a wait for success, and then
    // for permanent failure, to clear.
    backoff.OnRetryableFailure(true);
    backoff.OnSuccess();
    EXPECT_TRUE(backoff.IsConnectAllowed());
    backoff.OnRetryableFailure(true);
    backoff.OnPermanentFailure();
    EXPECT_TRUE(backoff.IsConnectAllowed());
}

TEST(SenderRules, ConcurrentFailuresKeepTheBackoffConsistent) {
    NextAllowedServerConnectTime backoff;
    backoff.setRandomSource([](uint32_t* v) {
        *v = 86399;
        return true;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Four threads change the count and the next allowed time together while also
                // reading them, so broken locking has a chance to show.
                backoff.OnRetryableFailure(true);
                backoff.IsConnectAllowed();
            }
        });
    // The threads hold references to the local back-off, so all of them must end before it is
    // checked and destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(backoff.HasFailures());
    // 2000 failures under the lock: the bound has long reached its cap of a day, so the
    // draw of 86,399 s is taken whole.
    EXPECT_LE(backoff.nextAllowedTime(), plat::GetTickCount64() + 86399000ull);
    // The draw adds 86,399,000 ms to the time of the last failure. The lower limit of 86,300,000
    // allows 99 seconds to pass between that failure and this check on a slow machine.
    EXPECT_GT(backoff.nextAllowedTime(), plat::GetTickCount64() + 86300000ull);
}
