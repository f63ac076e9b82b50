// In process on a manual clock, no backend: client-status counters and the backend clock,
// the health check's one-at-a-time rule, the credentials back-off and site selection.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/http/tests/HttpTestSupport.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/tests/BackendDoubles.h"
#include "ostraservice/backend/tests/CredentialFiles.h"
#include "ostraservice/backend/tests/ManagerOnManualClock.h"
#include "platform/testsupport/ProcessRoot.h"

// The settings singletons stay with the root they were first made in (their credentials
// folder and store): a later test in its own root would find that root gone.
JV_TEST_SUITE_SHARES_PROCESS_ROOT(ProvisioningStatusTest);

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class ProvisioningStatusTest : public backendtest::ManagerOnManualClock {
protected:
    // The root is shared with the program's other settings-bound suites: what these tests
    // store must not reach the next test (an OEM flag postpones every credentials request).
    void TearDown() override {
        manager.reset();
        for (const char* key : {"OEMInstallationDetected", "AntiTrackingCounter", "SubscriptionNow", "SubscriptionDiff",
                                "DefaultSite", "NearestSite", "AutomaticSelectionEnabled", "SiteList"})
            settings().remove(key);
        backendtest::removeCredentialFiles();
    }
    SettingsManager& settings() { return SettingsManager::instance(); }
};

TEST_F(ProvisioningStatusTest, CountersAreOnlyRaisedAndIncludeTheSession) {
    struct Case {
        const char* reply;
        int64_t stored;
        int64_t after;
        bool reported;
    };
    const std::vector<Case> cases = {
        {R"({"stats":{"antiTracking":10},"stats-session":{"antiTracking":5}})", 20, 20, true},
        {R"({"stats":{"antiTracking":10},"stats-session":{"antiTracking":5}})", 12, 15, true},
        {R"({"stats-session":{"antiTracking":7}})", 0, 7, true},
        {R"({"stats":{"antiTracking":"9"}})", 3, 3, true},
        {R"({"result":"fail","stats":{"antiTracking":99}})", 1, 1, false},
        {R"([1,2])", 1, 1, false},
        {R"(not json)", 1, 1, true},  // an unreadable body reads as {}: nothing to count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        settings().setLongLongValue("AntiTrackingCounter", c.stored);
        const std::size_t before = observer.calls().size();
        manager->receivedClientStatus(bytes(c.reply), "user-1");
        EXPECT_EQ(settings().getLongLongValue("AntiTrackingCounter"), c.after);
        const std::vector<std::string> calls = observer.calls();
        EXPECT_EQ(calls.size(), before + (c.reported ? 1 : 0));
        if (c.reported) EXPECT_EQ(calls.back(), "update error=0 kind=2 status=0");
    }
    manager->errorReceivingClientStatus("user-2", 103, 0);
    EXPECT_EQ(observer.calls().back(), "update error=103 kind=2 status=0");
}

TEST_F(ProvisioningStatusTest, TheBackendClockRunsOnFromTheLastBackendTime) {
    EXPECT_EQ(manager->getComputedBackendNow(), 0) << "no backend time received yet";
    manager->receivedClientStatus(bytes(R"({"now":1800000000})"), "");
    EXPECT_EQ(settings().getLongLongValue("SubscriptionNow"), 1800000000);
    EXPECT_EQ(manager->getComputedBackendNow(), 1800000000);
    clock->advance(1500);
    manager->receivedClientStatus(bytes(R"({"stats":{}})"), "");
    EXPECT_EQ(settings().getLongLongValue("SubscriptionNow"), 1800000000);
    EXPECT_EQ(settings().getLongLongValue("SubscriptionDiff"), 2) << "1.5 s rounds up";
    clock->advance(3000);
    EXPECT_EQ(manager->getComputedBackendNow(), 1800000005);
    // The protection log's clock: from the backend time, on the monotonic clock.
    EXPECT_EQ(manager->protectionLogNow(), 1800000004);
}

TEST_F(ProvisioningStatusTest, OneHealthCheckAtATimeAndOnlyWithCredentials) {
    EXPECT_FALSE(manager->sendConnectionHealthCheckRequest());
    manager->setCredentialsState(2);
    // The session was never set up: the send fails, which ends the check as unhealthy.
    EXPECT_TRUE(manager->sendConnectionHealthCheckRequest());
    EXPECT_FALSE(manager->sendConnectionHealthCheckRequest());
    ASSERT_TRUE(httptest::waitFor([&] {
        scheduler->runDueTasks(false);
        return !manager->isHealthCheckActive();
    }));
    EXPECT_EQ(observer.calls(), std::vector<std::string>{"health=0"});
    EXPECT_TRUE(manager->sendConnectionHealthCheckRequest());
}

TEST_F(ProvisioningStatusTest, AReplyForAnotherUrlEndsTheCheckWithoutAResult) {
    manager->setCredentialsState(2);
    ASSERT_TRUE(manager->sendConnectionHealthCheckRequest());
    httptest::LogCapture logs;
    manager->healthCheckReply(bytes(R"({"result":"ok"})"), "https://10.255.255.1:1443/elsewhere");
    EXPECT_EQ(logs.count("Url not matching"), 1u);
    EXPECT_FALSE(manager->isHealthCheckActive()) << "else no health check could run again";
    EXPECT_TRUE(observer.calls().empty());
    struct Case {
        const char* body;
        const char* result;
    };
    for (const Case& c : {Case{R"({"result":"ok"})", "health=1"}, Case{R"({"result":"nok"})", "health=0"},
                          Case{"", "health=0"}, Case{"<html>", "health=0"}}) {
        manager->healthCheckReply(bytes(c.body), "https://10.255.255.1:1443/hlx-data/health");
        EXPECT_EQ(observer.calls().back(), c.result) << c.body;
    }
}

TEST_F(ProvisioningStatusTest, AConfigurationRefusalIsNotReported) {
    manager->errorReceivingConfig(122, 0);
    EXPECT_TRUE(observer.calls().empty());
    manager->errorReceivingConfig(110, 0);
    EXPECT_EQ(observer.calls(), std::vector<std::string>{"update error=110 kind=3 status=0"});
}

// A request the queue refuses (122): the configuration download stays quiet, while the
// protection-log requests report it under their own kind, so the GUI's wish gets an answer.
TEST_F(ProvisioningStatusTest, RefusalsOfProtectionLogRequestsAreReportedByKind) {
    struct Case {
        void (ProvisioningManager::*fail)(int32_t, int32_t);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {&ProvisioningManager::errorReceivingConfig, {}},
        {&ProvisioningManager::errorProtectionLogConfig, {"update error=122 kind=5 status=0"}},
        {&ProvisioningManager::errorProtectionLogData, {"update error=122 kind=6 status=0"}},
    };
    for (const Case& c : cases) {
        const std::size_t before = observer.calls().size();
        ((*manager).*c.fail)(ProvisioningErrors::kRefusedByQueue, 0);
        const std::vector<std::string> calls = observer.calls();
        EXPECT_EQ(c.expected, std::vector<std::string>(calls.begin() + before, calls.end()));
    }
}

TEST_F(ProvisioningStatusTest, ThreeServerErrorsHoldTheNextCredentialsRequestFor64Seconds) {
    ASSERT_TRUE(manager->createCredentialsRequest());
    ASSERT_TRUE(httptest::waitFor([&] {
        scheduler->runDueTasks(false);
        return manager->credentialsState() == 0;
    }));
    for (int i = 0; i < 3; ++i) manager->errorReceivingCredentials(108, 500);
    clock->advance(63999);
    EXPECT_FALSE(manager->createCredentialsRequest());
    EXPECT_EQ(observer.calls().back(), "update error=139 kind=1 status=0");
    clock->advance(1);
    EXPECT_TRUE(manager->createCredentialsRequest());
    EXPECT_EQ(manager->credentialsState(), 1);
}

TEST_F(ProvisioningStatusTest, OemModeBeforeTheWelcomePostponesTheRequest) {
    settings().setBoolValue("OEMInstallationDetected", true);
    EXPECT_TRUE(manager->createCredentialsRequest());
    EXPECT_EQ(manager->credentialsState(), 0);
    EXPECT_FALSE(manager->requestQueue().currentRequest());
}

const char* const kSite = R"({"id":"%s","name":"n","rev-id":"1","dns":"d","continent":"c","country":"c",
  "latitude":1,"longitude":2,"group":"g","display-name-short":"s","display-name-long":"l",
  "display-name-line1":"1","display-name-line2":"2"})";

std::string site(const std::string& id) {
    std::string text = kSite;
    text.replace(text.find("%s"), 2, id);
    return text;
}

TEST_F(ProvisioningStatusTest, SiteSelectionFollowsTheReply) {
    const std::string groups = R"("groups":[{"group":"g","display-name":"G"}])";
    struct Case {
        const char* name;
        const char* storedDefault;
        const char* storedNearest;
        std::string reply;
        bool apply;
        bool result;
        const char* defaultAfter;
        const char* nearestAfter;
        bool automatic;
    };
    const std::vector<Case> cases = {
        {"first reply with a nearest site", "", "", "{\"sites\":[" + site("fi") + "," + site("se") + "]," + groups +
         ",\"auto-selection\":{\"nearest-site\":\"se\"}}", true, true, "se", "se", true},
        {"stored default removed", "xx", "xx", "{\"sites\":[" + site("fi") + "]," + groups +
         ",\"auto-selection\":{\"nearest-site\":\"fi\"}}", false, true, "fi", "fi", false},
        {"no nearest: the default object", "", "keep", "{\"sites\":[" + site("fi") + "]," + groups +
         ",\"default\":{\"id\":\"fi\"}}", false, true, "fi", "keep", false},
        {"no groups keeps the lists, sets the default", "", "", "{\"sites\":[" + site("de") +
         "],\"auto-selection\":{\"nearest-site\":\"fi\"}}", true, false, "fi", "fi", true},
        {"sites that do not parse change nothing", "fi", "fi", "{\"sites\":[{\"id\":\"x\"}]," + groups +
         ",\"auto-selection\":{\"nearest-site\":\"se\"}}", true, false, "fi", "fi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        settings().setStringValue("DefaultSite", c.storedDefault);
        settings().setStringValue("NearestSite", c.storedNearest);
        settings().setBoolValue("AutomaticSelectionEnabled", false);
        EXPECT_EQ(manager->updateSitesFromConfig(nlohmann::json::parse(c.reply), c.apply), c.result);
        EXPECT_EQ(settings().getDefaultSite(), c.defaultAfter);
        EXPECT_EQ(settings().getNearestSite(), c.nearestAfter);
        EXPECT_EQ(settings().isAutomaticSelectionEnabled(), c.automatic);
    }
}

TEST_F(ProvisioningStatusTest, AnUnparsableDownloadIsReportedAndNotStored) {
    manager->setCredentialsState(2);
    settings().setByteArrayValue("SiteList", bytes("{\"old\":1}"));
    manager->handleConfigReply(bytes(R"({"sites":[{"id":"x"}],"groups":[]})"), false);
    EXPECT_EQ(observer.calls().back(), "update error=108 kind=3 status=0");
    EXPECT_EQ(settings().getByteArrayValue("SiteList"), bytes("{\"old\":1}"));
}

}  // namespace
