#include "ostraservice/core/HLXAgentPrivate.h"

#include "common/customization/HLXCustomizationConfig.h"
#include "common/keys/HLXGlobalKeys.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "ostraservice/core/OstraAgent.h"

namespace {
constexpr const char* kBackgroundUpdateTask = "backgroundupdate";
}

HLXAgentPrivate::HLXAgentPrivate(OstraAgent* agent)
    : agent_(agent),
      platformClient_(HLXCustomizationConfig::isPlatformClientBuild()),
      cachedDownloader_(agent->servicesFactory().createCachedDownloader(agent->schedulerOwner(), *this)),
      ipAddressSource_(agent->servicesFactory().createIpAddressSource()),
      statistics_(std::make_unique<ConnectivityStatistics>(this)) {
    attemptBackoff_.setBaseDelay(2000);
    attemptBackoff_.setMaxDelay(20000);
    attemptBackoff_.setMinRandomDelay(50);
    attemptBackoff_.setMaxRandomDelay(2000);
}

HLXAgentPrivate::~HLXAgentPrivate() {
    statistics_.reset();
    agent_->taskScheduler().removeTasksOfOwner(this);
    connectedCheckTimer_.stop();
    captiveDetection_.reset();
    cachedDownloader_.reset();
    telemetryQueue_.clear();
    ipAddressSource_.reset();
}

void HLXAgentPrivate::captivePortalCheckCompleted(bool isCaptivePortal, bool networkProblem) {
    agent_->onCaptivePortalCheckCompleted(isCaptivePortal, networkProblem);
}

// The GUI hears back the path it named; the file itself lies in the service's own cache.
void HLXAgentPrivate::downloadCompleted(const std::string& id, const std::string&, const std::string&,
                                        const std::vector<uint8_t>& data) {
    agent_->notifySiteFlagUpdated(id, flagRequestPaths_[id], true, false, data);
}

void HLXAgentPrivate::downloadFailed(const std::string& id, const std::string&, const std::string&,
                                     bool retryScheduled) {
    agent_->notifySiteFlagUpdated(id, flagRequestPaths_[id], false, retryScheduled, {});
}

bool HLXAgentPrivate::configureProvisioningManager(const UiInitData& data) {
    constexpr const char* tag = "HLXAgentPrivate::configureProvisioningManager";
    IHLXProvisioningManager& provisioning = agent_->provisioningManager();
    OstraError error = 0;
    if (provisioning.isSetupFinalized()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Provisioning manager ready, update";
        error = provisioning.updateSetup(data);
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "Provisioning manager not ready, try to finalize setup";
        error = provisioning.finalizeSetup(data);
    }
    if (error == 0) return true;
    HLXLogLine(JV::LogLevel::Warning, tag) << "Provisioning setup failed, err:" << error;
    agent_->notifyError(error);
    return false;
}

bool HLXAgentPrivate::handlePostStart(const UiInitData& data) {
    constexpr const char* tag = "HLXAgentPrivate::handlePostStart";
    HLXLogLine(JV::LogLevel::Info, tag);
    if (!configureProvisioningManager(data)) return false;
    if (!autostartDone_ && platformClient_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Check VPN autostart";
        autostartDone_ = true;
        agent_->autoStartVpnIfNeeded();
    }
    if (!backgroundTasksStarted_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Start background tasks";
        backgroundTasksStarted_ = true;
        initPeriodicBackgroundUpdate();
        startVelmoraConnectedCheckTimer();
    }
    return true;
}

void HLXAgentPrivate::initPeriodicBackgroundUpdate() {
    constexpr const char* tag = "HLXAgentPrivate::initPeriodicBackgroundUpdate";
    HLXLogLine(JV::LogLevel::Debug, tag) << "initialize periodic background update";
    auto task = std::make_unique<HLX::UniqueFuncTask>(
        kBackgroundUpdateTask,
        [this] {
            HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::initPeriodicBackgroundUpdate")
                << "Doing periodic background update";
            agent_->periodicBackgroundUpdate();
            initPeriodicBackgroundUpdate();
        },
        this, true);
    agent_->taskScheduler().postTaskReplacing(std::move(task), SettingsManager::backgroundUpdateIntervalMs, 0);
}

void HLXAgentPrivate::startVelmoraConnectedCheckTimer() {
    if (connectedCheckTimer_.isRunning()) return;
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::startVelmoraConnectedCheckTimer")
        << "starting connected check timer";
    connectedCheckTimer_.start(
        [this](void*) {
            onConnectedCheckTimerTick();
            return true;
        },
        nullptr, kConnectedCheckIntervalMs);
}

void HLXAgentPrivate::stopVelmoraConnectedCheckTimer() {
    if (!connectedCheckTimer_.isRunning()) return;
    HLXLogLine(JV::LogLevel::Debug, "HLXAgentPrivate::stopVelmoraConnectedCheckTimer")
        << "stopping connected check timer";
    connectedCheckTimer_.stop();
}

bool HLXAgentPrivate::isConnectedCheckTimerRunning() const { return connectedCheckTimer_.isRunning(); }

void HLXAgentPrivate::onConnectedCheckTimerTick() { agent_->scheduleConnectedChecks(); }

void HLXAgentPrivate::setIsSleepState(bool sleeping) {
    if (sleepState_.load() == sleeping) return;
    HLXLogLine(JV::LogLevel::Info, "HLXAgentPrivate::setIsSleepState") << "is sleep state:" << sleeping;
    sleepState_.store(sleeping);
    if (sleeping) {
        checkHealthAfterResume_.store(true);
    } else {
        resumeTime_.store(nowTicks());
    }
}

bool HLXAgentPrivate::isSleepState() const { return sleepState_.load(); }

int64_t HLXAgentPrivate::millisecondsSinceWakeUp() const {
    const int64_t resumed = resumeTime_.load();
    if (resumed == 0) return -1;
    return (nowTicks() - resumed) / HLX::kTicksPerMillisecond;
}

bool HLXAgentPrivate::consumeCheckHealthAfterResume() { return checkHealthAfterResume_.exchange(false); }

void HLXAgentPrivate::handleTunnelingDriverInstallationRequiresReboot() {
    HLXLogLine(JV::LogLevel::Error, "HLXAgentPrivate::handleTunnelingDriverInstallationRequiresReboot")
        << "Failed to install tunneling driver with driver tool. Reboot needed";
    tunnelingDriverRebootNeeded_ = true;
    agent_->notifyError(112);
}

void HLXAgentPrivate::handleWfpCalloutDriverInstallRequiresReboot() {
    HLXLogLine(JV::LogLevel::Warning, "HLXAgentPrivate::handleWfpCalloutDriverInstallRequiresReboot")
        << "Callout driver installation requires reboot to succeed";
    calloutDriverRebootNeeded_ = true;
    agent_->notifyError(135);
}

bool HLXAgentPrivate::isDeviceRebootRequired() const {
    return tunnelingDriverRebootNeeded_ || calloutDriverRebootNeeded_;
}

bool HLXAgentPrivate::isAutoRetryAllowedForError(OstraError error) {
    switch (error) {
        case 113:
            ++netshErrorCount_;
            return netshErrorCount_ < kMaxNetshErrors;
        case 106:
        case 112:
            return false;
        default:
            return true;
    }
}

bool HLXAgentPrivate::isAdapterRestartError(OstraError error) { return error == 123 || error == 124; }

void HLXAgentPrivate::updateVpnStateInSettings(OstraVpnState state) {
    const std::string text(HLXGlobalKeys::vpnStateText(state));
    SettingsManager& settings = agent_->settings();
    const std::string key(HLXGlobalKeys::kCurrentVpnState);
    if (settings.getStringValue(key) == text) return;
    HLXLogLine(JV::LogLevel::Info, "HLXAgentPrivate::updateVpnStateInSettings")
        << "update vpn state in settings:" << text;
    settings.setStringValue(key, text);
}

std::string HLXAgentPrivate::getCurrentSiteIdOrDefault() {
    constexpr const char* tag = "HLXAgentPrivate::getCurrentSiteIdOrDefault";
    SettingsManager& settings = agent_->settings();
    const std::string current = settings.getDefaultSite();
    if (!current.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Using current site id:" << current;
        return current;
    }
    const std::string nearest = settings.getNearestSite();
    HLXLogLine(JV::LogLevel::Debug, tag) << "Using nearest site id:" << nearest;
    return nearest;
}

void HLXAgentPrivate::sendOrQueueTelemetryEvent(std::shared_ptr<HLXIpcMessageBase> message) {
    constexpr const char* tag = "HLXAgentPrivate::sendOrQueueTelemetryEvent";
    if (!message) return;
    if (agent_->uiIpcServer().isUIChannelActive()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "send telemetry event";
        agent_->uiIpcServer().sendMessage(*message);
        return;
    }
    if (telemetryQueue_.size() >= kMaxQueuedTelemetryEvents) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "could not queue telemetry event because queue full";
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "queue telemetry event";
    telemetryQueue_.push_back(std::move(message));
}

void HLXAgentPrivate::sendQueuedTelemetryEvents() {
    constexpr const char* tag = "HLXAgentPrivate::sendQueuedTelemetryEvents";
    if (telemetryQueue_.empty() || !agent_->uiIpcServer().isUIChannelActive()) return;
    HLXLogLine(JV::LogLevel::Info, tag) << "Send queued telemetry events, num queued events:"
                                        << telemetryQueue_.size();
    std::vector<std::shared_ptr<HLXIpcMessageBase>> queued;
    queued.swap(telemetryQueue_);
    for (const std::shared_ptr<HLXIpcMessageBase>& message : queued) agent_->uiIpcServer().sendMessage(*message);
    HLXLogLine(JV::LogLevel::Debug, tag) << "all queued telemetry events sent";
}

void HLXAgentPrivate::handleSuccessfulVpnConnect() {
    constexpr const char* tag = "HLXAgentPrivate::handleSuccessfulVpnConnect";
    HLXLogLine(JV::LogLevel::Debug, tag);
    setIsCaptivePortalCheckDone(false, false);
    netshErrorCount_ = 0;
    statistics_->handleSuccessfulVpnConnect();
    if (consumeCheckHealthAfterResume()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Check connection health";
        agent_->doConnectionHealthCheckAsync(5000);
    }
}

int64_t HLXAgentPrivate::nowTicks() const { return agent_->taskScheduler().now(); }
