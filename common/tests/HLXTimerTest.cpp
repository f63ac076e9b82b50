#include "common/timers/HLXTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/HLXLogLine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bound for every wait; a passing test never comes near it, a loaded CI machine may
// stall a process for seconds.
constexpr auto kPatience = 30s;

// Collects the log lines of all threads; tests wait on them instead of sleeping.
class TimerLog {
public:
    TimerLog() {
        jv::logging::setLogLevel(5);
        jv::logging::setLogCallback([this](JV::LogLevel, const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(message);
            changed_.notify_all();
        });
    }
    ~TimerLog() { jv::logging::setLogCallback(jv::logging::writeToConsole); }

    size_t count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return countLocked(text);
    }
    // Waits until `times` lines contain `text`.
    bool waitFor(const std::string& text, size_t times = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return countLocked(text) >= times; });
    }

private:
    size_t countLocked(const std::string& text) const {
        size_t n = 0;
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Counts callbacks and remembers when each one started and, where told, ended.
class Calls {
public:
    void record() {
        std::lock_guard<std::mutex> lock(mutex_);
        starts_.push_back(Clock::now());
        changed_.notify_all();
    }
    void finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        ends_.push_back(Clock::now());
    }
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return starts_.size() >= n; });
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_.size();
    }
    std::vector<Clock::time_point> starts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }
    // Shortest time from the end of one call to the start of the next, over the first n calls.
    // A stall of a loaded machine only lengthens pauses: the shortest is the timer's own.
    Clock::duration shortestPause(size_t n) const {
        std::lock_guard<std::mutex> lock(mutex_);
        Clock::duration shortest = Clock::duration::max();
        for (size_t i = 1; i < n; ++i) shortest = std::min(shortest, starts_[i] - ends_[i - 1]);
        return shortest;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> starts_;
    std::vector<Clock::time_point> ends_;
};

// A gate a callback waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace

TEST(HLXTimerTest, SingleShotCallsBackOnceWithItsContextAndIsIdleDuringTheCall) {
    TimerLog log;
    HLXTimer timer;
    Calls calls;
    std::atomic<bool> runningDuringCall{true};
    void* seenContext = nullptr;
    ASSERT_TRUE(timer.startAlternate(
        [&](void* context) {
            seenContext = context;
            runningDuringCall = timer.isRunning();
            calls.record();
            return true;
        },
        &calls, 0));
    ASSERT_TRUE(calls.waitFor(1));
    ASSERT_TRUE(log.waitFor(" timer thread"));  // the "Exiting ... timer thread" line: the thread is done
    timer.stop();
    EXPECT_EQ(calls.count(), 1u);
    EXPECT_EQ(seenContext, &calls);
    EXPECT_FALSE(runningDuringCall);
    EXPECT_FALSE(timer.isRunning());
}

TEST(HLXTimerTest, SingleShotThatFiredCanBeStartedAgain) {
    TimerLog log;
    HLXTimer timer;
    Calls calls;
    auto callback = [&](void*) {
        calls.record();
        return true;
    };
    ASSERT_TRUE(timer.startAlternate(callback, nullptr, 1));
    ASSERT_TRUE(calls.waitFor(1));
    ASSERT_TRUE(log.waitFor("Exiting timer_"));
    EXPECT_TRUE(timer.startAlternate(callback, nullptr, 1));
    ASSERT_TRUE(calls.waitFor(2));
    timer.stop();
    EXPECT_EQ(calls.count(), 2u);
}

TEST(HLXTimerTest, StartWhileRunningIsRefusedAndKeepsTheRunningTimer) {
    TimerLog log;
    HLXTimer timer;
    Calls calls;
    std::atomic<int> refusedCalls{0};
    ASSERT_TRUE(timer.start(
        [&](void*) {
            calls.record();
            return true;
        },
        nullptr, 2));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_FALSE(timer.start(
        [&](void*) {
            ++refusedCalls;
            return true;
        },
        nullptr, 1));
    EXPECT_FALSE(timer.startAlternate(
        [&](void*) {
            ++refusedCalls;
            return true;
        },
        nullptr, 1));
    ASSERT_TRUE(calls.waitFor(3));
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(refusedCalls, 0);
    const size_t afterStop = calls.count();
    std::this_thread::sleep_for(10ms);  // five periods: a live thread would call again
    EXPECT_EQ(calls.count(), afterStop);
}

TEST(HLXTimerTest, StopOfATimerThatNeverRanDoesNothing) {
    TimerLog log;
    HLXTimer timer;
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(log.count("HLXTimerPrivate::stop"), 0u);
}

TEST(HLXTimerTest, LogLinesNameTheTimer) {
    TimerLog log;
    HLXTimer first;
    HLXTimer second;
    ASSERT_TRUE(first.start([](void*) { return true; }, nullptr, 7));
    ASSERT_TRUE(second.startAlternate([](void*) { return true; }, nullptr, 0));
    first.stop();
    second.stop();
    // Consecutive timers get consecutive numbers from the process-wide counter.
    int firstNumber = -1;
    for (int n = 0; n < 1000 && firstNumber < 0; ++n)
        if (log.count("HLXTimerPrivate::start: starting timer_" + std::to_string(n) + ", timeout (ms):7")) firstNumber = n;
    ASSERT_GE(firstNumber, 0);
    const std::string secondName = "timer_" + std::to_string(firstNumber + 1);
    EXPECT_EQ(log.count("starting " + secondName + ", timeout (ms):0"), 1u);
    EXPECT_EQ(log.count("HLXTimerPrivate::stop: joining timer_" + std::to_string(firstNumber)), 1u);
    EXPECT_EQ(log.count("HLXTimerPrivate::stop: deleting thread " + secondName), 1u);
}

TEST(HLXTimerTest, PeriodicTimerKeepsGoingAfterACallbackThrows) {
    TimerLog log;
    HLXTimer timer;
    Calls calls;
    ASSERT_TRUE(timer.start(
        [&](void*) -> bool {
            calls.record();
            if (calls.count() <= 2) throw std::runtime_error("boom");
            return true;
        },
        nullptr, 2));
    ASSERT_TRUE(calls.waitFor(5));
    EXPECT_TRUE(timer.isRunning());
    timer.stop();
    EXPECT_EQ(log.count("HLXTimerPrivate::timerThreadFunc: Exception inside timer callback at:timer_"), 2u);
    EXPECT_EQ(log.count(", ex:boom"), 2u);
}

// Whatever a callback throws, std::exception or not, ends up in a log line; the timer thread
// (and so the process) goes on.
TEST(HLXTimerTest, PeriodicTimerKeepsGoingAfterACallbackThrowsSomethingElse) {
    TimerLog log;
    HLXTimer timer;
    Calls calls;
    ASSERT_TRUE(timer.start(
        [&](void*) -> bool {
            calls.record();
            if (calls.count() == 1) throw 42;
            return true;
        },
        nullptr, 2));
    ASSERT_TRUE(calls.waitFor(3));
    EXPECT_TRUE(timer.isRunning());
    timer.stop();
    EXPECT_EQ(log.count("HLXTimerPrivate::timerThreadFunc: Unknown exception inside timer callback at:timer_"), 1u);
}

// A timeout too large for the clock means "never", as in the task scheduler: no overflow, no
// call, and stop ends the wait at once.
TEST(HLXTimerTest, HugeTimeoutNeverComesDue) {
    for (const int64_t timeout : {std::numeric_limits<int64_t>::max(), int64_t{1} << 53}) {
        SCOPED_TRACE(timeout);
        HLXTimer timer;
        std::atomic<int> calls{0};
        ASSERT_TRUE(timer.startAlternate([&](void*) { return ++calls > 0; }, nullptr, timeout));
        EXPECT_TRUE(timer.isRunning());
        timer.stop();
        EXPECT_FALSE(timer.isRunning());
        EXPECT_EQ(calls.load(), 0);
    }
}

// The next call is due one period after the previous one started: the pause after a call is
// what is left of the period (none for a callback slower than the period), never a whole period.
TEST(HLXTimerTest, PeriodIsMeasuredFromTheStartOfTheCallback) {
    struct Case {
        std::chrono::milliseconds period;
        std::chrono::milliseconds duration;
        std::chrono::milliseconds pauseBelow;  // the expected pause plus slack, below a whole period
    };
    const Case cases[] = {{40ms, 25ms, 30ms}, {20ms, 30ms, 10ms}};
    constexpr size_t kCalls = 12;
    constexpr auto kStampLag = 5ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period.count() << " ms, call " << c.duration.count() << " ms");
        TimerLog log;
        HLXTimer timer;
        Calls calls;
        ASSERT_TRUE(timer.start(
            [&](void*) {
                calls.record();
                std::this_thread::sleep_for(c.duration);
                calls.finished();
                return true;
            },
            nullptr, c.period.count()));
        ASSERT_TRUE(calls.waitFor(kCalls));
        timer.stop();
        const auto starts = calls.starts();
        // The test stamps a start inside the callback, a little after the timer read its clock:
        // a stamp that lagged makes the next interval look that much shorter.
        for (size_t i = 1; i < kCalls; ++i) EXPECT_GE(starts[i] - starts[i - 1], c.period - kStampLag);
        EXPECT_LT(calls.shortestPause(kCalls), c.pauseBelow);
    }
}

TEST(HLXTimerTest, StopFromAnotherThreadWaitsForTheCallbackInProgress) {
    TimerLog log;
    HLXTimer timer;
    Gate inside;
    std::atomic<bool> finished{false};
    ASSERT_TRUE(timer.start(
        [&](void*) {
            inside.open();
            std::this_thread::sleep_for(20ms);
            finished = true;
            return true;
        },
        nullptr, 1));
    ASSERT_TRUE(inside.wait());
    timer.stop();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(timer.isRunning());
}

// A callback returning false ends the thread; the timer must count as stopped so that a
// later start is accepted instead of being refused forever.
TEST(HLXTimerTest, CallbackReturningFalseLeavesTheTimerRestartable) {
    TimerLog log;
    HLXTimer timer;
    Calls calls;
    auto once = [&](void*) {
        calls.record();
        return false;
    };
    ASSERT_TRUE(timer.start(once, nullptr, 1));
    ASSERT_TRUE(log.waitFor("Exiting abruptly from timer thread"));
    EXPECT_FALSE(timer.isRunning());
    ASSERT_TRUE(timer.start(once, nullptr, 1));
    ASSERT_TRUE(log.waitFor("Exiting abruptly from timer thread", 2));
    EXPECT_EQ(calls.count(), 2u);
    EXPECT_FALSE(timer.isRunning());
}

// The thread still runs after the callback returns; it must not reach into the freed timer.
// AddressSanitizer reports any such access.
TEST(HLXTimerTest, TimerDeletedFromItsOwnCallbackIsNotTouchedAfterwards) {
    for (const bool singleShot : {true, false}) {
        SCOPED_TRACE(singleShot ? "single-shot" : "periodic");
        TimerLog log;
        auto* timer = new HLXTimer;
        Calls calls;
        HLXTimer::Callback selfDelete = [&calls, timer](void*) {
            delete timer;
            calls.record();
            return true;
        };
        ASSERT_TRUE(singleShot ? timer->startAlternate(selfDelete, nullptr, 1) : timer->start(selfDelete, nullptr, 1));
        ASSERT_TRUE(calls.waitFor(1));
        ASSERT_TRUE(log.waitFor(" timer thread"));  // "Exiting timer_N timer thread", written after the callback
        EXPECT_EQ(log.count("detached timer_"), 1u);
        EXPECT_EQ(calls.count(), 1u);
    }
}

// A callback due at once may run before start() has returned: deleting the timer from it
// must not let start() write into the freed timer (ThreadSanitizer sees the race on every
// run; AddressSanitizer only when the new thread wins, which many rounds make likely).
TEST(HLXTimerTest, TimerDeletedByACallbackDueAtOnceWhileStartReturns) {
    TimerLog log;
    constexpr size_t kRounds = 300;
    for (size_t round = 0; round < kRounds; ++round) {
        auto* timer = new HLXTimer;
        Calls calls;
        ASSERT_TRUE(timer->startAlternate(
            [&calls, timer](void*) {
                delete timer;
                calls.record();
                return true;
            },
            nullptr, 0));
        ASSERT_TRUE(calls.waitFor(1)) << "round " << round;
    }
    // Every thread has ended its run ("Exiting timer_N timer thread") before the log goes.
    ASSERT_TRUE(log.waitFor(" timer thread", kRounds));
}

TEST(HLXTimerTest, TimerStoppedFromItsCallbackAndThenDestroyedAtOnce) {
    TimerLog log;
    auto timer = std::make_unique<HLXTimer>();
    Calls calls;
    Gate destroyed;
    HLXTimer* raw = timer.get();
    ASSERT_TRUE(timer->start(
        [&, raw](void*) {
            raw->stop();
            calls.record();
            destroyed.wait();  // the owner frees the timer while this call is still running
            return true;
        },
        nullptr, 1));
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_FALSE(timer->isRunning());
    timer.reset();
    destroyed.open();
    ASSERT_TRUE(log.waitFor(" timer thread"));
    EXPECT_EQ(calls.count(), 1u);
}

// A single-shot callback that re-arms its own timer keeps running on its own callback
// object: the new callback must not replace it while it still executes.
TEST(HLXTimerTest, RestartFromInsideASingleShotCallbackKeepsTheRunningCallback) {
    TimerLog log;
    HLXTimer timer;
    Calls second;
    std::vector<std::string> seen;
    std::mutex seenMutex;
    auto secondCallback = [&](void*) {
        second.record();
        return true;
    };
    auto payload = std::make_shared<std::string>("first callback state");
    ASSERT_TRUE(timer.startAlternate(
        [&, payload](void*) {
            EXPECT_TRUE(timer.startAlternate(secondCallback, nullptr, 1));
            // Still inside the first callback: its captures must be intact.
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.push_back(*payload);
            return true;
        },
        nullptr, 0));
    payload.reset();  // the timer's copy of the callback is now the only owner
    ASSERT_TRUE(second.waitFor(1));
    timer.stop();
    ASSERT_TRUE(log.waitFor(" timer thread", 2));
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "first callback state");
}

// The same hand-over from the owner's thread: the start waits for the old call to return
// before the new callback takes over.
TEST(HLXTimerTest, RestartFromTheOwnerWhileTheOldSingleShotIsInsideItsCallback) {
    TimerLog log;
    HLXTimer timer;
    Gate entered;
    Gate release;
    Calls second;
    std::atomic<bool> firstReturned{false};
    std::atomic<bool> secondSawFirstReturned{false};
    auto payload = std::make_shared<std::string>("first");
    std::string seen;
    ASSERT_TRUE(timer.startAlternate(
        [&, payload](void*) {
            entered.open();
            release.wait();
            seen = *payload;
            firstReturned = true;
            return true;
        },
        nullptr, 0));
    payload.reset();
    ASSERT_TRUE(entered.wait());
    EXPECT_FALSE(timer.isRunning());
    std::thread owner([&] {
        EXPECT_TRUE(timer.startAlternate(
            [&](void*) {
                secondSawFirstReturned = firstReturned.load();
                second.record();
                return true;
            },
            nullptr, 0));
    });
    std::this_thread::sleep_for(5ms);  // let the owner reach the hand-over
    release.open();
    owner.join();
    ASSERT_TRUE(second.waitFor(1));
    timer.stop();
    EXPECT_EQ(seen, "first");
    EXPECT_TRUE(secondSawFirstReturned);
}
