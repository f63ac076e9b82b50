#pragma once
// The agent's callout helper in the running service: the agent keeps its bypass list as the
// IPC texts of the settings ("t1_<path>", "t2_<package>"); network protection's helper wants
// the parsed records. Texts that parse to nothing are left out (the parser logs them).
// Agent thread only, like the helper it holds.
#include <memory>
#include <string>
#include <vector>

#include "common/settings/HLXBypassAppInfo.h"
#include "ostraservice/core/AgentServiceInterfaces.h"

class HLXWfpCalloutHelper;

class ServiceCalloutHelper : public IHLXWfpCalloutHelper {
public:
    explicit ServiceCalloutHelper(std::unique_ptr<HLXWfpCalloutHelper> helper);
    ~ServiceCalloutHelper() override;

    bool startWfpCalloutRedirection(const std::vector<std::string>& apps) override;
    bool stopWfpCalloutRedirection() override;
    void placeBypassedProgramsAtStart(const std::vector<std::string>& apps) override;

    HLXWfpCalloutHelper& helper() { return *helper_; }

    // The records of the texts, in order, without the ones that do not parse.
    static HLXBypassAppInfoList toBypassAppList(const std::vector<std::string>& apps);

private:
    std::unique_ptr<HLXWfpCalloutHelper> helper_;
};
