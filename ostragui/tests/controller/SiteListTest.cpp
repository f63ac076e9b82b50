// The site list and the recent sites built from the SDK's sites on its fake service and the
// stored site list written through the settings layer.
#include <QByteArray>

#include "ostragui/ipc/IpcClient.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/tests/controller/SitesAndSettingsFixture.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// Five sites in two groups; the service's default (suggested) and current site is s3.
const char* const kFiveSites =
    R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"s3","suggested_site":"s3",)"
    R"("groups":[{"group":"eu","display-name":"Europe"},{"group":"am","display-name":"Americas"}],"sites":[)"
    R"({"id":"s1","rev-id":"1","group":"eu","display-name-short":"NO","display-name-long":"Oslo","flag-id":"no","latitude":59.9,"longitude":10.7},)"
    R"({"id":"s2","rev-id":"1","group":"eu","display-name-short":"DE","display-name-long":"Berlin","flag-id":"de","latitude":52.5,"longitude":13.4},)"
    R"({"id":"s3","rev-id":"1","group":"eu","display-name-short":"CH","display-name-long":"Zurich","flag-id":"ch","latitude":47.4,"longitude":8.5},)"
    R"({"id":"s4","rev-id":"1","group":"am","display-name-short":"CA","display-name-long":"Toronto","flag-id":"ca","latitude":43.7,"longitude":-79.4},)"
    R"({"id":"s5","rev-id":"1","group":"am","display-name-short":"US","display-name-long":"Boston","flag-id":"us","latitude":42.4,"longitude":-71.1}]}})";

// Two sites no other case lists (the SDK's site cache outlives a case); current site n1.
const char* const kNordicSites =
    R"({"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"n1","suggested_site":"n1",)"
    R"("groups":[{"group":"nord","display-name":"Nordics"}],"sites":[)"
    R"({"id":"n1","rev-id":"1","group":"nord","display-name-short":"SE","display-name-long":"Stockholm","flag-id":"se","latitude":59.3,"longitude":18.1},)"
    R"({"id":"n2","rev-id":"1","group":"nord","display-name-short":"DK","display-name-long":"Copenhagen","flag-id":"dk","latitude":55.7,"longitude":12.6}]}})";

std::string rowsOf(SiteListModel& model) {
    std::string text;
    for (int row = 0; row < model.getItemCount(); ++row) {
        const QVariantMap r = model.get(row);
        text += (r.value("group").toString() + "/" + r.value("id").toString() + " ").toStdString();
    }
    return text;
}

// Whether the SDK's current site is that one.
bool currentSiteIs(const char* id) {
    JVVpnSDK::Site* current = JVVpnSDK::JVVpn::instance().getCurrentSite();
    const bool same = current && std::string(current->getId()) == id;
    JVVpnSDK::JVVpn::freeSite(current);
    return same;
}

void storeSiteList(const std::string& text) {
    SettingsManager::instance().setByteArrayValue("SiteList", std::vector<uint8_t>(text.begin(), text.end()));
}

class SiteListTest : public AreaTest {
protected:
    void fiveSites() {
        startServiceAndSdk();
        makeController();
        bindWindow();
        service.control(kFiveSites);
        waitForSites(5);
        JVVpnSDK::JVVpn::instance().setAutomaticSiteSelectionEnabled(false);
        SettingsManager::instance().setStringListValue("RecentlyUsedSites", {"s5", "s1"});
        storeSiteList(R"({"sites":[]})");
        // The SDK's own site-list report reaches the controller through the GUI thread's queue,
        // sometimes while the sites were awaited: what it wrote then is not the test's.
        window->setProperty("history", "");
    }
};

}  // namespace

TEST_F(SiteListTest, RowsFollowTheSiteOrderAndTheChosenRowIsAnnounced) {
    fiveSites();
    gui->updateSiteList(false);
    // The chosen site's group leads the regular groups (Europe before Americas), s3 first in it.
    EXPECT_EQ(
        "desktop_automatic_location_group_heading/s3 desktop_recent_locations_group_heading/s5 "
        "desktop_recent_locations_group_heading/s1 Europe/s3 Europe/s2 Europe/s1 Americas/s5 Americas/s4 ",
        rowsOf(gui->sites()));
    EXPECT_EQ(3, window->property("pCurrentSiteIndex").toInt());
    EXPECT_EQ(&gui->sites(), window->property("pSiteList").value<QObject*>());
    EXPECT_EQ("3;", property("history"));
    // Outside the locations page the recent group is hidden; the recent model is handed over.
    EXPECT_FALSE(gui->sites().isGroupVisible("desktop_recent_locations_group_heading"));
    EXPECT_EQ(&gui->recentSites(), window->property("recentModel").value<QObject*>());
    EXPECT_EQ("desktop_recent_locations_group_heading/s5 desktop_recent_locations_group_heading/s1 ",
              rowsOf(gui->recentSites()));
    EXPECT_EQ("s3", property("pSelectedSiteId"));

    // Nothing changed: nothing rebuilt, nothing written.
    gui->updateSiteList(false);
    EXPECT_EQ(1u, logs.count("OstraGui::updateSiteList: No changes in sitelists", 5));
    EXPECT_EQ("3;", property("history"));

    // Forced with nothing changed (every activation of the window): nothing written, so the
    // list neither scrolls nor opens groups; the recent group keeps the state the user gave
    // it on the locations page.
    window->setProperty("pCurrentPage", 9);
    gui->sites().setGroupVisible("desktop_recent_locations_group_heading", true);
    gui->updateSiteList(true);
    EXPECT_EQ("3;", property("history"));
    EXPECT_TRUE(gui->sites().isGroupVisible("desktop_recent_locations_group_heading"));

    // A new recent id rebuilds without force; the chosen row moved: its new index.
    SettingsManager::instance().setStringListValue("RecentlyUsedSites", {"s2"});
    gui->updateSiteList(false);
    EXPECT_EQ("desktop_recent_locations_group_heading/s2 ", rowsOf(gui->recentSites()));
    EXPECT_EQ("3;2;", property("history"));
    // Forced with changed rows: -1 first, then the row.
    SettingsManager::instance().setStringListValue("RecentlyUsedSites", {"s2", "s4"});
    gui->updateSiteList(true);
    EXPECT_EQ("3;2;-1;3;", property("history"));
}

// The order is built around the chosen site when the sites arrive, and then stays: choosing
// another site (the service reports it, the recent list gains it) and activating the window
// move no group, and a collapsed group stays collapsed. New sites from the service order the
// list again around the site chosen then.
TEST_F(SiteListTest, AChoiceOrAnActivationKeepsTheOrderNewSitesOrderItAgain) {
    fiveSites();
    gui->updateSiteList(false);
    const std::string europeFirst =
        "desktop_automatic_location_group_heading/s3 desktop_recent_locations_group_heading/s5 "
        "desktop_recent_locations_group_heading/s1 Europe/s3 Europe/s2 Europe/s1 Americas/s5 Americas/s4 ";
    ASSERT_EQ(europeFirst, rowsOf(gui->sites()));
    window->setProperty("pCurrentPage", 9);
    gui->sites().setGroupVisible("Europe", false);

    // The user clicks Toronto (s4): the page writes its row, the controller tells the service.
    window->setProperty("pCurrentSiteIndex", 7);
    gui->siteChanged("s4", false, false);
    service.control(R"(2 {"vpn_status_changed":{"state":0,"selected_site":{"id":"s4"}}})");
    ASSERT_TRUE(processEventsUntil([] { return currentSiteIs("s4"); }));
    window->setProperty("history", "");
    SettingsManager::instance().setStringListValue("RecentlyUsedSites", {"s4", "s5", "s1"});
    // The status handler's rebuild when the recent list changed.
    gui->updateSiteList(true);
    EXPECT_EQ(
        "desktop_automatic_location_group_heading/s3 desktop_recent_locations_group_heading/s4 "
        "desktop_recent_locations_group_heading/s5 desktop_recent_locations_group_heading/s1 "
        "Europe/s3 Europe/s2 Europe/s1 Americas/s5 Americas/s4 ",
        rowsOf(gui->sites()));
    // The same row one further down (the recent row above it): followed, through -1.
    EXPECT_EQ("-1;8;", property("history"));
    EXPECT_FALSE(gui->sites().isGroupVisible("Europe"));

    // Activations: nothing moves, nothing is written.
    for (int i = 0; i < 2; ++i) gui->updateStatisticsAndCustomization();
    EXPECT_EQ("-1;8;", property("history"));
    EXPECT_FALSE(gui->sites().isGroupVisible("Europe"));

    // A sixth site arrives: the list is ordered again, around Toronto.
    service.control(
        R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"s4","suggested_site":"s3",)"
        R"("groups":[{"group":"eu","display-name":"Europe"},{"group":"am","display-name":"Americas"}],"sites":[)"
        R"({"id":"s1","rev-id":"1","group":"eu","display-name-short":"NO","display-name-long":"Oslo","flag-id":"no","latitude":59.9,"longitude":10.7},)"
        R"({"id":"s2","rev-id":"1","group":"eu","display-name-short":"DE","display-name-long":"Berlin","flag-id":"de","latitude":52.5,"longitude":13.4},)"
        R"({"id":"s3","rev-id":"1","group":"eu","display-name-short":"CH","display-name-long":"Zurich","flag-id":"ch","latitude":47.4,"longitude":8.5},)"
        R"({"id":"s4","rev-id":"1","group":"am","display-name-short":"CA","display-name-long":"Toronto","flag-id":"ca","latitude":43.7,"longitude":-79.4},)"
        R"({"id":"s6","rev-id":"1","group":"am","display-name-short":"US","display-name-long":"Austin","flag-id":"us","latitude":30.3,"longitude":-97.7},)"
        R"({"id":"s5","rev-id":"1","group":"am","display-name-short":"US","display-name-long":"Boston","flag-id":"us","latitude":42.4,"longitude":-71.1}]}})");
    waitForSites(6);
    gui->updateSiteList(true);
    EXPECT_EQ(
        "desktop_automatic_location_group_heading/s3 desktop_recent_locations_group_heading/s4 "
        "desktop_recent_locations_group_heading/s5 desktop_recent_locations_group_heading/s1 "
        "Americas/s4 Americas/s6 Americas/s5 Europe/s2 Europe/s1 Europe/s3 ",
        rowsOf(gui->sites()));
}

TEST_F(SiteListTest, ARecentChoiceStaysInTheRecentGroupAndAutomaticSelectionPrefersTheDefault) {
    fiveSites();
    gui->updateSiteList(false);
    // The user picked s1 from the recent group; the service's current site becomes s1.
    service.control(R"(2 {"vpn_status_changed":{"state":0,"selected_site":{"id":"s1"}}})");
    ASSERT_TRUE(processEventsUntil([] { return currentSiteIs("s1"); }));
    window->setProperty("pSelectedSiteId", "s1");
    const int recentRow = gui->sites().getItemIndexBySiteId("s1", false, true);
    window->setProperty("pCurrentSiteIndex", recentRow);
    gui->updateSiteList(true);
    const int row = window->property("pCurrentSiteIndex").toInt();
    std::unique_ptr<SiteInfo> chosen(gui->sites().getItem(row));
    ASSERT_NE(nullptr, chosen);
    EXPECT_EQ("s1", chosen->id().toStdString());
    EXPECT_TRUE(chosen->recent());
    // The order stays as the sites were first listed (s3 first in Europe): a choice moves no row.
    EXPECT_EQ("desktop_automatic_location_group_heading/s3 desktop_recent_locations_group_heading/s5 "
              "desktop_recent_locations_group_heading/s1 Europe/s3 Europe/s2 Europe/s1 Americas/s5 Americas/s4 ",
              rowsOf(gui->sites()));

    // Automatic selection on while the current site differs from the default: the default's
    // automatic entry is chosen.
    JVVpnSDK::JVVpn::instance().setAutomaticSiteSelectionEnabled(true);
    gui->updateSiteList(true);
    EXPECT_EQ(1u, logs.count("OstraGui::updateSiteList: Automatic site change from:s1, to:s3", 4));
    EXPECT_EQ(0, window->property("pCurrentSiteIndex").toInt());
    EXPECT_TRUE(gui->currentSiteIsAutomatic());
}

TEST_F(SiteListTest, BackendConfigTable) {
    fiveSites();
    struct Case {
        const char* siteList;
        bool httpsOverride;
        int mode;
        qint64 duration;
        const char* updates;  // the switches the updater saw, or "" for none
        bool warned;
    };
    const Case cases[] = {
        {R"({"config":{"prot-log":1,"prot-log-duration":3600,"update-vorn2-disable":0}})", false, 1, 3600, "updates|2 httpsDisabled|0", false},
        {R"({"config":{"prot-log":1,"prot-log-duration":0}})", false, 0, 0, "updates|2 httpsDisabled|0", true},
        {R"({"config":{"prot-log":1}})", false, 0, 0, "updates|2 httpsDisabled|0", true},
        {R"({"config":{"prot-log":2,"prot-log-duration":"7200","update-vorn2-disable":1}})", true, 2, 7200, "updates|0 httpsDisabled|1", false},
        {R"({"config":{"prot-log":1,"prot-log-duration":5000000000,"update-vorn2-disable":-3}})", false, 1, 5000000000LL, "updates|2 httpsDisabled|0", false},
        {R"(not json)", false, -7, -7, "", false},
        {R"({"config":"text"})", false, -7, -7, "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.siteList);
        SettingsManager::instance().setBoolValue("OverrideVorn2HttpsDisabled", c.httpsOverride);
        window->setProperty("pProtectionLogMode", -7);
        window->setProperty("pProtectionLogDuration", -7);
        const std::size_t warningsBefore = logs.count("OstraGui::updateSiteList: pro-log-duration not defined", 3);
        const std::size_t callsBefore = record().calls().size();
        storeSiteList(c.siteList + std::string(n++, ' '));
        gui->updateSiteList(false);
        EXPECT_EQ(c.mode, window->property("pProtectionLogMode").toInt());
        EXPECT_EQ(c.duration, window->property("pProtectionLogDuration").toLongLong());
        // The side menu's Trace Atlas row follows the configuration at once.
        if (c.mode != -7)
            EXPECT_EQ(c.mode != 0, gui->sideMenu().data(gui->sideMenu().index(4), MenuListModel::ItemEnabledRole).toBool());
        std::string updates;
        const std::vector<std::string> calls = record().calls();
        for (std::size_t i = callsBefore; i < calls.size(); ++i)
            if (calls[i].rfind("updates|", 0) == 0 || calls[i].rfind("httpsDisabled|", 0) == 0)
                updates += (updates.empty() ? "" : " ") + calls[i];
        EXPECT_EQ(c.updates, updates);
        EXPECT_EQ(c.warned ? 1u : 0u, logs.count("OstraGui::updateSiteList: pro-log-duration not defined", 3) - warningsBefore);
        // The rows come from the SDK whatever the stored document holds.
        EXPECT_EQ(8, gui->sites().getItemCount());
    }
}

TEST_F(SiteListTest, NoSitesGiveNoRowAndUnnamedGroupsListUnderUnknown) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    // The SDK may keep an earlier test's sites: the service says it has none.
    service.control(R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"groups":[],"sites":[]}})");
    waitForSites(0);
    window->setProperty("pCurrentSiteIndex", 4);
    // The SDK's own site-change report rebuilds the list too, whenever it arrives: counted
    // across this call only.
    const std::size_t emptyBefore = logs.count("OstraGui::updateSiteList: empty site list", 4);
    gui->updateSiteList(false);
    EXPECT_EQ(emptyBefore + 1, logs.count("OstraGui::updateSiteList: empty site list", 4));
    EXPECT_EQ(0, gui->sites().getItemCount());
    EXPECT_EQ(-1, window->property("pCurrentSiteIndex").toInt());
    EXPECT_EQ(0u, service.countOf("set_current_site"));

    // Two sites of a group the list does not name: "Unknown", an error the first time only.
    service.control(
        R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"u1","suggested_site":"u1",)"
        R"("groups":[],"sites":[{"id":"u1","rev-id":"1","group":"xx","display-name-long":"B"},)"
        R"({"id":"u2","rev-id":"1","group":"xx","display-name-long":"A"}]}})");
    waitForSites(2);
    JVVpnSDK::JVVpn::instance().setAutomaticSiteSelectionEnabled(false);
    const std::size_t warningsBefore = logs.count("OstraGui::updateSiteList: Not localized group: xx for site with id u2", 3);
    gui->updateSiteList(true);
    EXPECT_EQ("desktop_automatic_location_group_heading/u1 Unknown/u1 Unknown/u2 ", rowsOf(gui->sites()));
    EXPECT_EQ(1u, logs.count("OstraGui::updateSiteList: Not localized group: xx for site with id u1", 2));
    EXPECT_EQ(warningsBefore + 1, logs.count("OstraGui::updateSiteList: Not localized group: xx for site with id u2", 3));
    EXPECT_EQ(1, window->property("pCurrentSiteIndex").toInt());
    EXPECT_EQ(1u, service.countOf("set_current_site"));
}

// The service answers a backend that offers no sites with an empty list and no error: the
// window shows no location and no download failure, and a later list fills the rows. The
// download failure the service sends for a failed download still shows its box.
TEST_F(SiteListTest, AnEmptyListIsNoDownloadFailureAndALaterListFillsTheRows) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    ASSERT_TRUE(gui->init(false));
    BoxAnswerer answerer;
    // The SDK may keep an earlier test's sites.
    service.control(R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"groups":[],"sites":[]}})");
    waitForSites(0);
    service.control(R"(2 {"site_list":{"status":"updated","has_site_list":false,"is_automatic":false,"groups":[],"sites":[]}})");
    service.control(kFiveSites);
    waitForSites(5);
    gui->updateSiteList(false);
    ASSERT_TRUE(processEventsUntil([&] { return gui->sites().getItemCount() > 0; }));
    EXPECT_EQ(0, answerer.answered());
    EXPECT_EQ(0u, logs.countContaining("handleSdkInitializationFailed"));

    // The positive control: a failed download.
    service.control(R"(2 {"error":{"error":108,"has_site_list":false}})");
    ASSERT_TRUE(processEventsUntil([&] { return answerer.answered() == 1; }));
    EXPECT_EQ("<b>error_dialog_generic_title</b>|error_server_config_download_failed", answerer.texts[0]);
}

// A GUI started while the service already runs: the service sends its site list only when the
// list changes, so the controller asks for it once, after the SDK's "init", and the answer
// (the fake service's push) fills the rows. The service's "connection_restored" asks again.
TEST_F(SiteListTest, InitAsksOnceForTheSiteListAfterTheSdksInitAndTheAnswerFillsTheRows) {
    startServiceAndSdk(std::string(R"({"answers":{"get_site_list":{"push":[[2,")") +
                       sdktest::FakeService::escaped(kNordicSites) + R"("]]}}})");
    makeController();
    bindWindow();
    EXPECT_EQ(0u, service.countOf("get_site_list"));
    ASSERT_TRUE(gui->init(false));
    const std::string nordic = "desktop_automatic_location_group_heading/n1 Nordics/n1 Nordics/n2 ";
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(gui->sites()) == nordic; })) << rowsOf(gui->sites());
    EXPECT_EQ(&gui->sites(), window->property("pSiteList").value<QObject*>());
    // A later request on the same queue arrives after whatever init sent.
    gui->getIpcClient()->markTutorialLocationsShown();
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("tutorial_locations_shown") == 1; }));
    const char* const initAndSiteList = R"(.request | objects | keys[] | select(. == "init" or . == "get_site_list"))";
    EXPECT_EQ("init\nget_site_list\n", service.jq(initAndSiteList));
    EXPECT_EQ(1u, logs.countContaining("IpcClient::getSiteList"));

    service.push(3, R"({"connection_restored":true})");
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("get_site_list") == 2; }));
    EXPECT_EQ("init\nget_site_list\nget_site_list\n", service.jq(initAndSiteList));
    EXPECT_EQ(nordic, rowsOf(gui->sites()));
}
