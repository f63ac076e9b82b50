#pragma once
// The service-to-GUI notifications that the service sends. Each renders
// {"<key>":<body>} (no user id). The service fills one with its default constructor and the
// public members; the GUI side rebuilds one from the parsed text with the JSON constructor,
// which takes the whole top-level object and throws HLXJsonException on a malformed body.
// A message object belongs to the one thread that builds, renders and destroys it.
#include <cstdint>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "jvvpnsdk/messages/HLXNetworkInfoHelper.h"
#include "jvvpnsdk/messages/HLXSiteConfig.h"

// The tri-state of "has_site_list": 0 not given, 1 false, 2 true.
enum HLXSiteListKnown : int { kSiteListUnset = 0, kSiteListNo = 1, kSiteListYes = 2 };

// "traffic_update": bytes through the tunnel, counted across connections.
class HLXIpcMessageTrafficUpdate : public HLXIpcTypedMessage<11> {
public:
    HLXIpcMessageTrafficUpdate() = default;
    explicit HLXIpcMessageTrafficUpdate(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    std::int64_t bytes = 0;
};

// "statistics_update": the protection counters as last reported by the backend.
class HLXIpcMessageStatisticsUpdate : public HLXIpcTypedMessage<13> {
public:
    HLXIpcMessageStatisticsUpdate() = default;
    explicit HLXIpcMessageStatisticsUpdate(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    std::int64_t harmfulSites = 0;
    std::int64_t trackingAttempts = 0;
};

// "vpn_status_changed": the VPN state (4001..4005) and the current site.
class HLXIpcMessageVpnStatusChanged : public HLXIpcTypedMessage<14> {
public:
    HLXIpcMessageVpnStatusChanged() = default;
    explicit HLXIpcMessageVpnStatusChanged(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    // State 0; the site id keeps its value.
    void reset();
    int state = 0;
    std::string selectedSiteId;
};

// "error": an error code; "has_site_list" goes only with 108.
class HLXIpcMessageErrorInfo : public HLXIpcTypedMessage<16> {
public:
    HLXIpcMessageErrorInfo() = default;
    explicit HLXIpcMessageErrorInfo(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    void reset();
    int error = 0;
    int hasSiteList = kSiteListUnset;
};

// "backend_error_with_text": a backend failure text or a message of the day.
class HLXIpcMessageBackendErrorWithText : public HLXIpcTypedMessage<19> {
public:
    HLXIpcMessageBackendErrorWithText() = default;
    explicit HLXIpcMessageBackendErrorWithText(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    std::string messageId;
    std::string reason;
    std::string title;
    std::string message;
    std::string url;
    std::string urlText;
};

// "site_list": the reduced site and group lists and the site selection.
class HLXIpcMessageSiteListChange : public HLXIpcTypedMessage<20> {
public:
    HLXIpcMessageSiteListChange() = default;
    explicit HLXIpcMessageSiteListChange(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    // Tri-state 0 and automatic false.
    void reset();
    void setSites(const HLXSiteConfigList& list) { sites = list; }
    void setGroups(const HLXSiteGroupList& list) { groups = list; }
    std::string status;
    int hasSiteList = kSiteListUnset;
    HLXSiteConfigList sites;
    HLXSiteGroupList groups;
    std::string currentSite;
    std::string suggestedSite;
    bool isAutomatic = false;
};

// "networkinfo_list": the direct reply to "get_networks", never broadcast.
class HLXIpcMessageNetworkInfoList : public HLXIpcTypedMessage<29> {
public:
    HLXIpcMessageNetworkInfoList() = default;
    explicit HLXIpcMessageNetworkInfoList(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    void clearList() { networks.clear(); }
    void setList(const HLXNetworkInfoHelper::NetInfoList& list) { networks = list; }
    HLXNetworkInfoHelper::NetInfoList networks;
};

// "server_request_completed": outcome of a backend status request started by "get_status"
// with a request id.
class HLXIpcServerRequestCompletionInfo : public HLXIpcTypedMessage<31> {
public:
    HLXIpcServerRequestCompletionInfo() = default;
    explicit HLXIpcServerRequestCompletionInfo(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    void reset();
    int error = 0;
    int httpCode = 0;
    std::string requestId;
};

// "site_flag_updated": the answer to "get_site_flag"; the image bytes only on success.
class HLXIpcMessageSiteFlagUpdated : public HLXIpcTypedMessage<35> {
public:
    HLXIpcMessageSiteFlagUpdated() = default;
    explicit HLXIpcMessageSiteFlagUpdated(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    bool succeeded = false;
    std::string flagId;
    std::string flagFilePath;
    std::vector<std::uint8_t> flagData;
    bool retryScheduled = false;
};

// "telemetry_event": an event raised in the service; error category 0..6.
class HLXIpcMessageTelemetryEvent : public HLXIpcTypedMessage<39> {
public:
    HLXIpcMessageTelemetryEvent() = default;
    explicit HLXIpcMessageTelemetryEvent(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    std::string eventId;
    std::string eventData;
    std::string errorData;
    int errorCategory = 0;
};
