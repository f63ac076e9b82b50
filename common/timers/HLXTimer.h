#pragma once
// A timer with a thread of its own that calls back once after a delay (startAlternate) or
// every period (start). The period is measured from the start of each call, so time spent
// in the callback counts towards it.
#include <cstdint>
#include <functional>
#include <memory>

class HLXTimerPrivate;

// start/startAlternate/stop from one owner thread at a time; stop, start and the destructor
// may also be called from the timer's own callback. isRunning from any thread.
class HLXTimer {
public:
    // Gets the context given at start; returning false ends the timer.
    using Callback = std::function<bool(void* context)>;

    HLXTimer();
    ~HLXTimer();
    HLXTimer(const HLXTimer&) = delete;
    HLXTimer& operator=(const HLXTimer&) = delete;

    // Periodic timer; false (callback discarded) while the timer is running.
    bool start(Callback callback, void* context, int64_t timeoutMs);
    // Single-shot timer: one call after timeoutMs; false while the timer is running.
    bool startAlternate(Callback callback, void* context, int64_t timeoutMs);
    // Ends the timer. From another thread it waits for a callback in progress to return;
    // from inside the callback it returns at once.
    void stop();
    bool isRunning() const;

private:
    std::unique_ptr<HLXTimerPrivate> d;
};
