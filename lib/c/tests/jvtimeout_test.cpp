// Count-down deadlines and stopwatches on the monotonic millisecond tick.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "jvlib/jvtimeout.h"
#include "jvlib/jvtimer.h"

namespace {

using namespace std::chrono_literals;

// The same reading the library takes: CLOCK_MONOTONIC in whole milliseconds.
uint64_t tick()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// Runs step until it ran within one tick, so its result may be checked exactly.
template <class Step>
void within_one_tick(Step step)
{
    for (int attempt = 0; attempt < 1000; attempt++) {
        uint64_t before = tick();
        step();
        if (tick() == before)
            return;
    }
    FAIL() << "the clock never stood still for a step";
}

uint32_t left_ms(int32_t s, uint32_t us) { return uint32_t(s) * 1000 + us / 1000; }

struct ArmCase {
    int32_t seconds;
    uint32_t microseconds;
    int expected_check;
    int32_t expected_seconds;
    uint32_t expected_microseconds;
};

TEST(JvTimeout, ArmRoundsMicrosecondsToTheNearestMillisecond)
{
    const ArmCase cases[] = {
        {2, 1500, 0, 2, 2000},       // 2002 ms
        {0, 499, 1, 0, 0},           // 0 ms: passed at once
        {0, 500, 0, 0, 1000},        // half rounds up: 1 ms
        {1, 999499, 0, 1, 999000},   // 1999 ms
        {1, 999500, 0, 2, 0},        // 2000 ms
    };
    jvtimeout *timeout = jv_timeout_create();
    ASSERT_NE(timeout, nullptr);
    for (const ArmCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s " << c.microseconds << " us");
        int result = -2;
        int32_t s = -2;
        uint32_t us = 7;
        within_one_tick([&] {
            jv_timeout_set(timeout, c.seconds, c.microseconds);
            result = jv_timeout_check(timeout, &s, &us);
        });
        EXPECT_EQ(result, c.expected_check);
        EXPECT_EQ(s, c.expected_seconds);
        EXPECT_EQ(us, c.expected_microseconds);
    }
    jv_timeout_destroy(timeout);
}

TEST(JvTimeout, CountsDownBetweenChecksAndStaysPassed)
{
    jvtimeout *timeout = jv_timeout_create();
    ASSERT_NE(timeout, nullptr);
    // The readings around each call bound what is left exactly, however late this thread ran;
    // 30 s is far beyond any stall of a loaded machine.
    const uint64_t before_set = tick();
    jv_timeout_set(timeout, 30, 0);
    const uint64_t after_set = tick();
    std::this_thread::sleep_for(300ms);
    int32_t s = -2;
    uint32_t us = 7;
    const uint64_t before_check = tick();
    EXPECT_EQ(jv_timeout_check(timeout, &s, &us), 0);
    const uint64_t after_check = tick();
    ASSERT_GE(before_check - after_set, 300u);
    EXPECT_LE(left_ms(s, us), 30000u - (before_check - after_set)); // counted down
    EXPECT_GE(left_ms(s, us), 30000u - (after_check - before_set));
    EXPECT_EQ(us % 1000, 0u);

    jv_timeout_set(timeout, 0, 30000);
    std::this_thread::sleep_for(40ms);
    for (int i = 0; i < 2; i++) {
        s = -2;
        us = 7;
        EXPECT_EQ(jv_timeout_check(timeout, &s, &us), 1);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(us, 0u);
    }
    EXPECT_EQ(jv_timeout_check(timeout, nullptr, nullptr), 1);
    jv_timeout_destroy(timeout);
}

TEST(JvTimeout, NeverArmedHasPassedAndNegativeSecondsMeanNoDeadline)
{
    jvtimeout *timeout = jv_timeout_create();
    ASSERT_NE(timeout, nullptr);
    int32_t s = -2;
    uint32_t us = 7;
    EXPECT_EQ(jv_timeout_check(timeout, &s, &us), 1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(us, 0u);

    jv_timeout_set(timeout, -1, 250);
    EXPECT_EQ(jv_timeout_check(timeout, &s, &us), -1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(us, 0u);
    int32_t period_s = 0;
    uint32_t period_us = 0;
    jv_timeout_reset(timeout, &period_s, &period_us);
    EXPECT_EQ(period_s, -1);
    EXPECT_EQ(period_us, 250u);
    EXPECT_EQ(jv_timeout_check(timeout, nullptr, nullptr), -1);
    jv_timeout_destroy(timeout);
}

TEST(JvTimeout, ResetArmsAgainFromTheStoredPeriod)
{
    jvtimeout *timeout = jv_timeout_create();
    ASSERT_NE(timeout, nullptr);
    jv_timeout_set(timeout, 0, 20000);
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(jv_timeout_check(timeout, nullptr, nullptr), 1);
    int32_t period_s = -2;
    uint32_t period_us = 0;
    int result = -2;
    int32_t s = -2;
    uint32_t us = 0;
    within_one_tick([&] {
        jv_timeout_reset(timeout, &period_s, &period_us);
        result = jv_timeout_check(timeout, &s, &us);
    });
    EXPECT_EQ(period_s, 0);
    EXPECT_EQ(period_us, 20000u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(left_ms(s, us), 20u);
    jv_timeout_destroy(timeout);
}

TEST(JvTimeoutDeathTest, MicrosecondsOfAFullSecondAreAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    jvtimeout *timeout = jv_timeout_create();
    ASSERT_NE(timeout, nullptr);
    EXPECT_DEATH(jv_timeout_set(timeout, 0, 1000000), "Assertion `microseconds < 1000000' failed");
    EXPECT_DEATH(jv_timeout_check(nullptr, nullptr, nullptr),
                 "Assertion `jvtimeout != NULL' failed");
    jv_timeout_destroy(timeout);
}

TEST(JvTimer, SplitAndTotalIntervalsWithRate)
{
    jvtimer *timer = jv_timer_create();
    ASSERT_NE(timer, nullptr);
    uint64_t started = 0;
    within_one_tick([&] {
        started = tick();
        jv_timer_start(timer);
    });
    std::this_thread::sleep_for(120ms);
    uint64_t first = 0;
    within_one_tick([&] {
        first = tick();
        jv_timer_split(timer);
        jv_timer_storesplit(timer);
    });
    std::this_thread::sleep_for(250ms);
    uint64_t second = 0;
    within_one_tick([&] {
        second = tick();
        jv_timer_split(timer);
    });
    std::this_thread::sleep_for(30ms); // intervals end at the latest split, not now

    uint32_t s = 99, us = 99;
    double rate = 0;
    jv_timer_getsplit(timer, 2468, &s, &us, &rate);
    EXPECT_EQ(uint64_t(s) * 1000 + us / 1000, second - first);
    EXPECT_EQ(us % 1000, 0u);
    EXPECT_DOUBLE_EQ(rate, 2468.0 / (s + us / 1000000.0));

    jv_timer_gettotal(timer, 10, &s, &us, nullptr);
    EXPECT_EQ(uint64_t(s) * 1000 + us / 1000, second - started);
    jv_timer_gettotal(timer, 0, nullptr, nullptr, nullptr); // every out pointer is optional
    jv_timer_destroy(timer);
}

TEST(JvTimer, ZeroIntervalGivesTheQuotientByZero)
{
    jvtimer *timer = jv_timer_create();
    ASSERT_NE(timer, nullptr);
    double rate = 0, rate_zero_units = 0;
    uint32_t s = 9, us = 9;
    within_one_tick([&] {
        jv_timer_start(timer);
        jv_timer_split(timer);
    });
    jv_timer_getsplit(timer, 5, &s, &us, &rate);
    jv_timer_gettotal(timer, 0, nullptr, nullptr, &rate_zero_units);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(us, 0u);
    EXPECT_TRUE(std::isinf(rate));
    EXPECT_TRUE(std::isnan(rate_zero_units));
    jv_timer_destroy(timer);
}

} // namespace
