#pragma once
// The one maker of the SDK's value objects and lists (their constructors are private), and
// the seams through which a list's apply and a message's acknowledgement reach the core.
// Any thread; the seams are set by the core at start-up and read under a mutex.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "jvvpnsdk/sdk/JVVpnValuesPrivate.h"

namespace JVVpnSDK {

class JVVpnValueFactory {
public:
    // Sends a bypass list to the service; true when it accepted it.
    using BypassApplyHandler = std::function<bool(const std::vector<BypassAppFields>& apps)>;
    // Acknowledges a message; may free it.
    using AcknowledgeHandler = std::function<void(const ClientMessage* message)>;

    static std::unique_ptr<Site> site(const HLXSiteConfigPriv& record);
    static std::unique_ptr<SiteGroup> siteGroup(const HLXSiteGroupPriv& record);
    static std::unique_ptr<NetworkInfo> networkInfo(const NetworkInfoFields& fields);
    static std::unique_ptr<VpnBypassAppInfo> bypassApp(const BypassAppFields& fields);
    static std::unique_ptr<ProtectionFeatureStatistics> statistics();
    static void setStatistics(ProtectionFeatureStatistics& statistics, std::int64_t trackersBlocked,
                              std::int64_t sitesBlocked);
    // Only an event with an error text carries a category.
    static std::unique_ptr<TelemetryEventData> telemetryEvent(const std::string& eventId, const std::string& contextData,
                                                              const std::string& errorText, int serviceCategory);
    // The service's category 0-6 unchanged, any other number 2.
    static TelemetryEventData::ErrorCategory telemetryCategory(int serviceCategory);
    static std::unique_ptr<ClientMessage> clientMessage(const std::string& id, const std::string& title,
                                                        const std::string& text, const std::string& linkText,
                                                        const std::string& linkUrl, bool upgradeRequired);
    static const std::string& messageId(const ClientMessage& message);

    // Lists with elements made for them alone.
    static std::unique_ptr<SiteList> siteList(const std::vector<HLXSiteConfigPriv>& records);
    static std::unique_ptr<SiteGroupList> siteGroupList(const std::vector<HLXSiteGroupPriv>& records);
    static std::unique_ptr<NetworkInfoList> networkInfoList(const std::vector<NetworkInfoFields>& networks);
    static std::unique_ptr<VpnBypassAppsList> bypassAppsList(const std::vector<BypassAppFields>& apps);
    static std::vector<BypassAppFields> bypassAppsOf(const VpnBypassAppsList& list);

    static void setBypassApplyHandler(BypassApplyHandler handler);
    static BypassApplyHandler bypassApplyHandler();
    static void setAcknowledgeHandler(AcknowledgeHandler handler);
    static AcknowledgeHandler acknowledgeHandler();
};

}  // namespace JVVpnSDK
