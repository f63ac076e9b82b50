#pragma once
// The SDK's status timer: one thread that sleeps on a condition variable and, when the GUI is
// in the foreground or a query was forced, calls the core's status function. Waits run on the
// given clock's monotonic time (tests pass a manual clock).
//
// Threads: setIsAppActive, forceClientStatusQuery and stopPollerThread from any thread but
// the poller's own (stopPollerThread there throws std::system_error); the status function
// runs on the poller thread without the poller's lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/tasks/HLXTaskClock.h"

namespace JVVpnSDK {

class JVVpnPoller {
public:
    // (context, timedOut, forced)
    using StatusFunction = std::function<void(void* context, bool timedOut, bool forced)>;

    static constexpr int32_t kFirstActiveIntervalMs = 5000;
    static constexpr int32_t kActiveIntervalMs = 120000;
    static constexpr int32_t kInactiveIntervalMs = 3600000;

    JVVpnPoller(StatusFunction statusFunction, void* context,
                std::shared_ptr<HLX::TaskClock> clock = HLX::systemTaskClock());
    ~JVVpnPoller();
    JVVpnPoller(const JVVpnPoller&) = delete;
    JVVpnPoller& operator=(const JVVpnPoller&) = delete;

    void setIsAppActive(bool active);
    void forceClientStatusQuery();
    void stopPollerThread();

    // For tests: how many waits the thread has begun, and the next interval.
    uint64_t waitsBegun() const { return waitsBegun_.load(); }
    int32_t intervalMs() const { return intervalMs_.load(); }

private:
    void updatePollerThread();
    void doPolling();

    std::shared_ptr<HLX::TaskClock> clock_;
    StatusFunction statusFunction_;
    void* context_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::unique_ptr<std::thread> thread_;
    // A wake that came while the thread was not waiting; the next wait returns at once.
    bool wakePending_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> appActive_{false};
    std::atomic<bool> forceNextQuery_{false};
    std::atomic<int32_t> intervalMs_{kInactiveIntervalMs};
    std::atomic<bool> firstCycle_{true};
    std::atomic<uint64_t> waitsBegun_{0};
};

}  // namespace JVVpnSDK
