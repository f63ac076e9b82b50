#pragma once
// A status callback that ignores everything, for clients that want a few of the callbacks:
// they override those. Uses only the installed headers. Called on the SDK's threads.
#include <cstdint>

#include "jvvpnsdk/JVVpnSdkCallbacks.h"

namespace sdkprobe {

class NullStatusCallback : public JVVpnSDK::IVpnStatusCallback {
public:
    void onProtectionFeatureStatisticsChange(const JVVpnSDK::ProtectionFeatureStatistics&) override {}
    void onVpnByteCountChange(std::int64_t) override {}
    void onVpnConnectionStatusChange(VpnConnectionStatus) override {}
    void onVpnEnabledStatusChange(bool) override {}
    void onTrackingProtectionChange(bool) override {}
    void onBrowsingProtectionChange(bool) override {}
    void onCurrentSiteChange(const JVVpnSDK::Site*) override {}
    void onSiteConfigChange() override {}
    void onSupportedVpnProtocolsChange() override {}
    void onVpnProtocolChange(JVVpnSDK::VpnProtocol) override {}
    void onKillswitchEnabledChange(bool) override {}
    void onTrackingProtectionHttpsModeChange(JVVpnSDK::HttpsBlockingMode) override {}
    void onBrowsingProtectionHttpsModeChange(JVVpnSDK::HttpsBlockingMode) override {}
    void onSiteFlagChange(const char*, const char*) override {}
    void onSiteFlagDownloadFailed(const char*, const char*) override {}
    void onVpnBypassApplicationsChange() override {}
    void onTemporarilyLoweredProtectionEnabledChange(bool) override {}
    void onAutomaticSiteSelectionChange(bool) override {}
    void onConnectAtStartupChange(bool) override {}
};

}  // namespace sdkprobe
