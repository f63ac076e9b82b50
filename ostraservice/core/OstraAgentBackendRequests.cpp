// GUI requests the agent serves with the backend client or the settings alone (protection-log
// status and clearing, language, two GUI preferences, the acknowledgement of a backend
// message), what a failed backend request shows the GUI, and the service's exit. Scheduler
// thread.
#include <regex>

#include <nlohmann/json.hpp>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/text/HLXBoundedJson.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/HLXProtectionLogUser.h"
#include "ostraservice/core/OstraAgent.h"

namespace {

// The only names under which an acknowledgement may be stored: the message-of-the-day keys
// the backend client hands out ("MOTD_" and the cleaned id) and later reads back. Any other
// name would let a client overwrite an arbitrary setting.
bool isMessageOfTheDayKey(const std::string& id) {
    static const std::regex pattern("MOTD_[A-Za-z0-9_-]{1,64}");
    return std::regex_match(id, pattern);
}

}  // namespace

void OstraAgent::getProtectionLogStatus(const std::string& accountId, bool forced) {
    if (isShuttingDown()) return;
    constexpr const char* tag = "OstraAgent::getProtectionLogStatus";
    HLXLogLine(JV::LogLevel::Info, tag) << "get protectionLog status";
    HLXLogLine(JV::LogLevel::Debug, tag) << "id:" << accountId;
    ensurePostStart(UiInitData());
    const HLXProtectionLogUser user = makeProtectionLogUser(accountId);
    provisioningManager_->getProtectionLogStatus(user.accountId, user.accountDigest, forced);
}

void OstraAgent::clearProtectionLog(const std::string& accountId) {
    if (isShuttingDown()) return;
    constexpr const char* tag = "OstraAgent::clearProtectionLog";
    HLXLogLine(JV::LogLevel::Info, tag) << "clear protectionLog";
    HLXLogLine(JV::LogLevel::Debug, tag) << "id:" << accountId;
    ensurePostStart(UiInitData());
    const HLXProtectionLogUser user = makeProtectionLogUser(accountId);
    provisioningManager_->clearProtectionLogData(user.accountId, user.accountDigest);
}

void OstraAgent::clearExpiredProtectionLog() {
    if (isShuttingDown()) return;
    provisioningManager_->clearExpiredProtectionLogData();
}

void OstraAgent::changeCurrentLanguage(const std::string& language) {
    if (isShuttingDown()) return;
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::changeCurrentLanguage") << language;
    ensurePostStart(UiInitData());
    const std::string stored = settings_->getStringValue("Language");
    settings_->setStringValue("Language", language);
    if (stored != language) provisioningManager_->languageChanged();
}

void OstraAgent::enableLocaleChangeNotification(bool enabled) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::enableLocaleChangeNotification") << enabled;
    settings_->setBoolValue("LocaleChangeNotificationEnabled", enabled);
}

void OstraAgent::hideTrayNotification(bool hidden) {
    HLXLogLine(JV::LogLevel::Info, "OstraAgent::hideTrayNotification") << hidden;
    settings_->setBoolValue("HideTrayNotification", hidden);
}

void OstraAgent::acknowledgeBackendMessageAsSeen(const std::string& messageId) {
    constexpr const char* tag = "OstraAgent::acknowledgeBackendMessageAsSeen";
    HLXLogLine(JV::LogLevel::Info, tag) << "backend message show for id:" << messageId;
    if (messageId.empty()) return;
    if (!isMessageOfTheDayKey(messageId)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Refused message id";
        return;
    }
    settings_->storeBackendMessageSeenTime(messageId);
}

void OstraAgent::getProtectionLogResponseForUser(const std::string& responseKey, const std::string& userId,
                                                 const std::string& reply, std::vector<uint8_t>& out) {
    nlohmann::json answer = nlohmann::json::object();
    answer["onlyForUserId"] = userId;
    nlohmann::json value;  // null unless the reply parses
    if (!reply.empty()) {
        // Bounded: a backend's failed answer arrives here as it came, and is dumped below.
        nlohmann::json parsed = HLXBoundedJson::parse(reply.begin(), reply.end());
        if (parsed.is_discarded()) {
            HLXLogLine(JV::LogLevel::Warning, "OstraAgent::getProtectionLogResponseForUser")
                << "protlog response json parse error:" << "not valid JSON or nested too deep";
        } else {
            value = std::move(parsed);
        }
    }
    answer[responseKey] = std::move(value);
    // Replace, not throw, should an id that is not UTF-8 ever get here.
    const std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.assign(text.begin(), text.end());
}

void OstraAgent::handleProvisioningError(OstraError error, int requestKind, int httpStatus,
                                         const std::string& requestId, const std::string&, const std::string&) {
    constexpr const char* tag = "OstraAgent::handleProvisioningError";
    if (requestKind == 6) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Ignore protection log data request errors";
        return;
    }
    if (requestKind == 2 && !requestId.empty()) notifyServerRequestFailure(requestId, error, httpStatus);
    if (error == 110) {
        // Reported only when no captive portal is found (onCaptivePortalCheckCompleted).
        checkCaptivePortalIfNeeded(true);
        return;
    }
    HLXIpcMessageErrorInfo message;
    message.error = error;
    if (error == 108) message.hasSiteList = provisioningManager_->hasSiteList() ? kSiteListYes : kSiteListNo;
    notifyError(message);
    if (error == 103) connectionFailureReported_ = true;
}

void OstraAgent::exitService() {
    constexpr const char* tag = "OstraAgent::exitService";
    HLXLogLine(JV::LogLevel::Info, tag);
    if (uiIpcServer_.isUIChannelActive()) {
        const std::string text = nlohmann::json{{"terminate", true}}.dump();
        uiIpcServer_.sendRawMessage(std::vector<uint8_t>(text.begin(), text.end()));
    }
    callStop();
}
