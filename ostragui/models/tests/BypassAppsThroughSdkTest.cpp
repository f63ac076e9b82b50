// Bypass-list items made from the SDK's list: the fake service pushes a status whose bypass
// list names a store package the package catalog holds, one it does not, and a file path; the
// GUI's items are built from what the SDK then hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HLXAppList.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/tests/sdk/SdkCallbackRecorder.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/PackageCatalog.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace {

using JVVpnSDK::JVVpn;

std::string statusWithBypassApps(const std::string& apps) {
    return R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
           R"("browsing_protection_https_mode":0,"bypass_apps":)" + apps + R"(,"bypass_supported":true,)"
           R"("bytes_transferred":0,"connect_at_startup_enabled":false,"current_vpn_protocol":0,)"
           R"("killswitch_enabled":false,"lowered_protection_enabled":false,)"
           R"("protection_statistics":{"harmful_sites":0,"tracking_attempts":0},"reboot_required":false,)"
           R"("selected_site":{"id":""},"state":4004,"supported_vpn_protocols":[],)"
           R"("tracking_protection_enabled":false,"tracking_protection_https_mode":0}})";
}

class BypassAppsThroughSdk : public ::testing::Test {
protected:
    void SetUp() override {
        // Before the SDK's threads start: a setenv beside their getenv can crash them.
        ::setenv("JV_FLATPAK_INSTALLATIONS", "", 1);
        ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
        ASSERT_TRUE(service.start());
        JVVpn::instance().registerStatusCallback(recorder);
        JVVpnSDK::JVVpnPrivate::instance().registerCallbacks(&recorder);
        ASSERT_TRUE(JVVpn::instance().initialize("Velmora/1.0", "en", nullptr, nullptr));
    }
    void TearDown() override {
        JVVpn::instance().unregisterStatusCallback(recorder);
        JVVpnSDK::JVVpnPrivate::instance().unregisterCallbacks(&recorder);
        JVVpn::instance().uninitialize();
        service.stop();
    }
    // Pushes the status, then a marker on the same channel; the status has been handled once
    // the marker arrives (one receive thread, in order).
    void pushStatus(const std::string& text) {
        service.push(2, text);
        service.push(3, "status-done");
        for (std::size_t n = 1;; ++n) {
            const std::vector<std::string> seen = recorder.waitFor(n);
            ASSERT_GE(seen.size(), n) << "the marker never arrived";
            if (seen[n - 1] == "private 3 status-done") return;
        }
    }
    sdktest::CallbackRecorder recorder;
    sdktest::FakeService service;
};

TEST_F(BypassAppsThroughSdk, KnownAndUnknownPackagesAndPathsBecomeItems) {
    const std::string known = "Notes.App_1.0.0.0_x64__1abcdefghjkmn";
    const std::string unknown = "Gone.App_2.0.0.0_x64__1abcdefghjkmn";
    plat::Package package;
    package.fullName = plat::toUtf16(known);
    package.displayName = u"Notes";
    package.publisherDisplayName = u"Pub Inc";
    package.installedLocation = "/opt/" + known;
    plat::writePackageCatalog(plat::packageCatalogPath(), {package});
    const std::string tool = plat::statePath("apps/Tool.exe");
    plat::makeDirectories(plat::statePath("apps"));
    std::ofstream(tool) << "MZ";

    pushStatus(statusWithBypassApps(R"(["t2_)" + known + R"(","t2_)" + unknown + R"(","t1_)" + tool + R"("])"));
    const std::vector<std::string> events = recorder.events();
    EXPECT_EQ(1, std::count(events.begin(), events.end(), "bypass"));
    std::unique_ptr<JVVpnSDK::VpnBypassAppsList, void (*)(JVVpnSDK::VpnBypassAppsList*)> list(
        JVVpn::instance().getVpnBypassApps(), JVVpn::freeVpnBypassAppsList);
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(3u, list->numBypassApps());

    struct Expected {
        int type;
        std::string name;
        std::string uniqueId;
        std::string publisher;
        bool installed;
    } const expected[] = {
        {3, "Notes", known, "Pub Inc", true},
        // The store no longer knows it: named by its id, and not installed.
        {3, unknown, unknown, "", false},
        // A path: named after the file.
        {1, "Tool", tool, "", true},
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].uniqueId);
        HLXAppList::AppItem item(list->getBypassAppAt(i));
        EXPECT_EQ(expected[i].type, item.getType());
        EXPECT_EQ(expected[i].name, item.getName().toStdString());
        EXPECT_EQ(expected[i].uniqueId, item.getUniqueId().toStdString());
        EXPECT_EQ(expected[i].publisher, item.getPublisher().toStdString());
        EXPECT_FALSE(item.isVpnBypassEnabled());
        EXPECT_EQ(expected[i].installed, item.checkIfAppIsInstalled());
    }
    // No SDK item at all: an empty item.
    const HLXAppList::AppItem none(static_cast<const JVVpnSDK::VpnBypassAppInfo*>(nullptr));
    EXPECT_EQ(0, none.getType());
    EXPECT_TRUE(none.getUniqueId().isEmpty());
}

}  // namespace
