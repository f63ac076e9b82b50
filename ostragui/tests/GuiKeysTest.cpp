// The GUI's shared names: one spelling everywhere, QString copies equal to the narrow ones,
// every settings name known to the settings table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/settings/HLXSettingsKeys.h"
#include "ostragui/core/GuiKeys.h"

namespace {

// The settings value names the GUI and the service share, as the settings storage spells them.
const char* const kExpectedSettingsNames[] = {
        "AdditionalOpenVpnConfigs",
        "AdditionalOpenVpnTcpConfigs",
        "AdditionalOpenVpnUdpConfigs",
        "AllowedClientPaths",
        "AllowRecursiveRouting",
        "AntiTrackingCounter",
        "AppPath",
        "AutomaticSelectionEnabled",
        "BrowsingProtection",
        "BrowsingProtectionCounter",
        "BrowsingProtectionHttpsMode",
        "CachedUA",
        "CaptivePortalLoginUrl",
        "CertRenewalCheckTime",
        "CertStoreRefreshAttemptTime",
        "ClientAuthFailureData",
        "ClientAuthFailureTime",
        "ClusterConfigDownloaded",
        "config",
        "CurrentlyDownloadedUpdateVersion",
        "CurrentVpnState",
        "CustomizationID",
        "CustomScalingRatio",
        "DefaultSite",
        "DPUrl",
        "DriverGuid",
        "DriverInterfaceName",
        "HealthCheckDelay",
        "HideTrayNotification",
        "HighDpiScalingEnabled",
        "ImproveServiceEnabled",
        "InstallationRootDirectory",
        "KillSwitchEnabled",
        "Language",
        "LaunchAtStartup",
        "LaunchVelmoraWhenSystemStarts",
        "LocaleChangeNotificationEnabled",
        "MaxVpnAutoRetries",
        "MetricValueForLeakPrevention",
        "NearestSite",
        "NotificationsEnabled",
        "OEMInstallationDetected",
        "OEMWelcomeShown",
        "OpenVpn64Supported",
        "OpenVpnDhcpPreReleaseEnabled",
        "OpenVpnDnsRegisterEnabled",
        "OpenVpnMaxTcpRemotes",
        "OpenVpnMaxUdpRemotes",
        "OpenVpnSigTermMaxWaitMsecs",
        "OpenVpnSocketSizeModEnabled",
        "OpenVpnSuppressTimestampsEnabled",
        "OpenVpnVerb",
        "OperatorID",
        "OverrideDnsAddressForLeakPrevention",
        "OverrideDnsLeakPreventionMode",
        "OverrideIPv6Behavior",
        "OverrideIsOpenVpnPeerIdEnabled",
        "OverrideSetDefaultRoute",
        "OverrideUpdateChannelName",
        "OverrideUseDnsAddressInLeakPrevention",
        "OverrideVorn2HttpsDisabled",
        "PostponeHoldReleaseInSleepState",
        "PrivateSearchDisabled",
        "ProductStartedFirstTime",
        "ProtectionLogTutorialShown",
        "ProtLogConfig",
        "ProtLogEndedNotificationShown",
        "ProtLogNext",
        "ProtLogUserId",
        "PulseEventSentTime",
        "RecentlyUsedSites",
        "RestartAdapterAfterReboot",
        "RestartAdapterOnDhcpError",
        "RouteCheckDelay",
        "RouteCheckDestinationIPv4",
        "RouteCheckDestinationIPv6",
        "RouteCheckNotificationEnabled",
        "ServiceInitData1",
        "ServiceInitData2",
        "ShouldShowSurvey1",
        "SiteList",
        "Survey1ShownCounter",
        "SurveysEnabled",
        "SystemProxyConfigUsageEnabled",
        "TmpDnsAddress",
        "TrackingProtection",
        "TrackingProtectionHttpsMode",
        "TrafficCounterIn",
        "TrafficCounterOut",
        "TrustedNetworks",
        "TutorialCompletedMainScreenLocations",
        "TutorialCompletedMainScreenONButton",
        "UiStartDelay",
        "UiStartedOnceAfterInstallation",
        "UninstallCertRequested",
        "UpdateAttempts_",
        "UpdateAttemptTime_",
        "UpdateDownloadUrl",
        "UpdateUrl",
        "UploadedConfigRevision",
        "UploadedConfigTime",
        "UploadingConfigRevision",
        "Version",
        "VpnBypassApps",
        "VpnProtocol",
        "VpnServiceDnsRegisterEnabled",
        "WhiteListedVirtualInterfaces"};

// Compares by position, so the order of kSettingsNames counts as much as the spelling: a name
// inserted in the middle of one list and not in the other shifts the rows after it, and each of
// them is reported. Adding a setting therefore means changing both lists at the same index, and
// the name must also be a row of HLXSettingsKeys::all().
TEST(GuiKeys, SettingsNamesAreTheSharedRowsAndKnownToTheSettingsTable) {
    // The loop below indexes both arrays with the same i, so a size difference has to stop the
    // test here. With EXPECT_EQ a longer kSettingsNames would go on to read past the end of
    // kExpectedSettingsNames.
    ASSERT_EQ(GuiKeys::kSettingsNames.size(), std::size(kExpectedSettingsNames));
    std::set<std::string> tableNames;
    // The names are copied into std::string, so the later lookup compares characters and not the
    // addresses of the key rows.
    for (const HLXSettingKey* key : HLXSettingsKeys::all()) tableNames.insert(key->name);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < GuiKeys::kSettingsNames.size(); ++i) {
        // The entries of kSettingsNames are pointers to setting rows, not strings, so the name is
        // read through the row itself.
        const std::string name = GuiKeys::kSettingsNames[i]->name;
        EXPECT_EQ(name, kExpectedSettingsNames[i]);
        EXPECT_TRUE(tableNames.count(name)) << name << " is not in the settings table";
        // insert() returns a pair whose second member is false when the set already holds the
        // name. A name listed twice is thus reported at its second position, even if the expected
        // list repeats it as well.
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
}

// These two settings are stored under a name built at run time: the prefix followed by a version.
// isPrefix marks such rows, whose name is only the beginning of the stored one, so the trailing
// underscore in the expected list belongs to the name.
TEST(GuiKeys, UpdateAttemptNamesArePrefixesForOneValuePerVersion) {
    EXPECT_TRUE(HLXSettingsKeys::UpdateAttemptsPrefix.isPrefix);
    EXPECT_TRUE(HLXSettingsKeys::UpdateAttemptTimePrefix.isPrefix);
    // Joining by plain concatenation puts no separator in between; the underscore comes from the
    // prefix itself, which gives UpdateAttempts_1.2.3.
    const std::string first = std::string(HLXSettingsKeys::UpdateAttemptsPrefix.name) + "1.2.3";
    const std::string second = std::string(HLXSettingsKeys::UpdateAttemptsPrefix.name) + "1.2.4";
    EXPECT_EQ(first, "UpdateAttempts_1.2.3");
    // Two versions must lead to two stored names, otherwise the attempts counted for 1.2.3 would
    // also be counted for 1.2.4.
    EXPECT_NE(first, second);
}

// Both spellings of a key are checked against a literal and not merely against each other. Their
// equality follows from that, and a rename made in both headers at once still fails here.
TEST(GuiKeys, QStringCopiesEqualTheSharedNarrowNames) {
    struct Case {
        // A reference, so the row looks at the GuiKeys constant itself and makes no further
        // QString.
        const QString& copy;
        std::string_view narrow;
        const char* expected;
    };
    const Case cases[] = {
        {GuiKeys::kQConnectionRestored, HLXGlobalKeys::kConnectionRestored, "connection_restored"},
        {GuiKeys::kQForeground, HLXGlobalKeys::kForeground, "foreground"},
        {GuiKeys::kQUserId, HLXGlobalKeys::kUserId, "userId"},
        {GuiKeys::kQOnlyForUserId, HLXGlobalKeys::kOnlyForUserId, "onlyForUserId"},
        {GuiKeys::kQProtectionLogResponse, HLXGlobalKeys::kProtectionLogResponse, "protection_log_response"},
        {GuiKeys::kQProtectionLogConfigResponse, HLXGlobalKeys::kProtectionLogConfigResponse,
         "protection_log_config_response"},
        {GuiKeys::kQTerminate, HLXGlobalKeys::kTerminate, "terminate"},
        {GuiKeys::kQOemWelcomeShown, HLXGlobalKeys::kOemWelcomeShown, "oem_welcome_shown"},
        {GuiKeys::kQTutorialLocationsShown, HLXGlobalKeys::kTutorialLocationsShown, "tutorial_locations_shown"},
        {GuiKeys::kQTutorialOnButtonShown, HLXGlobalKeys::kTutorialOnButtonShown, "tutorial_on_button_shown"},
        {GuiKeys::kQPulseSentTs, HLXGlobalKeys::kPulseSentTs, "pulse_sent_ts"},
        {GuiKeys::kQSentFromUserId, HLXGlobalKeys::kSentFromUserId, "sentFromUserId"},
    };
    for (const Case& c : cases) {
        // The narrow side is a string_view, so this compares length and characters, not pointers.
        EXPECT_EQ(c.narrow, c.expected);
        // toStdString() converts to UTF-8, which brings the QString to the same form as the narrow
        // literal.
        EXPECT_EQ(c.copy.toStdString(), c.expected);
    }
    // The names the GUI does not use are still spelt once, in the shared header.
    EXPECT_EQ(HLXGlobalKeys::kInit, "init");
    EXPECT_EQ(HLXGlobalKeys::kNoCallbackUserId, "hlxnocb");
}

TEST(GuiKeys, VpnStateTextsAndFixedWords) {
    // Each state code is paired with the one text that stands for it, and the table serves both
    // directions of the conversion.
    const std::pair<int, const char*> states[] = {
        {4001, "error_occurred"}, {4002, "not_started"}, {4003, "connecting"}, {4004, "off"}, {4005, "connected"}};
    for (const auto& [state, text] : states) {
        EXPECT_EQ(HLXGlobalKeys::vpnStateText(state), text);
        // The way back is checked against the table too, for example connecting must give 4003.
        // Two texts swapped in both functions would survive a simple round trip, but not this.
        EXPECT_EQ(HLXGlobalKeys::vpnStateFromText(text), state);
    }
    EXPECT_EQ(GuiKeys::kLatestInstallId, QStringLiteral("LatestInstallId"));
    EXPECT_EQ(GuiKeys::kLatestInstallationStartTime, QStringLiteral("LatestInstallationStartTime"));
    EXPECT_EQ(GuiKeys::kWorkingRenderMode, QStringLiteral("WorkingRenderMode"));
    EXPECT_EQ(GuiKeys::kInitialLanguage, QStringLiteral("en"));
    EXPECT_EQ(GuiKeys::kOrganizationName, QStringLiteral("Corvalt"));
    // The literal is an escape sequence, so the expected value is a single backslash character.
    EXPECT_EQ(GuiKeys::kBackslash, "\\");
    EXPECT_EQ(GuiKeys::kSlash, "/");
    // The two prefixes have the same length and differ in the digit alone; the underscore is part
    // of each.
    EXPECT_EQ(GuiKeys::kBypassAppPrefix1, "t1_");
    EXPECT_EQ(GuiKeys::kBypassAppPrefix2, "t2_");
    EXPECT_EQ(GuiKeys::kUnknownName, "Unknown");
    // Booleans kept as text use these lower-case words, the same ones QVariant gives when it turns
    // a bool into a string.
    EXPECT_EQ(GuiKeys::kStoredTrue, "true");
    EXPECT_EQ(GuiKeys::kStoredFalse, "false");
    // The bracket stays open because QSettings writes a QByteArray in its text form as
    // @ByteArray(...), so the constant matches the start of such a value and not the whole of it.
    EXPECT_EQ(GuiKeys::kByteArrayPrefix, "@ByteArray(");
}

}  // namespace
