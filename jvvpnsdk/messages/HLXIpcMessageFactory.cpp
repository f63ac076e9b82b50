#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"

#include <exception>
#include <string>

#include "jvvpnsdk/messages/HLXIpcGuiMessages.h"
#include "jvvpnsdk/messages/HLXIpcMessageCurrentServiceStatus.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "jvvpnsdk/messages/HLXJsonException.h"

using nlohmann::json;

namespace {

using Maker = std::shared_ptr<HLXIpcMessageBase> (*)(const json&);

template <typename Message>
std::shared_ptr<HLXIpcMessageBase> make(const json& root) {
    return std::make_shared<Message>(root);
}

// Tested in this order; the first key present decides.
const struct {
    const char* key;
    Maker make;
} kNotifications[] = {
    {"traffic_update", make<HLXIpcMessageTrafficUpdate>},
    {"current_service_status", make<HLXIpcMessageCurrentServiceStatus>},
    {"statistics_update", make<HLXIpcMessageStatisticsUpdate>},
    {"vpn_status_changed", make<HLXIpcMessageVpnStatusChanged>},
    {"error", make<HLXIpcMessageErrorInfo>},
    {"backend_error_with_text", make<HLXIpcMessageBackendErrorWithText>},
    {"site_list", make<HLXIpcMessageSiteListChange>},
    {"networkinfo_list", make<HLXIpcMessageNetworkInfoList>},
    {"server_request_completed", make<HLXIpcServerRequestCompletionInfo>},
    {"site_flag_updated", make<HLXIpcMessageSiteFlagUpdated>},
    {"protocol_status", make<HLXIpcMessageProtocolStatus>},
    {"protocol_configuration_saving_result", make<HLXIpcMessageProtocolConfigurationSavingResult>},
    {"telemetry_event", make<HLXIpcMessageTelemetryEvent>},
};

std::shared_ptr<HLXIpcMessageBase> create(const std::vector<unsigned char>& data) {
    if (data.empty()) return nullptr;
    json root;
    try {
        // Strict: no callback, exceptions on, no comments.
        root = json::parse(data.begin(), data.end(), nullptr, true, false);
    } catch (const json::exception& e) {
        throw HLXJsonException(e);
    }
    if (!root.is_object()) return nullptr;
    for (const auto& notification : kNotifications) {
        if (root.contains(notification.key)) return notification.make(root);
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<HLXIpcMessageBase> createIpcMessageFromJson(const std::vector<unsigned char>& data) {
    // The SDK's receive thread catches only HLXJsonException: nothing else may leave.
    try {
        return create(data);
    } catch (const HLXJsonException&) {
        throw;
    } catch (const json::exception& e) {
        throw HLXJsonException(e);
    } catch (const std::exception& e) {
        throw HLXJsonException(std::string("createIpcMessageFromJson: ") + e.what());
    }
}
