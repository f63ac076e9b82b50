#pragma once
// Builds an agent on doubles for the agent tests: a scheduler loop on its own thread, the
// doubles' factory, and a GUI stand-in that the agent's transport notifies once registered.
#include <memory>
#include <string>

#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskClock.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/OstraAgent.h"
#include "ostraservice/core/tests/ServiceCoreTestSupport.h"
#include "ostraservice/core/tests/doubles/AgentDoubles.h"
#include "ostraservice/core/tests/doubles/RecordingIpcClient.h"

namespace agenttest {

// Not owning: the loop outlives the agent.
inline std::shared_ptr<HLX::TaskScheduler> borrow(HLX::TaskScheduler& scheduler) {
    return std::shared_ptr<HLX::TaskScheduler>(&scheduler, [](HLX::TaskScheduler*) {});
}

struct AgentRig {
    explicit AgentRig(std::shared_ptr<DoublesFactory> doubles = std::make_shared<DoublesFactory>())
        : factory(std::move(doubles)),
          agent(std::make_unique<OstraAgent>(&loop.scheduler, borrow(loop.scheduler), factory)) {}
    ~AgentRig() { agent.reset(); }

    // Starts a GUI stand-in and records it with the transport, as an accepted request would.
    void connectGui(const std::string& channel = "agent-test-gui") {
        gui = std::make_unique<RecordingIpcClient>(channel);
        loop.runOnLoop([&] { agent->uiIpcServer().transport().addUserId(channel, false); });
    }

    coretest::SchedulerThread loop;
    std::shared_ptr<DoublesFactory> factory;
    std::unique_ptr<OstraAgent> agent;
    std::unique_ptr<RecordingIpcClient> gui;
};

// An agent on a scheduler driven by a manual clock; the test thread is the agent's thread.
struct ClockRig {
    explicit ClockRig(std::shared_ptr<DoublesFactory> doubles = std::make_shared<DoublesFactory>())
        : clock(std::make_shared<HLX::ManualTaskClock>()),
          scheduler(std::make_shared<HLX::TaskScheduler>(clock)),
          factory(onClock(std::move(doubles), clock)),
          agent(std::make_unique<OstraAgent>(scheduler.get(), scheduler, factory)) {}
    ~ClockRig() {
        if (agent) agent->agentPrivate().stopVelmoraConnectedCheckTimer();
        agent.reset();
    }
    static std::shared_ptr<DoublesFactory> onClock(std::shared_ptr<DoublesFactory> doubles,
                                                   std::shared_ptr<HLX::TaskClock> clock) {
        doubles->configClock = std::move(clock);
        return doubles;
    }
    HLXAgentPrivate& priv() { return agent->agentPrivate(); }
    // Moves the clock and runs what came due.
    void advance(int64_t ms) {
        clock->advance(ms);
        scheduler->runDueTasks(false);
    }
    void runDue() { scheduler->runDueTasks(false); }
    // A GUI stand-in recorded with the transport, as an accepted request would.
    void connectGui(const std::string& channel = "agent-clock-gui") {
        gui = std::make_unique<RecordingIpcClient>(channel);
        agent->uiIpcServer().transport().addUserId(channel, false);
    }

    coretest::LogCapture log;
    std::shared_ptr<HLX::ManualTaskClock> clock;
    std::shared_ptr<HLX::TaskScheduler> scheduler;
    std::shared_ptr<DoublesFactory> factory;
    std::unique_ptr<OstraAgent> agent;
    std::unique_ptr<RecordingIpcClient> gui;
};

}  // namespace agenttest
