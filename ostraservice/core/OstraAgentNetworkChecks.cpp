// Network change, routing and sleep signals, and the DNS, captive-portal, health-check and
// certificate-renewal triggers. handleIpInterfaceChange runs on the notifier's thread and
// enterSleepState/leaveSleepState on the control handler's: they read atomics and post.
// Everything else runs on the scheduler thread.
#include <ctime>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"

namespace {
constexpr int64_t kInterfaceCheckDelayMs = 3000;
constexpr int64_t kDnsRestoreDelayMs = 1000;
constexpr int64_t kNewAddressConnectDelayMs = 500;
constexpr int64_t kResumeConnectDelayMs = 15000;
constexpr int64_t kResumeRecalculateMs = 30000;
// In seconds, unlike the millisecond delays above: 12 * 3600 = 43200.
constexpr int64_t kCertCheckIntervalSecs = 43200;
}  // namespace

// Only picks the follow-up by VPN state and leaves the work to a task. An active VPN gets its
// addresses checked, an inactive one its DNS settings restored; a state that is neither active nor
// off gets nothing.
void OstraAgent::handleIpInterfaceChange() {
    if (isVpnActive()) {
        checkIpInterfaceChanges();
    } else if (isVpnOff()) {
        postAgentTask("restoredns", kDnsRestoreDelayMs, true, [this] {
            // The pointer is compared before any member is used, so the task does nothing once
            // this object is no longer the process's agent.
            if (processAgent() == this) doRestoreDnsSettingsAtOffState(true);
        });
    }
}

void OstraAgent::checkIpInterfaceChanges() {
    postAgentTask("checkipinterfacechange", kInterfaceCheckDelayMs, true, [this] { checkIpInterfaceChangesNow(); });
}

void OstraAgent::checkIpInterfaceChangesNow() {
    constexpr const char* tag = "OstraAgent::checkIpInterfaceChanges";
    // The state is tested again because the VPN may have stopped during the three seconds since
    // the task was posted.
    if (!isVpnActive() || isShuttingDown()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Check ignored";
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag);
    const std::vector<HLXIpAddressInfo> addresses = private_->currentIpAddresses();
    bool hasNew = false;
    // An empty list does not end the check: hasNew stays false, and a connected VPN still has its
    // stored address list updated below.
    if (addresses.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "No interfaces available";
        private_->statistics().handleNoIpAddresses();
    } else {
        bool allLinkLocal = true;
        hasNew = private_->hasNewIpAddresses(addresses, allLinkLocal);
        // Leaves before handleHasIpAddresses and before the stored list is updated, so an
        // interface that has only given itself a link-local address (169.254.x.x, say) does not
        // count as a usable network.
        if (allLinkLocal) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Only link local addresses, ignore";
            return;
        }
        private_->statistics().handleHasIpAddresses();
    }
    if (isVpnConnecting()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Has new addresses:" << hasNew
                                             << ", delay connecting requested:" << delayedConnecting_;
        // With a delayed connect requested, a new address starts its timer at 500 ms after the
        // automatic retry count is reset. A connect without such a request is left to itself.
        if (hasNew && delayedConnecting_) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Retry connecting via timer";
            killswitchHandler_->resetAutoRetryAttempts();
            startDelayedConnectingTimer(kNewAddressConnectDelayMs);
        }
    } else if (isVpnConnected()) {
        private_->updateAddressList(addresses, false);
        if (hasNew) {
            // A user's stop wins over keeping the tunnel alive: the new address then leads to a
            // disconnect instead of being handed to the protocol.
            if (stoppedByUser_ || isShuttingDown()) {
                disconnectVpn();
            } else if (std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol()) {
                protocol->handleIpAddressChanged();
            }
        }
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Finished";
}

void OstraAgent::routingModified(bool trafficThroughTunnel) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::routingModified") << "Traffic going to tunnel:" << trafficThroughTunnel;
    checkRoutingProblem(trafficThroughTunnel);
}

void OstraAgent::checkRoutingProblem(bool routeOk) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::checkRoutingProblem") << "route ok:" << routeOk;
    // A correct route withdraws a check still waiting. Sleep does the same, since a route lost
    // while asleep is not reported.
    if (routeOk || isSleepState()) {
        cancelRoutingCheck();
        return;
    }
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    // The protocol sets how long a wrong route may last before it is looked at again; without a
    // protocol the check is posted with no delay.
    const int64_t delay = protocol ? protocol->connectedCheckDelayMs() : 0;
    postAgentTask("routingcheck", delay, true, [this] { completeRoutingCheck(); });
}

// Judges the route as it is now, not as it was when the check was posted, so a fault that cleared
// meanwhile ends here silently. If the route is still wrong, the protocol gets the first chance
// through handleRouteLost; the user sees error 128 only if there is no protocol or it returns
// false.
void OstraAgent::completeRoutingCheck() {
    constexpr const char* tag = "OstraAgent::completeRoutingCheck";
    HLXLogLine(JV::LogLevel::Debug, tag);
    if (!isVpnConnected() || vpnStatusMonitor_->isVpnRoutingCorrect()) return;
    if (isSleepState()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "VPN routing still not correct but in sleep state, ignore";
        return;
    }
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    if (protocol && protocol->handleRouteLost()) return;
    HLXLogLine(JV::LogLevel::Warning, tag) << "VPN routing still not correct, notify error to user";
    notifyError(128);
}

void OstraAgent::enterSleepState() {
    // The same mutex is taken in leaveSleepState, so reading the old flag and writing the new one
    // cannot interleave between the two signals.
    std::lock_guard<std::mutex> lock(agentRecordMutex());
    if (isShuttingDown()) return;
    const bool wasSleeping = private_->isSleepState();
    private_->setIsSleepState(true);
    // Only a real change is passed on; a repeated sleep signal sets the flag again and starts no
    // second handling.
    if (!wasSleeping) handleSleepStateChangeAsync();
}

void OstraAgent::leaveSleepState() {
    std::lock_guard<std::mutex> lock(agentRecordMutex());
    if (isShuttingDown()) return;
    const bool wasSleeping = private_->isSleepState();
    private_->setIsSleepState(false);
    if (wasSleeping) {
        // Timed work that came due while asleep runs soon, not at once all together.
        scheduler_->Recalculate(kResumeRecalculateMs);
        handleSleepStateChangeAsync();
    }
}

void OstraAgent::handleSleepStateChange() {
    constexpr const char* tag = "OstraAgent::handleSleepStateChange";
    // Read here rather than passed in. If the machine sleeps and wakes before the first task runs,
    // both runs can find the awake state, so the work below has to bear repetition.
    const bool sleeping = isSleepState();
    HLXLogLine(JV::LogLevel::Info, tag) << "current is sleep state:" << sleeping;
    if (sleeping) {
        cancelRoutingCheck();
    } else if (delayedConnecting_) {
        if (isShuttingDown()) return;
        HLXLogLine(JV::LogLevel::Info, tag) << "Reset current IP addresses due resume from sleep";
        private_->updateAddressList(private_->currentIpAddresses(), true);
        // Waits 15 s after a resume, against 500 ms for a new address while awake.
        startDelayedConnectingTimer(kResumeConnectDelayMs);
    }
    if (isShuttingDown()) return;
    // Reached on entering sleep as well as on waking, with or without a delayed connect.
    if (std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol()) protocol->handleSleepStateChange(sleeping);
}

void OstraAgent::changeDnsSettings() { changeDnsSettingsTrying(0); }

void OstraAgent::changeDnsSettingsTrying(int attempt) {
    constexpr const char* tag = "OstraAgent::changeDnsSettings";
    // A change the resolver did not take (a full disk) leaves DNS outside the tunnel: it is
    // tried again while connected, each second at first, then every 30 s.
    constexpr int kQuickAttempts = 5;
    constexpr int64_t kQuickRetryMs = 1000;
    constexpr int64_t kSlowRetryMs = 30000;
    if (isShuttingDown()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Shutting down";
        return;
    }
    // Fetched anew on each attempt, so a retry after a protocol change uses the interface of the
    // protocol then in use, or stops if that one leaves system DNS alone.
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    if (!protocol || !protocol->changesSystemDns()) return;
    std::string identifier;
    protocol->getInterfaceIdentifier(identifier);
    dnsHelper_->changeDnsSettings(identifier);
    // Success is judged by asking the helper whether the change took effect, not by the call
    // having returned.
    if (dnsHelper_->changeInEffect()) {
        if (attempt > 0) HLXLogLine(JV::LogLevel::Info, tag) << "DNS change in effect after retry " << attempt;
        return;
    }
    // Retries exist only for a connected VPN. The posted task repeats the test, so a disconnect
    // ends the chain.
    if (!isVpnConnected()) return;
    if (attempt == 0) HLXLogLine(JV::LogLevel::Error, tag) << "DNS change not in effect, retrying";
    // The delay depends on the attempt that just failed: attempts 0 to 4 are each followed by a 1
    // s wait, attempt 5 and later by 30 s. So retries 1 to 5 come quickly and retry 6 is the first
    // slow one.
    postAgentTask("changeDnsSettings", attempt < kQuickAttempts ? kQuickRetryMs : kSlowRetryMs, true,
                  [this, attempt] {
                      if (isVpnConnected() && !isShuttingDown()) changeDnsSettingsTrying(attempt + 1);
                  });
}

// Tries at most twice per request: the retry passes false, so a second failure is logged and not
// posted again. Each run tests the state first, since restoring DNS after the VPN has started
// again would undo the tunnel's settings.
void OstraAgent::doRestoreDnsSettingsAtOffState(bool retryAllowed) {
    constexpr const char* tag = "OstraAgent::doRestoreDnsSettingsAtOffState";
    if (!isVpnOff() || isShuttingDown()) return;
    HLXLogLine(JV::LogLevel::Debug, tag);
    std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol();
    if (!protocol || !protocol->changesSystemDns()) return;
    if (dnsHelper_->restoreDnsSettings()) return;
    if (retryAllowed) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Restore DNS settings failed, retry once after small delay";
        postFuncTask(kDnsRestoreDelayMs, [this] {
            if (processAgent() == this) doRestoreDnsSettingsAtOffState(false);
        });
        return;
    }
    HLXLogLine(JV::LogLevel::Warning, tag) << "Restore DNS settings failed";
}

bool OstraAgent::checkCaptivePortalIfNeeded(bool sslContextErrorSuspected) {
    constexpr const char* tag = "OstraAgent::checkCaptivePortalIfNeeded";
    if (!private_->isCaptiveCheckAllowed()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Captive portal checks done already";
        return false;
    }
    // Stored before the test for a running check, so a call that starts nothing still updates the
    // flag. A call refused above leaves it unchanged.
    private_->sslContextErrorSuspected = sslContextErrorSuspected;
    if (private_->isCaptivePortalCheckRunning()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Already checking captive portal, wait for results";
        return false;
    }
    if (!HLXAgentPrivate::containsValidIpAddress(private_->currentIpAddresses())) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No valid IP addresses, postpone captive check";
        return false;
    }
    return private_->startCaptivePortalCheck();
}

bool OstraAgent::doConnectionHealthCheckAsync(int64_t delayMs) {
    HLXLogLine(JV::LogLevel::Debug, "OstraAgent::doConnectionHealthCheckAsync") << "check connection health, delay:"
                                                                              << delayMs;
    return startDelayedConnectionHealthCheck(delayMs);
}

bool OstraAgent::checkCertRenewal() {
    constexpr const char* tag = "OstraAgent::checkCertRenewal";
    // Scheduler ticks are brought down to whole seconds, the unit of the interval and of the
    // stored check time.
    const int64_t now = scheduler_->now() / (HLX::kTicksPerMillisecond * 1000);
    const int64_t elapsed = now - settings_->getCertRenewalCheckTime();
    // The limit itself is still too early: 43200 s returns false, 43201 s goes on. A negative
    // value, as after the clock was set back, counts as due; otherwise a stored time in the future
    // would block the check until the clock caught up.
    if (elapsed >= 0 && elapsed <= kCertCheckIntervalSecs) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No enough since last check, secs:" << elapsed;
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Enough time since last check, secs:" << elapsed;
    // Written first, so that a failing check is not repeated for the next twelve hours.
    settings_->setCertRenewalCheckTime(now);
    provisioningManager_->checkCertRenewal();
    // True says that a check was triggered, not that it succeeded or that a certificate was
    // renewed.
    return true;
}
