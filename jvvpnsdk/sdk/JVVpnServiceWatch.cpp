#include "jvvpnsdk/sdk/JVVpnServiceWatch.h"

#include <utility>

namespace JVVpnSDK {

JVVpnServiceWatch::JVVpnServiceWatch(Probe probe, Report report, std::chrono::milliseconds interval)
    : probe_(std::move(probe)), report_(std::move(report)), interval_(interval) {
    thread_ = std::thread([this] { run(); });
}

JVVpnServiceWatch::~JVVpnServiceWatch() { stop(); }

void JVVpnServiceWatch::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void JVVpnServiceWatch::run() {
    bool running = true;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
        }
        const bool now = probe_();
        if (now != running && report_(now)) running = now;
    }
}

}  // namespace JVVpnSDK
