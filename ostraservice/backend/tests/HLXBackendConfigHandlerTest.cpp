// The backend configuration handler on a manual clock with a recording sender: when it
// downloads and uploads, what it stores, the upload body (jq as the oracle of its form) and
// the settings-toggle task.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/HLXBackendConfigHandler.h"
#include "ostraservice/backend/tests/BackendDoubles.h"
#include "platform/testsupport/RunCommand.h"

namespace {

class HLXBackendConfigHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<HLX::ManualTaskClock>();
        scheduler = std::make_shared<HLX::TaskScheduler>(clock);
        handler = std::make_unique<HLXBackendConfigHandler>(&sender, &state, scheduler, clock);
    }

    int64_t now() const { return clock->wallTicks() / 10000000; }
    SettingsManager& settings() { return SettingsManager::instance(); }

    std::shared_ptr<HLX::ManualTaskClock> clock;
    std::shared_ptr<HLX::TaskScheduler> scheduler;
    backendtest::RecordingConfigSender sender;
    backendtest::FakeServiceState state;
    std::unique_ptr<HLXBackendConfigHandler> handler;
};

const std::regex kUuid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");

TEST_F(HLXBackendConfigHandlerTest, DownloadsHourlyUnlessForcedAndAClockGoneBackStoresNow) {
    struct Case {
        const char* name;
        int64_t lastOffset;  // stored time relative to now; 1 = unset
        bool force;
        std::vector<bool> downloads;
        bool storedNow;
    };
    const std::vector<Case> cases = {
        {"never downloaded", 1, false, {false}, false},
        {"3599 s ago", -3599, false, {}, false},
        {"3600 s ago", -3600, false, {}, false},
        {"3601 s ago", -3601, false, {false}, false},
        {"in the future", 600, false, {}, true},
        {"forced right after one", 0, true, {true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sender.downloads.clear();
        if (c.lastOffset == 1) {
            settings().remove("ClusterConfigDownloaded");
        } else {
            settings().setLongLongValue("ClusterConfigDownloaded", now() + c.lastOffset);
        }
        handler->downloadConfigIfNeeded(c.force);
        EXPECT_EQ(sender.downloads, c.downloads);
        if (c.storedNow) EXPECT_EQ(settings().getLongLongValue("ClusterConfigDownloaded"), now());
    }
}

TEST_F(HLXBackendConfigHandlerTest, UploadsAnUnconfirmedRevisionOrAfterADay) {
    settings().setLongLongValue("ClusterConfigDownloaded", now());  // keep downloads out of it
    struct Case {
        const char* name;
        const char* uploading;
        const char* uploaded;
        int64_t lastOffset;
        bool viaVpnConnected;
        bool connected;
        const char* revision;  // "" none, "uuid" a new one
        int64_t storedTimeAfter;  // relative to now; 1 = unchanged
    };
    const std::vector<Case> cases = {
        {"unconfirmed revision", "A", "B", 0, false, false, "A", 1},
        {"confirmed a day ago", "A", "A", -86400, false, false, "", 1},
        {"confirmed a day and a second ago", "A", "A", -86401, false, false, "uuid", 1},
        {"vpnConnected while connected", "A", "A", -86401, true, true, "uuid", 1},
        {"vpnConnected while not connected", "A", "A", -86401, true, false, "", 1},
        {"clock gone back", "A", "A", 5000, false, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sender.uploads.clear();
        state.connected = c.connected;
        settings().setUploadingConfigRevision(c.uploading);
        settings().setUploadedConfigRevision(c.uploaded);
        settings().setUploadedConfigTime(now() + c.lastOffset);
        const bool result = c.viaVpnConnected ? handler->vpnConnected() : handler->uiInitialized();
        const std::string expected = c.revision;
        if (expected.empty()) {
            EXPECT_FALSE(result);
            EXPECT_TRUE(sender.uploads.empty());
        } else {
            EXPECT_TRUE(result);
            ASSERT_EQ(sender.uploads.size(), 1u);
            if (expected == "uuid") {
                EXPECT_TRUE(std::regex_match(sender.uploads[0].revision, kUuid)) << sender.uploads[0].revision;
            } else {
                EXPECT_EQ(sender.uploads[0].revision, expected);
            }
            EXPECT_EQ(settings().getUploadingConfigRevision(), sender.uploads[0].revision);
        }
        if (c.storedTimeAfter != 1) EXPECT_EQ(settings().getUploadedConfigTime(), now() + c.storedTimeAfter);
    }
}

TEST_F(HLXBackendConfigHandlerTest, ARefusedUploadOrShutdownChangesNothing) {
    settings().setUploadingConfigRevision("kept");
    sender.accept = false;
    EXPECT_FALSE(handler->updateServerConfig("new", false));
    EXPECT_EQ(settings().getUploadingConfigRevision(), "kept");

    sender.accept = true;
    sender.uploads.clear();
    sender.downloads.clear();
    state.shuttingDown = true;
    EXPECT_FALSE(handler->updateServerConfig(std::string(), true));
    EXPECT_TRUE(sender.uploads.empty());
    EXPECT_TRUE(sender.downloads.empty());
}

TEST_F(HLXBackendConfigHandlerTest, UploadBodyIsCompactSortedAndCarriesTheHttpsModes) {
    struct Case {
        bool tracking;
        int trackingMode;
        bool browsing;
        int browsingMode;
        bool upstream;
        const char* trackingHttps;  // nullptr: key absent
        const char* browsingHttps;
    };
    const std::vector<Case> cases = {
        {true, 0, true, 1, false, nullptr, "on"},
        {true, 1, true, 2, true, "on", "off"},
        {false, 1, false, 7, false, "off", "off"},
        {true, 3, true, 0, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.trackingMode) + "/" + std::to_string(c.browsingMode));
        settings().setBoolValue("TrackingProtection", c.tracking);
        settings().setIntValue("TrackingProtectionHttpsMode", c.trackingMode);
        settings().setBoolValue("BrowsingProtection", c.browsing);
        settings().setIntValue("BrowsingProtectionHttpsMode", c.browsingMode);
        settings().setBoolValue("ImproveServiceEnabled", c.upstream);
        const std::string body = HLXBackendConfigHandler::buildUploadBody("rev-1");
        // jq's compact, key-sorted form of the body is the body itself.
        const jvtest::CommandResult sorted = jvtest::runCommand("printf '%s' '" + body + "' | jq -cS .");
        EXPECT_EQ(sorted.output, body + "\n");
        const nlohmann::json json = nlohmann::json::parse(body);
        const nlohmann::json& features = json["config"]["features"];
        EXPECT_EQ(features["antiTracking"], c.tracking ? "on" : "off");
        EXPECT_EQ(features["browsingProtection"], c.browsing ? "on" : "off");
        EXPECT_EQ(features["allowUpstream"], c.upstream ? "on" : "off");
        EXPECT_EQ(features["antiVirus"], "off");
        EXPECT_EQ(features.contains("antiTrackingHTTPS"), c.trackingHttps != nullptr);
        if (c.trackingHttps) EXPECT_EQ(features["antiTrackingHTTPS"], c.trackingHttps);
        EXPECT_EQ(features.contains("browsingProtectionHTTPS"), c.browsingHttps != nullptr);
        if (c.browsingHttps) EXPECT_EQ(features["browsingProtectionHTTPS"], c.browsingHttps);
        EXPECT_EQ(json["configRevision"], "rev-1");
        EXPECT_FALSE(json["sessionid"].get<std::string>().empty());
    }
}

TEST_F(HLXBackendConfigHandlerTest, TogglesInABurstGiveOneUploadTwoSecondsAfterTheLast) {
    settings().setLongLongValue("ClusterConfigDownloaded", now());
    EXPECT_TRUE(handler->trackingProtectionChanged());
    clock->advance(500);
    scheduler->runDueTasks(false);
    EXPECT_TRUE(handler->browsingProtectionChanged());
    clock->advance(1999);
    scheduler->runDueTasks(false);
    EXPECT_TRUE(sender.uploads.empty()) << "the first toggle's task was replaced";
    clock->advance(1);
    scheduler->runDueTasks(false);
    ASSERT_EQ(sender.uploads.size(), 1u);
    EXPECT_TRUE(std::regex_match(sender.uploads[0].revision, kUuid));
    clock->advance(10000);
    scheduler->runDueTasks(false);
    EXPECT_EQ(sender.uploads.size(), 1u);
}

TEST_F(HLXBackendConfigHandlerTest, AnUploadMadeMeanwhileTakesTheWaitingToggleAlong) {
    settings().setLongLongValue("ClusterConfigDownloaded", now());
    handler->trackingProtectionChanged();
    EXPECT_TRUE(handler->credentialsRequestCompleted());
    EXPECT_FALSE(scheduler->containsTask(HLXBackendConfigHandler::kSettingsToggleTaskName));
    clock->advance(5000);
    scheduler->runDueTasks(false);
    EXPECT_EQ(sender.uploads.size(), 1u);
}

TEST_F(HLXBackendConfigHandlerTest, DestructionRemovesTheToggleTask) {
    handler->trackingProtectionChanged();
    ASSERT_TRUE(scheduler->containsTask(HLXBackendConfigHandler::kSettingsToggleTaskName));
    handler.reset();
    EXPECT_FALSE(scheduler->containsTask(HLXBackendConfigHandler::kSettingsToggleTaskName));
}

TEST_F(HLXBackendConfigHandlerTest, CompletedTransfersAreStoredWithTheClocksTime) {
    handler->handleConfigDownloadCompleted({'{', '}'});
    EXPECT_EQ(settings().getLongLongValue("ClusterConfigDownloaded"), now());
    EXPECT_EQ(settings().getByteArrayValue("SiteList"), (std::vector<uint8_t>{'{', '}'}));
    clock->advance(7000);
    handler->handleConfigUploadCompleted("rev-9");
    EXPECT_EQ(settings().getUploadedConfigRevision(), "rev-9");
    EXPECT_EQ(settings().getUploadedConfigTime(), now());
}

}  // namespace
