/*
 * Repeats an operation until its result is final, its tries run out or an abort is seen. Each
 * pause is a run of short sleeps with the abort flag read before each one. The clock is one
 * process-wide pointer, looked up again for every slice.
 */
#include "RetryWait.h"

#include <thread>

namespace hlxupdate {
namespace {

class SteadyClock : public RetryClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::steady_clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

SteadyClock g_steadyClock;
// Not owned: a clock set here must outlive any slice still sleeping on it.
std::atomic<RetryClock*> g_testClock{nullptr};

// One slice on the clock, slept again until all of it has passed (a sleep may end early).
void sleepSlice(RetryClock& clock, std::chrono::milliseconds slice) {
    const auto start = clock.now();
    // A 200 ms slice whose sleep ends after 100 ms sleeps again for the remaining 100.
    for (auto passed = clock.now() - start; passed < slice; passed = clock.now() - start)
        clock.sleepFor(slice - passed);
}

}  // namespace

RetryClock& retryClock() {
    RetryClock* clock = g_testClock.load();
    return clock ? *clock : g_steadyClock;
}

void setRetryClockForTests(RetryClock* clock) { g_testClock.store(clock); }

bool isTransientError(int result) { return result == 104 || result == 115 || result == 200 || result == 201; }

int runWithRetries(int maxTries, const std::function<int()>& operation, const std::atomic<bool>& abort,
                   std::chrono::milliseconds slice, const std::function<void()>& onRetry) {
    int result = 0;
    for (int tries = 0;;) {
        if (abort.load()) return result;
        result = operation();
        tries++;
        if (abort.load()) return result;
        // Tested after the call, so a maxTries of 0 or less still makes one; 4 allows at most
        // three waits.
        if (!isTransientError(result) || tries >= maxTries) return result;
        if (onRetry) onRetry();
        for (int i = 0; i < kWaitSlices; i++) {
            if (abort.load()) return result;
            sleepSlice(retryClock(), slice);
        }
    }
}

}  // namespace hlxupdate
