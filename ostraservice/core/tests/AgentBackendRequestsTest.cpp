// The agent's protection-log, language, preference and acknowledgement requests (through the
// real dispatcher), what a failed backend request shows the GUI, the exit request and the
// toggle telemetry counters. Oracles: python3's json for the protection-log answer, date for
// the acknowledgement time.
#include <gtest/gtest.h>

#include <chrono>

#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/HLXProtectionLogUser.h"
#include "ostraservice/core/tests/AgentBackendTestSupport.h"

using agenttest::BackendRig;

namespace {

void resetSettings() {
    SettingsManager& s = SettingsManager::instance();
    for (const char* key : {"Language", "HideTrayNotification", "LocaleChangeNotificationEnabled", "MOTD_abc",
                            "KillSwitchEnabled", "TrafficCounterIn", "TrafficCounterOut", "BrowsingProtectionCounter",
                            "AntiTrackingCounter", "TE_disabled_vpn_toggled_by_sdk_event", "ClusterConfigDownloaded"})
        s.remove(key);
}

// python3's rendering of the same answer: keys sorted, compact, UTF-8 unescaped; a reply
// that is empty or not JSON is None.
std::string pythonAnswer(const std::string& key, const std::string& user, const std::string& reply) {
    const std::string userFile = plat::statePath("answer-user");
    const std::string replyFile = plat::statePath("answer-reply");
    agenttest::writeText(userFile, user);
    agenttest::writeText(replyFile, reply);
    const std::string script =
        "import json,sys\n"
        "u=open(sys.argv[1],encoding='utf-8').read(); r=open(sys.argv[2],encoding='utf-8').read()\n"
        "try:\n    v=json.loads(r) if r else None\nexcept ValueError:\n    v=None\n"
        "sys.stdout.write(json.dumps({'onlyForUserId':u,sys.argv[3]:v},sort_keys=True,separators=(',',':'),"
        "ensure_ascii=False))\n";
    return jvtest::runCommand("python3 -c " + agenttest::shellQuote(script) + " " + userFile + " " + replyFile + " " +
                              key)
        .output;
}

std::size_t count(const std::vector<std::string>& calls, const std::string& what) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), what));
}

}  // namespace

// The answer for one user: the reply as JSON, null when empty or not JSON (with a warning).
TEST(AgentBackendRequestsTest, ProtectionLogAnswerForOneUser) {
    struct Case {
        const char* key;
        const char* user;
        const char* reply;
        bool warns;
    };
    const Case cases[] = {
        {"protection_log_response", "u1", R"({"result":"ok"})", false},
        {"protection_log_config_response", "käyttäjä-€", R"({"b":[1,2,{"z":"ö","a":null}],"a":true})", false},
        {"protection_log_response", "u1", R"({"result":)", true},
        {"protection_log_response", "u1", "", false},
    };
    for (const Case& c : cases) {
        coretest::LogCapture log;
        std::vector<uint8_t> out{'x'};
        OstraAgent::getProtectionLogResponseForUser(c.key, c.user, c.reply, out);
        const std::string text(out.begin(), out.end());
        EXPECT_EQ(pythonAnswer(c.key, c.user, c.reply), text) << c.reply;
        EXPECT_EQ(c.warns, log.contains("protlog response json parse error:")) << c.reply;
    }
    std::vector<uint8_t> out;
    OstraAgent::getProtectionLogResponseForUser("protection_log_response", "u1", R"({"result":"ok"})", out);
    EXPECT_EQ(R"({"onlyForUserId":"u1","protection_log_response":{"result":"ok"}})", std::string(out.begin(), out.end()));
}

// A failed backend request as the GUI sees it.
TEST(AgentBackendRequestsTest, BackendErrorTable) {
    struct Case {
        const char* label;
        OstraError error;
        int kind;
        int http;
        const char* requestId;
        bool haveSites;
        std::vector<std::string> expected;
        int captiveChecks;
    };
    const Case cases[] = {
        {"status 108/500 for r1",
         108,
         2,
         500,
         "r1",
         false,
         {R"({"server_request_completed":{"error":108,"http_code":500,"request_id":"r1"}})",
          R"({"error":{"error":108,"has_site_list":false}})"},
         0},
        {"configuration 108 with sites", 108, 3, 404, "", true, {R"({"error":{"error":108,"has_site_list":true}})"}, 0},
        {"status 108 without request id", 108, 2, 500, "", false, {R"({"error":{"error":108,"has_site_list":false}})"}, 0},
        {"credentials 103", 103, 1, 0, "", false, {R"({"error":{"error":103}})"}, 0},
        {"TLS 110: a captive check only", 110, 3, 0, "", false, {}, 1},
        {"TLS 110 for r2: the completion, then the check",
         110,
         2,
         0,
         "r2",
         false,
         {R"({"server_request_completed":{"error":110,"http_code":0,"request_id":"r2"}})"},
         1},
        {"protection-log data: nothing", 108, 6, 500, "r3", false, {}, 0},
    };
    for (const Case& c : cases) {
        resetSettings();
        BackendRig rig;
        ASSERT_TRUE(rig.started);
        rig.connectGui();
        if (c.haveSites) {
            HLXSiteConfigPriv site;
            site.id = "s1";
            rig.factory->provisioning->sites = {site};
        }
        rig.agent->provisioningUpdate(c.error, c.kind, c.http, c.requestId, "title", "reason");
        EXPECT_EQ(c.expected, rig.guiTexts()) << c.label;
        EXPECT_EQ(c.captiveChecks, rig.factory->captiveCreated) << c.label;
    }
    resetSettings();
}

// The protection-log requests reach the backend client with the account's record; none once
// the agent is shutting down.
TEST(AgentBackendRequestsTest, ProtectionLogRequests) {
    const HLXProtectionLogUser user = makeProtectionLogUser("acc-1");
    struct Case {
        const char* key;
        const char* body;
        std::string call;
    };
    const Case cases[] = {
        {"get_protection_log_status", R"({"userAccountId":"acc-1","forced":true})",
         "protectionLogStatus:acc-1:" + user.accountDigest + ":1"},
        {"update_protection_log_config", R"({"userAccountId":"acc-1","clear":true})",
         "clearProtectionLog:acc-1:" + user.accountDigest},
        {"clear_expired_protection_log", "{}", "clearExpiredProtectionLog"},
        {"request_protection_log", R"({"userAccountId":"acc-1"})", "protectionLogData:acc-1:" + user.accountDigest},
    };
    for (const Case& c : cases) {
        BackendRig rig;
        ASSERT_TRUE(rig.send(c.key, c.body)) << c.key;
        EXPECT_EQ(1u, count(rig.factory->provisioning->calls, c.call)) << c.key;
        rig.agent->stop();
        rig.factory->provisioning->calls.clear();
        rig.send(c.key, c.body);
        EXPECT_TRUE(rig.factory->provisioning->calls.empty()) << c.key;
    }
}

// A new language is stored and makes the real configuration handler upload with a forced
// download; the stored language is rewritten with neither.
TEST(AgentBackendRequestsTest, LanguageChange) {
    resetSettings();
    BackendRig rig;
    SettingsManager::instance().setStringValue("Language", "en");
    ASSERT_TRUE(rig.send("change_current_language", R"({"language":"fi"})"));
    EXPECT_EQ("fi", SettingsManager::instance().getStringValue("Language"));
    const std::vector<std::string>& requests = rig.factory->provisioning->configRequests;
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("downloadConfig:true", requests[0]);
    EXPECT_EQ(0u, requests[1].rfind("uploadConfig:", 0)) << requests[1];
    ASSERT_EQ(1u, rig.factory->provisioning->uploadBodies.size());
    EXPECT_TRUE(nlohmann::json::parse(rig.factory->provisioning->uploadBodies[0]).is_object());

    ASSERT_TRUE(rig.send("change_current_language", R"({"language":"fi"})"));
    EXPECT_EQ(2u, requests.size());
    EXPECT_EQ("fi", SettingsManager::instance().getStringValue("Language"));
    resetSettings();
}

// The two GUI preferences are written as given.
TEST(AgentBackendRequestsTest, PreferenceTable) {
    struct Case {
        const char* key;
        const char* body;
        const char* setting;
        bool value;
    };
    const Case cases[] = {
        {"tray_notification", R"({"hidden":true})", "HideTrayNotification", true},
        {"tray_notification", R"({"hidden":false})", "HideTrayNotification", false},
        {"LocaleChangeNotification", R"({"enabled":true})", "LocaleChangeNotificationEnabled", true},
        {"LocaleChangeNotification", R"({"enabled":false})", "LocaleChangeNotificationEnabled", false},
    };
    for (const Case& c : cases) {
        resetSettings();
        BackendRig rig(false);
        ASSERT_TRUE(rig.send(c.key, c.body)) << c.key << c.body;
        ASSERT_TRUE(SettingsManager::instance().contains(c.setting)) << c.key << c.body;
        EXPECT_EQ(c.value, SettingsManager::instance().getBoolValue(c.setting)) << c.key << c.body;
    }
    resetSettings();
}

// An acknowledgement stores the time of now under a message-of-the-day id; any other name is
// refused, so no client can overwrite another setting through it.
TEST(AgentBackendRequestsTest, AcknowledgementOnlyUnderMessageIds) {
    resetSettings();
    SettingsManager& settings = SettingsManager::instance();
    BackendRig rig(false);
    // The service reads the precise clock; time() reads the kernel's coarse one, which can be
    // a tick behind at a second's turn.
    const auto wholeSeconds = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const int64_t before = wholeSeconds();
    ASSERT_TRUE(rig.send("ack_backend_message", R"({"motd_id":"MOTD_abc","is_system_notifcation_shown":false})"));
    const int64_t after = wholeSeconds();
    const std::string stored = settings.getStringValue("MOTD_abc");
    const auto parsed = jvtest::runCommand("TZ=UTC date -u -d " + agenttest::shellQuote(stored) + " +%s");
    ASSERT_EQ(0, parsed.exitCode) << stored;
    const int64_t seconds = std::stoll(parsed.output);
    EXPECT_GE(seconds, before - 1) << stored;  // the text has whole seconds
    EXPECT_LE(seconds, after) << stored;

    settings.remove("MOTD_abc");  // names compare without case, like the registry's
    settings.setBoolValue("KillSwitchEnabled", true);
    const std::string sixtyFive(65, 'a');
    for (const std::string& id : {std::string("KillSwitchEnabled"), std::string("MOTD_"), "MOTD_" + sixtyFive,
                                  std::string("MOTD_a/b"), std::string("motd_abc"), std::string("MOTD_abc\n")}) {
        coretest::LogCapture log;
        const nlohmann::json body = {{"motd_id", id}, {"is_system_notifcation_shown", false}};
        ASSERT_TRUE(rig.send("ack_backend_message", body.dump())) << id;
        EXPECT_TRUE(log.contains("OstraAgent::acknowledgeBackendMessageAsSeen: Refused message id")) << id;
        if (id != "KillSwitchEnabled") EXPECT_FALSE(settings.contains(id)) << id;
    }
    EXPECT_TRUE(settings.getBoolValue("KillSwitchEnabled"));
    EXPECT_EQ("true", settings.getStringValue("KillSwitchEnabled"));
    {
        coretest::LogCapture log;
        ASSERT_TRUE(rig.send("ack_backend_message", R"({"motd_id":"MOTD_ok-1_","is_system_notifcation_shown":false})"));
        EXPECT_FALSE(log.contains("Refused message id"));
        EXPECT_TRUE(settings.contains("MOTD_ok-1_"));
        settings.remove("MOTD_ok-1_");
    }
    resetSettings();
}

// exitService tells a listening GUI to quit and stops the agent and its scheduler either way.
TEST(AgentBackendRequestsTest, ExitService) {
    for (const bool withGui : {true, false}) {
        BackendRig rig;
        if (withGui) rig.connectGui();
        rig.agent->exitService();
        EXPECT_TRUE(rig.agent->isShuttingDown());
        EXPECT_TRUE(rig.log.contains("OstraAgent::callStop: stopped scheduler"));
        if (withGui) {
            const auto got = rig.gui->waitFor(1);  // the stop's own notifications come after
            ASSERT_LE(1u, got.size());
            EXPECT_EQ(3, got[0].kind);
            EXPECT_EQ(R"({"terminate":true})", got[0].text);
        }
    }
}

// The toggle event's counters: kilobytes of 1000, 64-bit values exact, missing ones 0;
// nothing made when switched off, nor once the agent shuts down.
TEST(AgentBackendRequestsTest, ToggleTelemetryCounters) {
    struct Case {
        int64_t in, out, harmful, tracking;
        bool setCounters;
        bool activated;
        const char* expected;
    };
    const Case cases[] = {
        {1500, 1499, 0, 0, true, true,
         R"({"blocked_harmful":0,"blocked_tracking":0,"traffic_kb":2,"vpn_activated":true})"},
        {5000000000, 0, 5000000000, 4294967297, true, false,
         R"({"blocked_harmful":5000000000,"blocked_tracking":4294967297,"traffic_kb":5000000,"vpn_activated":false})"},
        {0, 0, 0, 0, false, true, R"({"blocked_harmful":0,"blocked_tracking":0,"traffic_kb":0,"vpn_activated":true})"},
    };
    for (const Case& c : cases) {
        resetSettings();
        SettingsManager& s = SettingsManager::instance();
        if (c.setCounters) {
            s.setLongLongValue("TrafficCounterIn", c.in);
            s.setLongLongValue("TrafficCounterOut", c.out);
            s.setLongLongValue("BrowsingProtectionCounter", c.harmful);
            s.setLongLongValue("AntiTrackingCounter", c.tracking);
        }
        BackendRig rig(false);
        rig.connectGui();
        rig.agent->doVpnToggledTelemetryEvent(c.activated);
        const auto got = rig.gui->waitFor(1);
        ASSERT_EQ(1u, got.size());
        const nlohmann::json event = nlohmann::json::parse(got[0].text)["telemetry_event"];
        EXPECT_EQ(c.expected, event.value("event_data", "")) << got[0].text;
    }
    // Switched off by the setting: nothing queued.
    {
        resetSettings();
        SettingsManager::instance().setBoolValue("TE_disabled_vpn_toggled_by_sdk_event", true);
        BackendRig rig(false);
        rig.agent->doVpnToggledTelemetryEvent(true);
        EXPECT_EQ(0u, rig.priv().queuedTelemetryEventCount());
    }
    // Switching on queues one event for a GUI to come; a shutdown before the task runs, none.
    for (const bool shutdown : {false, true}) {
        resetSettings();
        BackendRig rig(false);
        rig.agent->setVpnState(kVpnConnecting);
        if (shutdown) rig.agent->stop();
        rig.runDue();
        EXPECT_EQ(shutdown ? 0u : 1u, rig.priv().queuedTelemetryEventCount()) << shutdown;
    }
    resetSettings();
}
