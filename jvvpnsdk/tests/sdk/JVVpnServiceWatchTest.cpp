// The service watch over scripted probes: every change of the channel is reported, a channel
// opened anew between two probes included. The probe steps through its script on the watch's
// thread; the test waits until the script is spent, then stops the watch.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "jvvpnsdk/sdk/JVVpnServiceWatch.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::uint64_t> probes;  // the first answers as the watch starts
    std::vector<bool> reports;
};

std::vector<bool> reportsFor(const std::vector<std::uint64_t>& script) {
    std::mutex mutex;
    std::condition_variable spent;
    size_t next = 0;
    std::vector<bool> reports;
    JVVpnSDK::JVVpnServiceWatch watch(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            const std::uint64_t value = script[std::min(next, script.size() - 1)];
            // One round past the script: its last answer has been acted on.
            if (++next == script.size() + 1) spent.notify_all();
            return value;
        },
        [&](bool running) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(running);
            return true;
        },
        std::chrono::milliseconds(1));
    {
        std::unique_lock<std::mutex> lock(mutex);
        spent.wait(lock, [&] { return next > script.size(); });
    }
    watch.stop();
    return reports;
}

TEST(JVVpnServiceWatch, ReportsEveryChangeOfTheChannelEvenBetweenTwoProbes) {
    const Case cases[] = {
        {"steady", {5, 5, 5}, {}},
        {"stopped", {5, 5, 0, 0}, {false}},
        {"stopped and started", {5, 0, 0, 7, 7}, {false, true}},
        {"restarted between two probes", {5, 5, 7, 7}, {false, true}},
        {"restarted twice", {5, 7, 9}, {false, true, false, true}},
        {"absent at the start", {0, 0, 3}, {false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.reports, reportsFor(c.probes)) << c.name;
}

}  // namespace
