#pragma once
// What only the product's own GUI uses: raw requests, private callbacks, client identity,
// backend-message bookkeeping, error routing, status refresh and test mode. Stateless; every
// operation but instance takes the SDK's facade mutex. Any thread.
#include <cstdint>

#include "jvvpnsdk/JVVpnIpcData.h"
#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "jvvpnsdk/JVVpnSdkExport.h"
#include "jvvpnsdk/JVVpnSdkValues.h"

namespace JVVpnSDK {

class JVVPNSDK_EXPORT JVVpnPrivate {
public:
    static JVVpnPrivate& instance();
    JVVpnPrivate(const JVVpnPrivate&) = delete;
    JVVpnPrivate& operator=(const JVVpnPrivate&) = delete;

    // Called by the own GUI before JVVpn::initialize; always true.
    bool initialize();
    bool registerCallbacks(IJVVpnPrivateCallbacks* callbacks);
    bool unregisterCallbacks(IJVVpnPrivateCallbacks* callbacks);
    // Sends the bytes as a request; the reply envelope belongs to the caller (delete it).
    // Null when nothing was sent (no data, length 0, no request channel).
    JVVpnIpcData* sendRequest(const std::uint8_t* data, std::uint32_t length);
    bool bringOtherUiInstanceToForeground();
    const char* getClientIpcId();
    const char* getMotdIdOfBackendMessage(const ClientMessage* message);
    void setBackendMessageSystemNotificationShown(const ClientMessage* message);
    void routeErrorThroughPrivateSdk(int errorCode);
    void refreshClientStatus();
    void enableTestMode();

private:
    JVVpnPrivate();
};

}  // namespace JVVpnSDK
