#pragma once
// The public SDK: the GUI's one road to the service. Stateless; every operation but the free
// ones takes the SDK's facade mutex and forwards to the core. Any thread.
#include <cstdint>

#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "jvvpnsdk/JVVpnSdkExport.h"
#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/JVVpnSdkValues.h"

namespace JVVpnSDK {

class JVVPNSDK_EXPORT JVVpn {
public:
    static JVVpn& instance();
    virtual ~JVVpn();
    JVVpn(const JVVpn&) = delete;
    JVVpn& operator=(const JVVpn&) = delete;

    // Lifetime. Null texts are allowed and leave the stored value as it is.
    bool initialize(const char* userAgent, const char* language, const char* backendUrl, const char* backendCaPem);
    void uninitialize();
    IVpnErrorCallback::VpnError initializationErrorReason();
    bool isDeviceRestartRequired();

    // Callbacks, kept by address until unregistered.
    void registerStatusCallback(IVpnStatusCallback& callback);
    void unregisterStatusCallback(IVpnStatusCallback& callback);
    void registerErrorCallback(IVpnErrorCallback& callback);
    void unregisterErrorCallback(IVpnErrorCallback& callback);
    void registerBackendMessageCallback(IVpnBackendMessageCallback& callback);
    void unregisterBackendMessageCallback(IVpnBackendMessageCallback& callback);
    void registerCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback& callback);
    void unregisterCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback& callback);
    bool registerTelemetryCallback(ITelemetryCallback& callback);
    void unregisterTelemetryCallback(ITelemetryCallback& callback);

    // Connection and status.
    bool setVpnEnabled(bool enabled);
    bool isVpnEnabled();
    IVpnStatusCallback::VpnConnectionStatus getVpnConnectionStatus();
    std::int64_t getVpnByteCount();
    void setAppForegroundState(bool foreground);
    bool requestStatusFromServer(NetworkRequestCallback* callback);

    // Sites. Lists and sites returned belong to the caller: release them with the free
    // operations below.
    SiteList* getAllSites();
    SiteGroupList* getSiteGroups();
    // Null while the site is not known.
    Site* getCurrentSite();
    Site* getDefaultSite();
    // False for null or a site not in the list (nothing sent).
    bool setCurrentSite(const char* siteId);
    // Asks the service for the flag image, stored at the path; the answer comes as
    // onSiteFlagChange or onSiteFlagDownloadFailed with the path as the file system names it.
    bool getSiteFlag(const char* flagId, const char* flagFilePath);
    bool setAutomaticSiteSelectionEnabled(bool enabled);
    bool isAutomaticSiteSelectionEnabled();
    static void freeSite(Site* site);
    static void freeSiteList(SiteList* list);
    static void freeSiteGroupList(SiteGroupList* list);

    // Protocols, protection features and settings.
    int getNumberOfSupportedVpnProtocols();
    // Copies the supported protocols into `protocols` (sized by the caller) and sets `count`.
    bool getSupportedVpnProtocols(VpnProtocol* protocols, int& count);
    VpnProtocol getVpnProtocol();
    bool setVpnProtocol(VpnProtocol protocol);
    bool setTrackingProtectionEnabled(bool enabled);
    bool isTrackingProtectionEnabled();
    bool setBrowsingProtectionEnabled(bool enabled);
    bool isBrowsingProtectionEnabled();
    bool setTrackingProtectionHttpsMode(HttpsBlockingMode mode);
    HttpsBlockingMode getTrackingProtectionHttpsMode();
    bool setBrowsingProtectionHttpsMode(HttpsBlockingMode mode);
    HttpsBlockingMode getBrowsingProtectionHttpsMode();
    bool setTemporarilyLoweredProtection(bool enabled);
    bool isTemporarilyLoweredProtectionEnabled();
    bool setKillswitchEnabled(bool enabled);
    bool isKillswitchEnabled();
    bool setConnectAtStartup(bool enabled);
    bool isConnectAtStartupEnabled();
    bool setCurrentLanguage(const char* language);
    bool setServerConfiguration(const char* backendUrl, const char* backendCaPem);
    const ProtectionFeatureStatistics& getProtectionFeatureStatistics();

    // Networks and the conflicting product.
    NetworkInfoList* getNetworkInfoList();
    bool setTrustedNetwork(const char* networkId, bool trusted);
    static void freeNetworkInfoList(NetworkInfoList* list);
    // An editable copy of the bypass list; null while the service does not support bypass.
    VpnBypassAppsList* getVpnBypassApps();
    static void freeVpnBypassAppsList(VpnBypassAppsList* list);
    bool isConflictingVpnAppActive();
    bool isConflictingVpnAppInstalled();

private:
    JVVpn();
};

}  // namespace JVVpnSDK
