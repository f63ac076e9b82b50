// The agent's side of the backend client's reports: finished requests by kind, the
// connection-restored notice, messages of the day, protection-log answers to the clients that
// asked, the in-tunnel health answer and the captive-portal result; and the backend work the
// agent starts itself. Oracles: jq on the configuration fixture, openssl for the client
// certificate.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/paths/HLXFilePath.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/HLXProtectionLogUser.h"
#include "ostraservice/core/tests/AgentBackendTestSupport.h"
#include "platform/testsupport/ProcessRoot.h"

using agenttest::BackendRig;
using agenttest::RecordingIpcClient;

// The settings singletons stay with the root they were first made in (their credentials
// folder and store): a later test in its own root would find that root gone.
JV_TEST_SUITE_SHARES_PROCESS_ROOT(AgentBackendObserverTest);

namespace {

const std::string kConfigFixture = std::string(JV_CORE_TEST_DATA) + "/backend-config-reply.json";

void resetSettings() {
    SettingsManager& s = SettingsManager::instance();
    for (const char* key : {"ClusterConfigDownloaded", "OverrideIsOpenVpnPeerIdEnabled", "OEMWelcomeShown",
                            "OverrideIsIpSecSupported", "DefaultSite", "UploadedConfigRevision",
                            "UploadingConfigRevision", "UploadedConfigTime"})
        s.remove(key);
}

nlohmann::json readJson(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str());
}

HLXSiteConfigPriv site(const std::string& id, const std::string& revision) {
    HLXSiteConfigPriv s;
    s.id = id;
    s.revId = revision;
    return s;
}

std::size_t count(const std::vector<std::string>& items, const std::string& what) {
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), what));
}

std::size_t countContaining(const std::vector<std::string>& texts, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& text : texts) n += text.find(part) != std::string::npos;
    return n;
}

}  // namespace

// Until start marks the agent ready, request results, messages of the day and the health
// answer only warn; protection-log answers are not held back.
TEST(AgentBackendObserverTest, NothingBeforeStart) {
    resetSettings();
    BackendRig rig(false);
    rig.connectGui();
    rig.send("request_protection_log", R"({"userAccountId":"u1"})");
    rig.agent->provisioningUpdate(0, 2, 200, "r1", "", "");
    rig.agent->provisioningUpdate(108, 3, 500, "", "", "");
    rig.agent->onMOTDOrBackendAPIFailWithTextExplanation("MOTD_1", "r", "t", "m", "u", "ut");
    rig.agent->onConnectionHealthCheckRequestCompleted(true);
    rig.agent->protectionLogDataResponse("u1", R"({"n":1})");
    EXPECT_EQ(std::vector<std::string>{R"({"onlyForUserId":"u1","protection_log_response":{"n":1}})"}, rig.guiTexts());
    EXPECT_EQ(2u, rig.log.count("OstraAgent::provisioningUpdate: Not yet ready for provisioning updates"));
    EXPECT_EQ(1u, rig.log.count("OstraAgent::onMOTDOrBackendAPIFailWithTextExplanation: Not yet ready"));
    EXPECT_EQ(1u, rig.log.count("OstraAgent::onConnectionHealthCheckRequestCompleted: Not yet ready"));
    EXPECT_EQ(0, rig.agent->connectionHealthCheckState());
    EXPECT_TRUE(rig.factory->provisioning->configRequests.empty());

    // Once shutting down, request results are dropped with their own line.
    ASSERT_TRUE(rig.agent->start());
    rig.agent->stop();
    rig.agent->provisioningUpdate(0, 2, 200, "r1", "", "");
    EXPECT_TRUE(rig.log.contains("OstraAgent::provisioningUpdate: Ignore on shutdown"));
}

// First start: no credentials, no sites. The credentials reply asks for the status and lets
// the real configuration handler download and upload; the configuration reply gives the GUI
// the fixture's sites.
TEST(AgentBackendObserverTest, FirstStart) {
    resetSettings();
    BackendRig rig;
    ASSERT_TRUE(rig.started);
    rig.connectGui();
    auto& backend = *rig.factory->provisioning;
    ASSERT_FALSE(backend.hasClientCredentials());
    ASSERT_FALSE(backend.hasSiteList());
    backend.calls.clear();

    rig.agent->provisioningUpdate(0, 1, 200, "", "", "");
    ASSERT_GE(backend.calls.size(), 2u);
    EXPECT_EQ("status:", backend.calls[0]);  // no request id, no retries
    EXPECT_EQ("credentialsCompleted", backend.calls[1]);
    ASSERT_EQ(2u, backend.configRequests.size());
    EXPECT_EQ("downloadConfig:false", backend.configRequests[0]);
    EXPECT_EQ(0u, backend.configRequests[1].rfind("uploadConfig:", 0));

    ASSERT_TRUE(backend.applyConfigReply(readJson(kConfigFixture)));
    rig.agent->provisioningUpdate(0, 3, 200, "", "", "");
    const std::vector<std::string> texts = rig.guiTexts();
    ASSERT_EQ(1u, texts.size());
    const nlohmann::json list = nlohmann::json::parse(texts[0]).at("site_list");
    EXPECT_EQ(true, list.at("has_site_list")) << texts[0];
    std::string ids;
    for (const auto& entry : list.at("sites")) ids += entry.at("id").get<std::string>() + "\n";
    const auto expected = jvtest::runCommand("jq -r '.sites[].id' '" + kConfigFixture + "'");
    ASSERT_EQ(0, expected.exitCode);
    EXPECT_EQ(expected.output, ids);
}

// A client-status reply for the GUI's request "r1": status, statistics, then the completion;
// a configuration refresh unless connected.
TEST(AgentBackendObserverTest, ClientStatusReply) {
    for (const bool connected : {false, true}) {
        resetSettings();
        BackendRig rig;
        rig.connectGui();
        if (connected) rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        const std::size_t before = rig.gui->waitFor(connected ? 1 : 0).size();
        rig.factory->provisioning->calls.clear();
        rig.agent->provisioningUpdate(0, 2, 200, "r1", "", "");
        const auto got = rig.gui->waitFor(before + 3);
        ASSERT_EQ(before + 3, got.size());
        EXPECT_NE(std::string::npos, got[before].text.find("\"vpn_status_changed\"")) << got[before].text;
        EXPECT_NE(std::string::npos, got[before + 1].text.find("\"statistics_update\"")) << got[before + 1].text;
        EXPECT_EQ(R"({"server_request_completed":{"error":0,"http_code":0,"request_id":"r1"}})", got[before + 2].text);
        EXPECT_EQ(connected ? 0u : 1u, count(rig.factory->provisioning->calls, "refreshIfNeeded")) << connected;
    }
}

// After an error 103 the next success of any kind starts with "connection_restored"; the one
// after does not.
TEST(AgentBackendObserverTest, ConnectionRestoredOnce) {
    BackendRig rig;
    rig.connectGui();
    rig.agent->provisioningUpdate(103, 1, 0, "", "", "");
    rig.agent->provisioningUpdate(0, 5, 200, "", "", "");
    rig.agent->provisioningUpdate(0, 5, 200, "", "", "");
    EXPECT_EQ((std::vector<std::string>{R"({"error":{"error":103}})", R"({"connection_restored":true})"}),
              rig.guiTexts());
}

// A configuration reply by connection, revision of the current site and what the site-change
// handling does; the protocol set follows the backend's switches in every case.
TEST(AgentBackendObserverTest, ConfigurationReplyTable) {
    struct Case {
        const char* label;
        bool connected;
        const char* backendRevision;  // null: the current site is gone from the list
        const char* defaultSite;
        std::vector<std::string> protocolCalls;
        OstraVpnState state;
    };
    const Case cases[] = {
        {"off, revision changed", false, "r2", "", {}, kVpnNotStarted},
        {"connected, same revision", true, "r1", "", {}, kVpnConnected},
        {"connected, revision changed: reconnect", true, "r2", "", {"connect:s1"}, kVpnConnecting},
        {"connected, site gone, default s2", true, nullptr, "s2", {"connect:s2"}, kVpnConnecting},
        {"connected, site gone, no default: off", true, nullptr, "", {"disconnect"}, kVpnOff},
    };
    for (const Case& c : cases) {
        resetSettings();
        auto factory = std::make_shared<agenttest::DoublesFactory>();
        factory->tcpOnlySupported = true;
        BackendRig rig(true, factory);
        rig.connectGui();
        auto& backend = *factory->provisioning;
        backend.sites = {site("s2", "x")};
        if (c.backendRevision) backend.sites.push_back(site("s1", c.backendRevision));
        if (*c.defaultSite) SettingsManager::instance().setDefaultSite(c.defaultSite);
        auto& protocol = *factory->protocols[1];
        protocol.connectOutcomes = {true, true};
        rig.agent->currentSite() = site("s1", "r1");
        if (c.connected) rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        protocol.calls.clear();
        backend.tcpOnlySupported = false;  // the backend switched TCP-only off
        ASSERT_EQ(1u, rig.agent->protocols().count(kProtocolOpenVpnTcp)) << c.label;

        rig.agent->provisioningUpdate(0, 3, 200, "", "", "");
        EXPECT_EQ(c.protocolCalls, protocol.calls) << c.label;
        EXPECT_EQ(c.state, rig.agent->vpnState()) << c.label;
        EXPECT_EQ(0u, rig.agent->protocols().count(kProtocolOpenVpnTcp)) << c.label;
        const std::vector<std::string> texts = rig.guiTexts();
        EXPECT_EQ(1u, countContaining(texts, "\"site_list\"")) << c.label;
    }
    resetSettings();
}

// The in-tunnel health answer: its state always; action only while connected with the
// peer-id option on; unhealthy restarts the tunnel.
TEST(AgentBackendObserverTest, HealthAnswerTable) {
    struct Case {
        bool connected, peerId, healthy;
        int state;
        bool blockingRefreshed, restarted;
    };
    const Case cases[] = {
        // The restart's connecting state starts the health checks over (0).
        {true, true, true, 4, true, false},    {true, true, false, 0, false, true},
        {true, false, true, 4, false, false},  {true, false, false, 3, false, false},
        {false, true, false, 3, false, false}, {false, true, true, 4, false, false},
    };
    for (const Case& c : cases) {
        resetSettings();
        SettingsManager::instance().setBoolValue("OverrideIsOpenVpnPeerIdEnabled", c.peerId);
        BackendRig rig;
        if (c.connected) rig.agent->setVpnState(kVpnConnected);
        rig.runDue();
        auto& protocol = *rig.factory->protocols[1];
        protocol.calls.clear();
        rig.factory->killswitch->calls.clear();
        const OstraVpnState before = rig.agent->vpnState();
        rig.agent->onConnectionHealthCheckRequestCompleted(c.healthy);
        const std::string label = std::to_string(c.connected) + std::to_string(c.peerId) + std::to_string(c.healthy);
        EXPECT_EQ(c.state, rig.agent->connectionHealthCheckState()) << label;
        EXPECT_EQ(c.blockingRefreshed ? 1u : 0u, count(rig.factory->killswitch->calls, "connectedBlocking:0")) << label;
        EXPECT_EQ(c.restarted ? 1u : 0u, count(protocol.calls, "restart")) << label;
        EXPECT_EQ(c.restarted ? kVpnConnecting : before, rig.agent->vpnState()) << label;
        EXPECT_EQ(c.restarted, rig.log.contains("Restart VPN due health check failure!")) << label;
    }
    resetSettings();
}

// A finished captive-portal check: 129 with credentials, 103 without, 110 when the check was
// for a suspected TLS failure; nothing without a usable address; the check ends every time.
TEST(AgentBackendObserverTest, CaptiveResultTable) {
    struct Case {
        const char* label;
        bool usableAddress, captive, credentials, tlsSuspected;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"portal, credentials", true, true, true, false, {R"({"error":{"error":129}})"}},
        {"portal, no credentials", true, true, false, false, {R"({"error":{"error":103}})"}},
        {"no portal, TLS suspected", true, false, true, true, {R"({"error":{"error":110}})"}},
        {"no portal", true, false, true, false, {}},
        {"portal, link-local only", false, true, true, true, {}},
    };
    for (const Case& c : cases) {
        BackendRig rig;
        rig.connectGui();
        rig.factory->provisioning->credentials = c.credentials;
        ASSERT_TRUE(rig.agent->checkCaptivePortalIfNeeded(c.tlsSuspected)) << c.label;
        ASSERT_TRUE(rig.priv().isCaptivePortalCheckRunning()) << c.label;
        if (!c.usableAddress)
            *rig.factory->addresses = {agenttest::addressOn("169.254.3.4", "eth0"),
                                       agenttest::addressOn("fe80::1", "eth0")};
        rig.factory->captive->answer(c.captive, false);
        EXPECT_FALSE(rig.priv().isCaptivePortalCheckRunning()) << c.label;
        EXPECT_EQ(c.expected, rig.guiTexts()) << c.label;
        // 103 counts as a reported connection failure.
        rig.agent->provisioningUpdate(0, 5, 200, "", "", "");
        const bool restored = countContaining(rig.guiTexts(), "connection_restored") == 1;
        EXPECT_EQ(c.label == std::string("portal, no credentials"), restored) << c.label;
    }
}

// Messages of the day without a GUI: only the newest is kept and sent when the GUI asks.
TEST(AgentBackendObserverTest, NewestMessageOfTheDayWaitsForTheGui) {
    BackendRig rig;
    rig.agent->onMOTDOrBackendAPIFailWithTextExplanation("MOTD_1", "r1", "t1", "m1", "https://a/1", "one");
    rig.agent->onMOTDOrBackendAPIFailWithTextExplanation("MOTD_2", "r2", "t2", "m2", "https://a/2", "two");
    EXPECT_EQ(2u, rig.log.count("Queue MOTD as client not connected"));
    rig.connectGui();
    ASSERT_TRUE(rig.send("client_ready_for_event", R"("backend_message")"));
    ASSERT_TRUE(rig.send("client_ready_for_event", R"("backend_message")"));  // nothing left
    const std::vector<std::string> texts = rig.guiTexts();
    ASSERT_EQ(1u, texts.size());
    const nlohmann::json message = nlohmann::json::parse(texts[0]).at("backend_error_with_text");
    EXPECT_EQ("MOTD_2", message.value("motd_id", ""));
    EXPECT_EQ("r2", message.value("reason", ""));
    EXPECT_EQ("t2", message.value("title", ""));
    EXPECT_EQ("m2", message.value("message", ""));
    EXPECT_EQ("https://a/2", message.value("url", ""));
    EXPECT_EQ("two", message.value("url_text", ""));
}

// Protection-log answers go to the clients whose requests named the account, nobody else;
// an answer nobody asked for is dropped.
TEST(AgentBackendObserverTest, ProtectionLogAnswersOnlyToTheAsker) {
    BackendRig rig;
    RecordingIpcClient first("agent-plog-first");
    RecordingIpcClient second("agent-plog-second");
    rig.agent->uiIpcServer().transport().addUserId(second.channel(), false);
    ASSERT_TRUE(rig.send("request_protection_log", R"({"userAccountId":"u1"})", first.channel()));
    ASSERT_TRUE(rig.send("get_protection_log_status", R"({"userAccountId":"u2","forced":false})", second.channel()));
    const HLXProtectionLogUser user = makeProtectionLogUser("u1");
    EXPECT_EQ(1u, count(rig.factory->provisioning->calls, "protectionLogData:u1:" + user.accountDigest));

    rig.agent->protectionLogDataResponse("u1", R"({"result":"ok"})");
    rig.agent->protectionLogConfigResponse("u2", R"({"enabled":"on"})");
    rig.agent->protectionLogDataResponse("u3", R"({"result":"ok"})");
    rig.agent->protectionLogDataResponse("", R"({"result":"ok"})");
    EXPECT_EQ(std::vector<std::string>{R"({"onlyForUserId":"u1","protection_log_response":{"result":"ok"}})"},
              rig.guiTextsUntilMarker(first));
    EXPECT_EQ(std::vector<std::string>{R"({"onlyForUserId":"u2","protection_log_config_response":{"enabled":"on"}})"},
              rig.guiTextsUntilMarker(second));
    EXPECT_EQ(3, first.received()[0].kind);
    EXPECT_EQ(1u, rig.log.count("OstraAgent::protectionLogDataResponse: No client asked for this account"));
    EXPECT_TRUE(rig.log.contains("OstraAgent::protectionLogDataResponse: Ignored due missing userAccountId"));

    // A client that went away gets nothing and its binding goes.
    rig.agent->uiIpcServer().transport().removeUserId(first.channel());
    rig.agent->protectionLogDataResponse("u1", R"({"result":"again"})");
    EXPECT_EQ(2u, rig.log.count("OstraAgent::protectionLogDataResponse: No client asked for this account"));
}

// A backend's failed protection-log answer is handed on as it came. One the agent cannot
// read, no JSON or nested deeper than any answer, reaches the asker as null; the deep one must
// not take the agent's stack when the answer is written.
TEST(AgentBackendObserverTest, AnUnreadableProtectionLogAnswerReachesTheAskerAsNull) {
    BackendRig rig;
    RecordingIpcClient asker("agent-plog-unreadable");
    ASSERT_TRUE(rig.send("get_protection_log_status", R"({"userAccountId":"u7","forced":false})", asker.channel()));
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    for (const std::string& answer : {std::string("<html>Log in</html>"), "{\"result\":" + deep + "}"}) {
        SCOPED_TRACE(answer.substr(0, 20));
        rig.agent->protectionLogConfigResponse("u7", answer);
        EXPECT_EQ(std::vector<std::string>{R"({"onlyForUserId":"u7","protection_log_config_response":null})"},
                  rig.guiTextsUntilMarker(asker));
    }
}

// The OEM welcome screen asks for credentials only when none are held.
TEST(AgentBackendObserverTest, OemWelcomeAsksCredentialsWhenMissing) {
    struct Case {
        bool held, requestWorks;
        std::size_t requests;
        bool errorLine;
    };
    for (const Case& c : {Case{true, true, 0, false}, Case{false, true, 1, false}, Case{false, false, 1, true}}) {
        resetSettings();
        BackendRig rig;
        rig.factory->provisioning->credentials = c.held;
        rig.factory->provisioning->credentialsRequestResult = c.requestWorks;
        ASSERT_TRUE(rig.send("oem_welcome_shown", "{}"));
        EXPECT_TRUE(SettingsManager::instance().getBoolValue("OEMWelcomeShown"));
        EXPECT_EQ(c.requests, count(rig.factory->provisioning->calls, "credentialsRequest"));
        EXPECT_EQ(c.errorLine, rig.log.contains("Failed to create credentials request"));
    }
    resetSettings();
}

// The daily background update asks for the client status with retries.
TEST(AgentBackendObserverTest, BackgroundUpdateAsksStatusWithRetries) {
    BackendRig rig;
    rig.factory->provisioning->calls.clear();
    rig.agent->periodicBackgroundUpdate();
    EXPECT_EQ(1u, count(rig.factory->provisioning->calls, "status::retries"));
    rig.agent->stop();
    rig.factory->provisioning->calls.clear();
    rig.agent->periodicBackgroundUpdate();
    EXPECT_TRUE(rig.factory->provisioning->calls.empty());
}

// Removing the client's IPsec identity: only with IKEv2, only with a certificate that names
// a CN; an active IKEv2 tunnel goes down first.
TEST(AgentBackendObserverTest, IpSecCertificateRemoval) {
    struct Case {
        const char* label;
        bool ipSec;
        const char* subject;  // null: no certificate
        bool ikev2Connected;
        bool expected;
        std::vector<std::string> removed;
        const char* line;
    };
    const Case cases[] = {
        {"no IKEv2", false, "/CN=dev-1", false, false, {}, nullptr},
        {"no certificate", true, nullptr, false, false, {}, "No client cert"},
        {"no CN", true, "/O=Corvalt", false, false, {}, "No identity"},
        {"removed", true, "/O=Corvalt/CN=dev-1", false, true, {"dev-1"}, "Removing certificate completed, success:"},
        {"IKEv2 connected: disconnect first", true, "/CN=dev-2", true, true, {"dev-2"}, "Disconnect ipsec connection first"},
    };
    for (const Case& c : cases) {
        resetSettings();
        SettingsManager& settings = SettingsManager::instance();
        settings.setBoolValue("OverrideIsIpSecSupported", c.ipSec);
        const std::string folder = HLXFilePath(settings.credentialsFolder()).forwardSlashPath();
        ASSERT_FALSE(folder.empty());
        const std::string certificate = folder + "/" + SettingsManager::clientCertificateFileName();
        ::unlink(certificate.c_str());
        if (c.subject) {
            const auto made = jvtest::runCommand(
                "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '" + std::string(c.subject) + "' -keyout '" +
                plat::statePath("client-test.key") + "' -out '" + certificate + "' 2>/dev/null");
            ASSERT_EQ(0, made.exitCode) << c.label;
        }
        auto factory = std::make_shared<agenttest::DoublesFactory>();
        factory->ipSecSupported = c.ipSec;
        BackendRig rig(true, factory);
        if (c.ikev2Connected) {
            ASSERT_TRUE(rig.send("set_vpn_protocol", R"({"current_vpn_protocol":3})"));
            ASSERT_EQ(kProtocolIpSec, rig.agent->currentProtocolType()) << c.label;
            rig.agent->setVpnState(kVpnConnected);
            rig.runDue();
        }
        rig.log.count("");  // keep the capture
        EXPECT_EQ(c.expected, rig.agent->removeIpSecCertificate()) << c.label;
        EXPECT_EQ(c.removed, factory->removedCertificates) << c.label;
        if (c.line) {
            EXPECT_TRUE(rig.log.contains(std::string("OstraAgent::removeIpSecCertificate: ") + c.line)) << c.label;
        } else {
            EXPECT_FALSE(rig.log.contains("OstraAgent::removeIpSecCertificate")) << c.label;
        }
        if (c.ikev2Connected) {
            EXPECT_EQ(1u, count(factory->protocols[3]->calls, "disconnect")) << c.label;
            EXPECT_NE(kVpnConnected, rig.agent->vpnState()) << c.label;
        }
        ::unlink(certificate.c_str());
    }
    resetSettings();
}
