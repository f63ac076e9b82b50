#include "ostraservice/core/OstraAgent.h"

#include "common/logging/HLXLog.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "common/text/HLXStringUtils.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/HLXDeviceInfoProvider.h"
#include "ostraservice/core/HLXUserSessionHelper.h"
#include "ostraservice/core/inert/InertAgentServices.h"

namespace {

OstraAgent* g_processAgent = nullptr;

// Set while this thread turns a log line into a telemetry event, so that the lines written
// on the way do not become events themselves.
thread_local bool t_sendingErrorTelemetry = false;

std::shared_ptr<IAgentServicesFactory> orInert(std::shared_ptr<IAgentServicesFactory> factory) {
    return factory ? std::move(factory) : std::make_shared<InertAgentServicesFactory>();
}

}  // namespace

std::mutex& OstraAgent::agentRecordMutex() {
    static std::mutex mutex;
    return mutex;
}

OstraAgent* OstraAgent::processAgent() {
    std::lock_guard<std::mutex> lock(agentRecordMutex());
    return g_processAgent;
}

OstraAgent::OstraAgent(HLX::TaskScheduler* scheduler, std::shared_ptr<HLX::TaskScheduler> schedulerOwner,
                       std::shared_ptr<IAgentServicesFactory> factory)
    : factory_(orInert(std::move(factory))),
      scheduler_(scheduler),
      schedulerOwner_(std::move(schedulerOwner)),
      settings_(&SettingsManager::instance()),
      provisioningManager_(factory_->createProvisioningManager(*this, *this, scheduler_, schedulerOwner_)),
      uiIpcServer_(scheduler_),
      userSessionHelper_(std::make_shared<HLXUserSessionHelper>(settings_, schedulerOwner_)),
      dnsHelper_(factory_->createDnsHelper()),
      killswitchHandler_(factory_->createKillswitchHandler(*this)),
      vpnStatusMonitor_(factory_->createVpnStatusMonitor(*this, *this)),
      deviceInfoProvider_(&HLXDeviceInfoProvider::instance()),
      driverInstaller_(factory_->createDriverInstaller(*this)) {
    constexpr const char* tag = "OstraAgent::OstraAgent";
    private_ = std::make_unique<HLXAgentPrivate>(this);
    {
        std::lock_guard<std::mutex> lock(agentRecordMutex());
        g_processAgent = this;
    }

    std::map<int, std::shared_ptr<IHLXVpnProtocolBase>> made;
    made[kProtocolOpenVpnUdp] =
        factory_->createProtocol(kProtocolOpenVpnUdp, *settings_, *this, *this, deviceInfoProvider_);
    if (provisioningManager_->isOpenVpnTcpOnlySupported()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "OpenVPN-TCP-only mode supported";
        made[kProtocolOpenVpnTcp] =
            factory_->createProtocol(kProtocolOpenVpnTcp, *settings_, *this, *this, deviceInfoProvider_);
    }
    if (provisioningManager_->isIpSecSupported()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ipsec supported";
        made[kProtocolIpSec] =
            factory_->createProtocol(kProtocolIpSec, *settings_, *this, *this, deviceInfoProvider_);
        if (settings_->useIpSecAsDefaultProtocol()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Using ipsec as default protocol";
            currentProtocolType_ = kProtocolIpSec;
        }
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ipsec not supported";
    }
    {
        std::lock_guard<std::mutex> lock(protocolsMutex_);
        protocols_ = std::move(made);
    }
    setCurrentVpnProtocol(settings_->getVpnProtocol(currentProtocolType_));

    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::initializeDnsEntryValues");
    dnsHelper_->initialize();
}

OstraAgent::~OstraAgent() {
    shuttingDown_.store(true);
    {
        std::lock_guard<std::mutex> lock(agentRecordMutex());
        if (g_processAgent == this) g_processAgent = nullptr;
    }
    // The hook and the connected-check timer post tasks owned by the agent from other
    // threads: both stop before those tasks are removed, so none is posted behind the removal.
    jv::logging::setLogHandler(nullptr);
    private_->stopVelmoraConnectedCheckTimer();
    scheduler_->removeTasksOfOwner(this);
    std::map<int, std::shared_ptr<IHLXVpnProtocolBase>> protocols;
    {
        std::lock_guard<std::mutex> lock(protocolsMutex_);
        protocols.swap(protocols_);
    }
    protocols.clear();  // outside the lock: a protocol going away may ask for the current one
    private_.reset();
    wfpCalloutHelper_.reset();
    driverInstaller_.reset();
    vpnStatusMonitor_.reset();
    killswitchHandler_.reset();
    dnsHelper_.reset();
    userSessionHelper_.reset();
    queuedBackendMessage_.reset();
    // The current site, the UI IPC server and the backend client go with the members.
}

void OstraAgent::setCurrentVpnProtocol(int32_t type) {
    constexpr const char* tag = "OstraAgent::setCurrentVpnProtocol";
    if (type > kProtocolOpenVpnTcp) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "invalid protocol type value";
        return;
    }
    if (protocols_.find(type) == protocols_.end()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Not supported protocol value:" << type;
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Set current VPN protocol to:" << type;
    currentProtocolType_ = type;
}

// ---- queries

bool OstraAgent::isVpnNotStarted() const { return vpnState_.load() == kVpnNotStarted; }
bool OstraAgent::isVpnConnected() const { return vpnState_.load() == kVpnConnected; }
bool OstraAgent::isVpnConnecting() const { return vpnState_.load() == kVpnConnecting; }
bool OstraAgent::isVpnActive() const {
    const OstraVpnState state = vpnState_.load();
    return state == kVpnConnecting || state == kVpnConnected;
}
bool OstraAgent::isVpnOff() const { return vpnState_.load() == kVpnOff; }
bool OstraAgent::isShuttingDown() const { return shuttingDown_.load(); }
bool OstraAgent::isVpnStoppedByUser() const { return stoppedByUser_; }

bool OstraAgent::isIpv6Supported() {
    constexpr const char* tag = "OstraAgent::isIpv6Supported";
    // The route monitor's thread asks too.
    std::lock_guard<std::mutex> lock(private_->ipv6Mutex);
    if (!private_->ipv6SupportKnown) {
        std::unique_ptr<IHLXIpv6Check> check = factory_->createIpv6Check();
        if (check && check->initialize()) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Checking if ipv6 supported by the system";
            bool supported = false;
            const bool succeeded = check->check(supported);
            HLXLogLine(JV::LogLevel::Debug, tag) << "Check succeeded:" << succeeded << ", is supported:" << supported;
            if (succeeded) {
                private_->ipv6SupportKnown = true;
                private_->ipv6Supported = supported;
            }
        }
    }
    // Until a check has answered, the agent does not rely on IPv6.
    return private_->ipv6SupportKnown && private_->ipv6Supported;
}

bool OstraAgent::isVpnOperationsAllowed(const IHLXVpnProtocolBase& caller) {
    if (isShuttingDown()) return false;
    std::shared_ptr<IHLXVpnProtocolBase> current = currentVpnProtocol();
    HLXLogLine(JV::LogLevel::Verbose, "OstraAgent::isVpnOperationsAllowed")
        << "curr type:" << (current ? current->type() : 0) << ", requested by type:" << caller.type();
    return current && caller.isSameType(*current);
}

bool OstraAgent::isConnectingDelayed() const { return delayedConnecting_ || delayedConnectingInProgress_; }

bool OstraAgent::isSleepState() const { return private_ && private_->isSleepState(); }

int64_t OstraAgent::millisecondsSinceWakeUp() const { return private_ ? private_->millisecondsSinceWakeUp() : -1; }

bool OstraAgent::restoreDnsSettingsIfNeeded() { return restoreDnsSettingsTrying(0); }

bool OstraAgent::restoreDnsSettingsTrying(int attempt) {
    constexpr int kRestoreAttempts = 20;
    constexpr int64_t kRestoreRetryMs = 1000;
    // Past the quick attempts (a full disk, say) the keys and the resolver file are still made
    // consistent once it clears, as long as the VPN stays off.
    constexpr int64_t kRestoreSlowRetryMs = 30000;
    std::shared_ptr<IHLXVpnProtocolBase> current = currentVpnProtocol();
    if (!current || !current->changesSystemDns()) return false;
    const bool restored = dnsHelper_->restoreDnsSettings();
    if (restored || isVpnActive() || isShuttingDown()) return restored;
    if (attempt + 1 == kRestoreAttempts)
        HLXLogLine(JV::LogLevel::Error, "OstraAgent::restoreDnsSettingsIfNeeded") << "DNS settings not restored";
    else if (attempt + 1 < kRestoreAttempts)
        HLXLogLine(JV::LogLevel::Warning, "OstraAgent::restoreDnsSettingsIfNeeded") << "DNS not restored, retry "
                                                                                    << attempt + 1;
    const int64_t delayMs = attempt + 1 < kRestoreAttempts ? kRestoreRetryMs : kRestoreSlowRetryMs;
    postAgentTask("restoreDnsSettings", delayMs, true, [this, attempt] {
        if (!isVpnActive() && !isShuttingDown()) restoreDnsSettingsTrying(attempt + 1);
    });
    return false;
}

IHLXKillswitchHandler& OstraAgent::killswitchHandler() { return *killswitchHandler_; }

int OstraAgent::connectionHealthCheckState() const { return healthCheckState_; }

HLX::TaskScheduler& OstraAgent::taskScheduler() { return *scheduler_; }

// ---- tasks

void OstraAgent::postAgentTask(const std::string& name, int64_t delayMs, bool replacing, std::function<void()> body) {
    auto task = std::make_unique<HLX::UniqueFuncTask>(name, std::move(body), this, false);
    if (replacing) {
        scheduler_->postTaskReplacing(std::move(task), delayMs, 0);
    } else {
        scheduler_->postTask(std::move(task), delayMs, 0);
    }
}

void OstraAgent::postFuncTask(int64_t delayMs, std::function<void()> body) {
    scheduler_->postTask(std::make_unique<HLX::FuncTask>(std::move(body), this, false), delayMs, 0);
}

void OstraAgent::stopFromMainThread() {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::stopFromMainThread") << "stop called from main thread";
    postAgentTask("mainstop", 0, false, [this] { callStop(); });
}

void OstraAgent::callStop() {
    stop();
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::callStop") << "stopping scheduler";
    scheduler_->stop(false);
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::callStop") << "stopped scheduler";
}

void OstraAgent::startDelayedConnectingTimer(int64_t delayMs) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::startDelayedConnectingTimer") << "start delayed connecting timer:"
                                                                               << delayMs;
    delayedConnecting_ = true;
    postAgentTask("delayedconnecting", delayMs, true, [this] {
        delayedConnecting_ = false;
        HLXLogLine(JV::LogLevel::Info, "OstraAgent::startDelayedConnectingTimer") << "starting via timer";
        startVpn();
    });
}

void OstraAgent::stopDelayedConnecting() {
    if (!delayedConnecting_) return;
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::stopDelayedConnecting") << "stop delayed connecting";
    delayedConnecting_ = false;
    scheduler_->removeTasks("delayedconnecting", 1);
}

bool OstraAgent::startDelayedConnectionHealthCheck(int64_t delayMs) {
    constexpr const char* tag = "OstraAgent::startDelayedConnectionHealthCheck";
    if (healthCheckState_ == 1) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Delayed health check already requested";
        return false;
    }
    if (healthCheckState_ == 2) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Checking already";
        return false;
    }
    healthCheckState_ = 1;
    postAgentTask("healthcheck", delayMs, true, [this] { checkConnectionHealth(); });
    return true;
}

void OstraAgent::stopDelayedConnectionHealthCheck() {
    healthCheckState_ = 0;
    scheduler_->removeTasks("healthcheck", 1);
}

bool OstraAgent::scheduleConnectedStateBlockingCheckIfNeeded() {
    if (!isVpnConnected() || !settings_->isKillSwitchEnabled() || settings_->getTrustedNetworks().empty()) {
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::scheduleConnectedStateBlockingCheckIfNeeded")
        << "Schedule connected state blocking check";
    const int64_t delay = settings_->intSetting(HLXSettingsKeys::ConnectedStateBlockCheckDelayMsecs);
    postAgentTask("connectedstateblockcheck", delay, true, [this] {
        if (isShuttingDown()) return;
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::scheduleConnectedStateBlockingCheckIfNeeded")
            << "Doing scheduled connected state blocking check";
        killswitchHandler_->handleConnectedStateBlocking(false);
    });
    return true;
}

void OstraAgent::stopConnectedStateBlockingCheck() {
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::stopConnectedStateBlockingCheck");
    scheduler_->removeTasks("connectedstateblockcheck", 1);
}

void OstraAgent::scheduleConnectedChecks() {
    postAgentTask("connectedcheck", 0, false, [this] { timerChecksWhileConnected(); });
}

void OstraAgent::vpnReconnectAsync() {
    postAgentTask("vpnreconnectasync", 0, false, [this] {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::vpnReconnectAsync") << "async vpn reconnect";
        HLXLogLine(JV::LogLevel::Info, "OstraAgent::vpnReconnect");
        tryVpnReconnect(125);
    });
}

void OstraAgent::handleSleepStateChangeAsync() {
    postAgentTask("sleepstatechange", 0, false, [this] {
        HLXLogLine(JV::LogLevel::Debug, "OstraAgent::handleSleepStateChangeAsync") << "async handle sleep state change";
        handleSleepStateChange();
    });
}

void OstraAgent::cancelRoutingCheck() { scheduler_->removeTasks("routingcheck", 1); }

// ---- error telemetry

void OstraAgent::installErrorTelemetryHook() {
    // Runs on any logging thread under the logger's handler lock, while the user-id table
    // belongs to this agent's thread: copy the line and let a task decide and send.
    jv::logging::setLogHandler([this](JV::LogLevel level, const std::u16string& category,
                                      const std::u16string& message) {
        if (level != JV::LogLevel::Fatal && level != JV::LogLevel::Error) return;
        if (t_sendingErrorTelemetry) return;
        std::string eventName = HLXStringUtils::wideToUtf8(category);
        std::string text = HLXStringUtils::wideToUtf8(message);
        postFuncTask(0, [this, level, eventName = std::move(eventName), text = std::move(text)] {
            sendErrorTelemetry(level, eventName, text);
        });
    });
}

void OstraAgent::sendErrorTelemetry(JV::LogLevel level, const std::string& eventName, const std::string& text) {
    t_sendingErrorTelemetry = true;
    if (uiIpcServer_.isUIChannelActive()) {
        HLXIpcMessageTelemetryEvent event;
        event.eventId = eventName.empty() ? "vpnsdk_error_occurred_event" : eventName;
        event.errorData = text;
        event.errorCategory = level == JV::LogLevel::Fatal ? 4 : 2;
        uiIpcServer_.sendMessage(event);
    }
    t_sendingErrorTelemetry = false;
}

