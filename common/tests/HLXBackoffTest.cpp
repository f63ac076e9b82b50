#include "common/timers/HLXBackoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// Without the random part the delay shows the attempt count directly.
HLXBackoff withoutRandom(int64_t base, int64_t max) {
    HLXBackoff backoff;
    backoff.setBaseDelay(base);
    backoff.setMaxDelay(max);
    backoff.setMaxRandomDelay(0);
    return backoff;
}

}  // namespace

TEST(HLXBackoffTest, DefaultsGrowLinearlyToTheCapWithTheExtraInItsRange) {
    HLXBackoff backoff;
    for (int64_t attempt = 1; attempt <= 40; ++attempt) {
        SCOPED_TRACE(attempt);
        const int64_t linear = std::min<int64_t>(5000 * attempt, 120000);
        for (int draw = 0; draw < 50; ++draw) {
            const int64_t delay = backoff.nextDelay();
            EXPECT_GE(delay, linear + 2000);
            EXPECT_LE(delay, linear + 12000);
        }
        backoff.nextAttempt();
    }
}

TEST(HLXBackoffTest, LinearStepsUpToTheCapThenFlat) {
    // Base 2000, cap 20000, as the agent's start back-off uses it.
    HLXBackoff backoff = withoutRandom(2000, 20000);
    const int64_t expected[] = {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000, 20000, 20000};
    for (const int64_t delay : expected) {
        EXPECT_EQ(backoff.nextDelay(), delay);
        EXPECT_EQ(backoff.nextDelay(), delay) << "nextDelay must not advance the attempt";
        backoff.nextAttempt();
    }
    backoff.reset();
    EXPECT_EQ(backoff.nextDelay(), 2000);
}

TEST(HLXBackoffTest, RandomExtraCoversItsWholeRangeInclusive) {
    HLXBackoff backoff = withoutRandom(1000, 120000);
    backoff.setMinRandomDelay(50);
    backoff.setMaxRandomDelay(53);
    bool seen[4] = {};
    for (int draw = 0; draw < 2000; ++draw) {
        const int64_t extra = backoff.nextDelay() - 1000;
        ASSERT_GE(extra, 50);
        ASSERT_LE(extra, 53);
        seen[extra - 50] = true;
    }
    for (const bool s : seen) EXPECT_TRUE(s);
}

TEST(HLXBackoffTest, NoExtraWhenTheRangeIsEmptyOrTheMaximumNotPositive) {
    struct Case {
        int64_t minRandom;
        int64_t maxRandom;
    };
    const Case cases[] = {{3000, 3000}, {2000, 0}, {0, 0}, {-5, -1}, {4000, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minRandom << ".." << c.maxRandom);
        HLXBackoff backoff;
        backoff.setMinRandomDelay(c.minRandom);
        backoff.setMaxRandomDelay(c.maxRandom);
        backoff.nextAttempt();
        EXPECT_EQ(backoff.nextDelay(), 10000);  // not even the minimum is added
    }
}

TEST(HLXBackoffTest, HugeProductsStayAtTheCap) {
    HLXBackoff backoff = withoutRandom(INT64_MAX / 2, 120000);
    backoff.nextAttempt();
    backoff.nextAttempt();
    EXPECT_EQ(backoff.nextDelay(), 120000);
}
