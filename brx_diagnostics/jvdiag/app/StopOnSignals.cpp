/*
 * Turns stop signals into the run's stop event. The constructor blocks the signals in its own
 * thread and starts another that inherits the mask and waits for them in sigwait; each one taken
 * sets the event. The destructor wakes that thread with one of the same signals, joins it and puts
 * the old mask back.
 */
#include "brx_diagnostics/jvdiag/app/StopOnSignals.h"

#include <pthread.h>

#include <system_error>

#include "common/logging/JvBrxLogger.h"
#include "platform/KernelObjects.h"

namespace jvdiag {
namespace {

// The stop signals the process does not ignore; the first of them, 0 for none.
int stopSignals(sigset_t& set) {
    sigemptyset(&set);
    int first = 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // With a null new action, sigaction only reads the current one.
        if (::sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            sigaddset(&set, number);
            if (!first) first = number;
        }
    }
    return first;
}

}  // namespace

void blockStopSignals() {
    sigset_t set;
    if (stopSignals(set)) ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopOnSignals::StopOnSignals(plat::HANDLE stop) {
    wake_ = stopSignals(set_);
    if (!wake_ || ::pthread_sigmask(SIG_BLOCK, &set_, &previous_) != 0) return;
    blocked_ = true;
    try {
        thread_ = std::thread([this, stop] { take(stop); });
    } catch (const std::system_error&) {
        jvBrxLogPrintA(2, "StopOnSignals", "No signal thread: signals end the run as they come");
    }
}

StopOnSignals::~StopOnSignals() {
    if (thread_.joinable()) {
        // Set before the signal is sent, so that the woken thread sees it and leaves instead of
        // setting the stop event.
        ending_ = true;
        ::pthread_kill(thread_.native_handle(), wake_);  // one of its own set: never ignored
        thread_.join();
    }
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopOnSignals::take(plat::HANDLE stop) {
    for (;;) {
        int number = 0;
        if (::sigwait(&set_, &number) != 0 || ending_) return;
        jvBrxLogPrintA(3, "StopOnSignals", "Signal %d: stopping", number);
        plat::SetEvent(stop);
    }
}

}  // namespace jvdiag
