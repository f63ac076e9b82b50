#pragma once
// Retry-delay calculator: a linearly growing wait (base delay x attempt, capped) plus a
// random extra so that many clients do not retry in step.
#include <cstdint>
#include <random>

// Not synchronised: each owner uses its own calculator from one thread at a time.
class HLXBackoff {
public:
    HLXBackoff();

    // Counts one more failure; after wrapping the count starts again at 1 (never 0).
    void nextAttempt();
    void reset();

    // Wait before the next retry in ms: min(baseDelay x attempt, maxDelay), plus a uniform
    // extra from [minRandomDelay, maxRandomDelay] when that range is usable. Leaves the
    // attempt count as it is.
    int64_t nextDelay();

    void setBaseDelay(int64_t ms) { baseDelay = ms; }
    void setMaxDelay(int64_t ms) { maxDelay = ms; }
    void setMinRandomDelay(int64_t ms) { minRandomDelay = ms; }
    void setMaxRandomDelay(int64_t ms) { maxRandomDelay = ms; }

private:
    uint32_t attempt = 1;
    bool randomDelayEnabled = true;
    int64_t maxDelay = 120000;
    int64_t baseDelay = 5000;
    int64_t minRandomDelay = 2000;
    int64_t maxRandomDelay = 12000;
    std::mt19937 randomEngine;
};
