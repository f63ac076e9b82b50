#include <algorithm>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"

using Stats = HLXAgentPrivate::ConnectivityStatistics;

Stats::ConnectivityStatistics(HLXAgentPrivate* owner) : owner_(owner) {}

Stats::~ConnectivityStatistics() {
    // The timer posts tasks owned by this object: stop it before removing them.
    checkTimer_.stop();
    owner_->agent().taskScheduler().removeTasksOfOwner(this);
}

void Stats::handleAutoConnectVpn() {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::handleAutoConnectVpn");
    issueRecorded_ = false;
    owner_->clearCheckHealthAfterResume();
    autoConnect_ = true;
}

void Stats::handleUiConnectVpn() {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::handleUiConnectVpn");
    issueRecorded_ = false;
    owner_->clearCheckHealthAfterResume();
    autoConnect_ = false;
    owner_->resetNetshErrorCount();
}

void Stats::handleVpnStartedConnecting(bool isReconnect) {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::handleVpnStartedConnecting") << "is reconnect:" << isReconnect;
    if (connectingStart_ == 0) {
        isReconnect_ = isReconnect;
        connectingStart_ = owner_->nowTicks();
    }
    startConnectivityCheckTimer();
}

void Stats::handleHasIpAddresses() {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::handleHasIpAddresses");
    hasIpAddresses_ = true;
    startConnectivityCheckTimer();
}

void Stats::handleNoIpAddresses() {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::handleNoIpAddresses");
    hasIpAddresses_ = false;
    stopConnectivityCheckTimer();
}

void Stats::handleSuccessfulVpnConnect() {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::handleSuccessfulVpnConnect");
    connectingStart_ = 0;
    stopConnectivityCheckTimer();
    isReconnect_ = false;
}

void Stats::startConnectivityCheckTimer() {
    constexpr const char* tag = "HLXAgentPrivate::ConnectivityStatistics::startConnectivityCheckTimer";
    if (!owner_->agent().isVpnConnecting()) {
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Timer not started as not in connecting state";
        return;
    }
    if (checkTimer_.isRunning()) return;
    HLXLogLine(JV::LogLevel::Debug, tag) << "timer started";
    const int64_t interval = owner_->agent().settings().getVpnConnectivityCheckIntervalRaw();
    checkTimer_.startAlternate(
        [this](void*) {
            // The timer's thread only posts; the check runs on the agent's thread.
            owner_->agent().taskScheduler().postTask(
                std::make_unique<HLX::UniqueFuncTask>(
                    "connectivitystatscheck",
                    [this] {
                        HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::startConnectivityCheckTimer")
                            << "async vpn connectivity stats check";
                        handleVpnConnectivityStatisticsCheck();
                    },
                    this, false),
                0, 0);
            return false;
        },
        nullptr, interval);
}

void Stats::stopConnectivityCheckTimer() {
    if (!checkTimer_.isRunning()) return;
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::stopConnectivityCheckTimer") << "timer stopped";
    checkTimer_.stop();
}

void Stats::handleVpnConnectivityStatisticsCheck() {
    constexpr const char* tag = "HLXAgentPrivate::ConnectivityStatistics::handleVpnConnectivityStatisticsCheck";
    if (issueRecorded_) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "issue already recorded";
        stopConnectivityCheckTimer();
        return;
    }
    if (!owner_->agent().isVpnConnecting()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "VPN not in connecting state";
        return;
    }
    if (!hasIpAddresses_) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No IP addresses at the moment";
        return;
    }
    if (owner_->isSleepState()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "In sleep state, ignore";
        return;
    }
    const int64_t now = owner_->nowTicks();
    const int64_t resumed = owner_->resumeTime();
    int64_t reference = connectingStart_;
    int64_t secondsSinceResume = -1;
    if (resumed != 0 && resumed >= connectingStart_) {
        reference = resumed;
        secondsSinceResume = (now - resumed) / HLX::kTicksPerSecond;
    }
    if (reference == 0) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No time to compare against";
        return;
    }
    const int64_t elapsed = (now - reference) / HLX::kTicksPerSecond;
    const int64_t limit = std::max<int32_t>(0, owner_->agent().settings().getVpnConnectivityCheckInterval()) / 1000;
    HLXLogLine(JV::LogLevel::Debug, tag) << "Has been in connecting state " << elapsed << " seconds (limit:" << limit
                                         << ", since resume:" << secondsSinceResume << ")";
    if (elapsed <= limit) return;
    if (isReconnect_ && secondsSinceResume >= 1 && secondsSinceResume <= 179) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Detected reconnecting after sleep taking long";
        ++rs_;
    } else if (isReconnect_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Detected reconnecting taking long";
        ++rc_;
    } else if (autoConnect_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Detected autoconnecting taking long";
        ++ac_;
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "Detected manual connecting taking long";
        ++mc_;
    }
    issueRecorded_ = true;
    stopConnectivityCheckTimer();
}

void Stats::handleUiDisconnectVpn() {
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::ConnectivityStatistics::handleUiDisconnectVpn");
    // An attempt the user gives up after the limit still counts.
    handleVpnConnectivityStatisticsCheck();
    stopConnectivityCheckTimer();
    if (owner_->isSleepState()) owner_->setIsSleepState(false);
    owner_->clearCheckHealthAfterResume();
}

void Stats::handleVpnConnecitivtyStatisticsReporting() {
    if (mc_ <= 0 && ac_ <= 0 && rc_ <= 0 && rs_ <= 0) return;
    const bool reporting = owner_->agent().settings().isVpnConnectivityReportingEnabled();
    HLXLogLine(reporting ? JV::LogLevel::Error : JV::LogLevel::Info, "HLXAgentPrivate::ConnectivityStatistics::handleVpnConnecitivtyStatisticsReporting")
        << "VpnConnectivityStats mc:" << mc_ << ", ac:" << ac_ << ", rc:" << rc_ << ", rs:" << rs_;
    mc_ = ac_ = rc_ = rs_ = 0;
}
