#pragma once
// Asks the service again, once an interval on a thread of its own, what a request it left
// unanswered (frozen or stalled past the time-out) was meant to do, until it answers. The
// service still takes the unanswered request once it runs again, but announces no change of
// some settings: the answer to the repeated request is then the only word of what holds.
//
// Threads: arm, disarm and stop on any thread but the resend's own; the attempt runs on it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace JVVpnSDK {

class JVVpnUnansweredResend {
public:
    // One try; true when there is nothing more to do (answered, or made moot), false: again
    // after the interval.
    using Attempt = std::function<bool()>;

    explicit JVVpnUnansweredResend(std::chrono::milliseconds interval);
    ~JVVpnUnansweredResend();
    JVVpnUnansweredResend(const JVVpnUnansweredResend&) = delete;
    JVVpnUnansweredResend& operator=(const JVVpnUnansweredResend&) = delete;

    // Replaces any pending attempt; the first try comes one interval later.
    void arm(Attempt attempt);
    // Drops the pending attempt (one in progress finishes).
    void disarm();
    // Ends and joins the thread, dropping what is pending; an attempt in progress finishes
    // first. Armed again afterwards, it starts anew.
    void stop();

private:
    void run();

    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Attempt pending_;
    unsigned generation_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace JVVpnSDK
