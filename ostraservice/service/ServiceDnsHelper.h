#pragma once
// The agent's DNS helper in the running service: network protection's HLXDnsHelper, held
// whole, behind the agent's interface (the agent ignores the metric call's answer).
// Agent thread only, like the helper it holds.
#include <memory>
#include <string>

#include "ostraservice/core/AgentServiceInterfaces.h"

class HLXDnsHelper;

class ServiceDnsHelper : public IHLXDnsHelper {
public:
    ServiceDnsHelper();
    ~ServiceDnsHelper() override;

    void initialize() override;
    void enableMetricBasedDnsLeakPrevention() override;
    void changeDnsSettings(const std::string& interfaceIdentifier) override;
    bool restoreDnsSettings() override;
    bool changeInEffect() override;

private:
    std::unique_ptr<HLXDnsHelper> helper_;
};
