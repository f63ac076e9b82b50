/*
 * Answers the time from the system clock, or from a pinned value while one is set.
 */
#include "ostragui/services/ServiceClock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<bool> fixedSet{false};
std::atomic<int64_t> fixedMs{0};
}  // namespace

namespace ServiceClock {

int64_t nowMs() {
    if (fixedSet.load()) return fixedMs.load();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t nowSeconds() {
    const int64_t ms = nowMs();
    // Rounds down before 1970 too, where plain division would round towards zero: -1 ms gives
    // -(1000 / 1000) = -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void setFixedMsForTesting(int64_t ms) {
    // The value goes in before the flag, so a reader that sees the flag finds the value.
    fixedMs.store(ms);
    fixedSet.store(true);
}

void clearFixedForTesting() { fixedSet.store(false); }

}  // namespace ServiceClock
