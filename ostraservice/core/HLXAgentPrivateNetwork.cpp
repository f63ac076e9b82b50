// The agent-private captive-portal check gate, the address list and the connection-attempt
// throttling. Scheduler thread.
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"

bool HLXAgentPrivate::isCaptiveCheckAllowed() {
    SettingsManager& settings = agent_->settings();
    if (!settings.isCaptivePortalChecksEnabled()) {
        HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::isCaptiveCheckAllowed") << "Captive checks disabled by settings";
        return false;
    }
    if (!captiveCheckDone_) return true;
    if (captiveCheckFailures_ <= 0) return false;
    if (captiveCheckFailures_ >= settings.getMaxCaptivePortalChecks()) return false;
    // After failures, probe again only on every fifth reconnect attempt.
    return agent_->killswitchHandler().autoRetryAttempts() % 5 == 0;
}

bool HLXAgentPrivate::setIsCaptivePortalCheckDone(bool done, bool failed) {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::setIsCaptivePortalCheckDone")
        << "is captive check done:" << done << ", failed:" << failed;
    captiveCheckDone_ = done;
    if (failed) {
        ++captiveCheckFailures_;
    } else {
        captiveCheckFailures_ = 0;
    }
    return done;
}

bool HLXAgentPrivate::startCaptivePortalCheck() {
    constexpr const char* tag = "HLXAgentPrivate::startCaptivePortalCheck";
    if (captiveDetection_) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Captive check already ongoing";
        return true;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Start captive portal detection";
    IAgentServicesFactory& factory = agent_->servicesFactory();
    if (!captiveSessionReady_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Initializing HTTP session for captive portal checks";
        if (!factory.initCaptivePortalSession()) {
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to initialize HTTP session for captive portal checks";
            return false;
        }
        captiveSessionReady_ = true;
    }
    captiveDetection_ = factory.createCaptivePortalDetection(agent_->taskScheduler(), *this);
    if (!captiveDetection_ || !captiveDetection_->checkIfConnectedToCaptivePortalAsync()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to start captive portal checking";
        captiveDetection_.reset();
        return false;
    }
    return true;
}

void HLXAgentPrivate::stopCaptivePortalCheck() {
    if (!captiveDetection_) return;
    HLXLogLine(JV::LogLevel::Info, "HLXAgentPrivate::stopCaptivePortalCheck") << "Cancel captive portal detection";
    captiveDetection_.reset();
}

bool HLXAgentPrivate::isLinkLocalAddress(const std::string& address) {
    return address.rfind("169.254", 0) == 0 || address.rfind("fe80::", 0) == 0;
}

bool HLXAgentPrivate::containsValidIpAddress(const std::vector<HLXIpAddressInfo>& addresses) {
    for (const HLXIpAddressInfo& entry : addresses) {
        if (!isLinkLocalAddress(entry.address)) return true;
    }
    return false;
}

std::vector<HLXIpAddressInfo> HLXAgentPrivate::currentIpAddresses() {
    std::string identifier;
    if (std::shared_ptr<IHLXVpnProtocolBase> protocol = agent_->currentVpnProtocol()) {
        protocol->getInterfaceIdentifier(identifier);
    }
    if (!ipAddressSource_) return {};
    return ipAddressSource_->getCurrentIpAddresses(identifier, false);
}

void HLXAgentPrivate::updateAddressList(const std::vector<HLXIpAddressInfo>& addresses, bool logEach) {
    addressList_ = addresses;
    if (logEach) {
        for (const HLXIpAddressInfo& entry : addressList_) {
            HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::updateAddressList")
                << "IP:" << entry.address << ", if:" << entry.interfaceId;
        }
    }
    if (containsValidIpAddress(addressList_)) {
        statistics_->handleHasIpAddresses();
    } else {
        statistics_->handleNoIpAddresses();
    }
}

bool HLXAgentPrivate::hasNewIpAddresses(const std::vector<HLXIpAddressInfo>& addresses, bool& allLinkLocal) const {
    allLinkLocal = true;
    bool found = false;
    for (const HLXIpAddressInfo& entry : addresses) {
        if (!isLinkLocalAddress(entry.address)) allLinkLocal = false;
        bool known = false;
        for (const HLXIpAddressInfo& stored : addressList_) {
            if (stored.address == entry.address) {
                known = true;
                break;
            }
        }
        if (!known) {
            HLXLogLine(JV::LogLevel::Info, "HLXAgentPrivate::hasNewIpAddresses") << "New IP:" << entry.address;
            found = true;
        }
    }
    return found;
}

void HLXAgentPrivate::recordConnectionAttempt() {
    if (connectionAttempts_.size() >= kMaxConnectionAttempts) connectionAttempts_.erase(connectionAttempts_.begin());
    connectionAttempts_.push_back(nowTicks());
}

bool HLXAgentPrivate::isTooFrequentConnectionAttempt() const {
    if (connectionAttempts_.size() < kMaxConnectionAttempts) return false;
    const int64_t span = connectionAttempts_.back() - connectionAttempts_.front();
    return span > 0 && span < kConnectionAttemptWindowMs * HLX::kTicksPerMillisecond;
}

int64_t HLXAgentPrivate::nextConnectionAttemptDelay() { return attemptBackoff_.nextDelay(); }

void HLXAgentPrivate::recordTooFrequentConnectionAttempt() {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::recordTooFrequentConnectionAttempt")
        << "too frequent connection attempted";
    attemptBackoff_.nextAttempt();
}
