/*
 * Turns the public calls into flags and a wake-up, and lets one thread, started when needed, act
 * on them. Each round of doPolling waits for the interval or a wake, sets the interval for the
 * next wait, then calls the status function if the app is active or a query was forced. The lock
 * guards the thread pointer and the pending wake; the atomics are also read outside it.
 */
#include "jvvpnsdk/sdk/JVVpnPoller.h"

#include <system_error>

#include "jvvpnsdk/sdk/JVVpnLog.h"

namespace JVVpnSDK {
namespace {
constexpr const char* kJVVpnPollerTag = "JVVpnPoller";
}  // namespace

JVVpnPoller::JVVpnPoller(StatusFunction statusFunction, void* context, std::shared_ptr<HLX::TaskClock> clock)
    : clock_(clock ? std::move(clock) : HLX::systemTaskClock()),
      statusFunction_(std::move(statusFunction)),
      context_(context) {}

JVVpnPoller::~JVVpnPoller() { stopPollerThread(); }

void JVVpnPoller::setIsAppActive(bool active) {
    JVVpnLog::logInfo(kJVVpnPollerTag, "setIsAppActive, is active:%d", active ? 1 : 0);
    // Set before updatePollerThread: a new thread tests running_ first and would otherwise leave
    // at once.
    running_.store(true);
    appActive_.store(active);
    if (active && firstCycle_.load()) {
        JVVpnLog::logInfo(kJVVpnPollerTag, "setIsAppActive, force next query");
        forceNextQuery_.store(true);
    }
    // Going inactive drops a forced query not yet taken; forceClientStatusQuery called afterwards
    // still gets through while inactive.
    if (!active) forceNextQuery_.store(false);
    intervalMs_.store(active ? (firstCycle_.load() ? kFirstActiveIntervalMs : kActiveIntervalMs) : kInactiveIntervalMs);
    updatePollerThread();
}

void JVVpnPoller::forceClientStatusQuery() {
    JVVpnLog::logInfo(kJVVpnPollerTag, "forceClientStatusQuery");
    running_.store(true);
    forceNextQuery_.store(true);
    updatePollerThread();
}

void JVVpnPoller::updatePollerThread() {
    JVVpnLog::logDebug(kJVVpnPollerTag, "updatePollerThread");
    std::lock_guard<std::mutex> lock(lock_);
    if (!thread_) {
        thread_.reset(new std::thread([this] {
            JVVpnLog::logInfo(kJVVpnPollerTag, "pollerThreadFunc, enter");
            doPolling();
            JVVpnLog::logInfo(kJVVpnPollerTag, "pollerThreadFunc, exit");
        }));
    }
    // Set for a new thread too, which cannot reach its wait before the lock is released: its first
    // wait returns at once, with timedOut false.
    wakePending_ = true;
    wake_.notify_one();
}

void JVVpnPoller::stopPollerThread() {
    JVVpnLog::logDebug(kJVVpnPollerTag, "stopPollerThread");
    std::unique_ptr<std::thread> thread;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Thrown before anything changes, since a thread that joins itself would never end.
        if (thread_ && thread_->get_id() == std::this_thread::get_id()) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        running_.store(false);
        wakePending_ = true;
        wake_.notify_one();
        // Taken out under the lock but joined after it, because doPolling needs the lock to finish
        // its round. A later wake finds no thread here and starts a new one.
        thread = std::move(thread_);
    }
    if (thread && thread->joinable()) thread->join();
}

void JVVpnPoller::doPolling() {
    while (running_.load()) {
        bool timedOut = false;
        {
            std::unique_lock<std::mutex> lock(lock_);
            const int32_t interval = intervalMs_.load();
            const int64_t deadline = clock_->monotonicTicks() + int64_t{interval} * HLX::kTicksPerMillisecond;
            ++waitsBegun_;  // after the deadline is fixed: a test may move the clock from here on
            if (interval <= 0) {
                timedOut = true;
            } else if (!wakePending_) {
                // A spurious wake-up waits again for the same deadline.
                while (!wakePending_ && !timedOut) timedOut = clock_->waitUntil(wake_, lock, deadline);
            }
            wakePending_ = false;
            JVVpnLog::logDebug(kJVVpnPollerTag, "doPolling, wait completed, running:%d, client_active:%d, wait_res:%d",
                               running_.load() ? 1 : 0, appActive_.load() ? 1 : 0, timedOut ? 1 : 0);
            firstCycle_.store(false);
            intervalMs_.store(appActive_.load() ? kActiveIntervalMs : kInactiveIntervalMs);
        }
        // The status function may block on a request to the service: called without the
        // lock, so the GUI thread never waits for it.
        if (running_.load() && (forceNextQuery_.load() || appActive_.load())) {
            // Read and cleared in one step before the call, so a query forced while the status
            // function runs stays set for the next round.
            const bool forced = forceNextQuery_.exchange(false);
            if (statusFunction_) statusFunction_(context_, timedOut, forced);
        }
    }
}

}  // namespace JVVpnSDK
