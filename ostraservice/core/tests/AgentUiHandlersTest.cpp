// The agent's handlers of GUI requests, fed through the real dispatcher: settings written,
// calls on the doubles, notifications; site choice and the automatic connect. Manual clock;
// the test thread is the agent's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

#include "ostraservice/core/HLXProtectionLogUser.h"
#include "ostraservice/core/UiIpcServer.h"
#include "ostraservice/protection/HLXTrustedNetworks.h"
#include "ostraservice/core/tests/AgentTestSupport.h"

using agenttest::ClockRig;
using agenttest::DoublesFactory;

namespace {

const char* const kTouched[] = {"LaunchVelmoraWhenSystemStarts", "NotificationsEnabled", "LaunchAtStartup",
                                "ImproveServiceEnabled", "KillSwitchEnabled", "ProtLogEndedNotificationShown",
                                "PulseEventSentTime", "Survey1ShownCounter", "ProtectionLogTutorialShown",
                                "ImproveServiceOptInOutStatusSentOnce", "TutorialCompletedMainScreenONButton",
                                "TutorialCompletedMainScreenLocations", "UpdateAttempts_1.2", "UpdateAttemptTime_1.2",
                                "CurrentlyDownloadedUpdateVersion", "TrackingProtection", "BrowsingProtection",
                                "TrackingProtectionHttpsMode", "BrowsingProtectionHttpsMode", "VpnProtocol",
                                "RecentlyUsedSites", "DefaultSite", "NearestSite", "AutomaticSelectionEnabled",
                                "CurrentVpnState", "VpnBypassApps", "ServiceInitData1"};

void resetSettings() {
    for (const char* key : kTouched) SettingsManager::instance().remove(key);
}

HLXSiteConfigPriv site(const std::string& id) {
    HLXSiteConfigPriv s;
    s.id = id;
    return s;
}

struct UiRig : ClockRig {
    UiRig() : ClockRig(make()) {
        factory->provisioning->sites = {site("s1"), site("s2"), site("s3"), site("s4")};
        protocol = factory->protocols[1].get();
        protocol->connectOutcomes = std::deque<bool>(20, true);
    }
    static std::shared_ptr<DoublesFactory> make() {
        resetSettings();
        auto f = std::make_shared<DoublesFactory>();
        f->tcpOnlySupported = true;
        return f;
    }
    // One request through the dispatcher, from an administrator's client unless told.
    bool send(const std::string& key, const std::string& body, bool isAdmin = true) {
        const nlohmann::json request = nlohmann::json::parse("{\"" + key + "\":" + body + ",\"sentFromUserId\":\"u\"}");
        const std::string raw = request.dump();
        agent->uiIpcServer().transport().rememberSenderUser("u", 0);  // its client runs as root
        return processUiRequestJson({agent.get()}, agent->uiIpcServer().transport(), "u", isAdmin, request,
                                    std::vector<uint8_t>(raw.begin(), raw.end()));
    }
    std::vector<std::string> guiTexts(std::size_t atLeast) {
        std::vector<std::string> texts;
        for (const auto& message : gui->waitFor(atLeast)) texts.push_back(message.text);
        return texts;
    }
    agenttest::ScriptedProtocol* protocol;
};

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts) {
        if (text.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// Plain setting toggles: request → setting.
TEST(AgentUiHandlersTest, SettingHandlerTable) {
    struct Case {
        const char* key;
        const char* body;
        const char* setting;
        const char* expected;  // as the settings store reads it back through getStringValue
    };
    const Case cases[] = {
        {"launch_at_startup", R"({"startup":true})", "LaunchVelmoraWhenSystemStarts", "true"},
        {"notifications_enabled", R"({"enabled":false})", "NotificationsEnabled", "false"},
        {"set_connect_at_startup", R"({"enabled":true})", "LaunchAtStartup", "true"},
        {"improve_service", R"({"improve":true})", "ImproveServiceEnabled", "true"},
        {"killswitch", R"({"enabled":true})", "KillSwitchEnabled", "true"},
        {"protectionLogNotificationShown", "{}", "ProtLogEndedNotificationShown", "true"},
        {"pulse_sent_ts", R"({"ts":1700000000})", "PulseEventSentTime", "1700000000"},
        {"Survey1ShownCounter", R"({"counter":3})", "Survey1ShownCounter", "3"},
        {"ProtectionLogTutorialShown", "{}", "ProtectionLogTutorialShown", "true"},
        {"ImproveServiceOptInOutStatusSentOnce", "{}", "ImproveServiceOptInOutStatusSentOnce", "true"},
        {"tutorial_on_button_shown", "{}", "TutorialCompletedMainScreenONButton", "true"},
        {"tutorial_locations_shown", "{}", "TutorialCompletedMainScreenLocations", "true"},
        {"setUpdateAttemptsPerVersion", R"({"version":"1.2","attempts":2})", "UpdateAttempts_1.2", "2"},
        {"setCurrentlyDownloadedUpdateVersion", R"("1.3")", "CurrentlyDownloadedUpdateVersion", "1.3"},
        {"update_tracking_protection", R"({"tracking":false})", "TrackingProtection", "false"},
        {"update_browsing_protection", R"({"browsing":true})", "BrowsingProtection", "true"},
    };
    for (const Case& c : cases) {
        UiRig rig;
        EXPECT_TRUE(rig.send(c.key, c.body)) << c.key;
        const SettingsManager& settings = SettingsManager::instance();
        ASSERT_TRUE(settings.contains(c.setting)) << c.key;
        const std::string expected = c.expected;
        if (expected == "true" || expected == "false") {
            EXPECT_EQ(expected == "true", settings.getBoolValue(c.setting)) << c.key;
        } else if (std::isdigit(static_cast<unsigned char>(expected[0])) && expected.find('.') == std::string::npos) {
            EXPECT_EQ(std::stoi(expected), settings.getIntValue(c.setting)) << c.key;
        } else {
            EXPECT_EQ(expected, settings.getStringValue(c.setting)) << c.key;
        }
    }
    // The kill switch and the protection toggles reach their collaborators.
    UiRig rig;
    rig.send("killswitch", R"({"enabled":true})");
    EXPECT_EQ(std::vector<std::string>{"killswitch:1"}, rig.factory->killswitch->calls);
    rig.send("update_tracking_protection", R"({"tracking":true})");
    EXPECT_EQ(1, std::count(rig.factory->provisioning->calls.begin(), rig.factory->provisioning->calls.end(),
                            "trackingChanged"));
    resetSettings();
}

// HTTPS modes are written only on change; a change notifies, an equal value does not.
TEST(AgentUiHandlersTest, HttpsModesOnlyOnChange) {
    UiRig rig;
    rig.connectGui();
    rig.send("update_https_protection_mode", R"({"https_mode":1,"update_tracking":true})");
    rig.send("update_https_protection_mode", R"({"https_mode":1,"update_tracking":true})");
    EXPECT_EQ(1, SettingsManager::instance().getIntValue("TrackingProtectionHttpsMode"));
    rig.agent->notifyVpnStatusChanged();
    const auto texts = rig.guiTexts(2);
    ASSERT_EQ(2u, texts.size());
    EXPECT_NE(std::string::npos, texts[0].find("current_service_status"));
    EXPECT_NE(std::string::npos, texts[1].find("vpn_status_changed"));
    resetSettings();
}

// Unsafe texts that would form setting names are refused with a log line.
TEST(AgentUiHandlersTest, VersionAndMessageIdsAreChecked) {
    struct Case {
        const char* key;
        const char* body;
        const char* settingPrefix;
        bool stored;
    };
    const Case cases[] = {
        {"setUpdateAttemptsPerVersion", R"({"version":"../x","attempts":1})", "UpdateAttempts_../x", false},
        {"setUpdateAttemptsPerVersion", R"({"version":"1.2.3-beta_1","attempts":1})", "UpdateAttempts_1.2.3-beta_1", true},
        {"setCurrentlyDownloadedUpdateVersion", R"("a/b")", "CurrentlyDownloadedUpdateVersion", false},
    };
    for (const Case& c : cases) {
        UiRig rig;
        rig.send(c.key, c.body);
        EXPECT_EQ(c.stored, SettingsManager::instance().contains(c.settingPrefix)) << c.body;
        EXPECT_EQ(!c.stored, rig.log.contains("Refused version text")) << c.body;
        SettingsManager::instance().remove(c.settingPrefix);
    }
    UiRig rig;
    rig.send("ack_backend_message", R"({"motd_id":"m/../1","is_system_notifcation_shown":true})");
    EXPECT_TRUE(rig.log.contains("Refused message id"));
    resetSettings();
}

// A bypass entry must name a program: what is not one is refused with the parse failure's
// line and never stored, beside the programs and store apps of the same request; what is kept
// goes to the callout helper at once, connected or not.
TEST(AgentUiHandlersTest, BypassEntriesThatAreNotProgramsAreRefused) {
    const std::string dir = plat::statePath("bypass-entries");
    ASSERT_EQ(0, jvtest::runCommand("set -e; mkdir -p '" + dir + "/folder'; cd '" + dir +
                                    "'; mkfifo fifo; ln -s fifo fifo-link; echo x > plain; chmod 0644 plain;"
                                    " cp /bin/true prog; chmod 0755 prog; ln -s prog prog-link")
                     .exitCode);
    struct Case {
        std::string text;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"t1_" + dir + "/fifo", false},      {"t1_" + dir + "/fifo-link", false}, {"t1_/dev/zero", false},
        {"t1_" + dir + "/folder", false},    {"t1_" + dir + "/plain", false},     {"t1_" + dir + "/missing", false},
        {"t1_relative/prog", false},         {"t1_", false},                      {"x1_" + dir + "/prog", false},
        {"t1_" + dir + "/prog", true},       {"t1_" + dir + "/prog-link", true},  {"t2_Store.App_1.0_x64__abc", true},
    };
    UiRig rig;
    ASSERT_TRUE(rig.agent->start());
    nlohmann::json body;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        body["bypass_apps"].push_back(c.text);
        if (c.kept) expected.push_back(c.text);
    }
    rig.send("set_bypass_apps", body.dump());
    EXPECT_EQ(expected, SettingsManager::instance().getVpnBypassApps());
    // Disconnected as it is, the kept programs are placed from their next start on.
    ASSERT_TRUE(rig.factory->callout);
    ASSERT_EQ(2u, rig.factory->callout->placed.size());  // at the start, then the list
    EXPECT_EQ(std::vector<std::string>(), rig.factory->callout->placed.front());
    EXPECT_EQ(expected, rig.factory->callout->placed.back());
    // One warning per refused entry, naming it.
    const std::string marker = "Failed to parse app info:";
    std::vector<std::string> refused;
    for (const std::string& line : rig.log.matching(marker)) {
        std::string named = line.substr(line.find(marker) + marker.size());
        if (!named.empty() && named.front() == ' ') named.erase(0, 1);
        refused.push_back(named);
    }
    std::vector<std::string> expectedRefused;
    for (const Case& c : cases) {
        if (!c.kept) expectedRefused.push_back(c.text);
    }
    EXPECT_EQ(expectedRefused, refused);
    resetSettings();
}

// "connect": off → connecting then startVpn; the same site while active only logs; another
// site while active restarts without going off; the error state answers 102; recent sites.
TEST(AgentUiHandlersTest, ConnectTable) {
    UiRig rig;
    rig.send("connect", R"({"site_id":"s1"})");
    EXPECT_EQ(kVpnConnecting, rig.agent->vpnState());
    EXPECT_EQ("s1", rig.agent->currentSite().id);
    EXPECT_EQ((std::vector<std::string>{"connect:s1"}), rig.protocol->calls);
    rig.send("connect", R"({"site_id":"s1"})");
    EXPECT_TRUE(rig.log.contains("OstraAgent::uiConnectVpn: same site"));
    EXPECT_EQ(1u, rig.protocol->calls.size());
    const std::size_t offs = rig.log.count("VpnOff");
    rig.send("connect", R"({"site_id":"s2"})");
    EXPECT_EQ((std::vector<std::string>{"connect:s1", "connect:s2"}), rig.protocol->calls);
    EXPECT_EQ(offs, rig.log.count("VpnOff"));
    rig.send("connect", R"({"site_id":"nowhere"})");
    EXPECT_TRUE(rig.log.contains("no site selected"));
    rig.send("connect", R"({"site_id":"s3"})");
    rig.send("connect", R"({"site_id":"s4"})");
    rig.send("connect", R"({"site_id":"s3"})");
    // Newest first, at most three; a listed id keeps its place.
    EXPECT_EQ((std::vector<std::string>{"s4", "s3", "nowhere"}),
              SettingsManager::instance().getStringListValue("RecentlyUsedSites"));
    rig.agent->setVpnState(kVpnErrorOccurred);
    rig.send("connect", R"({"site_id":"s1"})");
    EXPECT_TRUE(rig.log.contains("OstraAgent::notifyError: 102"));
    resetSettings();
}

// "set_vpn_protocol": out of range and unchanged values do nothing; 4 while connected
// disconnects, waits for the old client's end, stores 4, sends the status and connects on 4,
// the block in force throughout; from OpenVPN to IKEv2 the old client is waited for as well.
TEST(AgentUiHandlersTest, SetVpnProtocol) {
    UiRig rig;
    for (const char* value : {"5", "-1", "0", "1"}) {
        rig.send("set_vpn_protocol", std::string(R"({"current_vpn_protocol":)") + value + "}");
        EXPECT_EQ(1, rig.agent->currentProtocolType()) << value;
        EXPECT_FALSE(SettingsManager::instance().contains("VpnProtocol")) << value;
    }
    EXPECT_EQ(2u, rig.log.count("Cannot convert protocol value"));
    rig.send("connect", R"({"site_id":"s1"})");
    rig.agent->setVpnState(kVpnConnected);
    rig.connectGui();
    rig.factory->killswitch->calls.clear();
    rig.send("set_vpn_protocol", R"({"current_vpn_protocol":4})");
    const auto& blocking = rig.factory->killswitch->calls;
    EXPECT_EQ(blocking.end(), std::find(blocking.begin(), blocking.end(), "unblock"));
    EXPECT_NE(blocking.end(), std::find(blocking.begin(), blocking.end(), "block"));
    EXPECT_EQ(4, rig.agent->currentProtocolType());
    EXPECT_EQ(4, SettingsManager::instance().getIntValue("VpnProtocol"));
    // The old OpenVPN has let go of the adapter before the new one starts.
    EXPECT_EQ((std::vector<std::string>{"connect:s1", "disconnect", "ensureFullyDisconnected"}), rig.protocol->calls);
    EXPECT_EQ((std::vector<std::string>{"connect:s1"}), rig.factory->protocols[4]->calls);
    EXPECT_FALSE(rig.agent->isVpnStoppedByUser());
    rig.agent->notifyVpnStatusChanged();
    const auto texts = rig.guiTexts(4);
    EXPECT_TRUE(anyContains(texts, "\"state\":4004"));
    EXPECT_TRUE(anyContains(texts, "\"current_vpn_protocol\":4"));
    EXPECT_TRUE(anyContains(texts, "\"state\":4003"));
    // To IKEv2 the old OpenVPN is waited for too: its routes must be gone before IKEv2 takes
    // the one to its gateway.
    rig.agent->setVpnState(kVpnConnected);
    rig.send("set_vpn_protocol", R"({"current_vpn_protocol":3})");
    EXPECT_EQ(3, rig.agent->currentProtocolType());
    EXPECT_EQ((std::vector<std::string>{"connect:s1", "disconnect", "ensureFullyDisconnected"}),
              rig.factory->protocols[4]->calls);
    resetSettings();
}

// While it lives, every write to a file of this process fails, as on a disk that takes
// nothing more (a zero file-size limit: EFBIG, its signal ignored).
class FileWritesRefused {
public:
    FileWritesRefused() {
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit none = old_;
        none.rlim_cur = 0;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FileWritesRefused() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
    bool ok_ = false;
};

// A protocol or kill-switch choice the disk does not keep changes nothing: the tunnel and the
// block stay, the error is logged and the GUI is sent the status still in force. Once the
// disk takes writes again the same choices take effect.
TEST(AgentUiHandlersTest, AChoiceTheDiskDoesNotKeepChangesNothing) {
    UiRig rig;
    SettingsManager& settings = SettingsManager::instance();
    settings.setBoolValue("KillSwitchEnabled", false);
    rig.send("connect", R"({"site_id":"s1"})");
    rig.agent->setVpnState(kVpnConnected);
    rig.connectGui();
    rig.factory->killswitch->calls.clear();
    {
        FileWritesRefused refused;
        ASSERT_TRUE(refused.ok());
        rig.send("set_vpn_protocol", R"({"current_vpn_protocol":4})");
        rig.send("killswitch", R"({"enabled":true})");
    }
    EXPECT_EQ(1, rig.agent->currentProtocolType());
    EXPECT_FALSE(settings.contains("VpnProtocol"));
    EXPECT_FALSE(settings.getBoolValue("KillSwitchEnabled"));
    EXPECT_EQ((std::vector<std::string>{"connect:s1"}), rig.protocol->calls);
    EXPECT_TRUE(rig.factory->protocols[4]->calls.empty());
    EXPECT_TRUE(rig.factory->killswitch->calls.empty());
    EXPECT_TRUE(rig.log.contains("The VPN protocol could not be stored, keeping:1"));
    EXPECT_TRUE(rig.log.contains("The kill switch setting could not be stored"));
    const auto texts = rig.guiTexts(2);
    EXPECT_TRUE(anyContains(texts, "\"current_vpn_protocol\":1"));
    EXPECT_FALSE(anyContains(texts, "\"current_vpn_protocol\":4"));

    rig.send("set_vpn_protocol", R"({"current_vpn_protocol":4})");
    rig.send("killswitch", R"({"enabled":true})");
    EXPECT_EQ(4, rig.agent->currentProtocolType());
    EXPECT_EQ(4, settings.getIntValue("VpnProtocol"));
    EXPECT_TRUE(settings.getBoolValue("KillSwitchEnabled"));
    EXPECT_EQ((std::vector<std::string>{"connect:s1"}), rig.factory->protocols[4]->calls);
    const auto& blocking = rig.factory->killswitch->calls;
    EXPECT_NE(blocking.end(), std::find(blocking.begin(), blocking.end(), "killswitch:1"));
    resetSettings();
}

// Periodic status: foreground 96000 ms, background 2880000 ms; with a request id 0-20 s → 122.
TEST(AgentUiHandlersTest, StatusQueriesAreThrottled) {
    UiRig rig;
    const auto statusCalls = [&] {
        const auto& calls = rig.factory->provisioning->calls;
        return std::count(calls.begin(), calls.end(), "status:");
    };
    rig.send("get_status", R"({"is_periodic":true,"is_foreground":true})");
    EXPECT_EQ(1, statusCalls());
    rig.clock->advance(90000);
    rig.send("get_status", R"({"is_periodic":true,"is_foreground":true})");
    EXPECT_EQ(1, statusCalls());
    EXPECT_TRUE(rig.log.contains("client status query ignored as too frequent, 90000 millisecs since last attempt"));
    rig.clock->advance(10000);
    rig.send("get_status", R"({"is_periodic":true,"is_foreground":true})");
    EXPECT_EQ(2, statusCalls());
    // The background kind keeps its own time.
    rig.send("get_status", R"({"is_periodic":true,"is_foreground":false})");
    rig.clock->advance(2879000);
    rig.send("get_status", R"({"is_periodic":true,"is_foreground":false})");
    EXPECT_EQ(3, statusCalls());
    // A clock that went back does not block.
    rig.clock->setWallTicks(rig.clock->wallTicks() - 36000000000LL);
    rig.send("get_status", R"({"is_periodic":true,"is_foreground":false})");
    EXPECT_EQ(4, statusCalls());

    rig.connectGui();
    rig.send("get_status", R"({"request_id":"r1"})");
    rig.clock->advance(20000);
    rig.send("get_status", R"({"request_id":"r2"})");
    rig.clock->advance(1000);
    rig.send("get_status", R"({"request_id":"r3"})");
    const auto& calls = rig.factory->provisioning->calls;
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "status:r1"));
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "status:r2"));
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "status:r3"));
    rig.agent->notifyVpnStatusChanged();
    const auto texts = rig.guiTexts(2);
    ASSERT_EQ(2u, texts.size());
    EXPECT_NE(std::string::npos,
              texts[0].find(R"({"server_request_completed":{"error":122,"http_code":0,"request_id":"r2"}})"))
        << texts[0];
    resetSettings();
}

// A backend address and CA from a client that is not root are dropped; the rest is served.
TEST(AgentUiHandlersTest, BackendOverrideOnlyFromAdmin) {
    UiRig rig;
    rig.send("init", R"({"appUserAgent":"ua","userId":"u","backendUrlFromClient":"https://evil.example"})", false);
    rig.send("set_config", R"({"backendUrlFromClient":"https://evil.example","backendCaPemFromClient":"x"})", false);
    rig.send("set_config", R"({"backendUrlFromClient":"https://b","backendCaPemFromClient":"pem"})", true);
    EXPECT_EQ(2u, rig.log.count("Backend address and CA from a non-admin client ignored"));
    EXPECT_EQ((std::vector<std::string>{"|", "|", "https://b|pem"}), rig.factory->provisioning->backendUrls);
    resetSettings();
}

// "init": post-start first, status, the driver installs queued when nothing auto-started.
TEST(AgentUiHandlersTest, InitPostsTheDriverInstalls) {
    UiRig rig;
    rig.send("init", R"({"appUserAgent":"ua","userId":"u"})");
    EXPECT_TRUE(rig.scheduler->containsTask("driverinstall"));
    EXPECT_TRUE(rig.scheduler->containsTask("wfpcalloutdriverinstall"));
    const auto& calls = rig.factory->provisioning->calls;
    EXPECT_EQ("finalize", calls.front());
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "uiInitialized"));
    rig.advance(200);
    EXPECT_TRUE(rig.log.contains("OstraAgent::doAsyncDriverInstallation: async driver install"));
    EXPECT_TRUE(rig.log.contains("succeeded:yes, reboot needed:no"));
    // A failing post-start is logged and the handler goes on.
    rig.factory->provisioning->setupResults = {105};
    rig.send("init", R"({"appUserAgent":"ua","userId":"u"})");
    EXPECT_TRUE(rig.log.contains("OstraAgent::ensurePostStart: postStart failed"));
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "uiInitialized"));
    resetSettings();
}

// Every "init" hands the client the current site list (a client that came after the list's
// last change would otherwise have none); without a list it gets none. A backend that offers
// no sites has answered: its empty list is a list, which empties the client's rows.
TEST(AgentUiHandlersTest, InitSendsTheCurrentSiteList) {
    enum class Backend { Sites, NeverAnswered, OffersNone };
    for (const Backend backend : {Backend::Sites, Backend::NeverAnswered, Backend::OffersNone}) {
        const bool withSites = backend == Backend::Sites;
        SCOPED_TRACE(static_cast<int>(backend));
        UiRig rig;
        if (!withSites) rig.factory->provisioning->sites.clear();
        rig.factory->provisioning->noSitesOffered = backend == Backend::OffersNone;
        rig.connectGui();
        for (int client = 0; client < 2; ++client) rig.send("init", R"({"appUserAgent":"ua","userId":"u"})");
        // A last message of its own: everything the two inits sent has come before it.
        rig.agent->notifyError(777);
        std::vector<std::string> texts;
        while (!anyContains(texts, "777")) {
            const std::size_t before = texts.size();
            texts = rig.guiTexts(before + 1);
            ASSERT_GT(texts.size(), before) << "the last message never came";
        }
        const auto lists = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("\"site_list\"") != std::string::npos;
        });
        EXPECT_EQ(backend == Backend::NeverAnswered ? 0 : 2, lists);
        if (withSites) EXPECT_TRUE(anyContains(texts, "\"s4\""));
        if (backend == Backend::OffersNone) EXPECT_TRUE(anyContains(texts, R"("has_site_list":true)"));
        if (backend == Backend::OffersNone) EXPECT_FALSE(anyContains(texts, "\"s4\""));
        resetSettings();
    }
}

// The automatic connect: off by setting, skipped for a conflicting product (138 after 10 s),
// otherwise on the default site.
TEST(AgentUiHandlersTest, AutomaticConnect) {
    {
        UiRig rig;
        EXPECT_FALSE(rig.agent->doVpnAutoStart());
        EXPECT_TRUE(rig.protocol->calls.empty());
    }
    {
        UiRig rig;
        SettingsManager::instance().setLaunchAtStartup(true);
        rig.factory->conflictingAutoConnect = true;
        const bool platform = rig.priv().isPlatformClient();
        const bool started = rig.agent->doVpnAutoStart();
        if (platform) {
            EXPECT_FALSE(started);
            rig.advance(9999);
            EXPECT_FALSE(rig.log.contains("OstraAgent::notifyError: 138"));
            rig.advance(1);
            EXPECT_TRUE(rig.log.contains("OstraAgent::notifyError: 138"));
        }
    }
    {
        UiRig rig;
        SettingsManager::instance().setLaunchAtStartup(true);
        SettingsManager::instance().setDefaultSite("s2");
        EXPECT_TRUE(rig.agent->doVpnAutoStart());
        EXPECT_EQ((std::vector<std::string>{"connect:s2"}), rig.protocol->calls);
        EXPECT_EQ(kVpnConnecting, rig.agent->vpnState());
    }
    resetSettings();
}

// A site list that changed under a connected tunnel.
TEST(AgentUiHandlersTest, SiteChangeWhileConnected) {
    struct Case {
        const char* label;
        std::vector<std::string> sitesAfter;
        const char* defaultSite;
        std::string expectedSite;
        bool reconnects;
    };
    const Case cases[] = {
        {"site still there", {"s1", "s2"}, "s2", "s1", true},
        {"site gone, default there", {"s2"}, "s2", "s2", true},
        {"site gone, no default", {"s3"}, "s9", "", false},
    };
    for (const Case& c : cases) {
        UiRig rig;
        rig.send("connect", R"({"site_id":"s1"})");
        rig.agent->setVpnState(kVpnConnected);
        rig.factory->provisioning->sites.clear();
        for (const std::string& id : c.sitesAfter) rig.factory->provisioning->sites.push_back(site(id));
        SettingsManager::instance().setDefaultSite(c.defaultSite);
        rig.protocol->calls.clear();
        EXPECT_TRUE(rig.agent->handleSiteConfigChangeWhileConnected()) << c.label;
        EXPECT_EQ(c.expectedSite, rig.agent->currentSite().id) << c.label;
        if (c.reconnects) {
            EXPECT_EQ(std::vector<std::string>{"connect:" + c.expectedSite}, rig.protocol->calls) << c.label;
        } else {
            EXPECT_EQ(std::vector<std::string>{"disconnect"}, rig.protocol->calls) << c.label;
            EXPECT_TRUE(rig.agent->isVpnStoppedByUser()) << c.label;
            EXPECT_EQ(kVpnOff, rig.agent->vpnState()) << c.label;
        }
    }
    UiRig rig;
    EXPECT_FALSE(rig.agent->handleSiteConfigChangeWhileConnected());
    resetSettings();
}

// "get_site_flag": the job goes to the service's own cache under the flag id; the GUI hears
// back its own path and the bytes of the image; an id that is no plain name is refused.
TEST(AgentUiHandlersTest, SiteFlagDownload) {
    UiRig rig;
    rig.connectGui();
    const std::string png = plat::statePath("flag-fixture.png");
    const jvtest::CommandResult made = jvtest::runCommand(
        "python3 -c \"import zlib,struct,sys\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "raw=b''.join(b'\\\\x00'+bytes([x*40,y*40,90]*4) for y in range(4) for x in [0])\n"
        "data=b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',4,4,8,2,0,0,0))"
        "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b'')\n"
        "open(sys.argv[1],'wb').write(data)\" " + png);
    ASSERT_EQ(0, made.exitCode) << made.output;
    const jvtest::CommandResult od = jvtest::runCommand("od -An -tu1 -v " + png);
    ASSERT_EQ(0, od.exitCode);
    std::vector<uint8_t> bytes;
    std::istringstream numbers(od.output);
    for (unsigned value = 0; numbers >> value;) bytes.push_back(static_cast<uint8_t>(value));
    ASSERT_GT(bytes.size(), 20u);

    // The test build has no backend address: the request is answered as failed at once, with
    // the GUI's own path. With an address the job goes to the service's cache under the id.
    ASSERT_TRUE(SettingsManager::instance().getApiAddress().empty());
    rig.send("get_site_flag", R"({"flag_id":"fi","flag_file_path":"/home/someone/x.png","force_download":true})");
    EXPECT_TRUE(rig.log.contains("API address not available yet, cannot download flag"));
    EXPECT_EQ("https://api.test/hlx-data/0/flags/globe/0/128x128/fi.png", OstraAgent::siteFlagUrl("https://api.test", "fi"));
    EXPECT_EQ(plat::statePath("cache/flags") + "/fi.png", OstraAgent::siteFlagCacheFile("fi"));
    // The downloader's completion reaches the GUI with the path the GUI named.
    rig.factory->downloader->downloadFile("fi", "u", "a", OstraAgent::siteFlagCacheFile("fi"), true);
    rig.factory->downloader->complete(bytes);

    rig.send("get_site_flag", R"({"flag_id":"../x","flag_file_path":"/p","force_download":false})");
    EXPECT_TRUE(rig.log.contains("Refused flag id"));
    EXPECT_TRUE(rig.factory->downloader->jobs.empty());

    const auto texts = rig.guiTexts(3);
    ASSERT_EQ(3u, texts.size());
    const nlohmann::json early = nlohmann::json::parse(texts[0])["site_flag_updated"];
    EXPECT_FALSE(early.value("succeeded", true)) << texts[0];
    EXPECT_EQ("/home/someone/x.png", early.value("flag_file_path", "")) << texts[0];
    const nlohmann::json done = nlohmann::json::parse(texts[1])["site_flag_updated"];
    EXPECT_TRUE(done.value("succeeded", false)) << texts[1];
    EXPECT_EQ("/home/someone/x.png", done.value("flag_file_path", "")) << texts[1];
    std::vector<uint8_t> received;
    for (const auto& value : done["flag_data"]) received.push_back(static_cast<uint8_t>(value.get<int>()));
    EXPECT_EQ(bytes, received);
    const nlohmann::json refused = nlohmann::json::parse(texts[2])["site_flag_updated"];
    EXPECT_FALSE(refused.value("succeeded", true)) << texts[2];
    resetSettings();
}

// "set_trusted_network": trusted false drops the named network; a network never stored stays
// absent; the others keep their place; while connected with the kill switch the block is
// decided again.
TEST(AgentUiHandlersTest, TrustedNetworks) {
    const auto stored = [](const std::string& id) {
        auto network = std::make_shared<HLXNetworkInfoHelper::NetInfo>();
        network->setNetworkId(id);
        network->setAdapterId("ad-" + id);
        network->setDisplayName(id);
        network->setTrusted(true);
        return network;
    };
    const auto storedIds = [] {
        const std::vector<uint8_t> bytes = SettingsManager::instance().getTrustedNetworks();
        std::vector<std::string> ids;
        for (const auto& network :
             HLXTrustedNetworks::deserializeTrustedNetworks(std::string(bytes.begin(), bytes.end())))
            ids.push_back(network->getNetworkId());
        return ids;
    };
    const std::string blob = HLXTrustedNetworks::serializeTrustedNetworks({stored("netA"), stored("netB")});
    SettingsManager::instance().setTrustedNetworks(std::vector<uint8_t>(blob.begin(), blob.end()));
    UiRig rig;
    rig.send("set_trusted_network", R"({"unique_id":"netAad-netA","trusted":false})");
    EXPECT_EQ(std::vector<std::string>{"netB"}, storedIds());
    rig.send("set_trusted_network", R"({"unique_id":"netCad-netC","trusted":false})");
    EXPECT_EQ(std::vector<std::string>{"netB"}, storedIds());
    EXPECT_TRUE(rig.factory->killswitch->calls.empty());
    SettingsManager::instance().setBoolValue("KillSwitchEnabled", true);
    rig.agent->setVpnState(kVpnConnected);
    rig.factory->killswitch->calls.clear();
    rig.send("set_trusted_network", R"({"unique_id":"netBad-netB","trusted":true})");
    EXPECT_EQ(std::vector<std::string>{"netB"}, storedIds());
    EXPECT_EQ(std::vector<std::string>{"connectedBlocking:0"}, rig.factory->killswitch->calls);
    SettingsManager::instance().remove("TrustedNetworks");
    resetSettings();
}

// "update_protection_log_config": the account with its salted digest, enable as asked, never
// delete or next.
TEST(AgentUiHandlersTest, ProtectionLogConfig) {
    UiRig rig;
    rig.send("update_protection_log_config", R"({"userAccountId":"acc-1","enabled":true})");
    const HLXProtectionLogUser user = makeProtectionLogUser("acc-1");
    ASSERT_EQ(64u, user.accountDigest.size());
    const auto& calls = rig.factory->provisioning->calls;
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "protectionLogConfig:acc-1:" + user.accountDigest + ":100"));
    resetSettings();
}
