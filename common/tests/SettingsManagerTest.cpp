// The settings manager: its life cycle (initial values seen through the platform's jvreg
// tool, read-only refusals, one initialisation under racing threads), the key table (type,
// default and override rule of every key) and the accessors with logic of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXBypassAppInfo.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/HLXSettingsManagerPrivate.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/CryptoTestSupport.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "common/text/HLXStringUtils.h"
#include "common/util/HLXUtils.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/ProcessRoot.h"

// The settings singletons stay with the root they were first made in.
JV_TEST_SUITE_SHARES_PROCESS_ROOT(SettingsManagerTest);

#ifndef JV_TEST_JVREG
#error "JV_TEST_JVREG must name the platform's jvreg tool"
#endif

namespace {

namespace C = HLXCustomizationConfig;
namespace Keys = HLXSettingsKeys;
using Type = HLXSettingType;

// The product key as the (32-bit) programs see it.
const char* const kProductKey = "HKLM\\Software\\Corvalt\\Velmora";

// The environment assignment that puts a child under `root`; none for the test's own root.
std::string inRoot(const std::string& root) { return root.empty() ? "" : "JV_STATE_ROOT='" + root + "' "; }

// A new state root of its own for a child, for a test that needs a first start: the settings
// singletons of this process may have started under the test's own root already.
std::string freshRoot(const std::string& name) {
    const std::string root = plat::statePath(name);
    plat::makeDirectories(root, 0755);
    return root;
}

// Returns the tool's output with its error text mixed in and drops the exit status, so a failed
// "set" or "delete" shows only in the values a test reads afterwards. An empty `root` leaves the
// tool under the test's own root.
std::string jvreg(const std::string& arguments, const std::string& root = "") {
    return cryptotest::run(inRoot(root) + JV_TEST_JVREG + " --view 32 " + arguments + " 2>&1").output;
}

// The whole text is also used as a snapshot: two equal dumps mean that no value under the product
// key was added, changed or removed in between.
std::string dumpProduct(const std::string& root = "") {
    return jvreg(std::string("dump '") + kProductKey + "'", root);
}

// name -> dump form ("sz:\"x\"", "dword:00000001", ...) of the product key's own values.
std::map<std::string, std::string> productValues(const std::string& root = "") {
    // Reads the dump line by line and keeps track of which key's section it is in, so that values
    // of other keys, subkeys included, are left out.
    std::map<std::string, std::string> values;
    std::istringstream lines(dumpProduct(root));
    std::string line;
    bool inKey = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            // The dump spells the hive name in full while kProductKey has the short form. Adding 5
            // skips "HKLM\\", so both sides end in "Software\\Corvalt\\Velmora".
            inKey = line == std::string("[HKEY_LOCAL_MACHINE\\") + (kProductKey + 5) + "]";
            continue;
        }
        // A value line has the form "name"=data, and the first quote followed by an equals sign
        // ends the name. For "AppPath"=sz:"x" that is position 8: the name is the 7 characters
        // from position 1, and the data begins at position 10.
        const auto eq = line.find("\"=");
        if (!inKey || line.empty() || line[0] != '"' || eq == std::string::npos) continue;
        values[line.substr(1, eq - 1)] = line.substr(eq + 2);
    }
    return values;
}

// Booleans are kept as text in the registry too, so a stored true is expected as quoted("true")
// and not as a number.
std::string quoted(const std::string& text) { return "sz:\"" + text + "\""; }

// Log lines at or above debug importance, captured while the object lives.
class LogCapture {
public:
    // Takes over the process's one log callback, and the callback holds a pointer to this object.
    // The lock is needed because the racing test logs from several threads at once.
    LogCapture() {
        jv::logging::setLogCallback([this](JV::LogLevel level, const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(level, message);
        });
    }
    // Puts the console writer back, not the callback that was there before. Captures must
    // therefore not be nested: the end of the inner one would also end the outer one.
    ~LogCapture() { jv::logging::setLogCallback(jv::logging::writeToConsole); }

    // Returns copies made under the lock, so the caller can go through them while other threads
    // are still logging.
    std::vector<std::string> messages(JV::LogLevel level) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [l, m] : lines_)
            if (l == level) out.push_back(m);
        return out;
    }
    // Counts lines of every level that contain the text, and a line that contains it twice counts
    // once. Tests pass the start of a message to count it whatever follows.
    int count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& line : lines_)
            if (line.second.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<JV::LogLevel, std::string>> lines_;
};

// ---- the key table as the settings are specified: the oracle of the table test

enum class Expect { Fixed, Custom, Caller, Computed, None };
// Stored means that the default stands in only for an absent value. PresentWins lets a present
// override win even if it is empty or false. BelowLimit gives the default for values under
// `limit`, and NegativeZero gives 0 for values below zero. EmptyGivesZero exists only on the
// test's side: the key itself says PresentWins, but a stored empty text reads as "0".
enum class Rule { Stored, PresentWins, BelowLimit, NegativeZero, EmptyGivesZero };

// One row states what the settings promise for one key, written independently of the program's own
// table so that a change on either side alone fails the test.
struct Row {
    const char* name;
    Type type;
    Expect from;
    // Text form of the default: "true"/"false", decimal numbers, text, list items joined by
    // '|', bytes as hex. For Custom rows: with no customization data, then with the flipped
    // customization of the override test (kFlippedCustomization).
    const char* defaultText;
    // Filled only for Custom rows. The two HTTPS modes show how words become numbers: "Enabled" in
    // the flipped customization is expected as 1 and "Disabled" as 2.
    const char* flippedText;
    Rule rule;
    // Used by the BelowLimit rows only, as the smallest value that is accepted: 1 for UiStartDelay
    // and 1000 for HealthCheckDelay. The other rows have 0.
    int64_t limit;
};

// Customization values that differ from every built-in one the settings fall back on.
const char* const kFlippedCustomization =
    "UseKillSwitchByDefault=true\n"
    "IsOpenVpn64Supported=false\n"
    "IsOpenVpnPeerIdEnabled=true\n"
    "SetDefaultRoute=true\n"
    "OpenVpnTunnelingDriverName=tundrv\n"
    "WintunSupported=false\n"
    "DnsLeakPreventionMode=3\n"
    "DnsAddressForLeakPrevention=10.1.2.53\n"
    "IPv6Behavior=2\n"
    "ReportVpnConnectivityIssues=false\n"
    "IpSecSupported=true\n"
    "UseIpSecByDefault=true\n"
    "BrowsingProtectionEnabledByDefault=false\n"
    "TrackingProtectionEnabledByDefault=false\n"
    "BrowsingProtectionHTTPSModeDefault=Enabled\n"
    "TrackingProtectionHTTPSModeDefault=Disabled\n";

// A new, removed or renamed key has to be changed here as well, because checkKeyTable compares the
// number of entries and looks up every row by name. The rows are built on the first call and
// shared by later ones.
const std::vector<Row>& specifiedKeys() {
    static const std::vector<Row> rows = {
        {"AppPath", Type::Text, Expect::Computed, "", "", Rule::Stored, 0},
        {"InstallationRootDirectory", Type::Text, Expect::Computed, "", "", Rule::Stored, 0},
        {"Version", Type::Text, Expect::Fixed, "0.0.2.0", "", Rule::Stored, 0},
        {"ProductName", Type::Text, Expect::Fixed, "Corvalt Velmora", "", Rule::Stored, 0},
        {"AllowedClientPaths", Type::List, Expect::Fixed, "", "", Rule::Stored, 0},
        {"OEMInstallationDetected", Type::Bool, Expect::Caller, "", "", Rule::Stored, 0},
        {"OEMWelcomeShown", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"UiStartedOnceAfterInstallation", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"AuditModeDetectionEnabled", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"VpnProtocol", Type::Int, Expect::Caller, "", "", Rule::Stored, 0},
        {"DefaultSite", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"NearestSite", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"RecentlyUsedSites", Type::List, Expect::Fixed, "", "", Rule::Stored, 0},
        {"AutomaticSelectionEnabled", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"CurrentVpnState", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"KillSwitchEnabled", Type::Bool, Expect::Custom, "false", "true", Rule::Stored, 0},
        {"MaxVpnAutoRetries", Type::Int, Expect::Fixed, "200", "", Rule::Stored, 0},
        {"UiStartDelay", Type::Int, Expect::Fixed, "10000", "", Rule::BelowLimit, 1},
        {"ConnectedStateBlockCheckDelayMsecs", Type::Int, Expect::Fixed, "15000", "", Rule::Stored, 0},
        {"UninstallCertRequested", Type::Int, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"OpenVpnVerb", Type::Int, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"OpenVpnSigTermMaxWaitMsecs", Type::Int, Expect::Fixed, "10000", "", Rule::Stored, 0},
        {"OpenVpnMaxTcpRemotes", Type::Int, Expect::Fixed, "2", "", Rule::Stored, 0},
        {"OpenVpnMaxUdpRemotes", Type::Int, Expect::Fixed, "2", "", Rule::Stored, 0},
        {"OpenVpnDhcpPreReleaseEnabled", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"OpenVpnDnsRegisterEnabled", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"OpenVpnSocketSizeModEnabled", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"OpenVpnSuppressTimestampsEnabled", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"OpenVpn64Supported", Type::Bool, Expect::Custom, "true", "false", Rule::PresentWins, 0},
        {"OverrideIsOpenVpnPeerIdEnabled", Type::Bool, Expect::Custom, "false", "true", Rule::PresentWins, 0},
        {"OverrideSetDefaultRoute", Type::Bool, Expect::Custom, "false", "true", Rule::PresentWins, 0},
        {"AdditionalOpenVpnConfigs", Type::List, Expect::Fixed, "", "", Rule::Stored, 0},
        {"AdditionalOpenVpnTcpConfigs", Type::List, Expect::Fixed, "", "", Rule::Stored, 0},
        {"AdditionalOpenVpnUdpConfigs", Type::List, Expect::Fixed, "", "", Rule::Stored, 0},
        {"AllowRecursiveRouting", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"PostponeHoldReleaseInSleepState", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"RestartAdapterOnDhcpError", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"RestartAdapterAfterReboot", Type::Bool, Expect::Caller, "", "", Rule::Stored, 0},
        {"DriverGuid", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"DriverInterfaceName", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"OverrideCurrentlySelectedDriverName", Type::Text, Expect::Custom, "jvvelmorawintun", "tundrv",
         Rule::PresentWins, 0},
        {"TunnelingDriverChangeDone", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"WintunSupported", Type::Bool, Expect::Custom, "true", "false", Rule::PresentWins, 0},
        {"VpnServiceDnsRegisterEnabled", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"OverrideDnsLeakPreventionMode", Type::Text, Expect::Custom, "0", "3", Rule::EmptyGivesZero, 0},
        {"OverrideDnsAddressForLeakPrevention", Type::Text, Expect::Custom, "", "10.1.2.53", Rule::PresentWins, 0},
        {"OverrideUseDnsAddressInLeakPrevention", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"MetricValueForLeakPrevention", Type::Text, Expect::Fixed, "1", "", Rule::Stored, 0},
        {"TmpDnsAddress", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"OverrideIPv6Behavior", Type::Text, Expect::Custom, "0", "2", Rule::PresentWins, 0},
        {"HealthCheckDelay", Type::Int, Expect::Fixed, "15000", "", Rule::BelowLimit, 1000},
        {"RouteCheckDelay", Type::Int, Expect::Fixed, "10000", "", Rule::Stored, 0},
        {"RouteCheckDestinationIPv4", Type::Text, Expect::Fixed, "8.8.8.8", "", Rule::Stored, 0},
        {"RouteCheckDestinationIPv6", Type::Text, Expect::Fixed, "2001:4860:4860::8888", "", Rule::Stored, 0},
        {"VpnConnectivityCheckInterval", Type::Int, Expect::Fixed, "90000", "", Rule::NegativeZero, 0},
        {"VpnConnectivityReportingEnabled", Type::Bool, Expect::Custom, "true", "false", Rule::PresentWins, 0},
        {"WhiteListedVirtualInterfaces", Type::List, Expect::Fixed, "", "", Rule::Stored, 0},
        {"AllowIpv4LanRanges", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"AllowIpv4LocalMulticast", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"AllowIpv4AdministrativeMulticast", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"AllowIpv6LanRanges", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"AllowIpv6LinkLocalMulticast", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"AllowIpv6SiteLocalMulticast", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"OverrideIsIpSecSupported", Type::Bool, Expect::Custom, "false", "true", Rule::PresentWins, 0},
        {"OverrideUseIpSecAsDefault", Type::Bool, Expect::Custom, "false", "true", Rule::PresentWins, 0},
        {"OverrideIpSecServerCertRootCaFriendlyName", Type::Text, Expect::Fixed, "ISRG Root X1", "",
         Rule::PresentWins, 0},
        {"DisableIpSecTrustedRootsUpdate", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"CertStoreRefreshAttemptTime", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"BrowsingProtection", Type::Bool, Expect::Custom, "true", "false", Rule::Stored, 0},
        {"TrackingProtection", Type::Bool, Expect::Custom, "true", "false", Rule::Stored, 0},
        {"BrowsingProtectionHttpsMode", Type::Int, Expect::Custom, "0", "1", Rule::Stored, 0},
        {"TrackingProtectionHttpsMode", Type::Int, Expect::Custom, "0", "2", Rule::Stored, 0},
        {"AntiTrackingCounter", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"BrowsingProtectionCounter", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"TrafficCounterIn", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"TrafficCounterOut", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"TrustedNetworks", Type::Bytes, Expect::Fixed, "", "", Rule::Stored, 0},
        {"IsTrustedNetworkAlways", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"VpnBypassApps", Type::List, Expect::Fixed, "", "", Rule::Stored, 0},
        {"CaptivePortalChecksEnabled", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"MaxCaptivePortalChecks", Type::Int, Expect::Fixed, "3", "", Rule::Stored, 0},
        {"TE_disabled_", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"ServiceInitData1", Type::Bytes, Expect::Fixed, "", "", Rule::Stored, 0},
        {"ServiceInitData2", Type::Bytes, Expect::Fixed, "", "", Rule::Stored, 0},
        {"CertRenewalCheckTime", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"UploadedConfigRevision", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"UploadedConfigTime", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"UploadingConfigRevision", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"OverrideUpdateChannelName", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"ClusterConfigDownloaded", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"SiteList", Type::Bytes, Expect::Fixed, "", "", Rule::Stored, 0},
        {"ProtLogConfig", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"ProtLogUserId", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"ProtLogNext", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"ProtLogEndedNotificationShown", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"ProtectionLogTutorialShown", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"CachedUA", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"Language", Type::Text, Expect::Fixed, "en", "", Rule::Stored, 0},
        {"ClientAuthFailureData", Type::Text, Expect::Fixed, "", "", Rule::Stored, 0},
        {"ClientAuthFailureTime", Type::Int64, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"LaunchAtStartup", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"LaunchVelmoraWhenSystemStarts", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"ImproveServiceEnabled", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"ImproveServiceOptInOutStatusSentOnce", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"NotificationsEnabled", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"HideTrayNotification", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"LocaleChangeNotificationEnabled", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"HighDpiScalingEnabled", Type::Bool, Expect::Computed, "", "", Rule::PresentWins, 0},
        {"ProductStartedFirstTime", Type::Int64, Expect::None, "", "", Rule::Stored, 0},
        {"TutorialCompletedMainScreenLocations", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"TutorialCompletedMainScreenONButton", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"ShouldShowSurvey1", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"Survey1ShownCounter", Type::Int, Expect::None, "", "", Rule::Stored, 0},
        {"SurveysEnabled", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"PulseEventSentTime", Type::Int, Expect::None, "", "", Rule::Stored, 0},
        {"CurrentlyDownloadedUpdateVersion", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"UpdateAttempts_", Type::Int, Expect::None, "", "", Rule::Stored, 0},
        {"UpdateAttemptTime_", Type::Int64, Expect::None, "", "", Rule::Stored, 0},
        {"aid", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"pid", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"CaptivePortalLoginUrl", Type::Text, Expect::Fixed, "http://www.msftconnecttest.com/redirect", "",
         Rule::Stored, 0},
        {"CaptivePortalDialogEnabled", Type::Bool, Expect::Fixed, "true", "", Rule::Stored, 0},
        {"ForcedHighDpiScalingEnabled", Type::Bool, Expect::Fixed, "false", "", Rule::Stored, 0},
        {"ConflictingAppRegPath", Type::Text, Expect::Fixed,
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvalt\\NS\\default\\Monoclave", "", Rule::Stored, 0},
        {"ConflictingAppRegValueName", Type::Text, Expect::Fixed, "ProductName", "", Rule::Stored, 0},
        {"inst_res_", Type::Int, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"inst_time_", Type::Int, Expect::Fixed, "0", "", Rule::Stored, 0},
        {"config", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"CustomScalingRatio", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"DPUrl", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"OverrideVorn2HttpsDisabled", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"RouteCheckNotificationEnabled", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"UpdateDownloadUrl", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"CustomizationID", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"OperatorID", Type::Text, Expect::None, "", "", Rule::Stored, 0},
        {"PrivateSearchDisabled", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"SystemProxyConfigUsageEnabled", Type::Bool, Expect::None, "", "", Rule::Stored, 0},
        {"UpdateUrl", Type::Text, Expect::None, "", "", Rule::Stored, 0},
    };
    return rows;
}

// These names are incomplete on their own and get a suffix at run time, such as an event name in
// "TE_disabled_connect" or a version in "inst_res_1.2".
const std::set<std::string>& prefixNames() {
    static const std::set<std::string> names = {"TE_disabled_", "UpdateAttempts_", "UpdateAttemptTime_", "inst_res_",
                                                "inst_time_"};
    return names;
}

// The table reader's answer for a key, as text. Caller-default keys get the caller default
// `callerBool`/`callerInt`.
std::string readAsText(const SettingsManager& settings, const HLXSettingKey& key, const std::string& suffix,
                       bool callerBool = true, int32_t callerInt = 7) {
    // The key's type selects the reader, and keys whose default comes from the caller go to the
    // ...Or readers with that default passed in. The suffix reaches only the boolean and integer
    // readers, which is enough because the prefix keys are all of those types and none has a
    // caller default.
    switch (key.type) {
    case Type::Bool:
        return (key.defaultFrom == HLXSettingDefault::Caller ? settings.boolSettingOr(key, callerBool)
                                                             : settings.boolSetting(key, suffix))
                   ? "true"
                   : "false";
    case Type::Int:
        return std::to_string(key.defaultFrom == HLXSettingDefault::Caller ? settings.intSettingOr(key, callerInt)
                                                                           : settings.intSetting(key, suffix));
    case Type::Int64: return std::to_string(settings.int64Setting(key, suffix));
    case Type::Text: return settings.textSetting(key);
    case Type::List: return HLXStringUtils::join("|", settings.listSetting(key));
    case Type::Bytes: return cryptotest::hexOf(settings.bytesSetting(key));
    }
    // Matches no expected text, so a type without a case in the switch would fail the comparison.
    return "?";
}

// A stored value of the key's type, and the dump form jvreg shows for it.
struct Sample {
    std::string text;      // as readAsText gives it back
    std::string dumpForm;  // as jvreg prints it
};

// The samples are chosen so that a wrong width or a wrong split shows. 4242 is 0x1092 in the dump,
// 0x100000002 would shrink to 2 if it were cut to 32 bits, and the list item "b c" has to survive
// its blank. Bytes are stored as text of the form "@ByteArray(xy)", which is why two printable
// bytes are used.
Sample writeSample(SettingsManager& settings, const std::string& name, Type type) {
    switch (type) {
    case Type::Bool: settings.setBoolValue(name, true); return {"true", quoted("true")};
    case Type::Int: settings.setIntValue(name, 4242); return {"4242", "dword:00001092"};
    case Type::Int64: settings.setLongLongValue(name, 0x100000002LL); return {"4294967298", "qword:0000000100000002"};
    case Type::Text: settings.setStringValue(name, "sample text"); return {"sample text", quoted("sample text")};
    case Type::List: settings.setStringListValue(name, {"a", "b c"}); return {"a|b c", "multi_sz:\"a\",\"b c\""};
    case Type::Bytes:
        settings.setByteArrayValue(name, {'x', 'y'});
        return {cryptotest::hexOf({'x', 'y'}), quoted("@ByteArray(xy)")};
    }
    return {};
}

// Checks every key of the table against the specified rows; `flipped` selects the expected
// customization-derived defaults (the child with kFlippedCustomization).
void checkKeyTable(bool flipped) {
    SettingsManager& settings = SettingsManager::instance();
    // The table is first turned into a map by name. emplace reports false for a name that is
    // already there, so a key listed twice is noticed even though the map would hide it.
    const auto& keys = Keys::all();
    std::map<std::string, const HLXSettingKey*> byName;
    for (const HLXSettingKey* key : keys) {
        EXPECT_TRUE(byName.emplace(key->name, key).second) << "twice in the table: " << key->name;
        EXPECT_EQ(prefixNames().count(key->name) == 1, key->isPrefix) << key->name;
    }
    // Every row is also looked up by name below, so with unique names the equal sizes mean that
    // neither table has a key the other lacks. It stops the test at once, since further checks
    // against a different table would only add noise.
    ASSERT_EQ(specifiedKeys().size(), keys.size());

    // Absent: the default. Present: the stored value, in the registry type of the key's type.
    std::map<std::string, std::string> expectedDump;
    std::map<std::string, std::string> defaults;
    for (const Row& row : specifiedKeys()) {
        SCOPED_TRACE(row.name);
        const auto found = byName.find(row.name);
        ASSERT_NE(found, byName.end());
        const HLXSettingKey& key = *found->second;
        // A prefix key is tested under one made-up full name, for example "TE_disabled_probe".
        const std::string suffix = key.isPrefix ? "probe" : "";
        const std::string name = std::string(row.name) + suffix;
        EXPECT_EQ(row.type, key.type);

        // The first start of the settings or an earlier test may have stored this key already, so
        // it is removed, silently, before the default is read. Without this the check would see a
        // stored value instead.
        settings.remove(name, true);
        ASSERT_FALSE(settings.contains(name));
        std::string expectedDefault = row.defaultText;
        if (row.from == Expect::Custom && flipped) expectedDefault = row.flippedText;
        // These keys have no default of their own, so they are read twice with different ones:
        // false or -3 here, then true or 7 further down. A default built into the table could not
        // satisfy both reads.
        if (row.from == Expect::Caller) {
            EXPECT_EQ(HLXSettingDefault::Caller, key.defaultFrom);
            expectedDefault = row.type == Type::Bool ? "true" : "7";
            EXPECT_EQ(row.type == Type::Bool ? "false" : "-3", readAsText(settings, key, suffix, false, -3));
        }
        // For None and Computed keys the table reader has no default to give and returns the empty
        // value of the type. A computed default, such as the one for HighDpiScalingEnabled, comes
        // from the key's own getter and not from this reader.
        if (row.from == Expect::None || row.from == Expect::Computed) {
            EXPECT_EQ(row.from == Expect::None ? HLXSettingDefault::None : HLXSettingDefault::Computed,
                      key.defaultFrom);
            static const std::map<Type, std::string> empty = {{Type::Bool, "false"}, {Type::Int, "0"},
                                                              {Type::Int64, "0"},    {Type::Text, ""},
                                                              {Type::List, ""},      {Type::Bytes, ""}};
            expectedDefault = empty.at(row.type);
        }
        EXPECT_EQ(expectedDefault, readAsText(settings, key, suffix));
        // Kept for the second pass, which needs the default that applied under this customization
        // in order to store its opposite.
        defaults[row.name] = expectedDefault;

        const Sample sample = writeSample(settings, name, row.type);
        EXPECT_EQ(sample.text, readAsText(settings, key, suffix));
        // Collected here and checked after the loop, so that a single run of the tool covers the
        // samples of all keys.
        expectedDump[name] = sample.dumpForm;
    }
    // jvreg sees every sample in its registry type.
    const auto dumped = productValues();
    for (const auto& [name, form] : expectedDump) {
        const auto found = dumped.find(name);
        ASSERT_NE(found, dumped.end()) << name;
        EXPECT_EQ(form, found->second) << name;
    }

    // The rule's own cases.
    for (const Row& row : specifiedKeys()) {
        SCOPED_TRACE(row.name);
        const HLXSettingKey& key = *byName.at(row.name);
        const std::string suffix = key.isPrefix ? "probe" : "";
        const std::string name = std::string(row.name) + suffix;
        // Each case checks the rule named in the program's table and then a value on which that
        // rule makes a difference. A wrong table entry and a wrong reader therefore fail
        // separately.
        switch (row.rule) {
        case Rule::PresentWins:
            EXPECT_EQ(HLXSettingRule::PresentWins, key.rule);
            if (row.type == Type::Bool) {
                // A present override wins also when it says the opposite of the default.
                const bool opposite = defaults[row.name] != "true";
                settings.setBoolValue(name, opposite);
                EXPECT_EQ(opposite ? "true" : "false", readAsText(settings, key, suffix));
            } else {
                // The keys that get here are all of type Text, so one string writer is enough. An
                // Int key with this rule would need a case of its own.
                settings.setStringValue(name, "");
                EXPECT_EQ("", readAsText(settings, key, suffix)) << "a present empty override wins";
            }
            break;
        case Rule::EmptyGivesZero:
            EXPECT_EQ(HLXSettingRule::PresentWins, key.rule);
            // For OverrideDnsLeakPreventionMode an empty text means mode 0, although the override
            // is present and wins over the customization.
            settings.setStringValue(name, "");
            EXPECT_EQ("0", readAsText(settings, key, suffix));
            break;
        case Rule::BelowLimit:
            EXPECT_EQ(HLXSettingRule::BelowLimitGivesDefault, key.rule);
            // Both sides of the limit are tried. For HealthCheckDelay 999 gives the default 15000,
            // and 1000 is returned as it is.
            settings.setIntValue(name, static_cast<int32_t>(row.limit - 1));
            EXPECT_EQ(row.defaultText, readAsText(settings, key, suffix));
            settings.setIntValue(name, static_cast<int32_t>(row.limit));
            EXPECT_EQ(std::to_string(row.limit), readAsText(settings, key, suffix));
            break;
        case Rule::NegativeZero:
            EXPECT_EQ(HLXSettingRule::NegativeGivesZero, key.rule);
            settings.setIntValue(name, -5);
            EXPECT_EQ("0", readAsText(settings, key, suffix));
            // The raw reader passes the stored -5 on, so a caller can still tell a negative
            // setting from a stored 0.
            EXPECT_EQ(-5, settings.intSettingRaw(key));
            break;
        case Rule::Stored:
            EXPECT_EQ(HLXSettingRule::Stored, key.rule);
            break;
        }
        // The tests of this suite share one state root, so a value left here would act as an
        // override in the tests that follow.
        settings.remove(name, true);
    }
}

}  // namespace

// ---- children, run inside a program copy by the tests below

TEST(SettingsChild, DISABLED_Start) {
    // The first call of instance() opens the store and fills in missing initial values. That is
    // everything this child is for; the parent looks at the registry afterwards.
    SettingsManager::instance();
}

// The state root is a small file system of its own: a write that fits, then the disk filled
// and a write that needs room, then the room back.
TEST(SettingsChild, DISABLED_FullDisk) {
    SettingsManager& settings = SettingsManager::instance();
    // Counts notifications for the probe key only, so that other settings that change meanwhile do
    // not disturb the number.
    int announced = 0;
    settings.setChangeNotification([&announced](const std::string& key) {
        if (key == "FullDiskProbe") ++announced;
    });
    // Half a mebibyte is far more than can fit on the filled disk, yet has ample room on the 8 MiB
    // one once the filler is gone.
    const std::string big(512 * 1024, 'v');
    // The store reads from disk: a value reads back as written only when the disk kept it.
    const auto kept = [&settings](const std::string& value) {
        // The setter gives no result to look at, so reading the value back is the only way to
        // learn whether the write was kept.
        settings.setStringValue("FullDiskProbe", value);
        return settings.getStringValue("FullDiskProbe") == value ? 1 : 0;
    };
    printf("%sroom=%d\n", programtest::kMarker, kept("small"));
    const std::string filler = plat::statePath("filler");
    {
        std::ofstream fill(filler, std::ios::binary);
        const std::string block(64 * 1024, '\0');
        // Writes 64 KiB blocks until one fails, which is when the disk is full. The surrounding
        // braces then close the file, so nothing is left in its buffer when the next write is
        // tried.
        while (fill.write(block.data(), block.size())) {
        }
    }
    printf("%sfull=%d\n", programtest::kMarker, kept(big));
    // Shows that the refused write left the old value whole, neither emptied nor cut short.
    printf("%skept=%s\n", programtest::kMarker, settings.getStringValue("FullDiskProbe").c_str());
    std::remove(filler.c_str());
    printf("%sagain=%d\n", programtest::kMarker, kept(big));
    printf("%sstored=%zu\n", programtest::kMarker, settings.getStringValue("FullDiskProbe").size());
    // Only the writes that were kept may be announced: "small" and the second attempt at the big
    // value, so 2.
    printf("%sannounced=%d\n", programtest::kMarker, announced);
    fflush(stdout);
}

TEST(SettingsChild, DISABLED_KeyTableUnderFlippedCustomization) {
    // Loaded explicitly and first, so that customization data the child cannot read fails here and
    // not later as a long row of wrong defaults.
    ASSERT_TRUE(C::loadCustomizationData(true));
    checkKeyTable(true);
}

TEST(SettingsChild, DISABLED_RacingFirstCalls) {
    // Has to be in place before the first settings call, because the initialisation lines counted
    // at the end are logged during that call.
    LogCapture log;
    constexpr int kThreads = 8;
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::atomic<int> sawAppPath{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // `i` is captured by value because the loop changes it while the threads run. The other
        // variables are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is checked under the lock, so a thread that gets here after
                // notify_all sees `started` and does not wait forever. Holding all threads back
                // until then makes their first calls fall as close together as possible.
                go.wait(lock, [&] { return started; });
            }
            // Four threads ask for the read-write instance and four for the read-only one, so the
            // race covers both kinds of first call at once.
            SettingsManager& settings = (i % 2) ? SettingsManager::readOnlyInstance() : SettingsManager::instance();
            // AppPath is one of the values written at initialisation. If a thread were handed an
            // instance before that had finished, it would read an empty text and the count would
            // stay below 8.
            if (!settings.getStringValue("AppPath").empty()) ++sawAppPath;
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }
    go.notify_all();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(kThreads, sawAppPath.load());
    EXPECT_EQ(1, log.count("HLXSettingsManagerPrivate::initialize: "));
    EXPECT_EQ(1, log.count("HLXSettingsManagerPrivate::initializeReadOnly: "));
}

TEST(SettingsChild, DISABLED_PlainUser) {
    // This child reports its findings as marked values and checks nothing itself, because the
    // right answers depend on the state root the parent gave it.
    LogCapture log;
    SettingsManager& settings = SettingsManager::instance();
    // The second call shows whether a store that could not be opened is tried again. The parent
    // compares the number of attempts, 1 with a store and 2 without.
    SettingsManager::instance();
    // As a plain user's instance is read-only, this write has to be refused with a log line, and
    // the getter below must go on giving the machine's value or the default.
    settings.setIntValue("MaxVpnAutoRetries", 1);
    std::cout << programtest::kMarker << "readonly=" << settings.isReadOnly() << "\n";
    std::cout << programtest::kMarker << "retries=" << settings.getMaxVpnAutoRetries() << "\n";
    std::cout << programtest::kMarker << "apppath=" << settings.contains("AppPath") << "\n";
    std::cout << programtest::kMarker << "invalid=" << log.count("Invalid configuration") << "\n";
    std::cout << programtest::kMarker << "nostore=" << log.count("Failed to open settings store") << "\n";
    std::cout << programtest::kMarker << "notelevated="
              << log.count("HLXSettingsManagerPrivate::initialize: Not elevated: the machine's settings are opened "
                           "for reading only")
              << "\n";
    std::cout << programtest::kMarker << "createtried=" << log.count("Try to create reg key:") << "\n";
    std::cout << programtest::kMarker << "apppathfailure=" << log.count("Cannot write app path to permanent storage")
              << "\n";
    std::cout << programtest::kMarker << "refused="
              << log.count("SettingsManager::setIntValue: Failure! Attempt to write settings in readonly mode: "
                           "MaxVpnAutoRetries")
              << "\n";
}

// The first settings call of its process asks for the read-only instance.
TEST(SettingsChild, DISABLED_ReadOnlyComesSecond) {
    LogCapture log;
    // Nothing in this process may touch the settings before this line, or the order of
    // initialisation would no longer be what is being tested.
    SettingsManager& readOnly = SettingsManager::readOnlyInstance();
    EXPECT_TRUE(readOnly.isReadOnly());
    // The read-write instance was initialised first, initial values included.
    const auto debug = log.messages(JV::LogLevel::Debug);
    // Guards the access to the first message below, and expects at least one line from each of the
    // two initialisations.
    ASSERT_GE(debug.size(), 2u);
    EXPECT_EQ("HLXSettingsManagerPrivate::initialize: ", debug.front());
    EXPECT_EQ(1, log.count("HLXSettingsManagerPrivate::initializeReadOnly: "));
    // The first start fills in exactly six values, the same six that the first-start test lists by
    // name and content.
    EXPECT_EQ(6u, productValues().size());
    EXPECT_EQ(SettingsManager::instance().getStringValue("AppPath"), readOnly.getStringValue("AppPath"));

    int notified = 0;
    readOnly.setChangeNotification([&](const std::string&) { ++notified; });
    // Taken after the initial values are written, so the later comparison shows only what the
    // refused writes and removals did.
    const std::string before = dumpProduct();
    readOnly.setBoolValue("BrowsingProtection", false);
    readOnly.setIntValue("MaxVpnAutoRetries", 5);
    readOnly.setLongLongValue("TrafficCounterIn", 5);
    readOnly.setStringValue("AppPath", "/elsewhere");
    readOnly.setStringListValue("RecentlyUsedSites", {"x"});
    readOnly.setByteArrayValue("TrustedNetworks", {1});
    // Read between the refused writes and the removals: the writers log an error each, while the
    // removals must add none.
    const int errorsBefore = static_cast<int>(log.messages(JV::LogLevel::Error).size());
    readOnly.remove("AppPath");
    // Removes several keys in one call, so the silence of a refused removal is checked for this
    // path as well.
    readOnly.removeProtectionLogSettings();
    EXPECT_EQ(errorsBefore, static_cast<int>(log.messages(JV::LogLevel::Error).size())) << "remove is silent";
    EXPECT_EQ(before, dumpProduct());
    EXPECT_EQ(0, notified);

    const std::string refusal = ": Failure! Attempt to write settings in readonly mode: ";
    // Each writer logs its own name and the key it was given, once. The count of 1 would catch a
    // refusal that is logged again by a helper further down.
    for (const std::string& line :
         {"SettingsManager::setBoolValue" + refusal + "BrowsingProtection",
          "SettingsManager::setIntValue" + refusal + "MaxVpnAutoRetries",
          "SettingsManager::setLongLongValue" + refusal + "TrafficCounterIn",
          "SettingsManager::setStringValue" + refusal + "AppPath",
          "SettingsManager::setStringListValue" + refusal + "RecentlyUsedSites",
          "SettingsManager::setByteArrayValue" + refusal + "TrustedNetworks"}) {
        EXPECT_EQ(1, log.count(line)) << line;
    }
}

// ---- life cycle

TEST(SettingsManagerTest, FirstStartWritesExactlyTheInitialValuesAndLaterStartsChangeNothing) {
    programtest::ProgramFolder program("service");
    const std::string plain = program.path("customization.txt");
    // One value of each pair differs from the built-in default and the other is left out. The
    // expected values below therefore show both sources at work, the customization and the
    // built-in defaults.
    cryptotest::writeFile(plain, "BrowsingProtectionEnabledByDefault=false\nTrackingProtectionHTTPSModeDefault=Disabled\n");
    const auto material = C::defaultCustomizationKeyMaterial();
    ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                            cryptotest::hexOf(material.key), cryptotest::hexOf(material.iv)));

    // A root of its own is needed because the test's own root may already hold settings, and then
    // there would be no first start to look at.
    const std::string machine = freshRoot("first-start-root");
    const std::string root = inRoot(machine);
    auto start = program.runTest("SettingsChild.DISABLED_Start", root);
    ASSERT_EQ(0, start.exitCode) << start.output;
    EXPECT_NE(std::string::npos, start.output.find("Setting default tracking protection HTTPS mode:2"));
    const std::string firstDump = dumpProduct(machine);
    // The whole map is compared, so an extra value fails the test just as a missing one does.
    // Browsing protection is false and the tracking mode 2 because of the customization; the other
    // two protection values are built-in.
    const std::map<std::string, std::string> expected = {
        {"AppPath", quoted(program.folder())},
        {"InstallationRootDirectory", quoted(program.folder())},
        {"BrowsingProtection", quoted("false")},
        {"TrackingProtection", quoted("true")},
        {"BrowsingProtectionHttpsMode", "dword:00000000"},
        {"TrackingProtectionHttpsMode", "dword:00000002"},
    };
    EXPECT_EQ(expected, productValues(machine)) << firstDump;

    // The second start finds all six values present, so the dump must stay the same to the letter
    // and no "Setting default" line may be logged.
    start = program.runTest("SettingsChild.DISABLED_Start", root);
    ASSERT_EQ(0, start.exitCode) << start.output;
    EXPECT_EQ(firstDump, dumpProduct(machine));
    EXPECT_EQ(std::string::npos, start.output.find("Setting default")) << "nothing left to fill";

    // Values already there are never overwritten; a missing one is filled in again.
    jvreg(std::string("set '") + kProductKey + "' TrackingProtection sz false", machine);
    jvreg(std::string("set '") + kProductKey + "' AppPath sz /opt/velmora", machine);
    // Two values are changed and one is deleted before the third start. The changed ones must
    // survive, although they differ from what the program would write, and only the deleted one
    // comes back, with its default 0.
    jvreg(std::string("delete '") + kProductKey + "' BrowsingProtectionHttpsMode", machine);
    start = program.runTest("SettingsChild.DISABLED_Start", root);
    ASSERT_EQ(0, start.exitCode) << start.output;
    auto values = productValues(machine);
    EXPECT_EQ(quoted("false"), values["TrackingProtection"]);
    EXPECT_EQ(quoted("/opt/velmora"), values["AppPath"]);
    EXPECT_EQ("dword:00000000", values["BrowsingProtectionHttpsMode"]);
}

TEST(SettingsManagerTest, ReadOnlyInstanceComesSecondAndRefusesEveryWrite) {
    programtest::ProgramFolder program("readonly");
    const auto result = program.runTest("SettingsChild.DISABLED_ReadOnlyComesSecond", inRoot(freshRoot("readonly-root")));
    EXPECT_EQ(0, result.exitCode) << result.output;
    // The exit status alone is not enough: a filter that matches no test, for instance after the
    // child was renamed, also ends with status 0.
    EXPECT_NE(std::string::npos, result.output.find("[  PASSED  ] 1 test.")) << result.output;
}

TEST(SettingsManagerTest, RacingFirstCallsInitialiseEachInstanceOnce) {
    programtest::ProgramFolder program("racing");
    // The race exists only at the first calls of a process, so each round needs a new one. Three
    // rounds give a rare interleaving more chances to show.
    for (int round = 0; round < 3; ++round) {
        const auto result = program.runTest("SettingsChild.DISABLED_RacingFirstCalls");
        EXPECT_EQ(0, result.exitCode) << result.output;
    }
}

// A plain user's program reads the machine's settings and never tries to write or create the
// machine's key: no failure lines at each start. Without the key there is no store, readers
// give their defaults and every call tries again.
TEST(SettingsManagerTest, APlainUsersProgramReadsTheMachinesSettingsAndNeverWritesThem) {
    programtest::ProgramFolder program("unprivileged");
    // The service's first start makes the machine's settings, under a root of their own.
    const std::string machineRoot = freshRoot("machine-root");
    const auto start = program.runTest("SettingsChild.DISABLED_Start", inRoot(machineRoot));
    ASSERT_EQ(0, start.exitCode) << start.output;
    // The child runs under another user id and has to pass through every one of these folders to
    // reach both the program and the settings.
    cryptotest::run("chmod 755 '" + plat::stateRoot() + "' '" + plat::statePath("programs") + "' '" +
                    program.folder() + "' '" + machineRoot + "'");
    const std::string libraryPath = program.bringSharedLibrary();
    ASSERT_FALSE(libraryPath.empty());
    // A root without a hive stands for a machine on which the service never ran, so that no store
    // can be opened.
    const std::string emptyRoot = plat::statePath("empty-root");
    ASSERT_TRUE(plat::makeDirectories(emptyRoot, 0755));
    const struct {
        bool machineHive;  // false: a state root without one, so no store at all
        const char* retries;
        const char* appPath;  // what the service wrote, read back
        const char* tries;    // of the store: one when it opens, else one per call
    } cases[] = {{true, "7", "1", "1"}, {false, "200", "0", "2"}};
    // 7 differs from the default of 200. Reading 7 proves that the plain user's program got the
    // machine's value, and 200 that it had no store to read from.
    jvreg(std::string("set '") + kProductKey + "' MaxVpnAutoRetries dword 7", machineRoot);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machineHive ? "the machine's settings" : "no machine hive");
        const std::string before = dumpProduct(machineRoot);
        const std::string root = inRoot(c.machineHive ? machineRoot : emptyRoot);
        // setpriv drops the user, the group and the extra groups, and starts a program directly
        // instead of a shell. The variable assignments are therefore handed to env, which sets
        // them and then runs the child.
        const auto result = cryptotest::run(libraryPath + " setpriv --reuid=65534 --regid=65534 --clear-groups env " +
                                            root + "'" + program.path("program") +
                                            "' --gtest_also_run_disabled_tests --gtest_filter=SettingsChild.DISABLED_PlainUser 2>&1");
        ASSERT_EQ(0, result.exitCode) << result.output;
        const auto values = programtest::markedValues(result.output);
        EXPECT_EQ("1", values.at("readonly"));
        EXPECT_EQ(c.retries, values.at("retries"));
        EXPECT_EQ(c.appPath, values.at("apppath"));
        // The customization is checked on each attempt to open the store. With a hive the first
        // attempt succeeds and is kept, so one line; without it the child's two instance() calls
        // try twice.
        EXPECT_EQ(c.tries, values.at("invalid")) << "no customization beside the program; checked on each try";
        EXPECT_EQ(c.machineHive ? "0" : "2", values.at("nostore")) << "without a store every call tries again";
        EXPECT_EQ("1", values.at("notelevated"));
        // A program that is not elevated must not even try to create the key, so this is 0 in both
        // cases and not merely a failed attempt.
        EXPECT_EQ("0", values.at("createtried"));
        EXPECT_EQ("0", values.at("apppathfailure"));
        EXPECT_EQ("1", values.at("refused"));
        // Compares the machine's settings from outside with the dump taken before the child ran,
        // so a write that got through without a log line would still be found.
        EXPECT_EQ(before, dumpProduct(machineRoot));
    }
}

// A write the full disk refuses is not kept: the old value reads back and nothing is announced.
TEST(SettingsManagerTest, AWriteTheFullDiskRefusesIsNeitherStoredNorAnnounced) {
    // Mounting a file system needs root, so without it the test is skipped and not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    programtest::ProgramFolder program("fulldisk");
    const std::string root = plat::statePath("fulldisk-root");
    ASSERT_TRUE(plat::makeDirectories(root, 0755));
    // unshare gives the command a mount namespace of its own, so the 8 MiB tmpfs is not seen by
    // other processes and goes away with it. The && keeps the child from running on the real disk,
    // which its filler would otherwise fill, if the mount fails.
    const auto result = cryptotest::run(
        "unshare -m bash -c \"mount -t tmpfs -o size=8m tmpfs '" + root + "' && JV_STATE_ROOT='" + root + "' '" +
        program.path("program") +
        "' --gtest_also_run_disabled_tests --gtest_filter=SettingsChild.DISABLED_FullDisk\" 2>&1");
    ASSERT_EQ(0, result.exitCode) << result.output;
    const auto values = programtest::markedValues(result.output);
    EXPECT_EQ("1", values.at("room")) << result.output;
    // The sequence has to be read as a whole: the small value is stored, the big one is refused
    // while the disk is full with "small" still in place, and the same big value is stored once
    // there is room.
    EXPECT_EQ("0", values.at("full")) << result.output;
    EXPECT_EQ("small", values.at("kept")) << result.output;
    EXPECT_EQ("1", values.at("again")) << result.output;
    EXPECT_EQ(std::to_string(512 * 1024), values.at("stored")) << result.output;
    EXPECT_EQ("2", values.at("announced")) << "the two stored writes only";
}

// ---- the key table

TEST(SettingsManagerTest, EveryKeyHasItsTypeDefaultAndRule) { checkKeyTable(false); }

// The table check runs a second time in a child that has customization data beside it, now
// expecting the flippedText column for the Custom rows. It needs a process of its own because this
// one works with the built-in values.
TEST(SettingsManagerTest, CustomizationDefaultsYieldToStoredValues) {
    programtest::ProgramFolder program("flipped");
    const std::string plain = program.path("customization.txt");
    cryptotest::writeFile(plain, kFlippedCustomization);
    const auto material = C::defaultCustomizationKeyMaterial();
    ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                            cryptotest::hexOf(material.key), cryptotest::hexOf(material.iv)));
    const auto result = program.runTest("SettingsChild.DISABLED_KeyTableUnderFlippedCustomization");
    EXPECT_EQ(0, result.exitCode) << result.output;
}

// ---- accessors with logic of their own

TEST(SettingsManagerTest, WritersNotifyUnlessSilent) {
    SettingsManager& settings = SettingsManager::instance();
    std::vector<std::string> notified;
    settings.setChangeNotification([&](const std::string& key) { notified.push_back(key); });
    settings.setIntValue("MaxVpnAutoRetries", 3);
    // The third argument makes the write silent. OpenVpnVerb is therefore missing from the
    // expected list, both for this write and for its silent removal below.
    settings.setIntValue("OpenVpnVerb", 3, true);
    settings.setStringValue("DefaultSite", "fi");
    // A removal is announced like a write, which is why DefaultSite stands in the list twice.
    settings.remove("DefaultSite");
    settings.remove("OpenVpnVerb", true);
    // The callback holds a reference to the local vector and the settings instance outlives this
    // test, so it has to be taken out before the function returns.
    settings.setChangeNotification(nullptr);
    EXPECT_EQ((std::vector<std::string>{"MaxVpnAutoRetries", "DefaultSite", "DefaultSite"}), notified);
    EXPECT_EQ(3, settings.getMaxVpnAutoRetries());
    EXPECT_FALSE(settings.contains("OpenVpnVerb"));
}

// The newest site goes to the front and the list is cut to three: adding A, B, C and D leaves D,
// C, B. Adding a site that is already in the list changes nothing, so C does not move to the
// front.
TEST(SettingsManagerTest, RecentlyUsedSitesKeepTheNewestThree) {
    SettingsManager& settings = SettingsManager::instance();
    for (const char* site : {"A", "B", "C", "D"}) settings.addRecentlyUsedSite(site);
    EXPECT_EQ((std::vector<std::string>{"D", "C", "B"}), settings.getStringListValue("RecentlyUsedSites"));
    settings.addRecentlyUsedSite("C");
    EXPECT_EQ((std::vector<std::string>{"D", "C", "B"}), settings.getStringListValue("RecentlyUsedSites"));
}

// The setters compare with the current reading and return whether they wrote anything. An absent
// key reads as 0, so setting 0 returns false and leaves the key absent.
TEST(SettingsManagerTest, HttpsModeSettersWriteOnlyChanges) {
    SettingsManager& settings = SettingsManager::instance();
    int notified = 0;
    settings.setChangeNotification([&](const std::string&) { ++notified; });
    // The first start stores this key, so it has to be removed to test the absent case; silently,
    // as notifications are being counted.
    settings.remove("BrowsingProtectionHttpsMode", true);
    EXPECT_FALSE(settings.setBrowsingProtectionHttpsMode(0)) << "absent reads as 0";
    EXPECT_FALSE(settings.contains("BrowsingProtectionHttpsMode"));
    EXPECT_TRUE(settings.setBrowsingProtectionHttpsMode(2));
    EXPECT_FALSE(settings.setBrowsingProtectionHttpsMode(2));
    EXPECT_EQ(2, settings.getBrowsingProtectionHttpsMode());
    EXPECT_TRUE(settings.setTrackingProtectionHttpsMode(1));
    EXPECT_FALSE(settings.setTrackingProtectionHttpsMode(1));
    EXPECT_EQ(1, settings.getTrackingProtectionHttpsMode());
    settings.setChangeNotification(nullptr);
    // Four of the six setter calls and the initial removal leave no trace here, except for the two
    // calls that really changed a value.
    EXPECT_EQ(2, notified);
}

TEST(SettingsManagerTest, ClampedDelays) {
    SettingsManager& settings = SettingsManager::instance();
    settings.setIntValue("HealthCheckDelay", 999);
    EXPECT_EQ(15000, settings.getHealthCheckDelay());
    settings.setIntValue("HealthCheckDelay", 1000);
    EXPECT_EQ(1000, settings.getHealthCheckDelay());
    // The sum uses the two delays as their getters return them. With RouteCheckDelay absent that
    // is 1000 + 10000, and after 5 is stored it is 1000 + 5, since the route delay has no lower
    // limit.
    EXPECT_EQ(11000, settings.getHealthAndRouteCheckDelay());
    settings.setIntValue("RouteCheckDelay", 5);
    EXPECT_EQ(1005, settings.getHealthAndRouteCheckDelay());
    settings.setIntValue("UiStartDelay", 0);
    // The limit is 1, so 0 and negative values both give the default of 10000. The shortest delay
    // that can be set is 1.
    EXPECT_EQ(10000, settings.getUiStartDelay());
    settings.setIntValue("UiStartDelay", -1);
    EXPECT_EQ(10000, settings.getUiStartDelay());
    settings.setIntValue("UiStartDelay", 1);
    EXPECT_EQ(1, settings.getUiStartDelay());
    settings.setIntValue("VpnConnectivityCheckInterval", -5);
    EXPECT_EQ(0, settings.getVpnConnectivityCheckInterval());
    EXPECT_EQ(-5, settings.getVpnConnectivityCheckIntervalRaw());
    // A value of the wrong registry type reads as absent.
    settings.setStringValue("MaxVpnAutoRetries", "12");
    // The text "12" is not converted to a number: an Int setting stored as text counts as missing,
    // and each reader gives its own default, here the built-in 200 and below the caller's -1.
    EXPECT_EQ(200, settings.getMaxVpnAutoRetries());
    EXPECT_EQ(-1, settings.getIntValueOrDefault("MaxVpnAutoRetries", -1));
}

TEST(SettingsManagerTest, DnsLeakPreventionModeDigits) {
    SettingsManager& settings = SettingsManager::instance();
    struct Case {
        const char* stored;  // null: absent (customization default, empty)
        bool enabled, byMetric, byNameServer;
    };
    // Absent and empty behave like "0". Modes 1 to 4 are enabled, with the metric used in 3 and 4
    // and the name server in 2 and 4. Mode 0 also answers true for the name server although it is
    // not enabled, so that answer alone does not say that the prevention is on. Other texts switch
    // all three off.
    const std::vector<Case> cases = {
        {nullptr, false, false, true}, {"", false, false, true}, {"0", false, false, true},
        {"1", true, false, false},     {"2", true, false, true}, {"3", true, true, false},
        {"4", true, true, true},       {"5", false, false, false}, {"x", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string label = c.stored ? std::string("'") + c.stored + "'" : "absent";
        // The absent row depends on the removal, since the key may still hold a value from an
        // earlier test under the shared root.
        if (c.stored) settings.setStringValue("OverrideDnsLeakPreventionMode", c.stored);
        else settings.remove("OverrideDnsLeakPreventionMode");
        EXPECT_EQ(c.enabled, settings.isDnsLeakPreventionEnabled()) << label;
        EXPECT_EQ(c.byMetric, settings.isDnsLeakPreventionByMetric()) << label;
        EXPECT_EQ(c.byNameServer, settings.isDnsLeakPreventionByNameServer()) << label;
    }
}

TEST(SettingsManagerTest, DnsAddressUseFollowsOverridesThenCustomization) {
    SettingsManager& settings = SettingsManager::instance();
    EXPECT_FALSE(settings.useDnsAddressInLeakPrevention()) << "built-in customization: no address";
    settings.setStringValue("OverrideDnsAddressForLeakPrevention", "10.0.0.53");
    // A non-empty address is enough to turn its use on, without the separate switch being stored.
    EXPECT_TRUE(settings.useDnsAddressInLeakPrevention());
    EXPECT_EQ("10.0.0.53", settings.getDnsAddressForLeakPrevention());
    settings.setStringValue("OverrideDnsAddressForLeakPrevention", "");
    // The present empty override wins over the customization, and an empty address turns the use
    // off again.
    EXPECT_FALSE(settings.useDnsAddressInLeakPrevention());
    settings.setBoolValue("OverrideUseDnsAddressInLeakPrevention", true);
    // The explicit switch decides on its own: it gives true even though the address override is
    // still empty, so a caller may get true here together with an empty address.
    EXPECT_TRUE(settings.useDnsAddressInLeakPrevention());
}

TEST(SettingsManagerTest, BypassAppsParseAndNeedTheirOs) {
    SettingsManager& settings = SettingsManager::instance();
    EXPECT_FALSE(settings.isVpnBypassInUse());
    LogCapture log;
    // "t1_" marks a desktop program and "t2_" a container app. "x1_bad" has no known mark, so it
    // is logged and left out, and the four texts give three entries in the stored order.
    settings.setVpnBypassApps({"t1_/usr/bin/app", "x1_bad", "t2_Store.App_1.0", "t1_t1_/opt/twice"});
    const auto infos = settings.getVpnBypassAppInfos();
    // Stops the test before the list is indexed, if parsing gave another number of entries.
    ASSERT_EQ(3u, infos.size());
    EXPECT_EQ(HLXBypassAppType::DesktopApp, infos[0]->getType());
    EXPECT_EQ("/usr/bin/app", infos[0]->getIdentifier());
    EXPECT_EQ(HLXBypassAppType::ContainerApp, infos[1]->getType());
    EXPECT_EQ("Store.App_1.0", infos[1]->getIdentifier());
    EXPECT_EQ("/opt/twice", infos[2]->getIdentifier());
    // Both marks are gone from the identifier, but the form used between processes keeps the text
    // as it was stored, with the mark twice.
    EXPECT_EQ("t1_t1_/opt/twice", infos[2]->getIpcFormattedIdentifier());
    EXPECT_EQ(1, log.count("Failed to parse app info:x1_bad"));
    // The platform's model: 64-bit Windows 10 build 19045.
    EXPECT_TRUE(SettingsManager::isSupportedOsForVpnBypassFeature());
    // No app was stored at the beginning of the test and the answer was false. Now there are apps
    // on a supported system, and it is true.
    EXPECT_TRUE(settings.isVpnBypassInUse());
}

TEST(SettingsManagerTest, BypassOsSupportByVersion) {
    programtest::ProgramFolder program("bypassos");
    struct Case {
        const char* environment;
        bool supported;
    };
    for (const Case& c : {Case{"JV_OS_VERSION=10.0.19041", false}, Case{"JV_OS_VERSION=10.0.19042", true},
                          Case{"JV_OS_VERSION=10.1.100", true}, Case{"JV_OS_VERSION=11.0.22000", true},
                          Case{"JV_OS_VERSION=10.0.22000 JV_OS_64BIT=0", false}}) {
        const auto result = program.runTest("SettingsChild.DISABLED_BypassOs", c.environment);
        ASSERT_EQ(0, result.exitCode) << result.output;
        EXPECT_EQ(c.supported ? "true" : "false", programtest::markedValues(result.output).at("supported"))
            << c.environment;
    }
}

TEST(SettingsChild, DISABLED_BypassOs) {
    // Asks without creating a settings instance first, as the function is static; the version
    // comes from the environment the parent sets.
    const bool supported = SettingsManager::isSupportedOsForVpnBypassFeature();
    std::cout << programtest::kMarker << "supported=" << (supported ? "true" : "false") << std::endl;
}

TEST(SettingsManagerTest, TimesProtectionLogAndOtherNamedValues) {
    SettingsManager& settings = SettingsManager::instance();
    settings.storeBackendMessageSeenTime("msg-1");
    settings.storeSystemNotificationShownTime("msg-1");
    // The two stores do not overwrite each other although they get the same id: the time a message
    // was seen is kept under the id itself, the notification time under the id with "_sysnf"
    // added.
    for (const char* key : {"msg-1", "msg-1_sysnf"}) {
        const std::string text = settings.getStringValue(key);
        // Checks the length before the characters are indexed, and then only the separators,
        // because the time itself changes from run to run.
        ASSERT_EQ(17u, text.size()) << key << ": " << text;  // mm/dd/yy HH:MM:SS
        EXPECT_EQ('/', text[2]);
        EXPECT_EQ(' ', text[8]);
        EXPECT_EQ(':', text[11]);
    }

    settings.setBoolValue("ProtLogEndedNotificationShown", true);
    // The configuration is handed over as bytes and read back as text, together with the user id
    // it belongs to.
    settings.setProtectionLogConfig("user-7", {'{', '}'});
    settings.setLongLongValue("ProtLogNext", 1700000000);
    EXPECT_EQ("user-7", settings.getStringValue("ProtLogUserId"));
    EXPECT_EQ("{}", settings.getStringValue("ProtLogConfig"));
    // One call removes all four values, so none of an ended protection log is left over to be
    // mixed with the next one.
    settings.removeProtectionLogSettings();
    for (const char* key : {"ProtLogEndedNotificationShown", "ProtLogUserId", "ProtLogNext", "ProtLogConfig"})
        EXPECT_FALSE(settings.contains(key)) << key;

    EXPECT_FALSE(settings.isTelemetryEventDisabled("connect"));
    settings.setBoolValue("TE_disabled_connect", true);
    // The event name is part of the key, so switching "connect" off leaves "disconnect" as it was.
    EXPECT_TRUE(settings.isTelemetryEventDisabled("connect"));
    EXPECT_FALSE(settings.isTelemetryEventDisabled("disconnect"));

    int32_t result = -1;
    int32_t time = -1;
    // Without a stored result for this version the answer is false. The result alone is enough for
    // true, and a missing time is then given as 0, which replaces the -1 set above.
    EXPECT_FALSE(settings.getInstallationResult("1.2", result, time));
    settings.setIntValue("inst_res_1.2", 3);
    ASSERT_TRUE(settings.getInstallationResult("1.2", result, time));
    EXPECT_EQ(3, result);
    EXPECT_EQ(0, time);

    EXPECT_EQ("", settings.getUpdateChannelName()) << "built-in customization: no channel";
    settings.setOverrideUpdateChannelName("beta");
    EXPECT_EQ("beta", settings.getUpdateChannelName());

    // VpnProtocol has no default of its own: the caller's 5 is returned until a value is stored,
    // and afterwards the stored 2 wins over it.
    EXPECT_EQ(5, settings.getVpnProtocol(5));
    settings.setVpnProtocol(2);
    EXPECT_EQ(2, settings.getVpnProtocol(5));
    settings.setDefaultSite("se");
    EXPECT_EQ("se", settings.getDefaultSite());
    settings.removeDefaultSite();
    // A removed default site reads as an empty text, the same as one that was never set.
    EXPECT_EQ("", settings.getDefaultSite());
    EXPECT_EQ("jvvelmorawintun", settings.currentlySelectedDriverName());
    EXPECT_EQ(20, SettingsManager::minClientStatusRequestIntervalSecs);
    EXPECT_EQ(86400000, SettingsManager::backgroundUpdateIntervalMs);
    EXPECT_EQ("", settings.getOpenVpnOverridePath());
}

TEST(SettingsManagerTest, RemovingRidForgetsTheDeviceIdentity) {
    SettingsManager& settings = SettingsManager::instance();
    // The reference leads to values shared by the whole process, not to a copy, so the effect of
    // remove() can be read from it directly.
    auto& values = HLXSettingsManagerPrivate::processValues();
    values.rid = std::string(64, 'a');
    values.hashedMachineId = std::string(64, 'b');
    // An ordinary key is removed first to show that the two cached texts survive it. If they did
    // not, the check after removing RID would prove nothing.
    settings.remove("AppPath");
    EXPECT_FALSE(values.rid.empty()) << "only RID does this";
    settings.remove("RID");
    EXPECT_TRUE(values.rid.empty());
    // The hashed machine id goes together with the device id, so that neither outlives the removal
    // of the RID key in this process.
    EXPECT_TRUE(values.hashedMachineId.empty());
}
