#pragma once
// Watches whether the service's request channel answers: one thread probes it each interval
// and reports every change. The probe names the channel's instance, so a service that closed
// and opened it again between two probes is reported as gone and back. A service that restarted knows no GUI until it is sent "init"
// again, so the core uses the report to introduce itself anew and ask for a full status.
//
// Threads: the constructor and stop on any thread but the watch's own; probe and report run
// on the watch thread. A report that returns false could not act yet and is made again on
// the next round.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace JVVpnSDK {

class JVVpnServiceWatch {
public:
    using Probe = std::function<std::uint64_t()>;    // the channel's instance; 0: it does not answer
    using Report = std::function<bool(bool running)>;  // after a change; false: again next round

    // The service answered when the watch starts.
    JVVpnServiceWatch(Probe probe, Report report, std::chrono::milliseconds interval);
    ~JVVpnServiceWatch();
    JVVpnServiceWatch(const JVVpnServiceWatch&) = delete;
    JVVpnServiceWatch& operator=(const JVVpnServiceWatch&) = delete;

    // Ends and joins the thread; a report in progress finishes first.
    void stop();

private:
    void run();

    Probe probe_;
    Report report_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace JVVpnSDK
