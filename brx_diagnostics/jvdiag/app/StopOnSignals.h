#pragma once
// Ctrl-C, a termination request or a hang-up (a closing terminal, the session's end) stops the
// run as Cancel does, so the incomplete archive and the working folder go. The signals are
// blocked (every thread started later inherits that) and taken by a thread of their own; one
// the process was started ignoring (nohup) stays ignored.
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/WinTypes.h"

namespace jvdiag {

// Blocks the signals that stop a run in the calling thread, before it starts threads that must
// not take them (the toolkit's); the run's StopOnSignals takes them later.
void blockStopSignals();

class StopOnSignals {
public:
    explicit StopOnSignals(plat::HANDLE stop);
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    void take(plat::HANDLE stop);

    sigset_t set_{};
    sigset_t previous_{};
    int wake_ = 0;
    bool blocked_ = false;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

}  // namespace jvdiag
