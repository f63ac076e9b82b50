/*
 * Supplies one place for the words compared or looked up across the GUI, in two forms: narrow
 * views that are usable at compile time, and QString objects that exist once and are filled at
 * start-up. The settings table stores pointers to the rows in HLXSettingsKeys, so it copies
 * nothing and follows changes made there. Its size is written by hand: one entry too many fails to
 * compile, but one too few leaves a null pointer at the end, so the number has to change together
 * with the list.
 */
#pragma once
// The names the GUI shares with the service and the SDK: settings value names, IPC message
// names and keys, VPN state texts, and the GUI's own fixed words. Narrow names come from the
// shared key headers (one definition each); the QString copies are made from them during
// static initialisation, so they exist before main and always spell the same.
// Constant data: any thread.
#include <QString>

#include <array>
#include <string_view>

#include "common/keys/HLXGlobalKeys.h"
#include "common/settings/HLXSettingsKeys.h"

namespace GuiKeys {

// Every settings value name the GUI and the service share, as rows of the settings table.
inline constexpr std::array<const HLXSettingKey*, 107> kSettingsNames = {
    &HLXSettingsKeys::AdditionalOpenVpnConfigs,
    &HLXSettingsKeys::AdditionalOpenVpnTcpConfigs,
    &HLXSettingsKeys::AdditionalOpenVpnUdpConfigs,
    &HLXSettingsKeys::AllowedClientPaths,
    &HLXSettingsKeys::AllowRecursiveRouting,
    &HLXSettingsKeys::AntiTrackingCounter,
    &HLXSettingsKeys::AppPath,
    &HLXSettingsKeys::AutomaticSelectionEnabled,
    &HLXSettingsKeys::BrowsingProtection,
    &HLXSettingsKeys::BrowsingProtectionCounter,
    &HLXSettingsKeys::BrowsingProtectionHttpsMode,
    &HLXSettingsKeys::CachedUA,
    &HLXSettingsKeys::CaptivePortalLoginUrl,
    &HLXSettingsKeys::CertRenewalCheckTime,
    &HLXSettingsKeys::CertStoreRefreshAttemptTime,
    &HLXSettingsKeys::ClientAuthFailureData,
    &HLXSettingsKeys::ClientAuthFailureTime,
    &HLXSettingsKeys::ClusterConfigDownloaded,
    &HLXSettingsKeys::config,
    &HLXSettingsKeys::CurrentlyDownloadedUpdateVersion,
    &HLXSettingsKeys::CurrentVpnState,
    &HLXSettingsKeys::CustomizationID,
    &HLXSettingsKeys::CustomScalingRatio,
    &HLXSettingsKeys::DefaultSite,
    &HLXSettingsKeys::DPUrl,
    &HLXSettingsKeys::DriverGuid,
    &HLXSettingsKeys::DriverInterfaceName,
    &HLXSettingsKeys::HealthCheckDelay,
    &HLXSettingsKeys::HideTrayNotification,
    &HLXSettingsKeys::HighDpiScalingEnabled,
    &HLXSettingsKeys::ImproveServiceEnabled,
    &HLXSettingsKeys::InstallationRootDirectory,
    &HLXSettingsKeys::KillSwitchEnabled,
    &HLXSettingsKeys::Language,
    &HLXSettingsKeys::LaunchAtStartup,
    &HLXSettingsKeys::LaunchVelmoraWhenSystemStarts,
    &HLXSettingsKeys::LocaleChangeNotificationEnabled,
    &HLXSettingsKeys::MaxVpnAutoRetries,
    &HLXSettingsKeys::MetricValueForLeakPrevention,
    &HLXSettingsKeys::NearestSite,
    &HLXSettingsKeys::NotificationsEnabled,
    &HLXSettingsKeys::OEMInstallationDetected,
    &HLXSettingsKeys::OEMWelcomeShown,
    &HLXSettingsKeys::OpenVpn64Supported,
    &HLXSettingsKeys::OpenVpnDhcpPreReleaseEnabled,
    &HLXSettingsKeys::OpenVpnDnsRegisterEnabled,
    &HLXSettingsKeys::OpenVpnMaxTcpRemotes,
    &HLXSettingsKeys::OpenVpnMaxUdpRemotes,
    &HLXSettingsKeys::OpenVpnSigTermMaxWaitMsecs,
    &HLXSettingsKeys::OpenVpnSocketSizeModEnabled,
    &HLXSettingsKeys::OpenVpnSuppressTimestampsEnabled,
    &HLXSettingsKeys::OpenVpnVerb,
    &HLXSettingsKeys::OperatorID,
    &HLXSettingsKeys::OverrideDnsAddressForLeakPrevention,
    &HLXSettingsKeys::OverrideDnsLeakPreventionMode,
    &HLXSettingsKeys::OverrideIPv6Behavior,
    &HLXSettingsKeys::OverrideIsOpenVpnPeerIdEnabled,
    &HLXSettingsKeys::OverrideSetDefaultRoute,
    &HLXSettingsKeys::OverrideUpdateChannelName,
    &HLXSettingsKeys::OverrideUseDnsAddressInLeakPrevention,
    &HLXSettingsKeys::OverrideVorn2HttpsDisabled,
    &HLXSettingsKeys::PostponeHoldReleaseInSleepState,
    &HLXSettingsKeys::PrivateSearchDisabled,
    &HLXSettingsKeys::ProductStartedFirstTime,
    &HLXSettingsKeys::ProtectionLogTutorialShown,
    &HLXSettingsKeys::ProtLogConfig,
    &HLXSettingsKeys::ProtLogEndedNotificationShown,
    &HLXSettingsKeys::ProtLogNext,
    &HLXSettingsKeys::ProtLogUserId,
    &HLXSettingsKeys::PulseEventSentTime,
    &HLXSettingsKeys::RecentlyUsedSites,
    &HLXSettingsKeys::RestartAdapterAfterReboot,
    &HLXSettingsKeys::RestartAdapterOnDhcpError,
    &HLXSettingsKeys::RouteCheckDelay,
    &HLXSettingsKeys::RouteCheckDestinationIPv4,
    &HLXSettingsKeys::RouteCheckDestinationIPv6,
    &HLXSettingsKeys::RouteCheckNotificationEnabled,
    &HLXSettingsKeys::ServiceInitData1,
    &HLXSettingsKeys::ServiceInitData2,
    &HLXSettingsKeys::ShouldShowSurvey1,
    &HLXSettingsKeys::SiteList,
    &HLXSettingsKeys::Survey1ShownCounter,
    &HLXSettingsKeys::SurveysEnabled,
    &HLXSettingsKeys::SystemProxyConfigUsageEnabled,
    &HLXSettingsKeys::TmpDnsAddress,
    &HLXSettingsKeys::TrackingProtection,
    &HLXSettingsKeys::TrackingProtectionHttpsMode,
    &HLXSettingsKeys::TrafficCounterIn,
    &HLXSettingsKeys::TrafficCounterOut,
    &HLXSettingsKeys::TrustedNetworks,
    &HLXSettingsKeys::TutorialCompletedMainScreenLocations,
    &HLXSettingsKeys::TutorialCompletedMainScreenONButton,
    &HLXSettingsKeys::UiStartDelay,
    &HLXSettingsKeys::UiStartedOnceAfterInstallation,
    &HLXSettingsKeys::UninstallCertRequested,
    &HLXSettingsKeys::UpdateAttemptsPrefix,
    &HLXSettingsKeys::UpdateAttemptTimePrefix,
    &HLXSettingsKeys::UpdateDownloadUrl,
    &HLXSettingsKeys::UpdateUrl,
    &HLXSettingsKeys::UploadedConfigRevision,
    &HLXSettingsKeys::UploadedConfigTime,
    &HLXSettingsKeys::UploadingConfigRevision,
    &HLXSettingsKeys::Version,
    &HLXSettingsKeys::VpnBypassApps,
    &HLXSettingsKeys::VpnProtocol,
    &HLXSettingsKeys::VpnServiceDnsRegisterEnabled,
    &HLXSettingsKeys::WhiteListedVirtualInterfaces};

// Stored forms of the settings storage.
inline constexpr std::string_view kStoredTrue = "true";
// Lower case, and string_view compares case-sensitively, so "False" does not match.
inline constexpr std::string_view kStoredFalse = "false";
// QSettings writes a byte array in this form, with a closing parenthesis after the data. In
// "@ByteArray(abc)" the payload abc starts after these 11 characters and ends before the last one.
inline constexpr std::string_view kByteArrayPrefix = "@ByteArray(";

// IPC names as QString, for the code that compares them with Qt strings.
extern const QString kQConnectionRestored;
// The extern matters: a const at namespace scope is otherwise private to each source file, and
// every file that includes this header would get an empty string of its own. The definition
// includes this header for the same reason, to get external linkage.
extern const QString kQForeground;
extern const QString kQUserId;
// kQUserId, kQOnlyForUserId and kQSentFromUserId are made from three separate shared names and
// cannot stand in for one another.
extern const QString kQOnlyForUserId;
extern const QString kQProtectionLogResponse;
// Made from a different shared name than kQProtectionLogResponse, so a handler has to compare the
// whole text and not a common beginning.
extern const QString kQProtectionLogConfigResponse;
extern const QString kQTerminate;
// Built from HLXGlobalKeys, whereas the settings table above refers to
// HLXSettingsKeys::OEMWelcomeShown. They are two constants, to be used each in its own place.
extern const QString kQOemWelcomeShown;
// This and the next name likewise come from HLXGlobalKeys and are not the TutorialCompleted rows
// of the settings table.
extern const QString kQTutorialLocationsShown;
extern const QString kQTutorialOnButtonShown;
extern const QString kQPulseSentTs;
extern const QString kQSentFromUserId;

// GUI-only keys and words.
extern const QString kLatestInstallId;
// The GUI's own words are spelled out in GuiKeys.cpp, so a change there has no shared header to
// keep in step with.
extern const QString kLatestInstallationStartTime;
extern const QString kWorkingRenderMode;
// Holds "en". Being a QString filled at run time, it cannot be used in a constant expression,
// unlike the views below.
extern const QString kInitialLanguage;
extern const QString kOrganizationName;

// One character long: the first backslash in the literal just escapes the second.
inline constexpr std::string_view kBackslash = "\\";
inline constexpr std::string_view kSlash = "/";
// Both prefixes are three characters long and differ in the second one, so a test must look beyond
// the first letter, while removing either takes off three characters: "t1_abc" leaves "abc".
inline constexpr std::string_view kBypassAppPrefix1 = "t1_";
inline constexpr std::string_view kBypassAppPrefix2 = "t2_";
// A fixed word that does not go through tr, so it reads the same in each language.
inline constexpr std::string_view kUnknownName = "Unknown";

// The QString copy of a shared narrow name.
QString toQString(std::string_view name);

}  // namespace GuiKeys
