#include "common/timers/HLXBackoff.h"

HLXBackoff::HLXBackoff() : randomEngine(std::random_device{}()) {}

void HLXBackoff::nextAttempt() {
    ++attempt;
    if (attempt == 0) attempt = 1;
}

void HLXBackoff::reset() { attempt = 1; }

int64_t HLXBackoff::nextDelay() {
    int64_t delay = 0;
    // A product beyond 64 bits is certainly above the cap.
    if (__builtin_mul_overflow(baseDelay, static_cast<int64_t>(attempt), &delay) || delay > maxDelay)
        delay = maxDelay;
    if (randomDelayEnabled && maxRandomDelay > 0 && maxRandomDelay > minRandomDelay) {
        std::uniform_int_distribution<int64_t> extra(minRandomDelay, maxRandomDelay);
        delay += extra(randomEngine);
    }
    return delay;
}
