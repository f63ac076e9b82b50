#pragma once
// A provisioning manager in process on a manual clock, with a recording observer and a
// tunnel state the test sets; the API base is a fixed test address. No backend.
#include <gtest/gtest.h>

#include <memory>

#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/tests/BackendDoubles.h"

namespace backendtest {

class ManagerOnManualClock : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<HLX::ManualTaskClock>();
        scheduler = std::make_shared<HLX::TaskScheduler>(clock);
        ProvisioningManager::Options options;
        options.clock = clock;
        options.gatewayBase = "https://10.255.255.1:1443";
        manager = std::make_unique<ProvisioningManager>(&state, &observer, scheduler, options);
        HLXProvisioningManagerPrivate::setApiBase("https://api.backend.test");
    }

    std::shared_ptr<HLX::ManualTaskClock> clock;
    std::shared_ptr<HLX::TaskScheduler> scheduler;
    FakeServiceState state;
    RecordingObserver observer;
    std::unique_ptr<ProvisioningManager> manager;
};

}  // namespace backendtest
