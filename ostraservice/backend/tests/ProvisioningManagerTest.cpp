// The provisioning manager: set-up, the request road and the configuration transfers, through
// prov_probe against the test backend over TLS (its request log is the oracle, jq checks
// the body's form), and the parts that need no backend in process.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/tests/BackendDoubles.h"
#include "ostraservice/backend/tests/ManagerOnManualClock.h"
#include "ostraservice/backend/tests/TestBackend.h"

using backendtest::linesStartingWith;

namespace {

const std::regex kTransactionId("^0000-[0-9a-z]{16}$");
constexpr const char* kClientConfig = "/hlx-prov/0/a/client-config";
constexpr const char* kConfig = "/hlx-prov/0/a/config";

// ---------------------------------------------------------------- against the test backend

class ProvisioningManagerBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<backendtest::TestBackend>(httptest::testDir("backend"));
        probe = std::make_unique<backendtest::Probe>("probe");
    }

    // The probe with the backend's URL, CA and gateway, holding the test client certificate.
    jvtest::CommandResult runProbe(const std::string& arguments) const {
        return probe->run(backendtest::probeArguments(*backend, true) + arguments);
    }

    std::unique_ptr<backendtest::TestBackend> backend;
    std::unique_ptr<backendtest::Probe> probe;
};

TEST_F(ProvisioningManagerBackendTest, ConnectedUploadGoesToTheGatewayCompactSortedWithATransactionId) {
    const jvtest::CommandResult run = runProbe("--credentials-state 2 --connected upload-config");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<nlohmann::json> uploads = backend->requestsTo(kClientConfig);
    ASSERT_EQ(uploads.size(), 1u) << run.output;
    const nlohmann::json& upload = uploads[0];
    EXPECT_EQ(upload["method"], "POST");
    EXPECT_EQ(upload["listener"], "gateway");
    EXPECT_EQ(upload["status"], 200);
    EXPECT_EQ(upload["client_cn"], "client cli");
    const std::string body = upload["body"];
    httptest::writeText(httptest::testDir("out") + "/body.json", body);
    EXPECT_EQ(jvtest::runCommand("jq -cS . '" + httptest::testDir("out") + "/body.json'").output, body + "\n");
    EXPECT_TRUE(std::regex_match(upload["headers"]["X-Transaction"].get<std::string>(), kTransactionId));
    EXPECT_EQ(upload["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(upload["headers"]["User-Agent"].get<std::string>().rfind("prov_probe/1.0", 0), 0u);
    // The backend confirmed the revision the body carried, and the handler stored it.
    const std::string revision = nlohmann::json::parse(body)["configRevision"];
    EXPECT_EQ(linesStartingWith(run.output, "uploaded="), std::vector<std::string>{"uploaded=" + revision});
}

TEST_F(ProvisioningManagerBackendTest, TheSameRevisionWithinTenSecondsSendsNothing) {
    // The probe's clock moves only when told to.
    const jvtest::CommandResult run = runProbe(
        "--manual-clock --credentials-state 2 --connected upload-config 1234-abcd wait advance 10000 "
        "upload-config 1234-abcd wait advance 1 upload-config 1234-abcd wait");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "queued="),
              (std::vector<std::string>{"queued=1", "queued=0", "queued=1"}))
        << run.output;
    EXPECT_EQ(backend->requestsTo(kClientConfig).size(), 2u);
}

TEST_F(ProvisioningManagerBackendTest, WithoutTheTunnelGatewayRequestsGoToTheApi) {
    struct Case {
        const char* name;
        const char* arguments;
    };
    const std::vector<Case> cases = {
        {"disconnected", "--credentials-state 2 --disconnected upload-config wait"},
        // The download holds the queue; the upload, built for the gateway, goes after the drop.
        {"queued connected, sent after the drop",
         "--credentials-state 2 --connected download-config upload-config disconnect wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = backend->requestsTo(kClientConfig).size();
        const jvtest::CommandResult run = runProbe(c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<nlohmann::json> uploads = backend->requestsTo(kClientConfig);
        ASSERT_EQ(uploads.size(), before + 1) << run.output;
        EXPECT_EQ(uploads.back()["listener"], "api");
        EXPECT_EQ(uploads.back()["status"], 200);
    }
    for (const nlohmann::json& request : backend->requests()) EXPECT_NE(request["listener"], "gateway");
}

TEST_F(ProvisioningManagerBackendTest, FinalizeSetupStoresFirstThenNeedsDeviceIdAndSession) {
    struct Case {
        const char* name;
        std::string arguments;
        const char* finalize;
        std::string apiAddress;
    };
    const std::string ca = " --ca '" + backend->pki("ca.pem") + "'";
    const std::vector<Case> cases = {
        {"everything there", "--api " + backend->apiUrl() + ca, "finalize=0", backend->apiUrl()},
        {"no CAs", "--api " + backend->apiUrl(), "finalize=136", backend->apiUrl()},
        {"not https", "--api http://127.0.0.1:1" + ca, "finalize=136", ""},
        {"no device id", "--no-device-id --api " + backend->apiUrl() + ca, "finalize=106", backend->apiUrl()},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a state root (and so a settings store) of its own.
        const std::string root = httptest::testDir("roots/" + std::to_string(index++));
        const jvtest::CommandResult run = probe->run(c.arguments + " wait", root);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "finalize="), std::vector<std::string>{c.finalize}) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "api-address="), std::vector<std::string>{"api-address=" + c.apiAddress})
            << run.output;
    }
}

TEST_F(ProvisioningManagerBackendTest, ReplyChecksFailExplanationsAndBadBodies) {
    struct Case {
        const char* name;
        nlohmann::json script;
        std::vector<std::string> observed;
    };
    const std::vector<Case> cases = {
        {"arbitrary-error",
         {{"fail", "arbitrary-error"}, {"reason-title", "T"}, {"reason-string", "S"}},
         {"message id= reason=arbitrary-error title=T text=S"}},
        {"upgrade-required", {{"fail", "upgrade-required"}}, {"message id= reason=upgrade-required title= text="}},
        {"unknown reason", {{"fail", "other"}}, {"update error=108 kind=3 status=0"}},
        {"not JSON", {{"body", "<html>"}}, {"update error=108 kind=3 status=0"}},
        {"HTTP 503", {{"status", 503}}, {"update error=101 kind=3 status=503"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json script = c.script;
        script["path"] = kConfig;
        ASSERT_TRUE(backend->control("/script", script));
        const jvtest::CommandResult run = runProbe("--credentials-state 2 download-config-forced wait");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::vector<std::string> observed = linesStartingWith(run.output, "message ");
        for (const std::string& update : linesStartingWith(run.output, "update ")) observed.push_back(update);
        EXPECT_EQ(observed, c.observed) << run.output;
    }
}

TEST_F(ProvisioningManagerBackendTest, MessageOfTheDayIsKeyedByItsCleanedIdAndShownOnce) {
    const nlohmann::json config = {{"result", "ok"},
                                   {"motd",
                                    {{"motd-id", "a b/c"},
                                     {"title", "Hello"},
                                     {"message", "News"},
                                     {"reason", "upgrade-required"}}}};
    ASSERT_TRUE(backend->control("/state", {{"config", config}}));
    const jvtest::CommandResult first = runProbe("--credentials-state 2 download-config-forced wait");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(linesStartingWith(first.output, "message "),
              std::vector<std::string>{"message id=MOTD_abc reason=motd-upgrade-required title=Hello text=News"});
    const jvtest::CommandResult seen =
        runProbe("--set-string MOTD_abc=12/01/26 --credentials-state 2 download-config-forced wait");
    ASSERT_EQ(seen.exitCode, 0) << seen.output;
    EXPECT_TRUE(linesStartingWith(seen.output, "message ").empty()) << seen.output;
}

// One whole site as the backend lists it.
nlohmann::json helsinkiSite() {
    return {{"id", "fi"},
            {"name", "Helsinki"},
            {"rev-id", "1"},
            {"dns", "10.0.0.1"},
            {"continent", "Europe"},
            {"country", "Finland"},
            {"latitude", 60.1},
            {"longitude", 24.9},
            {"group", "eu"},
            {"display-name-short", "FI"},
            {"display-name-long", "Finland"},
            {"display-name-line1", "Finland"},
            {"display-name-line2", "Helsinki"}};
}

TEST_F(ProvisioningManagerBackendTest, ADownloadWithSitesIsStoredAndReported) {
    const nlohmann::json site = helsinkiSite();
    const nlohmann::json config = {{"result", "ok"},
                                   {"config", nlohmann::json::object()},
                                   {"sites", {site}},
                                   {"groups", {{{"group", "eu"}, {"display-name", "Europe"}}}},
                                   {"auto-selection", {{"nearest-site", "fi"}}}};
    ASSERT_TRUE(backend->control("/state", {{"config", config}}));
    const jvtest::CommandResult run = runProbe("--credentials-state 2 download-config wait");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "update "), std::vector<std::string>{"update error=0 kind=3 status=0"});
    // The next start evaluates the stored reply before any request.
    const jvtest::CommandResult again = runProbe("wait");
    EXPECT_EQ(linesStartingWith(again.output, "sites="), std::vector<std::string>{"sites=1"}) << again.output;
}

// A reply that parses whole and lists no sites is the backend's answer (success, stored, the
// lists emptied); one that lacks or breaks a list is still unusable.
TEST_F(ProvisioningManagerBackendTest, AnEmptySiteListIsAnAnswerAndABrokenOneAFailure) {
    struct Case {
        const char* name;
        const char* result;
        nlohmann::json sites;
        nlohmann::json groups;
        const char* update;
        const char* storedSites;  // the next start's count, when the reply was stored
    };
    const nlohmann::json none = nlohmann::json::array();
    const nlohmann::json europe = {{{"group", "eu"}, {"display-name", "Europe"}}};
    const nlohmann::json brokenSite = {{{"id", 7}}};
    const char* const success = "update error=0 kind=3 status=0";
    const char* const failure = "update error=108 kind=3 status=0";
    const std::vector<Case> cases = {
        {"no sites, no groups", "ok", none, none, success, "sites=0"},
        {"no sites, one group", "ok", none, europe, success, "sites=0"},
        {"no sites, groups missing", "ok", none, nullptr, failure, nullptr},
        {"sites missing", "ok", nullptr, none, failure, nullptr},
        {"a site that does not parse", "ok", brokenSite, none, failure, nullptr},
        {"no sites in a failed reply", "fail", none, none, failure, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = {{"result", c.result}, {"config", nlohmann::json::object()}};
        if (!c.sites.is_null()) config["sites"] = c.sites;
        if (!c.groups.is_null()) config["groups"] = c.groups;
        ASSERT_TRUE(backend->control("/state", {{"config", config}}));
        const jvtest::CommandResult run = runProbe("--credentials-state 2 download-config-forced wait");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "update "), std::vector<std::string>{c.update}) << run.output;
        if (c.storedSites) {
            const jvtest::CommandResult again = runProbe("wait");
            EXPECT_EQ(linesStartingWith(again.output, "sites="), std::vector<std::string>{c.storedSites})
                << again.output;
        }
    }
}

// A reply whose lists are missing or of the wrong shape, after a usable one: the sites in use
// and the stored reply stay, so the next start still has them; the download is a failure.
TEST_F(ProvisioningManagerBackendTest, AReplyWithoutUsableListsKeepsTheStoredSites) {
    const nlohmann::json site = helsinkiSite();
    const nlohmann::json groups = {{{"group", "eu"}, {"display-name", "Europe"}}};
    const nlohmann::json usable = {{"result", "ok"},
                                   {"config", nlohmann::json::object()},
                                   {"sites", {site}},
                                   {"groups", groups}};
    struct Case {
        const char* name;
        nlohmann::json reply;
    };
    const std::vector<Case> cases = {
        {"groups missing", {{"result", "ok"}, {"sites", {site}}}},
        {"sites missing", {{"result", "ok"}, {"groups", groups}}},
        {"sites an object", {{"result", "ok"}, {"sites", site}, {"groups", groups}}},
        {"groups null", {{"result", "ok"}, {"sites", {site}}, {"groups", nullptr}}},
        {"only a switch", {{"result", "ok"}, {"config", {{"ipsec-disable", true}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(backend->control("/state", {{"config", usable}}));
        const jvtest::CommandResult stored = runProbe("--credentials-state 2 download-config-forced wait");
        ASSERT_EQ(linesStartingWith(stored.output, "update "), std::vector<std::string>{"update error=0 kind=3 status=0"})
            << stored.output;

        ASSERT_TRUE(backend->control("/state", {{"config", c.reply}}));
        const jvtest::CommandResult run = runProbe("--credentials-state 2 download-config-forced wait");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "update "), std::vector<std::string>{"update error=108 kind=3 status=0"})
            << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "sites="), std::vector<std::string>{"sites=1"}) << run.output;
        const jvtest::CommandResult again = runProbe("wait");
        EXPECT_EQ(linesStartingWith(again.output, "sites="), std::vector<std::string>{"sites=1"}) << again.output;
    }
}

// Valid JSON nested far deeper than any reply: read as no reply at all, instead of taking
// the service's stack with it wherever the reply is walked.
TEST_F(ProvisioningManagerBackendTest, ADeeplyNestedReplyIsUnusableNotACrash) {
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        const char* command;
        const char* update;  // the configuration download's report; the upload reports nothing
    };
    const std::vector<Case> cases = {
        {"configuration download", kConfig, "{\"result\":\"ok\",\"sites\":" + deep + ",\"groups\":[]}",
         "download-config-forced", "update error=108 kind=3 status=0"},
        {"configuration upload", kClientConfig, "{\"result\":" + deep + "}", "upload-config", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(backend->control("/script", {{"path", c.path}, {"body", c.body}}));
        const jvtest::CommandResult run = runProbe(std::string("--credentials-state 2 ") + c.command + " wait");
        EXPECT_EQ(run.exitCode, 0) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
        if (c.update) {
            EXPECT_EQ(linesStartingWith(run.output, "update error=108"), std::vector<std::string>{c.update})
                << run.output;
        }
        // Nor does such an answer confirm an uploaded revision.
        EXPECT_EQ(run.output.find("Completed upload of config revision"), std::string::npos);
    }
}

// The backend's "now" is the clock the service runs on from then on (certificate renewal, the
// protection log): the largest 64-bit time is carried forward without overflowing.
TEST_F(ProvisioningManagerBackendTest, ABackendTimeAtTheEndOfTheRangeIsCarriedWithoutOverflow) {
    const nlohmann::json config = {{"result", "ok"},
                                   {"config", {{"prot-log", true}, {"prot-log-duration", 30}}},
                                   {"sites", nlohmann::json::array()},
                                   {"groups", nlohmann::json::array()}};
    ASSERT_TRUE(backend->control("/state", {{"config", config}}));
    ASSERT_TRUE(backend->control("/script", {{"path", "/hlx-prov/0/a/client-status"},
                                             {"body", {{"result", "ok"}, {"now", INT64_MAX}}}}));
    // The clock moves on after the answer; then the protection log is switched on (it stamps
    // the request with the backend clock) and the clock is read at the end.
    const jvtest::CommandResult run =
        runProbe("--manual-clock --credentials-state 2 download-config-forced status wait advance 1100 plog-on u1 wait");
    EXPECT_EQ(run.exitCode, 0) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    EXPECT_EQ(linesStartingWith(run.output, "update error=0 kind=2"), std::vector<std::string>{"update error=0 kind=2 status=0"})
        << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "backend-now="), std::vector<std::string>{"backend-now=9223372036854775807"})
        << run.output;
    EXPECT_EQ(backend->requestsTo("/hlx-prov/0/a/protection-log-config").size(), 1u);
}

// ---------------------------------------------------------------- in process, no backend

using ProvisioningManagerLocalTest = backendtest::ManagerOnManualClock;

TEST_F(ProvisioningManagerLocalTest, TransactionIdsAreFiveFixedAndSixteenRandomCharacters) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        auto request = manager->createRequest("https://api.backend.test/x", "");
        manager->addTransactionId(*request);
        const std::string id = request->transactionId();
        ASSERT_TRUE(std::regex_match(id, kTransactionId)) << id;
        seen.insert(id.substr(5));
    }
    EXPECT_EQ(seen.size(), 500u);
}

TEST_F(ProvisioningManagerLocalTest, TunnelAwareUrlsFollowTheTunnel) {
    EXPECT_EQ(manager->apiUrl("/p"), "https://api.backend.test/p");
    EXPECT_EQ(manager->tunnelAwareUrl("/p"), "https://api.backend.test/p");
    state.connected = true;
    EXPECT_EQ(manager->tunnelAwareUrl("/p"), "https://10.255.255.1:1443/p");
    EXPECT_EQ(manager->apiUrl("/p"), "https://api.backend.test/p");
}

TEST_F(ProvisioningManagerLocalTest, ARefusedRequestFailsAtOnceWith122) {
    std::vector<std::pair<int32_t, int32_t>> failures;
    const auto onFailure = [&](int32_t error, int32_t status) { failures.emplace_back(error, status); };
    auto first = manager->createRequest("https://api.backend.test/hlx-prov/0/a/config", "");
    auto same = manager->createRequest("https://api.backend.test/hlx-prov/0/a/config", "");
    EXPECT_TRUE(manager->enqueueRequest(first, nullptr, onFailure, false, nullptr));
    EXPECT_FALSE(manager->enqueueRequest(same, nullptr, onFailure, false, nullptr));
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.back(), std::make_pair(ProvisioningErrors::kRefusedByQueue, 0));
    EXPECT_TRUE(std::regex_match(same->transactionId(), kTransactionId));
}

TEST_F(ProvisioningManagerLocalTest, AFinishedRequestThatIsNotCurrentLeavesTheQueue) {
    auto first = manager->createRequest("https://api.backend.test/hlx-prov/0/a/config", "");
    ASSERT_TRUE(manager->enqueueRequest(first, nullptr, nullptr, false, nullptr));
    auto current = manager->requestQueue().currentRequest();
    ASSERT_TRUE(current);
    httptest::LogCapture logs;
    manager->replyFinished("https://api.backend.test/hlx-prov/0/a/other", true);
    EXPECT_EQ(logs.count("finished request is not current: other"), 1u);
    EXPECT_EQ(manager->requestQueue().currentRequest(), current);
    manager->replyFinished(current->url(), true);
    EXPECT_NE(manager->requestQueue().currentRequest(), current);
}

TEST_F(ProvisioningManagerLocalTest, MessageOfTheDayKeysKeepOnlyLettersDigitsUnderscoreAndDash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a b/c", "MOTD_abc"}, {"x_y-Z9", "MOTD_x_y-Z9"}, {"", "MOTD_"}, {"\xc3\xa4\n;", "MOTD_"}};
    for (const auto& c : cases) EXPECT_EQ(HLXProvisioningManagerPrivate::messageOfTheDayKey(c.first), c.second);
}

TEST_F(ProvisioningManagerLocalTest, OnlyHttpsUrlsCanBecomeTheApiBase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://api.backend.test", true},     {"https://127.0.0.1:8443", true},
        {"https://[::1]:443/base", true},       {"http://api.backend.test", false},
        {"https://http://evil.test", false},    {"https://", false},
        {"https://host:", false},               {"https://host:99999", false},
        {"https://host/a b", false},            {"https://user@host", false},
        {"ftp://host", false},                  {"https://host?x=1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HLXProvisioningManagerPrivate::isHttpsBaseUrl(c.first), c.second) << c.first;
}

TEST_F(ProvisioningManagerLocalTest, ConfigurationTransfersNeedCredentials) {
    EXPECT_FALSE(manager->downloadConfig(true));
    EXPECT_FALSE(manager->uploadConfig("{}", "r"));
    EXPECT_FALSE(manager->requestQueue().currentRequest());
    EXPECT_EQ(manager->updateSetup(ProvisioningSetupData()), ProvisioningErrors::kHttpsNotSetUp);
}

}  // namespace
