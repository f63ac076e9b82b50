#pragma once
// The retry loop of the update channel's network operations: transient failures are tried
// again after a wait cut into slices, so an abort ends a wait within one slice. The clock is
// the monotonic one; tests put a clock of their own in its place.
#include <atomic>
#include <chrono>
#include <functional>

namespace hlxupdate {

// Any thread; an implementation is shared by every wrapper of the process.
class RetryClock {
public:
    virtual ~RetryClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::steady_clock::duration duration) = 0;
};

// The clock retry waits use: the monotonic clock unless a test set another (null restores).
RetryClock& retryClock();
void setRetryClockForTests(RetryClock* clock);

constexpr int kWaitSlices = 100;
constexpr std::chrono::milliseconds kWaitSlice{200};

// 104, 115, 200 and 201: connection reset, try later, cannot connect, timed out.
bool isTransientError(int result);

// Runs `operation` up to `maxTries` times while it fails transiently, waiting kWaitSlices
// slices of `slice` between tries; stops at once (returning the last result, 0 before any
// try) when `abort` is set. `onRetry` runs before each wait. Runs on the caller's thread.
int runWithRetries(int maxTries, const std::function<int()>& operation, const std::atomic<bool>& abort,
                   std::chrono::milliseconds slice, const std::function<void()>& onRetry);

}  // namespace hlxupdate
