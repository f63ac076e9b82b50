/*
 * Compares each probe with two locals of run, the running state and the channel's instance, and
 * reports differences. Both stay on the watch thread; the mutex guards only the stop flag, and
 * probe and report run without it.
 */
#include "jvvpnsdk/sdk/JVVpnServiceWatch.h"

#include <utility>

namespace JVVpnSDK {

JVVpnServiceWatch::JVVpnServiceWatch(Probe probe, Report report, std::chrono::milliseconds interval)
    : probe_(std::move(probe)), report_(std::move(report)), interval_(interval) {
    // Started last, since run uses the probe, the mutex and the flag.
    thread_ = std::thread([this] { run(); });
}

JVVpnServiceWatch::~JVVpnServiceWatch() { stop(); }

void JVVpnServiceWatch::stop() {
    {
        // Under the mutex, so the flag cannot change between the wait's test and its sleep, which
        // would lose the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void JVVpnServiceWatch::run() {
    bool running = true;
    std::uint64_t instance = probe_();  // the one that answered as the watch started
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
        }
        const std::uint64_t now = probe_();
        const bool answering = now != 0;
        // Opened anew since the last probe: the loss the probes missed comes first.
        if (running && answering && instance != 0 && now != instance && report_(false)) running = false;
        if (answering != running && report_(answering)) running = answering;
        if (running == answering) instance = now;
    }
}

}  // namespace JVVpnSDK
