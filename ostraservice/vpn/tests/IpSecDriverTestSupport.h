#pragma once
// Test helpers for the IKEv2 driver: the agent stand-in of the OpenVPN driver tests with a
// scheduler on a hand-moved clock (the driver's 20 s checks read the scheduler's time), a
// pump that runs that scheduler's due tasks on the test thread until a condition holds, and
// the re-run of a test in a network namespace of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "common/tasks/HLXTaskClock.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/vpn/tests/DriverTestSupport.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace vpntest {

class ClockedTestAgent : public TestAgent {
public:
    HLX::TaskScheduler& taskScheduler() override { return clockedScheduler; }

    // Runs due tasks on this thread until `done` holds; false after 60 s. The hand-moved clock
    // stands still, so only tasks posted without delay come due.
    bool pumpTasksUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            clockedScheduler.runDueTasks(false);
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::shared_ptr<HLX::ManualTaskClock> clock = std::make_shared<HLX::ManualTaskClock>();
    HLX::TaskScheduler clockedScheduler{clock};
};

// Runs the test `name` again in a network namespace of its own (with the OS version that has
// application bypass); true in the outer run, which only checks the inner one.
inline bool runSelfInNamespace(const std::string& name) {
    return jvtest::rerunInOwnNetworkNamespace("JV_IPSEC_DRIVER_IN_NAMESPACE", name, "JV_OS_VERSION=10.0.19042");
}

}  // namespace vpntest
