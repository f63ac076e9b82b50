#pragma once
// Every persistent setting: its registry value name (the one spelling all code uses), its
// stored type, where its default comes from and how a stored value is used. The named
// accessors of SettingsManager are read from this table (SettingsManager::boolSetting and its
// siblings), so a key's type, default and override rule are stated once, here.
// Constant data: any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"

// Stored forms (HLXSettingsStorage): Bool REG_SZ "true"/"false", Int REG_DWORD, Int64
// REG_QWORD, Text REG_SZ, List REG_MULTI_SZ, Bytes the "@ByteArray(...)" form.
enum class HLXSettingType { Bool, Int, Int64, Text, List, Bytes };

enum class HLXSettingDefault {
    Fixed,          // the value in the table
    Customization,  // the customization accessor in the table
    Caller,         // every reader passes its own
    Computed,       // worked out by the code that owns the key (the program folder, the OS)
    None,           // no reader in the service: the type's empty value
};

enum class HLXSettingRule {
    Stored,                  // the stored value when readable, else the default
    PresentWins,             // an override: when the value exists it wins (read with presentBool
                             // as the fallback), else the default, usually the customization's
    BelowLimitGivesDefault,  // Int: stored values below `limit` read as the default
    NegativeGivesZero,       // Int: negative stored values read as 0 (the raw reader keeps them)
};

struct HLXSettingKey {
    const char* name = "";
    HLXSettingType type = HLXSettingType::Text;
    HLXSettingDefault defaultFrom = HLXSettingDefault::None;
    int64_t number = 0;        // fixed Bool (0/1), Int or Int64 default
    const char* text = "";     // fixed Text default
    bool (*customBool)() = nullptr;
    int32_t (*customInt)() = nullptr;
    std::string (*customText)() = nullptr;
    HLXSettingRule rule = HLXSettingRule::Stored;
    int64_t limit = 0;             // BelowLimitGivesDefault
    bool presentBool = false;      // PresentWins on a Bool: the fallback of the stored read
    const char* emptyGives = nullptr;  // Text: replaces an empty result
    bool isPrefix = false;         // the value name is `name` + a suffix given at run time
};

namespace HLXSettingsKeys {

// ---- row builders
constexpr HLXSettingKey key(const char* name, HLXSettingType type, HLXSettingDefault from) {
    HLXSettingKey k;
    k.name = name;
    k.type = type;
    k.defaultFrom = from;
    return k;
}
constexpr HLXSettingKey fixedBool(const char* name, bool value) {
    HLXSettingKey k = key(name, HLXSettingType::Bool, HLXSettingDefault::Fixed);
    k.number = value ? 1 : 0;
    return k;
}
constexpr HLXSettingKey fixedInt(const char* name, int32_t value) {
    HLXSettingKey k = key(name, HLXSettingType::Int, HLXSettingDefault::Fixed);
    k.number = value;
    return k;
}
constexpr HLXSettingKey fixedInt64(const char* name, int64_t value) {
    HLXSettingKey k = key(name, HLXSettingType::Int64, HLXSettingDefault::Fixed);
    k.number = value;
    return k;
}
constexpr HLXSettingKey fixedText(const char* name, const char* value) {
    HLXSettingKey k = key(name, HLXSettingType::Text, HLXSettingDefault::Fixed);
    k.text = value;
    return k;
}
constexpr HLXSettingKey emptyList(const char* name) {
    return key(name, HLXSettingType::List, HLXSettingDefault::Fixed);
}
constexpr HLXSettingKey emptyBytes(const char* name) {
    return key(name, HLXSettingType::Bytes, HLXSettingDefault::Fixed);
}
constexpr HLXSettingKey callerDefault(const char* name, HLXSettingType type) {
    return key(name, type, HLXSettingDefault::Caller);
}
constexpr HLXSettingKey computed(const char* name, HLXSettingType type) {
    return key(name, type, HLXSettingDefault::Computed);
}
constexpr HLXSettingKey unread(const char* name, HLXSettingType type) {
    return key(name, type, HLXSettingDefault::None);
}
constexpr HLXSettingKey customBool(const char* name, bool (*custom)()) {
    HLXSettingKey k = key(name, HLXSettingType::Bool, HLXSettingDefault::Customization);
    k.customBool = custom;
    return k;
}
constexpr HLXSettingKey customInt(const char* name, int32_t (*custom)()) {
    HLXSettingKey k = key(name, HLXSettingType::Int, HLXSettingDefault::Customization);
    k.customInt = custom;
    return k;
}
constexpr HLXSettingKey customText(const char* name, std::string (*custom)()) {
    HLXSettingKey k = key(name, HLXSettingType::Text, HLXSettingDefault::Customization);
    k.customText = custom;
    return k;
}
// Rule modifiers.
constexpr HLXSettingKey presentWins(HLXSettingKey k, bool presentBool = false) {
    k.rule = HLXSettingRule::PresentWins;
    k.presentBool = presentBool;
    return k;
}
constexpr HLXSettingKey belowGivesDefault(HLXSettingKey k, int64_t limit) {
    k.rule = HLXSettingRule::BelowLimitGivesDefault;
    k.limit = limit;
    return k;
}
constexpr HLXSettingKey negativeGivesZero(HLXSettingKey k) {
    k.rule = HLXSettingRule::NegativeGivesZero;
    return k;
}
constexpr HLXSettingKey emptyGives(HLXSettingKey k, const char* text) {
    k.emptyGives = text;
    return k;
}
constexpr HLXSettingKey prefix(HLXSettingKey k) {
    k.isPrefix = true;
    return k;
}

using T = HLXSettingType;
namespace C = HLXCustomizationConfig;

// clang-format off
// ROW(identifier, definition): one line per setting.
#define HLX_SETTINGS_KEY_TABLE(ROW)                                                                        \
    /* Installation and product identity */                                                                \
    ROW(AppPath,                          computed("AppPath", T::Text))                                    \
    ROW(InstallationRootDirectory,        computed("InstallationRootDirectory", T::Text))                  \
    ROW(Version,                          fixedText("Version", "0.0.2.0"))                                 \
    ROW(ProductName,                      fixedText("ProductName", "Corvalt Velmora"))                     \
    ROW(AllowedClientPaths,               emptyList("AllowedClientPaths"))                                 \
    ROW(OEMInstallationDetected,          callerDefault("OEMInstallationDetected", T::Bool))               \
    ROW(OEMWelcomeShown,                  fixedBool("OEMWelcomeShown", false))                             \
    ROW(UiStartedOnceAfterInstallation,   fixedBool("UiStartedOnceAfterInstallation", false))              \
    ROW(AuditModeDetectionEnabled,        unread("AuditModeDetectionEnabled", T::Text))                    \
    /* Sites and connection */                                                                             \
    ROW(VpnProtocol,                      callerDefault("VpnProtocol", T::Int))                            \
    ROW(DefaultSite,                      fixedText("DefaultSite", ""))                                    \
    ROW(NearestSite,                      fixedText("NearestSite", ""))                                    \
    ROW(RecentlyUsedSites,                emptyList("RecentlyUsedSites"))                                  \
    ROW(AutomaticSelectionEnabled,        fixedBool("AutomaticSelectionEnabled", false))                   \
    ROW(CurrentVpnState,                  fixedText("CurrentVpnState", ""))                                \
    ROW(KillSwitchEnabled,                customBool("KillSwitchEnabled", &C::useKillSwitchByDefault))     \
    ROW(MaxVpnAutoRetries,                fixedInt("MaxVpnAutoRetries", 200))                              \
    ROW(UiStartDelay,                     belowGivesDefault(fixedInt("UiStartDelay", 10000), 1))           \
    ROW(ConnectedStateBlockCheckDelayMsecs, fixedInt("ConnectedStateBlockCheckDelayMsecs", 15000))         \
    ROW(UninstallCertRequested,           fixedInt("UninstallCertRequested", 0))                           \
    /* OpenVPN and the tunnel adapter */                                                                   \
    ROW(OpenVpnVerb,                      fixedInt("OpenVpnVerb", 0))                                      \
    ROW(OpenVpnSigTermMaxWaitMsecs,       fixedInt("OpenVpnSigTermMaxWaitMsecs", 10000))                   \
    ROW(OpenVpnMaxTcpRemotes,             fixedInt("OpenVpnMaxTcpRemotes", 2))                             \
    ROW(OpenVpnMaxUdpRemotes,             fixedInt("OpenVpnMaxUdpRemotes", 2))                             \
    ROW(OpenVpnDhcpPreReleaseEnabled,     fixedBool("OpenVpnDhcpPreReleaseEnabled", false))                \
    ROW(OpenVpnDnsRegisterEnabled,        fixedBool("OpenVpnDnsRegisterEnabled", false))                   \
    ROW(OpenVpnSocketSizeModEnabled,      fixedBool("OpenVpnSocketSizeModEnabled", true))                  \
    ROW(OpenVpnSuppressTimestampsEnabled, fixedBool("OpenVpnSuppressTimestampsEnabled", true))             \
    ROW(OpenVpn64Supported,               presentWins(customBool("OpenVpn64Supported", &C::openVpn64Supported), true)) \
    ROW(OverrideIsOpenVpnPeerIdEnabled,   presentWins(customBool("OverrideIsOpenVpnPeerIdEnabled", &C::openVpnPeerIdEnabled))) \
    ROW(OverrideSetDefaultRoute,          presentWins(customBool("OverrideSetDefaultRoute", &C::setDefaultRouteFlag))) \
    ROW(AdditionalOpenVpnConfigs,         emptyList("AdditionalOpenVpnConfigs"))                           \
    ROW(AdditionalOpenVpnTcpConfigs,      emptyList("AdditionalOpenVpnTcpConfigs"))                        \
    ROW(AdditionalOpenVpnUdpConfigs,      emptyList("AdditionalOpenVpnUdpConfigs"))                        \
    ROW(AllowRecursiveRouting,            fixedBool("AllowRecursiveRouting", false))                       \
    ROW(PostponeHoldReleaseInSleepState,  fixedBool("PostponeHoldReleaseInSleepState", true))              \
    ROW(RestartAdapterOnDhcpError,        fixedBool("RestartAdapterOnDhcpError", true))                    \
    ROW(RestartAdapterAfterReboot,        callerDefault("RestartAdapterAfterReboot", T::Bool))             \
    ROW(DriverGuid,                       fixedText("DriverGuid", ""))                                     \
    ROW(DriverInterfaceName,              fixedText("DriverInterfaceName", ""))                            \
    ROW(OverrideCurrentlySelectedDriverName, presentWins(customText("OverrideCurrentlySelectedDriverName", &C::openVpnTunnelingDriverName))) \
    ROW(TunnelingDriverChangeDone,        fixedBool("TunnelingDriverChangeDone", false))                   \
    ROW(WintunSupported,                  presentWins(customBool("WintunSupported", &C::wintunSupported))) \
    ROW(VpnServiceDnsRegisterEnabled,     fixedBool("VpnServiceDnsRegisterEnabled", true))                 \
    /* DNS, routes and connectivity */                                                                     \
    ROW(OverrideDnsLeakPreventionMode,    emptyGives(presentWins(customText("OverrideDnsLeakPreventionMode", &C::dnsLeakPreventionMode)), "0")) \
    ROW(OverrideDnsAddressForLeakPrevention, presentWins(customText("OverrideDnsAddressForLeakPrevention", &C::dnsAddressForLeakPrevention))) \
    ROW(OverrideUseDnsAddressInLeakPrevention, fixedBool("OverrideUseDnsAddressInLeakPrevention", false))  \
    ROW(MetricValueForLeakPrevention,     fixedText("MetricValueForLeakPrevention", "1"))                  \
    ROW(TmpDnsAddress,                    fixedText("TmpDnsAddress", ""))                                  \
    ROW(OverrideIPv6Behavior,             presentWins(customText("OverrideIPv6Behavior", &C::ipv6Behavior))) \
    ROW(HealthCheckDelay,                 belowGivesDefault(fixedInt("HealthCheckDelay", 15000), 1000))    \
    ROW(RouteCheckDelay,                  fixedInt("RouteCheckDelay", 10000))                              \
    ROW(RouteCheckDestinationIPv4,        fixedText("RouteCheckDestinationIPv4", "8.8.8.8"))               \
    ROW(RouteCheckDestinationIPv6,        fixedText("RouteCheckDestinationIPv6", "2001:4860:4860::8888"))  \
    ROW(VpnConnectivityCheckInterval,     negativeGivesZero(fixedInt("VpnConnectivityCheckInterval", 90000))) \
    ROW(VpnConnectivityReportingEnabled,  presentWins(customBool("VpnConnectivityReportingEnabled", &C::reportVpnConnectivityIssues))) \
    ROW(WhiteListedVirtualInterfaces,     emptyList("WhiteListedVirtualInterfaces"))                       \
    ROW(AllowIpv4LanRanges,               fixedBool("AllowIpv4LanRanges", true))                           \
    ROW(AllowIpv4LocalMulticast,          fixedBool("AllowIpv4LocalMulticast", true))                      \
    ROW(AllowIpv4AdministrativeMulticast, fixedBool("AllowIpv4AdministrativeMulticast", true))             \
    ROW(AllowIpv6LanRanges,               fixedBool("AllowIpv6LanRanges", true))                           \
    ROW(AllowIpv6LinkLocalMulticast,      fixedBool("AllowIpv6LinkLocalMulticast", true))                  \
    ROW(AllowIpv6SiteLocalMulticast,      fixedBool("AllowIpv6SiteLocalMulticast", true))                  \
    /* IPsec */                                                                                            \
    ROW(OverrideIsIpSecSupported,         presentWins(customBool("OverrideIsIpSecSupported", &C::ipSecSupported))) \
    ROW(OverrideUseIpSecAsDefault,        presentWins(customBool("OverrideUseIpSecAsDefault", &C::useIpSecByDefault))) \
    ROW(OverrideIpSecServerCertRootCaFriendlyName, presentWins(fixedText("OverrideIpSecServerCertRootCaFriendlyName", "ISRG Root X1"))) \
    ROW(DisableIpSecTrustedRootsUpdate,   fixedBool("DisableIpSecTrustedRootsUpdate", false))              \
    ROW(CertStoreRefreshAttemptTime,      fixedInt64("CertStoreRefreshAttemptTime", 0))                    \
    /* Protection features and counters */                                                                 \
    ROW(BrowsingProtection,               customBool("BrowsingProtection", &C::browsingProtectionEnabledByDefault)) \
    ROW(TrackingProtection,               customBool("TrackingProtection", &C::trackingProtectionEnabledByDefault)) \
    ROW(BrowsingProtectionHttpsMode,      customInt("BrowsingProtectionHttpsMode", &C::browsingProtectionHttpsModeDefault)) \
    ROW(TrackingProtectionHttpsMode,      customInt("TrackingProtectionHttpsMode", &C::trackingProtectionHttpsModeDefault)) \
    ROW(AntiTrackingCounter,              fixedInt64("AntiTrackingCounter", 0))                            \
    ROW(BrowsingProtectionCounter,        fixedInt64("BrowsingProtectionCounter", 0))                      \
    ROW(TrafficCounterIn,                 fixedInt64("TrafficCounterIn", 0))                               \
    ROW(TrafficCounterOut,                fixedInt64("TrafficCounterOut", 0))                              \
    ROW(TrustedNetworks,                  emptyBytes("TrustedNetworks"))                                   \
    ROW(IsTrustedNetworkAlways,           fixedBool("IsTrustedNetworkAlways", false))                      \
    ROW(VpnBypassApps,                    emptyList("VpnBypassApps"))                                      \
    ROW(CaptivePortalChecksEnabled,       fixedBool("CaptivePortalChecksEnabled", true))                   \
    ROW(MaxCaptivePortalChecks,           fixedInt("MaxCaptivePortalChecks", 3))                           \
    ROW(TelemetryEventDisabledPrefix,     prefix(fixedBool("TE_disabled_", false)))                        \
    /* Backend client */                                                                                   \
    ROW(ServiceInitData1,                 emptyBytes("ServiceInitData1"))                                  \
    ROW(ServiceInitData2,                 emptyBytes("ServiceInitData2"))                                  \
    ROW(CertRenewalCheckTime,             fixedInt64("CertRenewalCheckTime", 0))                           \
    ROW(UploadedConfigRevision,           fixedText("UploadedConfigRevision", ""))                         \
    ROW(UploadedConfigTime,               fixedInt64("UploadedConfigTime", 0))                             \
    ROW(UploadingConfigRevision,          fixedText("UploadingConfigRevision", ""))                        \
    ROW(OverrideUpdateChannelName,        fixedText("OverrideUpdateChannelName", ""))                      \
    ROW(ClusterConfigDownloaded,          fixedInt64("ClusterConfigDownloaded", 0))                        \
    ROW(SiteList,                         emptyBytes("SiteList"))                                          \
    ROW(ProtLogConfig,                    fixedText("ProtLogConfig", ""))                                  \
    ROW(ProtLogUserId,                    fixedText("ProtLogUserId", ""))                                  \
    ROW(ProtLogNext,                      fixedInt64("ProtLogNext", 0))                                    \
    ROW(ProtLogEndedNotificationShown,    fixedBool("ProtLogEndedNotificationShown", false))               \
    ROW(ProtectionLogTutorialShown,       fixedBool("ProtectionLogTutorialShown", false))                  \
    ROW(CachedUA,                         fixedText("CachedUA", ""))                                       \
    ROW(Language,                         fixedText("Language", "en"))                                     \
    ROW(ClientAuthFailureData,            fixedText("ClientAuthFailureData", ""))                          \
    ROW(ClientAuthFailureTime,            fixedInt64("ClientAuthFailureTime", 0))                          \
    /* User-interface state kept for the GUI */                                                            \
    ROW(LaunchAtStartup,                  fixedBool("LaunchAtStartup", false))                             \
    ROW(LaunchVelmoraWhenSystemStarts,    fixedBool("LaunchVelmoraWhenSystemStarts", true))                \
    ROW(ImproveServiceEnabled,            fixedBool("ImproveServiceEnabled", false))                       \
    ROW(ImproveServiceOptInOutStatusSentOnce, unread("ImproveServiceOptInOutStatusSentOnce", T::Bool))     \
    ROW(NotificationsEnabled,             unread("NotificationsEnabled", T::Bool))                         \
    ROW(HideTrayNotification,             unread("HideTrayNotification", T::Bool))                         \
    ROW(LocaleChangeNotificationEnabled,  unread("LocaleChangeNotificationEnabled", T::Bool))              \
    ROW(HighDpiScalingEnabled,            presentWins(computed("HighDpiScalingEnabled", T::Bool), true))   \
    ROW(ProductStartedFirstTime,          unread("ProductStartedFirstTime", T::Int64))                     \
    ROW(TutorialCompletedMainScreenLocations, unread("TutorialCompletedMainScreenLocations", T::Bool))     \
    ROW(TutorialCompletedMainScreenONButton, unread("TutorialCompletedMainScreenONButton", T::Bool))       \
    ROW(ShouldShowSurvey1,                unread("ShouldShowSurvey1", T::Bool))                            \
    ROW(Survey1ShownCounter,              unread("Survey1ShownCounter", T::Int))                           \
    ROW(SurveysEnabled,                   unread("SurveysEnabled", T::Bool))                               \
    ROW(PulseEventSentTime,               unread("PulseEventSentTime", T::Int))                            \
    ROW(CurrentlyDownloadedUpdateVersion, unread("CurrentlyDownloadedUpdateVersion", T::Text))             \
    ROW(UpdateAttemptsPrefix,             prefix(unread("UpdateAttempts_", T::Int)))                       \
    ROW(UpdateAttemptTimePrefix,          prefix(unread("UpdateAttemptTime_", T::Int64)))                  \
    ROW(aid,                              unread("aid", T::Text))                                          \
    ROW(pid,                              unread("pid", T::Text))                                          \
    /* The GUI's additions */                                                                              \
    ROW(CaptivePortalLoginUrl,            fixedText("CaptivePortalLoginUrl", "http://www.msftconnecttest.com/redirect")) \
    ROW(CaptivePortalDialogEnabled,       fixedBool("CaptivePortalDialogEnabled", true))                   \
    ROW(ForcedHighDpiScalingEnabled,      fixedBool("ForcedHighDpiScalingEnabled", false))                 \
    ROW(ConflictingAppRegPath,            fixedText("ConflictingAppRegPath", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvalt\\NS\\default\\Monoclave")) \
    ROW(ConflictingAppRegValueName,       fixedText("ConflictingAppRegValueName", "ProductName"))          \
    ROW(InstallationResultPrefix,         prefix(fixedInt("inst_res_", 0)))                                \
    ROW(InstallationTimePrefix,           prefix(fixedInt("inst_time_", 0)))                               \
    /* Read only by the GUI, whose build of the settings manager shares this list */                       \
    ROW(config,                           unread("config", T::Text))                                       \
    ROW(CustomScalingRatio,               unread("CustomScalingRatio", T::Text))                           \
    ROW(DPUrl,                            unread("DPUrl", T::Text))                                        \
    ROW(OverrideVorn2HttpsDisabled,       unread("OverrideVorn2HttpsDisabled", T::Bool))                   \
    ROW(RouteCheckNotificationEnabled,    unread("RouteCheckNotificationEnabled", T::Bool))                \
    ROW(UpdateDownloadUrl,                unread("UpdateDownloadUrl", T::Text))                            \
    ROW(CustomizationID,                  unread("CustomizationID", T::Text))                              \
    ROW(OperatorID,                       unread("OperatorID", T::Text))                                   \
    ROW(PrivateSearchDisabled,            unread("PrivateSearchDisabled", T::Bool))                        \
    ROW(SystemProxyConfigUsageEnabled,    unread("SystemProxyConfigUsageEnabled", T::Bool))                \
    ROW(UpdateUrl,                        unread("UpdateUrl", T::Text))
// clang-format on

#define HLX_DECLARE_SETTING_KEY(id, definition) inline constexpr HLXSettingKey id = definition;
HLX_SETTINGS_KEY_TABLE(HLX_DECLARE_SETTING_KEY)
#undef HLX_DECLARE_SETTING_KEY

// Every row above, in table order.
const std::vector<const HLXSettingKey*>& all();

// Stored under a backend message id + this suffix: when its system notification was shown.
inline constexpr const char* kSystemNotificationSuffix = "_sysnf";

// Declared for the programs that share these names; no code here reads them.
inline constexpr const char* kCustomScalingRatio = "CustomScalingRatio";
inline constexpr const char* kDPUrl = "DPUrl";
inline constexpr const char* kOverrideVorn2HttpsDisabled = "OverrideVorn2HttpsDisabled";
inline constexpr const char* kRouteCheckNotificationEnabled = "RouteCheckNotificationEnabled";
inline constexpr const char* kSystemProxyConfigUsageEnabled = "SystemProxyConfigUsageEnabled";
inline constexpr const char* kUpdateDownloadUrl = "UpdateDownloadUrl";
inline constexpr const char* kUpdateUrl = "UpdateUrl";
inline constexpr const char* kConfig = "config";

}  // namespace HLXSettingsKeys
