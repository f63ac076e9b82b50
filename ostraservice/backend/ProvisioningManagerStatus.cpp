// Client status with its counters, the connection health check and the backend clock.
#include <cmath>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/core/HLXServiceKeys.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace Keys = HLXSettingsKeys;

namespace {

constexpr const char* kClientStatusPath = "/hlx-prov/0/a/client-status";
constexpr const char* kHealthPath = "/hlx-data/health";
constexpr const char* kSubscriptionNow = "SubscriptionNow";
constexpr const char* kSubscriptionDiff = "SubscriptionDiff";

// A non-negative integer member of an object, else 0.
int64_t countAt(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return 0;
    const auto found = object.find(key);
    if (found == object.end()) return 0;
    if (found->is_number_unsigned()) {
        const uint64_t value = found->get<uint64_t>();
        return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<int64_t>();
    return 0;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

}  // namespace

// ---------------------------------------------------------------- client status

bool ProvisioningManager::createStatusRequest(const std::string& userId, bool retry) {
    HLXLogLine(JV::LogLevel::Debug, "ProvisioningManager::createStatusRequest") << "Request client-status";
    auto request = createRequest(tunnelAwareUrl(kClientStatusPath), std::string());
    request->setSuccessCallback([this, userId](const std::vector<uint8_t>& body) { receivedClientStatus(body, userId); });
    request->setFailureCallback(
        [this, userId](int32_t error, int32_t status) { errorReceivingClientStatus(userId, error, status); });
    if (retry) request->setRetry(statusRetryCount_, statusRetryDelayMs_);
    const bool queued = enqueueRequest(request, nullptr, nullptr, false, nullptr);
    if (!queued) errorReceivingClientStatus(userId, ProvisioningErrors::kRefusedByQueue, 0);
    return queued;
}

void ProvisioningManager::receivedClientStatus(const std::vector<uint8_t>& body, const std::string& userId) {
    constexpr const char* tag = "ProvisioningManager::receivedClientStatus";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    const std::shared_ptr<nlohmann::json> json = HLXProvisioningManagerPrivate::getConfigAsJson(body);
    if (!json->is_object() || d.verifyIfServerResponseContainsFailWithMessage(*json)) return;
    const auto result = json->find("result");
    if (result != json->end() && result->is_string() && result->get<std::string>() == "fail") return;

    const nlohmann::json empty = nlohmann::json::object();
    const auto statsValue = json->find("stats");
    const auto sessionValue = json->find("stats-session");
    const nlohmann::json& stats = statsValue != json->end() ? *statsValue : empty;
    const nlohmann::json& session = sessionValue != json->end() ? *sessionValue : empty;
    updateBackendNow(countAt(*json, "now"));

    const int64_t antiTracking = saturatingAdd(countAt(stats, "antiTracking"), countAt(session, "antiTracking"));
    const int64_t browsing =
        saturatingAdd(countAt(stats, "browsingProtection"), countAt(session, "browsingProtection"));
    if (settings_->int64Setting(Keys::AntiTrackingCounter) < antiTracking) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "antiTrackingCounter updated " << antiTracking;
        settings_->setLongLongValue(Keys::AntiTrackingCounter.name, antiTracking);
    }
    if (settings_->int64Setting(Keys::BrowsingProtectionCounter) < browsing) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "browsingProtectionCounter updated " << browsing;
        settings_->setLongLongValue(Keys::BrowsingProtectionCounter.name, browsing);
    }
    if (d.observer)
        d.observer->provisioningUpdate(ProvisioningErrors::kSuccess, kRequestKindClientStatus, 0, userId,
                                       std::string(), std::string());
}

void ProvisioningManager::errorReceivingClientStatus(const std::string& userId, int32_t error, int32_t httpStatus) {
    HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::errorReceivingClientStatus")
        << "client status failed, err:" << error << ", http resp:" << httpStatus;
    if (privatePart_->observer)
        privatePart_->observer->provisioningUpdate(error, kRequestKindClientStatus, httpStatus, userId, std::string(),
                                                   std::string());
}

// ---------------------------------------------------------------- health check

bool ProvisioningManager::sendConnectionHealthCheckRequest() {
    constexpr const char* tag = "ProvisioningManager::sendConnectionHealthCheckRequest";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    if (credentialsState_ != 2) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Cannot send health check without credentials";
        return false;
    }
    if (d.healthCheckActive) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Health check request already active";
        return false;
    }
    auto request = createRequest(gatewayBase_ + kHealthPath, std::string());
    addTransactionId(*request);
    currentHealthRequest_ = request;
    request->setTimeout(kHealthCheckTimeoutMs);
    const std::string url = request->url();
    request->setSuccessCallback([this, url](const std::vector<uint8_t>& body) { healthCheckReply(body, url); });
    request->setFailureCallback([this](int32_t error, int32_t status) { healthCheckFailed(error, status); });
    d.healthCheckActive = true;
    request->send();
    return true;
}

bool ProvisioningManager::isHealthCheckActive() const { return privatePart_->healthCheckActive; }

void ProvisioningManager::healthCheckReply(const std::vector<uint8_t>& body, const std::string& url) {
    constexpr const char* tag = "ProvisioningManager::healthCheckReply";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    const std::shared_ptr<nlohmann::json> json = HLXProvisioningManagerPrivate::getConfigAsJson(body);
    if (!currentHealthRequest_ || currentHealthRequest_->url() != url) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Url not matching";
        // Nothing else would ever clear it, and no health check could run again.
        d.healthCheckActive = false;
        return;
    }
    bool healthy = false;
    if (json->empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Empty health check response";
    } else if (json->is_object() && json->value("result", nlohmann::json()).is_string() &&
               (*json)["result"].get<std::string>() == "ok") {
        HLXLogLine(JV::LogLevel::Info, tag) << "Health check result ok";
        healthy = true;
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "Health check result not ok";
    }
    if (d.observer) d.observer->onConnectionHealthCheckRequestCompleted(healthy);
    d.healthCheckActive = false;
}

void ProvisioningManager::healthCheckFailed(int32_t error, int32_t httpStatus) {
    HLXLogLine(JV::LogLevel::Info, "ProvisioningManager::healthCheckFailed")
        << "Health check failed:" << error << ", http resp:" << httpStatus;
    if (privatePart_->observer) privatePart_->observer->onConnectionHealthCheckRequestCompleted(false);
    privatePart_->healthCheckActive = false;
}

// ---------------------------------------------------------------- backend clock

void ProvisioningManager::updateBackendNow(int64_t serverNow) {
    constexpr const char* tag = "ProvisioningManager::updateBackendNow";
    if (serverNow != 0) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "backend now:" << serverNow;
        settings_->setLongLongValue(kSubscriptionNow, serverNow);
        settings_->setLongLongValue(kSubscriptionDiff, 0);
        privatePart_->backendConfigHandler.setBackendTime(serverNow);
        clockStart_ = clock_->monotonicTicks();
        return;
    }
    if (settings_->getLongLongValue(kSubscriptionNow) == 0) return;
    const int64_t elapsedMs = (clock_->monotonicTicks() - clockStart_) / HLX::kTicksPerMillisecond;
    const int64_t diff = static_cast<int64_t>(std::ceil(static_cast<double>(elapsedMs) / 1000.0));
    HLXLogLine(JV::LogLevel::Debug, tag) << "No value received from backend, adjust with timer:" << diff;
    settings_->setLongLongValue(kSubscriptionDiff, diff);
}

int64_t ProvisioningManager::getComputedBackendNow() {
    updateBackendNow(0);
    const int64_t now = settings_->getLongLongValue(kSubscriptionNow);
    const int64_t diff = settings_->getLongLongValue(kSubscriptionDiff);
    HLXLogLine(JV::LogLevel::Debug, "ProvisioningManager::getComputedBackendNow") << "subs backend now:" << now
                                                                                  << ", subs diff:" << diff;
    // The backend's time may lie at the end of the range: the clock stops there.
    return now == 0 ? 0 : saturatingAdd(now, diff);
}

int64_t ProvisioningManager::protectionLogNow() {
    HLXBackendConfigHandler& handler = privatePart_->backendConfigHandler;
    if (handler.backendTime() == 0) handler.setBackendTime(clock_->wallTicks() / HLX::kTicksPerSecond);
    return saturatingAdd(handler.backendTime(), (clock_->monotonicTicks() - clockStart_) / HLX::kTicksPerSecond);
}
