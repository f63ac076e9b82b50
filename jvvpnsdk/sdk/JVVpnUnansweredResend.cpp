/*
 * Repeats an attempt on a worker thread, which the first arm() starts, until the attempt returns
 * true or is dropped. mutex_ guards the pending attempt, the generation count and the stop flag,
 * and run() releases it during the attempt.
 */
#include "jvvpnsdk/sdk/JVVpnUnansweredResend.h"

#include <utility>

namespace JVVpnSDK {

JVVpnUnansweredResend::JVVpnUnansweredResend(std::chrono::milliseconds interval) : interval_(interval) {}

JVVpnUnansweredResend::~JVVpnUnansweredResend() { stop(); }

void JVVpnUnansweredResend::arm(Attempt attempt) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        pending_ = std::move(attempt);
        ++generation_;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void JVVpnUnansweredResend::disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = nullptr;
    ++generation_;
}

void JVVpnUnansweredResend::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        pending_ = nullptr;
    }
    wake_.notify_all();
    // Joined without the mutex, which run() needs to see stopping_ and return.
    if (thread_.joinable()) thread_.join();
    // A new session may arm it again.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
}

void JVVpnUnansweredResend::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_) return;
        if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
        // The attempt was disarmed during the interval, so go back to waiting.
        if (!pending_) continue;
        const Attempt attempt = pending_;
        // If arm() raises the count from 4 to 5 during the attempt, the comparison below fails and
        // the new attempt is kept.
        const unsigned generation = generation_;
        // Outside the lock: a try waits for the service up to the send's time-out.
        lock.unlock();
        const bool done = attempt();
        lock.lock();
        // Armed anew meanwhile: the newer attempt stays.
        if (done && generation == generation_) pending_ = nullptr;
    }
}

}  // namespace JVVpnSDK
