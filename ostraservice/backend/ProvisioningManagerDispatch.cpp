// The road every backend call takes: URLs, transaction ids, the queue, the send hand-over.
#include <utility>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/text/HLXStringUtils.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace {

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. With "a" to "aa", "aba" first becomes "aaba", the search goes on at
// index 2, and the result is "aabaa".
std::string replaceAllOccurrences(std::string text, const std::string& from, const std::string& to) {
    // An empty search text is found at every position, so the loop below would never reach npos.
    if (from.empty()) return text;
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
    return text;
}

}  // namespace

std::string ProvisioningManager::apiUrl(const std::string& path) const {
    return HLXProvisioningManagerPrivate::apiBase() + path;
}

// The choice holds only for the moment of the call. A request can wait in the queue while the
// tunnel goes down, which is why sendRequest looks at the state again. Without a state provider
// the tunnel counts as down.
std::string ProvisioningManager::tunnelAwareUrl(const std::string& path) const {
    const IHLXServiceStateProvider* state = privatePart_->stateProvider;
    if (state && state->isVpnConnected()) return gatewayBase_ + path;
    return apiUrl(path);
}

// Builds the request but neither numbers nor queues it; enqueueRequest does both. User agent and
// language are read here, so a later change does not reach a request already built.
std::shared_ptr<ProvisioningRequest> ProvisioningManager::createRequest(const std::string& url,
                                                                        const std::string& body,
                                                                        const std::string& hashSalt,
                                                                        const std::string& hashText) {
    HLXProvisioningManagerPrivate& d = *privatePart_;
    return std::make_shared<ProvisioningRequest>(d.scheduler, d.httpSession, url, d.userAgent(),
                                                 SettingsManager::getAcceptLanguage(), body, hashSalt, hashText);
}

void ProvisioningManager::addTransactionId(ProvisioningRequest& request) {
    request.setTransactionId(privatePart_->nextTransactionId());
}

bool ProvisioningManager::enqueueRequest(const std::shared_ptr<ProvisioningRequest>& request,
                                         SuccessCallback onSuccess, FailureCallback onFailure, bool force,
                                         std::shared_ptr<ProvisioningRequestExponentialBackoffFilter> filter) {
    // An empty callback leaves the request's own one alone. createProtectionLogConfigRequest
    // relies on this: it sets its success callback first and passes nullptr here.
    if (onSuccess) request->setSuccessCallback(onSuccess);
    if (onFailure) request->setFailureCallback(onFailure);
    addTransactionId(*request);
    const bool queued = requestQueue_.queueRequest(request, force, std::move(filter));
    // A refused request fails at once, inside this call and before it returns false. Any state
    // that the failure callback resets must therefore be set before enqueueRequest is called.
    if (!queued && onFailure) onFailure(ProvisioningErrors::kRefusedByQueue, 0);
    return queued;
}

// The agent's thread, or the queue's delay-timer thread: reads only the state provider, the
// bases and the request it was given.
void ProvisioningManager::sendRequest(std::shared_ptr<ProvisioningRequest> request) {
    constexpr const char* tag = "ProvisioningManager::sendRequest";
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    // Set before send(), because this callback is what moves the queue on to the next request.
    request->setFinishedCallback([this](const std::string& url, bool success) { replyFinished(url, success); });
    const IHLXServiceStateProvider* state = privatePart_->stateProvider;
    const bool connected = state && state->isVpnConnected();
    // Compares only the leading part of the URL. A gateway URL followed by "/x" becomes the API
    // base followed by "/x"; a URL built with apiUrl is left as it is.
    if (!connected && request->url().compare(0, gatewayBase_.size(), gatewayBase_) == 0) {
        // Built while the tunnel was up; the gateway is out of reach now.
        request->setUrl(replaceAllOccurrences(request->url(), gatewayBase_, HLXProvisioningManagerPrivate::apiBase()));
        HLXLogLine(JV::LogLevel::Debug, tag) << "Send request to master instead of gw";
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Sending request to url:" << request->shortUrl() << ", txid:"
                                        << request->transactionId();
    request->send();
}

void ProvisioningManager::replyFinished(const std::string& url, bool success) {
    const std::shared_ptr<ProvisioningRequest> current = requestQueue_.currentRequest();
    // The callback carries just the URL, so that is what identifies the request. A late finish of
    // some other request must not advance the queue, or the current one would be passed over while
    // still running.
    if (current && current->url() == url) {
        requestQueue_.processNextRequest(success);
        return;
    }
    // Logs just the part behind the last slash, such as "renew" for the renewal path.
    const std::size_t slash = url.find_last_of('/');
    HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::replyFinished")
        << "finished request is not current: " << (slash == std::string::npos ? url : url.substr(slash + 1));
}
