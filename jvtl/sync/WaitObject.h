#pragma once
// A wait for a condition that nobody signals: the predicate is polled every 100 ms.
// Used by the setup programs to wait for a service to reach a state. One thread.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace jv::sync {

// The monotonic clock and the sleep a wait uses; tests hand in one they move themselves.
struct WaitClock {
    std::function<std::chrono::nanoseconds()> now;
    std::function<void(std::chrono::milliseconds)> sleep;

    static WaitClock system() {
        return {[] { return std::chrono::steady_clock::now().time_since_epoch(); },
                [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); }};
    }
};

template <typename T>
class WaitObject;

template <>
class WaitObject<void> {
public:
    static constexpr std::chrono::milliseconds kPollPeriod{100};

    explicit WaitObject(std::function<bool()> predicate, WaitClock clock = WaitClock::system())
        : predicate_(std::move(predicate)), clock_(std::move(clock)) {}

    // True once the predicate held within `timeoutSeconds` (the predicate is then dropped);
    // false on time-out, the predicate kept for another wait.
    bool wait(unsigned timeoutSeconds) {
        requirePredicate();
        const std::chrono::nanoseconds start = clock_.now();
        const std::chrono::nanoseconds limit = std::chrono::seconds(timeoutSeconds);
        for (;;) {
            if (predicate_()) {
                predicate_ = nullptr;
                return true;
            }
            clock_.sleep(kPollPeriod);
            if (clock_.now() - start >= limit) return false;
        }
    }

    // Without a limit.
    void wait() {
        requirePredicate();
        while (!predicate_()) clock_.sleep(kPollPeriod);
        predicate_ = nullptr;
    }

private:
    void requirePredicate() const {
        if (!predicate_) throw std::logic_error("Subsequent call to wait");
    }

    std::function<bool()> predicate_;
    WaitClock clock_;
};

}  // namespace jv::sync
