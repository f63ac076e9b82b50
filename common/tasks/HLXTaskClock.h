#pragma once
// Time source of a task scheduler. Due times at the scheduler's interface are wall-clock
// values (100-ns ticks since 1970-01-01 UTC); waiting uses the monotonic clock, so a change
// of the system time does not move pending tasks. Any thread may call a clock.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace HLX {

inline constexpr int64_t kTicksPerMillisecond = 10000;
inline constexpr int64_t kTicksPerSecond = kTicksPerMillisecond * 1000;

class TaskClock {
public:
    virtual ~TaskClock() = default;
    // 100-ns ticks since 1970-01-01 00:00 UTC.
    virtual int64_t wallTicks() const = 0;
    // 100-ns ticks from an arbitrary origin; never goes back.
    virtual int64_t monotonicTicks() const = 0;
    // Both clocks at one moment.
    virtual void bothTicks(int64_t& wall, int64_t& monotonic) const {
        wall = wallTicks();
        monotonic = monotonicTicks();
    }
    // Both clocks at a moment not later than now, and at one not earlier than now, with the
    // same distance between them as bothTicks. A clock may answer these more cheaply than an
    // exact read; by default they are exact.
    virtual void bothTicksNotLater(int64_t& wall, int64_t& monotonic) const { bothTicks(wall, monotonic); }
    virtual void bothTicksNotEarlier(int64_t& wall, int64_t& monotonic) const { bothTicks(wall, monotonic); }
    // Waits on `condition` (with `lock` held) until woken or monotonicTicks() reaches
    // `deadline`. True when the deadline was reached, false when woken earlier.
    virtual bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                           int64_t deadline) = 0;
};

// The system's clocks (the real-time clock and the steady clock). Its not-later and
// not-earlier reads come from the kernel's tick-time copy of the monotonic clock, about a
// tenth of an exact read's cost on a virtual machine.
std::shared_ptr<TaskClock> systemTaskClock();
// How far the system clock's not-earlier read can be ahead of now (100-ns ticks): eight
// kernel ticks, 32 ms at 250 Hz.
int64_t systemClockNotEarlierPadTicks();

// A clock that moves only when told to, for tests of time-driven code. Waiters notice a
// change within a millisecond of real time.
class ManualTaskClock : public TaskClock {
public:
    // 2024-01-01 00:00 UTC.
    static constexpr int64_t kDefaultWallStart = 17040672000000000;

    explicit ManualTaskClock(int64_t wallStart = kDefaultWallStart, int64_t monotonicStart = 0);

    // Both clocks move forward by `milliseconds`.
    void advance(int64_t milliseconds);
    // The wall clock jumps (like a change of the system time); the monotonic clock stays.
    void setWallTicks(int64_t ticks);

    int64_t wallTicks() const override;
    int64_t monotonicTicks() const override;
    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   int64_t deadline) override;

private:
    mutable std::mutex mutex_;
    int64_t wall_;
    int64_t monotonic_;
};

}  // namespace HLX
