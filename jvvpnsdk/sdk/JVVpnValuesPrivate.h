#pragma once
// The private parts of the SDK's value objects and lists. Plain data; each belongs to its
// public object.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/messages/HLXSiteConfig.h"

namespace JVVpnSDK {

class SitePrivate {
public:
    HLXSiteConfigPriv record;
};

class SiteGroupPrivate {
public:
    std::string id;
    std::string displayName;
};

// The fields of a network as the core fills them in.
struct NetworkInfoFields {
    std::string id;
    std::string displayName;
    std::string extraInfo;
    bool trusted = false;
    bool wifi = false;
    bool connected = false;
};

class NetworkInfoPrivate : public NetworkInfoFields {};

// An application by its path or, for a container application, its identifier.
struct BypassAppFields {
    std::string path;
    std::string containerAppId;
};

class VpnBypassAppInfoPrivate : public BypassAppFields {};

class ProtectionFeatureStatisticsPrivate {
public:
    std::int64_t trackersBlocked = 0;
    std::int64_t sitesBlocked = 0;
};

class TelemetryEventDataPrivate {
public:
    std::string eventId;
    std::string contextData;
    std::string errorText;
    TelemetryEventData::ErrorCategory category = TelemetryEventData::NoCategory;
};

class ClientMessagePrivate {
public:
    std::string id;
    std::string title;
    std::string text;
    std::string linkText;
    std::string linkUrl;
    bool upgradeRequired = false;
};

class SiteListPrivate {
public:
    std::vector<std::shared_ptr<Site>> elements;
};

class SiteGroupListPrivate {
public:
    std::vector<std::shared_ptr<SiteGroup>> elements;
};

class NetworkInfoListPrivate {
public:
    std::vector<std::shared_ptr<NetworkInfo>> elements;
};

class VpnBypassAppsListPrivate {
public:
    std::vector<std::shared_ptr<VpnBypassAppInfo>> elements;
};

}  // namespace JVVpnSDK
