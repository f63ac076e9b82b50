#include "common/tasks/HLXTaskClock.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace HLX {
namespace {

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

    // One precise read: the wall clock is the monotonic one plus their distance, which moves
    // only when the system time is set and which the kernel's tick-time copies of both clocks
    // give exactly (they are stored together). Each thread keeps the distance for one kernel
    // tick, so a post makes no other read; a time set is seen within a tick.
    void bothTicks(int64_t& wall, int64_t& monotonic) const override {
        struct Distance {
            int64_t offsetNs = 0;
            int64_t validUntilNs = 0;  // monotonic; 0 = never read on this thread
        };
        static thread_local Distance distance;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t monotonicNs = nanoseconds(now);
        if (monotonicNs >= distance.validUntilNs) {
            distance.offsetNs = wallOffsetNs();
            distance.validUntilNs = monotonicNs + tickNs();
        }
        monotonic = monotonicNs / 100;
        wall = (monotonicNs + distance.offsetNs) / 100;
    }

    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   int64_t deadline) override {
        using namespace std::chrono;
        const steady_clock::time_point until{
            duration_cast<steady_clock::duration>(duration<int64_t, std::ratio<1, 10000000>>(deadline))};
        return condition.wait_until(lock, until) == std::cv_status::timeout;
    }

private:
    static int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

    // The kernel's tick: the resolution of its tick-time copies.
    static int64_t tickNs() {
        static const int64_t tick = [] {
            timespec resolution{};
            if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0) return int64_t{1000000};
            return std::max<int64_t>(nanoseconds(resolution), 1);
        }();
        return tick;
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
