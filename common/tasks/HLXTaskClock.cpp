#include "common/tasks/HLXTaskClock.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace HLX {
namespace {

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// The kernel's tick: the resolution of its tick-time copies.
int64_t tickNs() {
    static const int64_t tick = [] {
        timespec resolution{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0) return int64_t{1000000};
        return std::max<int64_t>(nanoseconds(resolution), 1);
    }();
    return tick;
}

// The tick-time copy advances in whole ticks, so it trails the tick's interrupt by up to a
// tick, and is renewed at the next interrupt: it trails now by up to two ticks. While the
// processor that keeps time is held up (a virtual processor its host does not run), the
// kernel moves the copy on from another processor after five stalled ticks. Measured on an
// 8-core virtual machine with every core busy: at most 23 ms (5.8 ticks of 4 ms).
int64_t padNs() { return 8 * tickNs(); }

class SystemTaskClock final : public TaskClock {
public:
    int64_t wallTicks() const override {
        using namespace std::chrono;
        return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
                   system_clock::now().time_since_epoch()).count();
    }

    int64_t monotonicTicks() const override {
        using namespace std::chrono;
        return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
                   steady_clock::now().time_since_epoch()).count();
    }

    // One precise read: the wall clock is the monotonic one plus their distance (fromNs).
    void bothTicks(int64_t& wall, int64_t& monotonic) const override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        fromNs(nanoseconds(now), 0, wall, monotonic);
    }

    // The tick-time copy never runs ahead of the monotonic clock.
    void bothTicksNotLater(int64_t& wall, int64_t& monotonic) const override {
        timespec copy{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &copy);
        fromNs(nanoseconds(copy), 0, wall, monotonic);
    }

    // The copy plus more than it can trail now by (padNs).
    void bothTicksNotEarlier(int64_t& wall, int64_t& monotonic) const override {
        timespec copy{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &copy);
        fromNs(nanoseconds(copy), padNs(), wall, monotonic);
    }

    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   int64_t deadline) override {
        using namespace std::chrono;
        const steady_clock::time_point until{
            duration_cast<steady_clock::duration>(duration<int64_t, std::ratio<1, 10000000>>(deadline))};
        return condition.wait_until(lock, until) == std::cv_status::timeout;
    }

private:
    // Both clocks at `monotonicNs` + `padNs`. The wall clock is the monotonic one plus their
    // distance, which moves only when the system time is set and which the kernel's tick-time
    // copies of both clocks give exactly (they are stored together). Each thread keeps the
    // distance for one kernel tick, so a read makes no other; a time set is seen within a tick
    // or two. The distance is kept in whole 100-ns ticks, so every read shows the same one.
    struct Distance {
        int64_t offset = 0;
        int64_t validUntilNs = 0;  // monotonic; 0 = never read on this thread
    };

    // Inline in every read: only the renewal, once a tick, is a call.
    static void fromNs(int64_t monotonicNs, int64_t padNs, int64_t& wall, int64_t& monotonic) {
        static thread_local Distance distance;
        if (monotonicNs >= distance.validUntilNs) renew(distance, monotonicNs);
        monotonic = (monotonicNs + padNs) / 100;
        wall = monotonic + distance.offset;
    }

    [[gnu::noinline]] static void renew(Distance& distance, int64_t monotonicNs) {
        distance.offset = wallOffsetNs() / 100;
        distance.validUntilNs = monotonicNs + tickNs();
    }

    // Wall minus monotonic: both tick-time copies read between two equal monotonic ones come
    // from the same tick.
    static int64_t wallOffsetNs() {
        timespec before{}, wall{}, after{};
        do {
            clock_gettime(CLOCK_MONOTONIC_COARSE, &before);
            clock_gettime(CLOCK_REALTIME_COARSE, &wall);
            clock_gettime(CLOCK_MONOTONIC_COARSE, &after);
        } while (before.tv_sec != after.tv_sec || before.tv_nsec != after.tv_nsec);
        return nanoseconds(wall) - nanoseconds(before);
    }
};

}  // namespace

std::shared_ptr<TaskClock> systemTaskClock() {
    static const std::shared_ptr<TaskClock> clock = std::make_shared<SystemTaskClock>();
    return clock;
}

int64_t systemClockNotEarlierPadTicks() { return padNs() / 100; }

ManualTaskClock::ManualTaskClock(int64_t wallStart, int64_t monotonicStart)
    : wall_(wallStart), monotonic_(monotonicStart) {}

void ManualTaskClock::advance(int64_t milliseconds) {
    std::lock_guard<std::mutex> guard(mutex_);
    wall_ += milliseconds * kTicksPerMillisecond;
    monotonic_ += milliseconds * kTicksPerMillisecond;
}

void ManualTaskClock::setWallTicks(int64_t ticks) {
    std::lock_guard<std::mutex> guard(mutex_);
    wall_ = ticks;
}

int64_t ManualTaskClock::wallTicks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return wall_;
}

int64_t ManualTaskClock::monotonicTicks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return monotonic_;
}

bool ManualTaskClock::waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                                int64_t deadline) {
    if (monotonicTicks() >= deadline) return true;
    // The clock cannot wake the waiter without its lock, so waiters look again every millisecond.
    condition.wait_for(lock, std::chrono::milliseconds(1));
    return monotonicTicks() >= deadline;
}

}  // namespace HLX
