#pragma once
// Notifications that exist only on the GUI side: the service never sends them and the SDK
// accepts them without acting on them. Owned by the thread that builds them.
#include "jvvpnsdk/messages/HLXIpcMessageBase.h"

// "protocol_status"
class HLXIpcMessageProtocolStatus : public HLXIpcTypedMessage<37> {
public:
    HLXIpcMessageProtocolStatus() = default;
    explicit HLXIpcMessageProtocolStatus(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    int protocol = 0;
    bool requiresUserInteractionToSaveConfig = false;
};

// "protocol_configuration_saving_result"
class HLXIpcMessageProtocolConfigurationSavingResult : public HLXIpcTypedMessage<41> {
public:
    HLXIpcMessageProtocolConfigurationSavingResult() = default;
    explicit HLXIpcMessageProtocolConfigurationSavingResult(const nlohmann::json& root);
    const unsigned char* getNotificationData(unsigned int& size) override;
    int result = 0;
    int protocolId = 0;
};
