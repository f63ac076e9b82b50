#include "jvvpnsdk/messages/HLXIpcGuiMessages.h"

#include "jvvpnsdk/messages/HLXIpcNotificationBody.h"
#include "jvvpnsdk/messages/HLXJsonHelper.h"

using hlx_ipc_body::bodyOf;
using nlohmann::json;

HLXIpcMessageProtocolStatus::HLXIpcMessageProtocolStatus(const json& root) {
    const json& body = bodyOf(root, "protocol_status");
    protocol = HLXJsonHelper::getNumber(body, "mProtocol", true);
    requiresUserInteractionToSaveConfig =
        HLXJsonHelper::getBool(body, "mRequiresUserInteractionToSaveConfig", true);
}

const unsigned char* HLXIpcMessageProtocolStatus::getNotificationData(unsigned int& size) {
    return renderNotification(
        "protocol_status",
        {{"mProtocol", protocol},
         {"mRequiresUserInteractionToSaveConfig", requiresUserInteractionToSaveConfig}},
        size);
}

HLXIpcMessageProtocolConfigurationSavingResult::HLXIpcMessageProtocolConfigurationSavingResult(
    const json& root) {
    const json& body = bodyOf(root, "protocol_configuration_saving_result");
    result = HLXJsonHelper::getInt(body, "result", true);
    protocolId = HLXJsonHelper::getNumber(body, "protocol_id", true);
}

const unsigned char* HLXIpcMessageProtocolConfigurationSavingResult::getNotificationData(
    unsigned int& size) {
    return renderNotification("protocol_configuration_saving_result",
                              {{"result", result}, {"protocol_id", protocolId}}, size);
}
