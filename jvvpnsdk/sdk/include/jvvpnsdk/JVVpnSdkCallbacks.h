#pragma once
// The interfaces the GUI implements and registers with the SDK, and the SDK's enumerations
// (32-bit; their values cross the IPC channel or the exported interface). Callbacks for the
// service's notifications run on the SDK's receive thread with the facade mutex held; those
// fired inside a facade call run on the calling thread. They may call the SDK again but must
// return quickly and never wait for a thread that needs the SDK.
#include <cstdint>

#include "jvvpnsdk/JVVpnIpcData.h"
#include "jvvpnsdk/JVVpnSdkValues.h"

namespace JVVpnSDK {

// The service's protocol numbers, unchanged in both directions.
enum VpnProtocol : std::int32_t {
    OpenVpn = 1,     // OpenVPN over UDP
    IkeV2 = 3,       // IKEv2/IPsec
    OpenVpnTcp = 4,  // OpenVPN over TCP only
};

// The supported list holds protocol ids 0-4 (others arrive as 0), each at most once, so an
// array of this many entries always takes it, even when a status grows the list after the
// count was read.
constexpr int kMaxSupportedVpnProtocols = 5;

// The same numbers as the customization texts "ServerDefault", "Enabled", "Disabled".
enum HttpsBlockingMode : std::int32_t {
    ServerDefault = 0,
    Enabled = 1,
    Disabled = 2,
};

class IVpnStatusCallback {
public:
    enum VpnConnectionStatus : std::int32_t {
        Unknown = 0,
        Disconnected = 1,
        NoNetwork = 2,
        Connecting = 3,
        Connected = 4,
    };

    IVpnStatusCallback() = default;
    IVpnStatusCallback(const IVpnStatusCallback&) {}
    IVpnStatusCallback& operator=(const IVpnStatusCallback&) { return *this; }
    virtual ~IVpnStatusCallback() {}

    virtual void onProtectionFeatureStatisticsChange(const ProtectionFeatureStatistics& statistics) = 0;
    virtual void onVpnByteCountChange(std::int64_t bytes) = 0;
    virtual void onVpnConnectionStatusChange(VpnConnectionStatus status) = 0;
    virtual void onVpnEnabledStatusChange(bool enabled) = 0;
    virtual void onTrackingProtectionChange(bool enabled) = 0;
    virtual void onBrowsingProtectionChange(bool enabled) = 0;
    // The site lives during the call only.
    virtual void onCurrentSiteChange(const Site* site) = 0;
    virtual void onSiteConfigChange() = 0;
    virtual void onSupportedVpnProtocolsChange() = 0;
    virtual void onVpnProtocolChange(VpnProtocol protocol) = 0;
    virtual void onKillswitchEnabledChange(bool enabled) = 0;
    virtual void onTrackingProtectionHttpsModeChange(HttpsBlockingMode mode) = 0;
    virtual void onBrowsingProtectionHttpsModeChange(HttpsBlockingMode mode) = 0;
    virtual void onSiteFlagChange(const char* flagId, const char* flagFilePath) = 0;
    virtual void onSiteFlagDownloadFailed(const char* flagId, const char* flagFilePath) = 0;
    virtual void onVpnBypassApplicationsChange() = 0;
    virtual void onTemporarilyLoweredProtectionEnabledChange(bool enabled) = 0;
    virtual void onAutomaticSiteSelectionChange(bool enabled) = 0;
    virtual void onConnectAtStartupChange(bool enabled) = 0;
};

// Implemented by the SDK: runs the initialisation exchange again.
class IRetryProvider {
public:
    IRetryProvider() = default;
    IRetryProvider(const IRetryProvider&) {}
    IRetryProvider& operator=(const IRetryProvider&) { return *this; }
    virtual ~IRetryProvider() {}

    virtual bool retryInitialization() = 0;
};

class IVpnErrorCallback {
public:
    // 0 means no error; 3 is also the initialisation reason when the IPC channel or the
    // initialisation exchange failed.
    enum VpnError : std::int32_t {
        NoError = 0,
        ErrorKind1 = 1,
        ErrorKind2 = 2,
        ErrorKind3 = 3,
        ErrorKind4 = 4,
        ErrorKind5 = 5,
        ErrorKind6 = 6,
        ErrorKind7 = 7,
        InitializationFailure = 8,
        HttpsSessionNotReady = 9,
    };

    IVpnErrorCallback() = default;
    IVpnErrorCallback(const IVpnErrorCallback&) {}
    IVpnErrorCallback& operator=(const IVpnErrorCallback&) { return *this; }
    virtual ~IVpnErrorCallback() {}

    virtual void onInitializationFailed(IRetryProvider* retry) = 0;
    // Never with NoError; the int is always 0.
    virtual void onError(VpnError error, int detail) = 0;
    virtual void onDeviceRestartRequired() = 0;
};

class IVpnBackendMessageCallback {
public:
    IVpnBackendMessageCallback() = default;
    IVpnBackendMessageCallback(const IVpnBackendMessageCallback&) {}
    IVpnBackendMessageCallback& operator=(const IVpnBackendMessageCallback&) { return *this; }
    virtual ~IVpnBackendMessageCallback() {}

    // The message stays valid until acknowledged.
    virtual void onBackendErrorMessageReceived(const ClientMessage* message) = 0;
    virtual void onBackendInfoMessageReceived(const ClientMessage* message) = 0;
};

class ICaptivePortalDetectionCallback {
public:
    ICaptivePortalDetectionCallback() = default;
    ICaptivePortalDetectionCallback(const ICaptivePortalDetectionCallback&) {}
    ICaptivePortalDetectionCallback& operator=(const ICaptivePortalDetectionCallback&) { return *this; }
    virtual ~ICaptivePortalDetectionCallback() {}

    virtual void onCaptivePortalDetected() = 0;
};

// No virtual destructor: never delete an object through this interface.
class ITelemetryCallback {
public:
    ITelemetryCallback() = default;
    ITelemetryCallback(const ITelemetryCallback&) {}
    ITelemetryCallback& operator=(const ITelemetryCallback&) { return *this; }

    // The event lives during the call only.
    virtual void onTelemetryEvent(const TelemetryEventData* event) = 0;

protected:
    ~ITelemetryCallback() = default;
};

// Implemented by the caller of JVVpn::requestStatusFromServer: at most one of the two per
// request.
class NetworkRequestCallback {
public:
    NetworkRequestCallback() = default;
    NetworkRequestCallback(const NetworkRequestCallback&) {}
    NetworkRequestCallback& operator=(const NetworkRequestCallback&) { return *this; }
    virtual ~NetworkRequestCallback() {}

    virtual void onRequestSucceeded() = 0;
    virtual void onRequestFailed(int error, int httpCode) = 0;
};

// No virtual destructor: never delete an object through this interface.
class IJVVpnPrivateCallbacks {
public:
    IJVVpnPrivateCallbacks() = default;
    IJVVpnPrivateCallbacks(const IJVVpnPrivateCallbacks&) {}
    IJVVpnPrivateCallbacks& operator=(const IJVVpnPrivateCallbacks&) { return *this; }

    // A raw message the public SDK did not consume; the envelope lives during the call only.
    virtual void onIpcDataReceived(JVVpnIpcData* data) = 0;

protected:
    ~IJVVpnPrivateCallbacks() = default;
};

}  // namespace JVVpnSDK
