// The retry loop on a clock that moves only when slept on: which results are retried, how
// long the waits are, and how an abort ends a wait.
#include <gtest/gtest.h>

#include "RetryWait.h"
#include "UpdateTestSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(RetryWait, TransientResultsAreTriedFourTimesOthersOnce) {
    struct Case {
        int result;
        int calls;
    } cases[] = {{0, 1}, {22, 1}, {17, 1}, {125, 1}, {209, 1}, {104, 4}, {115, 4}, {200, 4}, {201, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        updtest::FakeClock clock;
        std::atomic<bool> abort{false};
        int calls = 0, retries = 0;
        const auto start = clock.elapsed();
        EXPECT_EQ(hlxupdate::runWithRetries(4, [&] { return calls++, c.result; }, abort, 200ms, [&] { retries++; }),
                  c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(retries, c.calls - 1);
        // Each wait is 100 slices of 200 ms: 20 s.
        EXPECT_EQ(clock.elapsed() - start, (c.calls - 1) * 20000ms);
        EXPECT_EQ(clock.sleeps(), (c.calls - 1) * 100);
    }
}

TEST(RetryWait, AbortBeforeTheFirstTryCallsNothing) {
    updtest::FakeClock clock;
    std::atomic<bool> abort{true};
    int calls = 0;
    EXPECT_EQ(hlxupdate::runWithRetries(4, [&] { return calls++, 200; }, abort, 200ms, nullptr), 0);
    EXPECT_EQ(calls, 0);
}

// A clock whose sleeps of a whole slice end halfway: each slice takes two sleeps.
class HalfSleepClock : public updtest::FakeClock {
public:
    void sleepFor(std::chrono::steady_clock::duration duration) override {
        FakeClock::sleepFor(duration > 100ms ? duration / 2 : duration);
        if (++sleeps_ == abortAfter && abort) abort->store(true);
    }
    std::atomic<bool>* abort = nullptr;
    int abortAfter = -1;
    int sleeps_ = 0;
};

TEST(RetryWait, ShortSleepsAreResumedAndAnAbortEndsTheWaitWithinOneSlice) {
    HalfSleepClock clock;
    std::atomic<bool> abort{false};
    clock.abort = &abort;
    clock.abortAfter = 9;  // the first half of the fifth slice
    int calls = 0;
    const auto start = clock.elapsed();
    EXPECT_EQ(hlxupdate::runWithRetries(4, [&] { return calls++, 200; }, abort, 200ms, nullptr), 200);
    EXPECT_EQ(calls, 1);
    // Five whole slices, none cut short, and no sixth once the abort was seen.
    EXPECT_EQ(clock.elapsed() - start, 1000ms);
}

}  // namespace
