#pragma once
// The value objects the SDK hands to the GUI: sites, site groups, networks, bypass
// applications, protection statistics, telemetry events and backend messages. Only the SDK
// creates them; each holds one pointer to a private part it owns, its texts are UTF-8 and
// live as long as the object, and none can be copied. Read them on any thread while they
// live; ProtectionFeatureStatistics is the SDK's live object (updated on its receive thread).
#include <cstdint>

#include "jvvpnsdk/JVVpnSdkExport.h"

namespace JVVpnSDK {

class JVVpnValueFactory;
class SitePrivate;
class SiteGroupPrivate;
class NetworkInfoPrivate;
class VpnBypassAppInfoPrivate;
class ProtectionFeatureStatisticsPrivate;
class TelemetryEventDataPrivate;
class ClientMessagePrivate;

class JVVPNSDK_EXPORT Site {
public:
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    const char* getId() const;
    const char* getGroupId() const;
    const char* getFlagId() const;
    const char* getDisplayNameShort() const;
    const char* getDisplayNameLong() const;
    const char* getDisplayNameLine1() const;
    const char* getDisplayNameLine2() const;
    // The display coordinate unless it is exactly 0.0, else the geographic one (each axis
    // on its own).
    double getLatitude() const;
    double getLongitude() const;

private:
    friend class JVVpnValueFactory;
    Site();
    SitePrivate* d;
};

class JVVPNSDK_EXPORT SiteGroup {
public:
    ~SiteGroup();
    SiteGroup(const SiteGroup&) = delete;
    SiteGroup& operator=(const SiteGroup&) = delete;

    const char* getId() const;
    const char* getDisplayName() const;

private:
    friend class JVVpnValueFactory;
    SiteGroup();
    SiteGroupPrivate* d;
};

class JVVPNSDK_EXPORT NetworkInfo {
public:
    ~NetworkInfo();
    NetworkInfo(const NetworkInfo&) = delete;
    NetworkInfo& operator=(const NetworkInfo&) = delete;

    const char* getId() const;
    const char* getDisplayName() const;
    const char* getExtraInfo() const;
    bool isTrusted() const;
    bool isWifiNetwork() const;
    bool isConnected() const;

private:
    friend class JVVpnValueFactory;
    NetworkInfo();
    NetworkInfoPrivate* d;
};

// An application that bypasses the tunnel: by its executable path, or for a container (store)
// application by its identifier.
class JVVPNSDK_EXPORT VpnBypassAppInfo {
public:
    ~VpnBypassAppInfo();
    VpnBypassAppInfo(const VpnBypassAppInfo&) = delete;
    VpnBypassAppInfo& operator=(const VpnBypassAppInfo&) = delete;

    const char* getAppPath() const;
    const char* getAppId() const;
    // The container identifier is not empty.
    bool isContainerApp() const;

private:
    friend class JVVpnValueFactory;
    VpnBypassAppInfo();
    VpnBypassAppInfoPrivate* d;
};

class JVVPNSDK_EXPORT ProtectionFeatureStatistics {
public:
    ~ProtectionFeatureStatistics();
    ProtectionFeatureStatistics(const ProtectionFeatureStatistics&) = delete;
    ProtectionFeatureStatistics& operator=(const ProtectionFeatureStatistics&) = delete;

    std::int64_t getTrackingProtectionBlockedCount() const;
    std::int64_t getBrowsingProtectionBlockedCount() const;

private:
    friend class JVVpnValueFactory;
    ProtectionFeatureStatistics();
    ProtectionFeatureStatisticsPrivate* d;
};

class JVVPNSDK_EXPORT TelemetryEventData {
public:
    // The service's telemetry error categories, passed unchanged; any other number is 2.
    enum ErrorCategory : std::int32_t {
        NoCategory = 0,
        Category1 = 1,
        Category2 = 2,
        Category3 = 3,
        Category4 = 4,
        Category5 = 5,
        Category6 = 6,
    };

    ~TelemetryEventData();
    TelemetryEventData(const TelemetryEventData&) = delete;
    TelemetryEventData& operator=(const TelemetryEventData&) = delete;

    const char* eventId() const;
    // Null when empty.
    const char* contextData() const;
    // Null when empty.
    const char* errorText() const;
    // 0 for an event without error text.
    ErrorCategory errorCategory() const;

private:
    friend class JVVpnValueFactory;
    TelemetryEventData();
    TelemetryEventDataPrivate* d;
};

// A message from the backend shown to the user; valid until acknowledged.
class JVVPNSDK_EXPORT ClientMessage {
public:
    ~ClientMessage();
    ClientMessage(const ClientMessage&) = delete;
    ClientMessage& operator=(const ClientMessage&) = delete;

    const char* getTitle() const;
    const char* getText() const;
    const char* getLinkText() const;
    const char* getLinkURL() const;
    bool isUpgradeRequired() const;
    // Tells the service the user has seen it; the SDK may free the message during the call.
    void acknowledgeMessage() const;

private:
    friend class JVVpnValueFactory;
    ClientMessage();
    ClientMessagePrivate* d;
};

}  // namespace JVVpnSDK
