// What the agent does with the backend client's reports (finished requests, messages of the
// day, protection-log answers, the in-tunnel health answer) and with a finished
// captive-portal check. Scheduler thread: the backend client and the agent-private state post
// their results there.
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"

// Turns backend results into GUI notifications, follow-up requests and, after a failed health
// check, a tunnel restart. provisioningUpdate, the backend text message and the health answer pass
// this gate first; results that come before start has set readyForBackendResults_ are dropped, not
// replayed. The handlers share connectionFailureReported_: an error 103 sets it, here or in
// handleProvisioningError, and the next successful provisioningUpdate reports the recovery and
// clears it. Protection-log answers take a separate path, addressed by account.
bool OstraAgent::isReadyForBackendResults(const char* tag) const {
    if (readyForBackendResults_) return true;
    HLXLogLine(JV::LogLevel::Warning, tag) << "Not yet ready for provisioning updates";
    return false;
}

// Failures leave through handleProvisioningError; only a success reaches the switch, where
// requestKind picks the follow-up. A success of kind 1 starts a status request, whose own success
// comes back here as kind 2.
void OstraAgent::provisioningUpdate(OstraError error, int requestKind, int httpStatus, const std::string& requestId,
                                    const std::string& reasonTitle, const std::string& reason) {
    constexpr const char* tag = "OstraAgent::provisioningUpdate";
    if (!isReadyForBackendResults(tag)) return;
    if (isShuttingDown()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ignore on shutdown";
        return;
    }
    {
        HLXLogLine line(JV::LogLevel::Debug, tag);
        line << "req type:" << requestKind;
        if (!requestId.empty()) line << ", req id:" << requestId;
    }
    // Returning here leaves a running captive-portal check and connectionFailureReported_
    // untouched, so neither ends until an exchange really succeeds.
    if (error != 0) {
        handleProvisioningError(error, requestKind, httpStatus, requestId, reasonTitle, reason);
        return;
    }
    // A successful exchange ends any captive-portal check and any connection failure.
    private_->stopCaptivePortalCheck();
    if (connectionFailureReported_) {
        notifyConnectionRestored();
        connectionFailureReported_ = false;
    }
    switch (requestKind) {
        case 1:
            provisioningManager_->createStatusRequest(std::string(), false);
            provisioningManager_->credentialsRequestCompleted();
            break;
        case 2:
            notifyVpnStatusChanged();
            notifyStatisticsUpdate();
            // Only a request that carried an id gets a completion message. Its failure counterpart
            // is notifyServerRequestFailure, sent from handleProvisioningError for the same kind.
            // With no active GUI channel the completion is dropped, not queued.
            if (!requestId.empty() && uiIpcServer_.isUIChannelActive()) {
                HLXLogLine(JV::LogLevel::Debug, "OstraAgent::notifyServerRequestSuccess");
                HLXIpcServerRequestCompletionInfo completed;
                completed.requestId = requestId;
                completed.error = 0;
                completed.httpCode = 0;
                uiIpcServer_.sendMessage(completed);
            }
            if (!isVpnConnected()) provisioningManager_->refreshIfNeeded();
            break;
        case 3: {
            bool handledBySiteChange = false;
            if (isVpnConnected()) {
                // currentSite_ is the agent's own copy of the site in use, so a differing revId
                // means the backend changed that site under a live connection. If the copy has
                // revision 7 and the client now has 8, handleSiteConfigChangeWhileConnected runs,
                // and notifySiteList is skipped only if it returns true.
                const HLXSiteConfigPriv record = provisioningManager_->getSiteConfig(currentSite_.id);
                if (record.revId != currentSite_.revId) handledBySiteChange = handleSiteConfigChangeWhileConnected();
            }
            if (!handledBySiteChange) notifySiteList();
            updateAvailableVpnProtocols();
            break;
        }
        // Other kinds need no step of their own here; protection-log data, for example, is
        // delivered through protectionLogDataResponse.
        default:
            break;
    }
}

void OstraAgent::onMOTDOrBackendAPIFailWithTextExplanation(const std::string& messageId, const std::string& reason,
                                                           const std::string& title, const std::string& message,
                                                           const std::string& url, const std::string& urlText) {
    constexpr const char* tag = "OstraAgent::onMOTDOrBackendAPIFailWithTextExplanation";
    HLXLogLine(JV::LogLevel::Info, tag).writeSpaced(reason, title, message, url, urlText);
    if (!isReadyForBackendResults(tag)) return;
    if (uiIpcServer_.isUIChannelActive()) {
        HLXIpcMessageBackendErrorWithText text;
        text.messageId = messageId;
        text.reason = reason;
        text.title = title;
        text.message = message;
        text.url = url;
        text.urlText = urlText;
        uiIpcServer_.sendMessage(text);
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Queue MOTD as client not connected";
    // There is a single slot: a second message arriving while the GUI is away replaces the first.
    queuedBackendMessage_ =
        std::make_shared<BackendErrorContainer>(BackendErrorContainer{messageId, reason, title, message, url, urlText});
}

// A protection-log answer is the account holder's browsing history: it goes only to the
// clients whose requests named that account, never to every client of every session.
void OstraAgent::sendProtectionLogAnswer(const char* tag, const char* responseKey, const std::string& accountId,
                                         const std::string& body) {
    HLXLogLine(JV::LogLevel::Debug, tag) << "To user:" << accountId;
    std::vector<uint8_t> answer;
    // The body is wrapped together with the account id. A body that is empty or not JSON still
    // gives an answer, such as {"onlyForUserId":"u1","protection_log_response":null}, so the
    // asking client is not left waiting.
    getProtectionLogResponseForUser(responseKey, accountId, body, answer);
    // The result is compared with 0 to detect that nobody received the answer; unlike a backend
    // text message, it is not kept for later.
    if (uiIpcServer_.sendRawMessageToAccount(accountId, answer) == 0) {
        HLXLogLine(JV::LogLevel::Info, tag) << "No client asked for this account, answer dropped";
    }
}

void OstraAgent::protectionLogConfigResponse(const std::string& accountId, const std::string& body) {
    constexpr const char* tag = "OstraAgent::protectionLogConfigResponse";
    HLXLogLine(JV::LogLevel::Info, tag) << "notify protLog config response";
    // Without an account id there is no client to address, and the answer must not be broadcast
    // instead.
    if (accountId.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ignored due missing ipc userid";
        return;
    }
    sendProtectionLogAnswer(tag, "protection_log_config_response", accountId, body);
}

void OstraAgent::protectionLogDataResponse(const std::string& accountId, const std::string& body) {
    constexpr const char* tag = "OstraAgent::protectionLogDataResponse";
    HLXLogLine(JV::LogLevel::Info, tag) << "notify protLog data response";
    if (accountId.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ignored due missing userAccountId";
        return;
    }
    sendProtectionLogAnswer(tag, "protection_log_response", accountId, body);
}

void OstraAgent::onConnectionHealthCheckRequestCompleted(bool healthy) {
    constexpr const char* tag = "OstraAgent::onConnectionHealthCheckRequestCompleted";
    HLXLogLine(JV::LogLevel::Info, tag) << "healthy:" << healthy;
    if (!isReadyForBackendResults(tag)) return;
    // Stored before the checks below, so connectionHealthCheckState can reflect this result even
    // when the VPN has meanwhile been stopped.
    healthCheckState_ = healthy ? 4 : 3;
    // The answer arrives asynchronously: by now the user may have disconnected or the service may
    // be stopping, and a late failure must not bring the tunnel back up.
    if (!isVpnConnected() || isShuttingDown() || stoppedByUser_ || !settings_->openVpnPeerIdEnabled()) return;
    if (healthy) {
        killswitchHandler_->handleConnectedStateBlocking(false);
        scheduleConnectedStateBlockingCheckIfNeeded();
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Restart VPN due health check failure!";
    // The agent leaves the connected state and gives the DNS settings back before the protocol
    // restarts.
    setVpnState(kVpnConnecting);
    restoreDnsSettingsIfNeeded();
    if (std::shared_ptr<IHLXVpnProtocolBase> protocol = currentVpnProtocol()) protocol->restartVpn();
}

void OstraAgent::onCaptivePortalCheckCompleted(bool isCaptivePortal, bool networkProblem) {
    constexpr const char* tag = "OstraAgent::onCaptivePortalCheckCompleted";
    HLXLogLine(JV::LogLevel::Info, tag) << "is captive portal:" << isCaptivePortal << ", net problem:" << networkProblem;
    // Recorded before the address test, so a result that is then ignored still counts as a
    // finished check.
    private_->setIsCaptivePortalCheckDone(true, networkProblem);
    if (!HLXAgentPrivate::containsValidIpAddress(private_->currentIpAddresses())) {
        HLXLogLine(JV::LogLevel::Info, tag) << "No valid IP addresses, ignore captive portal check result";
    } else if (isCaptivePortal && provisioningManager_->hasClientCredentials()) {
        notifyError(129);
    } else if (isCaptivePortal) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Notify connection error";
        HLXLogLine(JV::LogLevel::Error, tag) << "Credentials request failed due captive portal";
        notifyError(103);
        // Like a reported backend failure: the next successful exchange says it is back.
        connectionFailureReported_ = true;
    } else if (private_->sslContextErrorSuspected) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Notify SSL context error";
        notifyError(110);
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Captive check completed ok, ignore";
    }
    // Reached from every branch, the ignored result included, so no outcome leaves the check
    // running.
    private_->stopCaptivePortalCheck();
}
