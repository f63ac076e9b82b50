#include "jvvpnsdk/JVVpnPrivate.h"

#include <memory>
#include <mutex>

#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnFacadeCall.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnIpcManager.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"

namespace JVVpnSDK {
JVVpnPrivate& JVVpnPrivate::instance() {
    static JVVpnPrivate facade;
    return facade;
}

JVVpnPrivate::JVVpnPrivate() {}

bool JVVpnPrivate::initialize() {
    return forwardToCore([](JVVpnImpl& c) { return c.setPrivateSdkMode(true); });
}

bool JVVpnPrivate::registerCallbacks(IJVVpnPrivateCallbacks* callbacks) {
    return forwardToCore([&](JVVpnImpl& c) { return c.registerPrivateCallbacks(callbacks); });
}

bool JVVpnPrivate::unregisterCallbacks(IJVVpnPrivateCallbacks* callbacks) {
    return forwardToCore([&](JVVpnImpl& c) { return c.unregisterPrivateCallbacks(callbacks); });
}

JVVpnIpcData* JVVpnPrivate::sendRequest(const std::uint8_t* data, std::uint32_t length) {
    std::unique_ptr<JVVpnIpcData> request;
    {
        std::lock_guard<std::recursive_mutex> lock(facadeMutex());
        request.reset(JVVpnIpcData::createUiRequest());
        if (!request || !request->setData(data, length)) return nullptr;
    }
    // The send waits for the service's answer, up to the time-out with a hung service. It
    // touches no core state, so it goes without the facade mutex: every other facade caller
    // (the GUI's thread reading the mirror) would wait that long too.
    return JVVpnIpcManager::instance().sendRequest(*request);
}

bool JVVpnPrivate::bringOtherUiInstanceToForeground() {
    return forwardToCore([](JVVpnImpl& c) { return c.bringOtherUiInstanceToForeground(); });
}

const char* JVVpnPrivate::getClientIpcId() {
    // The core keeps the text for the process's lifetime once made.
    return forwardToCore([](JVVpnImpl& c) { return c.getClientIpcId().c_str(); });
}

const char* JVVpnPrivate::getMotdIdOfBackendMessage(const ClientMessage* message) {
    std::lock_guard<std::recursive_mutex> lock(facadeMutex());
    if (!message) return "";
    return JVVpnValueFactory::messageId(*message).c_str();
}

void JVVpnPrivate::setBackendMessageSystemNotificationShown(const ClientMessage* message) {
    forwardToCore([&](JVVpnImpl& c) {
        if (message) c.acknowledgeBackendMessageAsSeen(JVVpnValueFactory::messageId(*message), true);
    });
}

void JVVpnPrivate::routeErrorThroughPrivateSdk(int errorCode) {
    forwardToCore([&](JVVpnImpl& c) { c.addPrivateErrorCode(errorCode); });
}

void JVVpnPrivate::refreshClientStatus() {
    forwardToCore([](JVVpnImpl& c) { c.refreshClientStatus(); });
}

void JVVpnPrivate::enableTestMode() {
    forwardToCore([](JVVpnImpl& c) { c.enableTestMode(); });
}

}  // namespace JVVpnSDK
