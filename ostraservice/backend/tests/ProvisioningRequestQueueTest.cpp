// The request queue: refusals and back-off on a manual clock with a recording send handler,
// and the burst delay against nginx, whose access log ($msec) shows when requests arrived.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/http/tests/HttpTestSupport.h"
#include "common/tasks/HLXTaskClock.h"
#include "ostraservice/backend/ProvisioningRequestQueue.h"
#include "platform/testsupport/SelfProgram.h"

using Corvalt::HLX::HttpSession;
using Corvalt::HLX::HttpSessionConfiguration;

namespace {

// Sending only records the request and reports no outcome. It stays in flight until the test calls
// processNextRequest, which plays the part of the finished callback.
class RecordingHandler : public IProvisioningRequestSendHandler {
public:
    void sendRequest(std::shared_ptr<ProvisioningRequest> request) override { sent.push_back(request); }
    // Holds shared ownership, so the tests can still compare and read requests after the queue has
    // let go of them.
    std::vector<std::shared_ptr<ProvisioningRequest>> sent;
};

class ProvisioningRequestQueueTest : public ::testing::Test {
protected:
    // Some tests call this again by hand to get a new clock and a queue without history. The
    // handler is a plain member and keeps its records across such a call.
    void SetUp() override {
        // Scheduler and queue share one manual clock, so the time limits the queue checks move
        // only when a test calls advance().
        clock = std::make_shared<HLX::ManualTaskClock>();
        scheduler = std::make_shared<HLX::TaskScheduler>(clock);
        session = std::make_shared<HttpSession>();  // the recording handler never sends
        queue = std::make_unique<ProvisioningRequestQueue>(&handler, clock);
    }

    // Requests with equal `call` have equal hashes.
    std::shared_ptr<ProvisioningRequest> request(const std::string& call, const std::string& path = "api/v1/config") {
        return std::make_shared<ProvisioningRequest>(scheduler, session, "https://backend.test/" + path, "ua",
                                                     "en", call, "", "");
    }

    std::shared_ptr<HLX::ManualTaskClock> clock;
    std::shared_ptr<HLX::TaskScheduler> scheduler;
    std::shared_ptr<HttpSession> session;
    RecordingHandler handler;
    // Declared after the handler and so destroyed before it, since the queue is given a raw
    // pointer to that handler.
    std::unique_ptr<ProvisioningRequestQueue> queue;
};

TEST_F(ProvisioningRequestQueueTest, DuplicatesAreRefusedWhileWaitingAndForTenSecondsAfterSuccess) {
    enum class Before { Waiting, Success, Failure };
    struct Case {
        const char* name;
        Before before;
        int64_t afterMs;
        bool force;
        bool admitted;
        const char* logged;
    };
    // The ten seconds are inclusive: at 10000 ms the duplicate is still refused, at 10001 ms it is
    // admitted. A failed request does not block its repetition at all, and force skips both
    // refusals.
    const std::vector<Case> cases = {
        {"waiting", Before::Waiting, 0, false, false, "Same request still waiting to be sent, ignore"},
        {"10000 ms after success", Before::Success, 10000, false, false, "Same request sent recently, ignore"},
        {"10001 ms after success", Before::Success, 10001, false, true, nullptr},
        {"right after failure", Before::Failure, 0, false, true, nullptr},
        {"forced while waiting", Before::Waiting, 0, true, true, nullptr},
        {"forced right after success", Before::Success, 0, true, true, nullptr},
    };
    for (const Case& c : cases) {
        // A new queue for each case, otherwise the history of the case before would refuse this
        // one's first request.
        SetUp();
        httptest::LogCapture logs;
        auto first = request("{\"call\":1}");
        ASSERT_TRUE(queue->queueRequest(first, false, nullptr)) << c.name;
        // Reports the outcome of the first request. In the Waiting cases it is left out, so the
        // first request has been handed to the handler but still occupies the queue.
        if (c.before != Before::Waiting) queue->processNextRequest(c.before == Before::Success);
        clock->advance(c.afterMs);
        auto again = request("{\"call\":1}");
        // Guards the test itself: with different hashes the second request would be no duplicate
        // and the admissions would prove nothing.
        ASSERT_EQ(again->hash(), first->hash());
        EXPECT_EQ(queue->queueRequest(again, c.force, nullptr), c.admitted) << c.name;
        if (c.logged) {
            EXPECT_EQ(logs.count(c.logged), 1u) << c.name;
            // The log names the URL by its last path part, here "config" from api/v1/config.
            EXPECT_EQ(logs.count("Too frequent send to url: config"), 1u) << c.name;
        }
        // An admitted duplicate queues behind the one in flight.
        const std::size_t expectedSent = c.before == Before::Waiting ? 1 : (c.admitted ? 2 : 1);
        EXPECT_EQ(handler.sent.size(), expectedSent) << c.name;
        if (c.before == Before::Waiting && c.admitted) {
            // Finishing the first request releases the forced duplicate, and the pointer
            // comparison shows that it is the second object that goes out, not the first one
            // again.
            queue->processNextRequest(true);
            ASSERT_EQ(handler.sent.size(), 2u) << c.name;
            EXPECT_EQ(handler.sent[1], again) << c.name;
        }
        // SetUp does not touch the handler, so its records must be dropped here or the next case
        // would count them.
        handler.sent.clear();
    }
}

TEST_F(ProvisioningRequestQueueTest, OneInFlightOthersInArrivalOrder) {
    std::vector<std::shared_ptr<ProvisioningRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        // Each body is different, so the duplicate check cannot refuse any of the three.
        requests.push_back(request("{\"n\":" + std::to_string(i) + "}", "path" + std::to_string(i)));
        ASSERT_TRUE(queue->queueRequest(requests.back(), false, nullptr));
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(handler.sent.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(handler.sent[i], requests[i]);
        EXPECT_EQ(queue->currentRequest(), requests[i]);
        // Outcomes alternate between success, failure and success, since a failed request must let
        // the next one go just as a successful one does.
        queue->processNextRequest(i % 2 == 0);
    }
    EXPECT_EQ(queue->currentRequest(), nullptr);
    queue->processNextRequest(true);  // nothing in the queue: nothing happens
    EXPECT_EQ(handler.sent.size(), 3u);
}

TEST_F(ProvisioningRequestQueueTest, FilterHoldsBackAfterCountedFailuresUntilItsDelayPassed) {
    auto filter = std::make_shared<ProvisioningRequestExponentialBackoffFilter>(8000, 14400000);
    ASSERT_TRUE(queue->queueRequest(request("{\"cred\":0}"), false, filter));
    // Frees the queue but does not add to the filter's failures. Those are counted only by
    // addFailure: three of them give 8000 * 2 * 2 * 2 = 64000 ms.
    queue->processNextRequest(false);
    for (int i = 0; i < 3; ++i) filter->addFailure();
    // One millisecond short of the 64000, hence the "1 msecs" in the expected log line.
    clock->advance(63999);
    httptest::LogCapture logs;
    EXPECT_FALSE(queue->queueRequest(request("{\"cred\":1}"), false, filter));
    EXPECT_EQ(logs.count("Exponential backoff filtering, too frequent send to url: config, can send after 1 msecs"), 1u);
    EXPECT_TRUE(queue->queueRequest(request("{\"cred\":1}"), true, filter));  // forced: no check
    queue->processNextRequest(false);
    // The forced call counted as an admission: 64000 ms from it.
    clock->advance(64000);
    // Exactly 64000 ms after the last admission is enough, unlike the duplicate check, which still
    // refuses at its exact limit.
    EXPECT_TRUE(queue->queueRequest(request("{\"cred\":2}"), false, filter));
    queue->processNextRequest(true);
    filter->reset();  // success: back to the initial spacing
    // Without the reset the three failures would still count and 8000 ms would be far too early.
    clock->advance(8000);
    EXPECT_TRUE(queue->queueRequest(request("{\"cred\":3}"), false, filter));
}

TEST_F(ProvisioningRequestQueueTest, FilterDelays) {
    struct Case {
        int failures;
        int64_t expected;
    };
    // The delay doubles with each failure up to the maximum: 8000 * 1024 = 8192000 after ten,
    // while eleven would give 16384000 and are held to 14400000. Forty failures show that the cap
    // stays.
    for (const Case& c : std::vector<Case>{{0, 8000}, {1, 16000}, {2, 32000}, {3, 64000}, {10, 8192000},
                                           {11, 14400000}, {40, 14400000}}) {
        ProvisioningRequestExponentialBackoffFilter filter(8000, 14400000);
        for (int i = 0; i < c.failures; ++i) filter.addFailure();
        EXPECT_EQ(filter.remainingDelay(1000), 0) << "never admitted";
        filter.setLastAttemptTime(1000000);
        // A last attempt that is not earlier than the given time imposes no wait, so a clock that
        // stands still or steps back cannot block requests. One millisecond later the full delay
        // applies less that millisecond, 7999 with no failures.
        EXPECT_EQ(filter.remainingDelay(1000000), 0) << "not earlier than now";
        EXPECT_EQ(filter.remainingDelay(1000001), c.expected - 1) << c.failures;
    }
}

// Both sides of the limit are tried: with 20 old entries nothing is cleared, with 21 every one of
// them is, not just the surplus.
TEST_F(ProvisioningRequestQueueTest, HistoryIsTrimmedOnlyAboveTwentyEntries) {
    for (int entries : {20, 21}) {
        SetUp();
        for (int i = 0; i < entries; ++i) {
            ASSERT_TRUE(queue->queueRequest(request("{\"h\":" + std::to_string(i) + "}"), false, nullptr));
            queue->processNextRequest(true);
        }
        // Takes all entries past the ten seconds in which they still serve to refuse duplicates.
        // Only the number of entries then decides whether they are cleared.
        clock->advance(10001);
        httptest::LogCapture logs;
        ASSERT_TRUE(queue->queueRequest(request("{\"h\":\"next\"}"), false, nullptr));
        EXPECT_EQ(logs.count("Clearing request history for hash:"), entries > 20 ? 21u : 0u) << entries;
    }
}

// Admission does not depend on sending: the request is accepted and becomes the current one even
// with a null handler, and it stays so until clear().
TEST_F(ProvisioningRequestQueueTest, WithoutSendHandlerNothingIsSent) {
    ProvisioningRequestQueue lonely(nullptr, clock);
    httptest::LogCapture logs;
    auto only = request("{}");
    EXPECT_TRUE(lonely.queueRequest(only, false, nullptr));
    EXPECT_EQ(logs.count("Queue empty"), 1u);
    EXPECT_EQ(lonely.currentRequest(), only);
    lonely.clear();
    EXPECT_EQ(lonely.currentRequest(), nullptr);
    EXPECT_TRUE(lonely.queueRequest(request("{}"), false, nullptr));  // history cleared too
}

// A delay timer that cannot start the first time; afterwards the delay passes at once.
class StubbornTimerQueue : public ProvisioningRequestQueue {
public:
    using ProvisioningRequestQueue::ProvisioningRequestQueue;
    // Counts the attempts to start the timer, so that just the first one fails.
    int starts = 0;

protected:
    // Calls the timeout directly before returning, so the delayed send happens inside the queue's
    // own call and the test needs no real waiting.
    bool startDelayTimer(int64_t) override {
        if (++starts == 1) return false;
        delayedSendTimeout();
        return true;
    }
};

TEST_F(ProvisioningRequestQueueTest, FrontWhoseDelayedSendCouldNotStartGoesWithTheNextQueueing) {
    StubbornTimerQueue stubborn(&handler, clock);
    httptest::LogCapture logs;
    for (int i = 0; i < 5; ++i) {
        // The URLs differ only in their query and still count as one URL for the burst check. The
        // bodies differ, so none is refused as a duplicate.
        ASSERT_TRUE(stubborn.queueRequest(request("{\"b\":" + std::to_string(i) + "}", "burst?i=" + std::to_string(i)),
                                          false, nullptr));
        // The fifth request was never sent, so no outcome may be reported for it; doing so would
        // take it off the queue.
        if (i < 4) stubborn.processNextRequest(true);
        clock->advance(1000);
    }
    EXPECT_EQ(logs.count("Could not start delay timer"), 1u);
    ASSERT_EQ(handler.sent.size(), 4u);  // the fifth waits at the front
    // Queueing another request makes the queue try its front again. The waiting fifth goes first
    // and the new one has to wait for its outcome, so arrival order holds.
    ASSERT_TRUE(stubborn.queueRequest(request("{\"other\":1}", "other"), false, nullptr));
    ASSERT_EQ(handler.sent.size(), 5u);
    EXPECT_EQ(handler.sent[4]->url(), "https://backend.test/burst?i=4");
    stubborn.processNextRequest(true);
    ASSERT_EQ(handler.sent.size(), 6u);
    EXPECT_EQ(handler.sent[5]->url(), "https://backend.test/other");
}

// Sends through a real session; the finished callback advances the queue.
class SendingHandler : public IProvisioningRequestSendHandler {
public:
    void sendRequest(std::shared_ptr<ProvisioningRequest> request) override { request->send(); }
};

// Uses the system clock because nginx's $msec is wall-clock time in seconds since the epoch. A
// steady clock has another origin and could not be compared with it.
double epochSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(ProvisioningRequestQueueTest, BurstsToOneUrlAreDelayedAsNginxSees) {
    // Only a process's first burst line is an error, and an earlier test of this program may
    // have logged one: the checks run in a process of their own.
    if (std::getenv("JV_BURSTS_OWN_PROCESS") == nullptr) {
        // The child runs this same test with the variable set, so there the condition is false and
        // the checks below run. The parent only passes on the result.
        EXPECT_TRUE(jvtest::childTestPasses("ProvisioningRequestQueueTest.BurstsToOneUrlAreDelayedAsNginxSees",
                                            "JV_BURSTS_OWN_PROCESS=1"));
        return;
    }
    const std::string pki = httptest::testDir("pki");
    httptest::makePki(pki);
    httptest::NginxServer nginx(pki, httptest::testDir("nginx"), "location / { return 200 \"ok\"; }");
    auto realSession = std::make_shared<HttpSession>();
    ASSERT_TRUE(realSession->init(std::make_shared<HttpSessionConfiguration>(), httptest::readText(pki + "/ca.pem")));
    SendingHandler sender;
    // The burst count follows the manual clock, but the delay itself passes in real time, as
    // nothing advances that clock while a call is awaited.
    ProvisioningRequestQueue burstQueue(&sender, clock);
    httptest::LogCapture logs;

    int finished = 0;
    std::vector<double> queuedAt;
    // Keeps each request alive to the end of the test, also while its own finished callback makes
    // the queue let go of it.
    std::vector<std::shared_ptr<ProvisioningRequest>> keep;
    for (int i = 0; i < 6; ++i) {
        auto call = std::make_shared<ProvisioningRequest>(scheduler, realSession, nginx.url("api/burst?n=" + std::to_string(i)),
                                                          "ua", "en", "", "", "");
        call->setFinishedCallback([&](const std::string&, bool success) {
            ++finished;
            burstQueue.processNextRequest(success);
        });
        keep.push_back(call);
        // Taken just before queueing, so the difference to nginx's arrival time contains the whole
        // delay.
        queuedAt.push_back(epochSeconds());
        ASSERT_TRUE(burstQueue.queueRequest(call, false, nullptr));
        // Each call after the previous one completed (the outcome task runs on this thread).
        ASSERT_TRUE(httptest::waitFor([&] {
            scheduler->runDueTasks(false);
            return finished == i + 1;
        }));
        // Puts the six calls one second apart on the queue's clock, close enough together for the
        // fifth and sixth to count as a burst.
        clock->advance(1000);
    }

    std::vector<double> arrived(6, 0);
    std::istringstream log(nginx.accessLogWith(" GET /api/burst?n=5 "));
    std::string line;
    while (std::getline(log, line)) {
        double msec = 0;
        int n = -1;
        // A line counts only if both numbers were read, and the range check keeps n a valid index
        // into arrived.
        if (std::sscanf(line.c_str(), "%lf GET /api/burst?n=%d", &msec, &n) == 2 && n >= 0 && n < 6) arrived[n] = msec;
    }
    const auto delays = logs.matching("Delaying send by: ");
    ASSERT_EQ(delays.size(), 2u);
    const auto delayOf = [](const std::string& text) {
        // The searched text is 18 characters long, so stoll starts at the digits. The log gives
        // milliseconds: 6500 becomes 6.5 seconds.
        return std::stoll(text.substr(text.find("Delaying send by: ") + 18)) / 1000.0;
    };
    const double first = delayOf(delays[0]);
    const double second = delayOf(delays[1]);
    EXPECT_GE(first, 6.0);
    EXPECT_LE(first, 8.0);
    EXPECT_GE(second, 11.0);  // a second delayed send within 300 s: attempt 2
    EXPECT_LE(second, 13.0);
    // The first four went out at once (no delay was started for them; the bounds only leave
    // room for a loaded machine), the fifth and sixth no earlier than their delays.
    for (int i = 0; i < 4; ++i) EXPECT_LT(arrived[i] - queuedAt[i], 5.0) << i;
    // The hundredth of a second allows for the coarser millisecond time in nginx's log; the five
    // seconds further down allow for a slow machine.
    EXPECT_GE(arrived[4] - queuedAt[4], first - 0.01);
    EXPECT_LT(arrived[4] - queuedAt[4], first + 5.0);
    EXPECT_GE(arrived[5] - queuedAt[5], second - 0.01);
    EXPECT_LT(arrived[5] - queuedAt[5], second + 5.0);
    // The process's first burst line is an error, later ones warnings.
    const auto bursts = logs.matching("Too frequent sending to url: burst?n=");
    // Only the fifth and sixth calls log a burst, matching the two delays above. Each captured
    // line starts with its level number and a colon, which is how error and warning are told apart
    // below.
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0].substr(0, 2), "2:") << bursts[0];
    EXPECT_NE(bursts[0].find("burst?n=4"), std::string::npos) << bursts[0];
    EXPECT_EQ(bursts[1].substr(0, 2), "3:") << bursts[1];
    EXPECT_NE(bursts[1].find("burst?n=5"), std::string::npos) << bursts[1];
}

}  // namespace
