#pragma once
// Small helpers shared by the message tests.
#include <functional>
#include <memory>
#include <string>

#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "jvvpnsdk/sdk/JVVpnIpcData.h"

namespace jvtest {

using MessageMaker = std::function<std::unique_ptr<HLXIpcMessageBase>()>;

// A maker of a T filled by `fill`, for tables of messages.
template <typename T>
MessageMaker makeMessage(std::function<void(T&)> fill) {
    return [fill] {
        auto message = std::make_unique<T>();
        fill(*message);
        return std::unique_ptr<HLXIpcMessageBase>(std::move(message));
    };
}

inline std::string bytesText(const unsigned char* data, unsigned int size) {
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string("<null>");
}

inline std::string requestText(HLXIpcMessageBase& message) {
    unsigned int size = 0;
    const unsigned char* data = message.getRequestData(size);
    return bytesText(data, size);
}

inline std::string notificationText(HLXIpcMessageBase& message) {
    unsigned int size = 0;
    const unsigned char* data = message.getNotificationData(size);
    return bytesText(data, size);
}

// The envelope's payload, "<null>" when it has none.
inline std::string payloadText(const JVVpnSDK::JVVpnIpcData& data) {
    unsigned int length = 99;
    const unsigned char* bytes = data.getData(length);
    if (!bytes && length != 0) return "<null with length>";
    return bytesText(bytes, length);
}

}  // namespace jvtest
