/*
 * Forwards the agent's callout calls to the helper it owns, turning the bypass texts into records
 * on each call that carries a list.
 */
#include "ostraservice/service/ServiceCalloutHelper.h"

#include "ostraservice/protection/HLXWfpCalloutHelper.h"

ServiceCalloutHelper::ServiceCalloutHelper(std::unique_ptr<HLXWfpCalloutHelper> helper) : helper_(std::move(helper)) {}

ServiceCalloutHelper::~ServiceCalloutHelper() = default;

bool ServiceCalloutHelper::startWfpCalloutRedirection(const std::vector<std::string>& apps) {
    return helper_->startWfpCalloutRedirection(toBypassAppList(apps));
}

bool ServiceCalloutHelper::stopWfpCalloutRedirection() { return helper_->stopWfpCalloutRedirection(); }

void ServiceCalloutHelper::placeBypassedProgramsAtStart(const std::vector<std::string>& apps) {
    helper_->placeBypassedProgramsAtStart(toBypassAppList(apps));
}

HLXBypassAppInfoList ServiceCalloutHelper::toBypassAppList(const std::vector<std::string>& apps) {
    HLXBypassAppInfoList list;
    for (const auto& text : apps) {
        // A null record is dropped, so positions may shift: "t1_/usr/bin/python3", "t3_/bin/sh",
        // "t1_/opt/a b/c" gives two records, the third text becoming the second.
        if (auto app = HLXBypassAppInfo::createFromIpcFormattedIdentifier(text)) list.push_back(std::move(app));
    }
    return list;
}
