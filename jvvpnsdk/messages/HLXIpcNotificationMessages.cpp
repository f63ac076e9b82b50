#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"

#include "jvvpnsdk/messages/HLXIpcNotificationBody.h"
#include "jvvpnsdk/messages/HLXJsonHelper.h"

using hlx_ipc_body::bodyOf;
using hlx_ipc_body::holds;
using hlx_ipc_body::triState;
using nlohmann::json;
namespace H = HLXJsonHelper;

using hlx_ipc_body::readSelectedSiteId;

namespace {

void writeSiteListKnown(json& body, int hasSiteList) {
    if (hasSiteList != kSiteListUnset) body["has_site_list"] = hasSiteList == kSiteListYes;
}

}  // namespace

// --- traffic_update ---

HLXIpcMessageTrafficUpdate::HLXIpcMessageTrafficUpdate(const json& root) {
    const json& body = bodyOf(root, "traffic_update");
    if (!body.is_object()) {
        throw HLXJsonException(json::type_error::create(
            302, std::string("type must be object, but is ") + body.type_name(), nullptr));
    }
    if (body.contains("bytes")) bytes = H::getInt64(body, "bytes", true);
}

const unsigned char* HLXIpcMessageTrafficUpdate::getNotificationData(unsigned int& size) {
    return renderNotification("traffic_update", {{"bytes", bytes}}, size);
}

// --- statistics_update ---

HLXIpcMessageStatisticsUpdate::HLXIpcMessageStatisticsUpdate(const json& root) {
    const json& body = bodyOf(root, "statistics_update");
    harmfulSites = H::getInt64(body, "harmful_sites", true);
    trackingAttempts = H::getInt64(body, "tracking_attempts", true);
}

const unsigned char* HLXIpcMessageStatisticsUpdate::getNotificationData(unsigned int& size) {
    return renderNotification(
        "statistics_update",
        {{"harmful_sites", harmfulSites}, {"tracking_attempts", trackingAttempts}}, size);
}

// --- vpn_status_changed ---

HLXIpcMessageVpnStatusChanged::HLXIpcMessageVpnStatusChanged(const json& root) {
    const json& body = bodyOf(root, "vpn_status_changed");
    if (holds(body, "state")) state = H::getInt(body, "state", true);
    selectedSiteId = readSelectedSiteId(body);
}

const unsigned char* HLXIpcMessageVpnStatusChanged::getNotificationData(unsigned int& size) {
    json body = {{"state", state}};
    if (!selectedSiteId.empty()) body["selected_site"] = {{"id", selectedSiteId}};
    return renderNotification("vpn_status_changed", std::move(body), size);
}

void HLXIpcMessageVpnStatusChanged::reset() { state = 0; }

// --- error ---

HLXIpcMessageErrorInfo::HLXIpcMessageErrorInfo(const json& root) {
    const json& body = bodyOf(root, "error");
    if (!holds(body, "error")) return;
    error = H::getInt(body, "error", true);
    if (body.contains("has_site_list")) {
        hasSiteList = triState(H::getBool(body, "has_site_list", true));
    }
}

const unsigned char* HLXIpcMessageErrorInfo::getNotificationData(unsigned int& size) {
    json body = {{"error", error}};
    writeSiteListKnown(body, hasSiteList);
    return renderNotification("error", std::move(body), size);
}

void HLXIpcMessageErrorInfo::reset() {
    error = 0;
    hasSiteList = kSiteListUnset;
}

// --- backend_error_with_text ---

HLXIpcMessageBackendErrorWithText::HLXIpcMessageBackendErrorWithText(const json& root) {
    const json& body = bodyOf(root, "backend_error_with_text");
    messageId = H::getStringIfString(body, "motd_id", "");
    reason = H::getStringIfString(body, "reason", "");
    title = H::getStringIfString(body, "title", "");
    message = H::getStringIfString(body, "message", "");
    url = H::getStringIfString(body, "url", "");
    urlText = H::getStringIfString(body, "url_text", "");
}

const unsigned char* HLXIpcMessageBackendErrorWithText::getNotificationData(unsigned int& size) {
    return renderNotification("backend_error_with_text",
                              {{"motd_id", messageId},
                               {"reason", reason},
                               {"title", title},
                               {"message", message},
                               {"url", url},
                               {"url_text", urlText}},
                              size);
}

// --- site_list ---

HLXIpcMessageSiteListChange::HLXIpcMessageSiteListChange(const json& root) {
    const json& body = bodyOf(root, "site_list");
    if (holds(body, "status")) status = H::getString(body, "status", true);
    if (holds(body, "has_site_list")) {
        hasSiteList = triState(H::getBool(body, "has_site_list", true));
    }
    if (const auto list = getSitesFromJson(body, false)) sites = *list;
    if (const auto list = getGroupsFromJson(body, false)) groups = *list;
    if (holds(body, "current_site")) currentSite = H::getString(body, "current_site", true);
    if (holds(body, "suggested_site")) suggestedSite = H::getString(body, "suggested_site", true);
    isAutomatic = H::getBool(body, "is_automatic", true);
}

const unsigned char* HLXIpcMessageSiteListChange::getNotificationData(unsigned int& size) {
    json body = json::object();
    if (!status.empty()) body["status"] = status;
    writeSiteListKnown(body, hasSiteList);
    writeSiteListJson(body, sites, groups);
    if (!currentSite.empty()) body["current_site"] = currentSite;
    if (!suggestedSite.empty()) body["suggested_site"] = suggestedSite;
    body["is_automatic"] = isAutomatic;
    return renderNotification("site_list", std::move(body), size);
}

void HLXIpcMessageSiteListChange::reset() {
    hasSiteList = kSiteListUnset;
    isAutomatic = false;
}

// --- networkinfo_list ---

HLXIpcMessageNetworkInfoList::HLXIpcMessageNetworkInfoList(const json& root) {
    // A malformed list keeps the entries read before the bad one.
    (void)HLXNetworkInfoHelper::fromJson(bodyOf(root, "networkinfo_list"), networks);
}

const unsigned char* HLXIpcMessageNetworkInfoList::getNotificationData(unsigned int& size) {
    json body = json::object();
    HLXNetworkInfoHelper::toJson(networks, body);
    return renderNotification("networkinfo_list", std::move(body), size);
}

// --- server_request_completed ---

HLXIpcServerRequestCompletionInfo::HLXIpcServerRequestCompletionInfo(const json& root) {
    const json& body = bodyOf(root, "server_request_completed");
    requestId = H::getString(body, "request_id", true);
    error = H::getInt(body, "error", true);
    httpCode = H::getInt(body, "http_code", true);
}

const unsigned char* HLXIpcServerRequestCompletionInfo::getNotificationData(unsigned int& size) {
    return renderNotification(
        "server_request_completed",
        {{"request_id", requestId}, {"error", error}, {"http_code", httpCode}}, size);
}

void HLXIpcServerRequestCompletionInfo::reset() {
    error = 0;
    httpCode = 0;
    requestId.clear();
}

// --- site_flag_updated ---

HLXIpcMessageSiteFlagUpdated::HLXIpcMessageSiteFlagUpdated(const json& root) {
    const json& body = bodyOf(root, "site_flag_updated");
    succeeded = H::getBool(body, "succeeded", true);
    flagId = H::getString(body, "flag_id", true);
    flagFilePath = H::getString(body, "flag_file_path", true);
    retryScheduled = H::getBool(body, "retry_scheduled", true);
    if (!succeeded) return;
    if (!body.contains("flag_data")) throw HLXJsonException("Missing value name:flag_data");
    const json& data = body.at("flag_data");
    if (!data.is_array()) {
        throw HLXJsonException(json::type_error::create(
            302, std::string("type must be array, but is ") + data.type_name(), nullptr));
    }
    flagData.reserve(data.size());
    for (const json& byte : data) flagData.push_back(static_cast<std::uint8_t>(H::toNumber(byte)));
}

const unsigned char* HLXIpcMessageSiteFlagUpdated::getNotificationData(unsigned int& size) {
    json body = {{"succeeded", succeeded},
                 {"flag_id", flagId},
                 {"flag_file_path", flagFilePath},
                 {"retry_scheduled", retryScheduled}};
    if (succeeded) {
        json bytes = json::array();
        for (const std::uint8_t byte : flagData) bytes.push_back(static_cast<unsigned>(byte));
        body["flag_data"] = std::move(bytes);
    }
    return renderNotification("site_flag_updated", std::move(body), size);
}

// --- telemetry_event ---

HLXIpcMessageTelemetryEvent::HLXIpcMessageTelemetryEvent(const json& root) {
    const json& body = bodyOf(root, "telemetry_event");
    eventId = H::getString(body, "event_id", true);
    eventData = H::getString(body, "event_data", true);
    errorData = H::getString(body, "error_data", true);
    errorCategory = H::getInt(body, "error_category", true);
}

const unsigned char* HLXIpcMessageTelemetryEvent::getNotificationData(unsigned int& size) {
    return renderNotification("telemetry_event",
                              {{"event_id", eventId},
                               {"event_data", eventData},
                               {"error_data", errorData},
                               {"error_category", errorCategory}},
                              size);
}
