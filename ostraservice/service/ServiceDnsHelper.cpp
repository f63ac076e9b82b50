/*
 * Passes each DNS call straight to the helper it owns and adds no state of its own.
 */
#include "ostraservice/service/ServiceDnsHelper.h"

#include "ostraservice/protection/HLXDnsHelper.h"

ServiceDnsHelper::ServiceDnsHelper() : helper_(std::make_unique<HLXDnsHelper>()) {}

// Defined here, where HLXDnsHelper is complete, since the unique_ptr needs the full type to delete
// it.
ServiceDnsHelper::~ServiceDnsHelper() = default;

void ServiceDnsHelper::initialize() { helper_->initialize(); }

void ServiceDnsHelper::enableMetricBasedDnsLeakPrevention() { helper_->enableMetricBasedDnsLeakPrevention(); }

void ServiceDnsHelper::changeDnsSettings(const std::string& interfaceIdentifier) {
    helper_->changeDnsSettings(interfaceIdentifier);
}

bool ServiceDnsHelper::restoreDnsSettings() { return helper_->restoreDnsSettings(); }

bool ServiceDnsHelper::changeInEffect() { return helper_->changeInEffect(); }
