// Settings and switches mirrored into the window, the tracking switch, the editable bypass
// lists, the supported protocols and the survey offer, with the SDK on its fake service.
#include <QSignalSpy>

#include <atomic>

#include "jvvpnsdk/tests/sdk/SdkCallbackRecorder.h"

#include "ostragui/tests/controller/SitesAndSettingsFixture.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// Drives the controller against a fake service and reads the results back from window properties,
// recorded requests, usage events and the log. settingsStatus builds a whole status message in
// which one flag sets browsing protection, tracking protection, kill switch and connect at startup
// together. pushStatus sends that message and waits until the SDK holds it; a test then calls the
// controller, which reads the SDK and the stored settings and fills the window. Every test calls
// start() first, since the service, SDK, controller and window have to exist before anything is
// pushed or clicked.
std::string settingsStatus(bool on, const std::string& bypassApps, const std::string& protocols) {
    const std::string flag = on ? "true" : "false";
    return R"(2 {"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":)" + flag +
           R"(,"browsing_protection_https_mode":0,"bypass_apps":)" + bypassApps +
           R"(,"bypass_supported":true,"bytes_transferred":0,"connect_at_startup_enabled":)" + flag +
           R"(,"current_vpn_protocol":1,"killswitch_enabled":)" + flag +
           R"(,"lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
           R"("reboot_required":false,"selected_site":{"id":""},"state":4004,"supported_vpn_protocols":)" + protocols +
           R"(,"tracking_protection_enabled":)" + flag + R"(,"tracking_protection_https_mode":0}})";
}

class SettingsAndListsTest : public AreaTest {
protected:
    void start() {
        startServiceAndSdk();
        makeController();
        bindWindow();
    }
    // Waits on the kill switch and the protocol count alone. If both already have the wanted
    // values it returns before the message is taken in, so a push should change at least one of
    // them, and other fields need a wait of their own. A failed ASSERT here leaves only this
    // helper, not the test.
    void pushStatus(bool on, const std::string& bypassApps, const std::string& protocols, int protocolCount) {
        service.control(settingsStatus(on, bypassApps, protocols));
        ASSERT_TRUE(processEventsUntil([&] {
            JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
            return sdk.isKillswitchEnabled() == on && sdk.getNumberOfSupportedVpnProtocols() == protocolCount;
        }));
    }
    // The pointer is dereferenced unchecked, so the id must have a model: 0, 1 and 2 do. The
    // unknown id 3 goes only to toggleIsVpnBypassApp.
    ApplicationsListModel& list(int id) { return *gui->bypassListModel(id); }
};

}  // namespace

TEST_F(SettingsAndListsTest, SettingsReachTheWindowInOrderAndTheNarrowUpdatesWriteOnlyTheirs) {
    start();
    // The status message carries no language, so the value has to come from the stored settings.
    SettingsManager::instance().setStringValue("Language", "pt_BR");
    pushStatus(true, "[]", "[1]", 1);
    gui->updateSettings();
    // The exact string fixes both the order and that each setting is noted just once.
    EXPECT_EQ("browsing;tracking;killswitch;connect;launch;language;notifications;improve;tutorial;",
              property("settingsOrder"));
    EXPECT_EQ("pt_BR", property("pCurrentLanguage"));
    // None of these four is in the status message or set by this test; they come from the settings
    // as they stand.
    EXPECT_TRUE(window->property("pLaunchVelmoraAtStartupEnabled").toBool());
    EXPECT_TRUE(window->property("pNotificationsEnabled").toBool());
    EXPECT_FALSE(window->property("pImproveServiceEnabled").toBool());
    EXPECT_FALSE(window->property("pProtectionLogTutorialShown").toBool());

    // The service still reports the first three as on. With all of them forced to false here, a
    // later true can only come from an update that wrote it.
    for (const char* name : {"pBrowsingProtectionEnabled", "pTrackingProtectionEnabled", "pKillswitchEnabled",
                             "pLaunchVelmoraAtStartupEnabled"})
        window->setProperty(name, false);
    // Cleared after the loop, so that anything noted during the resets does not count below.
    window->setProperty("settingsOrder", "");
    gui->updateProtectionSettings();
    EXPECT_EQ("browsing;tracking;", property("settingsOrder"));
    gui->updateKillswitchState();
    EXPECT_EQ("browsing;tracking;killswitch;", property("settingsOrder"));
    EXPECT_FALSE(window->property("pLaunchVelmoraAtStartupEnabled").toBool());
}

TEST_F(SettingsAndListsTest, TrackingSwitchAndFirstUseHints) {
    start();
    gui->trackingProtectionClicked(true);
    gui->trackingProtectionClicked(false);
    // Read without waiting: both requests must have reached the service by the time the clicks
    // return. The hints further down are waited for instead.
    EXPECT_EQ("{\"update_tracking_protection\":{\"tracking\":true}}\n{\"update_tracking_protection\":{\"tracking\":false}}\n",
              service.bodiesOf("update_tracking_protection"));
    EXPECT_EQ(1u, record().count(R"(sendApplicationAction|featureswitch|{"feature":{"antitracking":"on"}})"));
    EXPECT_EQ(1u, record().count(R"(sendApplicationAction|featureswitch|{"feature":{"antitracking":"off"}})"));

    gui->tutorialAboutOnButtonShown();
    gui->tutorialAboutLocationsShown();
    EXPECT_TRUE(window->property("pTutorialButtonONShown").toBool());
    EXPECT_TRUE(window->property("pTutorialLocationsShown").toBool());
    ASSERT_TRUE(processEventsUntil([&] {
        return service.countOf("tutorial_on_button_shown") == 1 && service.countOf("tutorial_locations_shown") == 1;
    }));
}

TEST_F(SettingsAndListsTest, BypassToggleTable) {
    start();
    // The prefixed entry appears in the model under the uniqueId /opt/listed/listed.exe, without
    // the prefix.
    pushStatus(true, R"(["t1_/opt/listed/listed.exe"])", "[]", 0);
    gui->updateBypassAppsList();
    gui->updateBypassAppsList();
    // One log line after two calls: the models are handed to the window the first time only, and
    // the listed app is not added twice.
    EXPECT_EQ(1u, logs.count("OstraGui::updateBypassAppsList: initialize VPN bypass QML data", 5));
    EXPECT_TRUE(window->property("pVpnBypassFeatureSupported").toBool());
    EXPECT_EQ(&list(0), window->property("pOnlyBypassAppsList").value<QObject*>());
    EXPECT_EQ(&list(1), window->property("pFileBrowserBypassAppsList").value<QObject*>());
    EXPECT_EQ(&list(2), window->property("pKnownAppsList").value<QObject*>());
    ASSERT_EQ(1, list(0).count());
    list(2).addOrUpdateApp(HLXAppList::AppItem(1, "Known", "", "/opt/known/known.exe", "", ""));

    // wasEnabled is the state before the click, so false asks for bypass to be switched on. Index
    // -1 leaves the item to be found by its id.
    struct Case {
        int listId;
        int index;
        const char* id;
        bool wasEnabled;
        const char* bypassIds;  // the bypass list afterwards
        int bypassEnabled;
        const char* logged;
    };
    // The rows build on each other and must keep their order. The enabled count starts at 1;
    // adding the known app makes 2 and removing it 1. Switching the listed app off in list 0 gives
    // 0 but keeps its row, so it can be switched on again for 1. The last two rows change nothing.
    const Case cases[] = {
        {2, 0, "/opt/known/known.exe", false, "/opt/known/known.exe /opt/listed/listed.exe ", 2,
         "OstraGui::toggleIsVpnBypassApp: Add new item to only bypass apps list"},
        {2, 0, "/opt/known/known.exe", true, "/opt/listed/listed.exe ", 1,
         "OstraGui::toggleIsVpnBypassApp: Remove item from only bypass apps list as it is not enabled anymore"},
        {0, -1, "/opt/listed/listed.exe", true, "/opt/listed/listed.exe ", 0, nullptr},
        {0, -1, "/opt/listed/listed.exe", false, "/opt/listed/listed.exe ", 1, nullptr},
        {3, 0, "/opt/known/known.exe", false, "/opt/listed/listed.exe ", 1, "OstraGui::toggleIsVpnBypassApp: Unknown list"},
        {1, -1, "/opt/none.exe", false, "/opt/listed/listed.exe ", 1,
         "OstraGui::toggleIsVpnBypassApp: Didn't find app info from filebrowser apps list"},
    };
    // tostring lets the test match requests of any JSON type. The result is stored before the
    // loop, so bypass requests sent earlier do not disturb the comparison.
    const char* const kBypassRequests = R"(select(.request | tostring | test("bypass")) | .request)";
    const std::string bypassRequests = service.jq(kBypassRequests);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.listId) + " " + c.id);
        // Rows with nullptr check no log line at all, not that nothing was logged.
        const std::size_t before = c.logged ? logs.count(c.logged) : 0;
        gui->toggleIsVpnBypassApp(c.listId, c.index, c.id, c.wasEnabled);
        std::string ids;
        for (int row = 0; row < list(0).count(); ++row) ids += list(0).get(row).value("uniqueId").toString().toStdString() + " ";
        EXPECT_EQ(c.bypassIds, ids);
        EXPECT_EQ(c.bypassEnabled, list(0).bypassEnabledCount());
        if (c.logged) EXPECT_EQ(before + 1, logs.count(c.logged));
    }
    // Row two switched the known app off, and the unknown list with the same id must not have
    // switched it on again.
    EXPECT_FALSE(list(2).get(0).value("isVpnBypassEnabled").toBool());
    // Nothing of the editing reached the service.
    EXPECT_EQ(bypassRequests, service.jq(kBypassRequests));

    // An app the service no longer lists leaves the bypass list.
    pushStatus(false, "[]", "[]", 0);
    // pushStatus does not wait for the bypass apps, so they are polled here. Each poll gets a list
    // it has to free, and reads the count before doing so.
    ASSERT_TRUE(processEventsUntil([] {
        JVVpnSDK::VpnBypassAppsList* apps = JVVpnSDK::JVVpn::instance().getVpnBypassApps();
        const bool empty = apps && apps->numBypassApps() == 0;
        JVVpnSDK::JVVpn::freeVpnBypassAppsList(apps);
        return empty;
    }));
    gui->updateBypassAppsList();
    EXPECT_EQ(0, list(0).count());
}

TEST_F(SettingsAndListsTest, ProtocolListIsRebuiltOnlyOnChangeOrForce) {
    start();
    // The SDK's own reports also refresh other lists of the window: only the protocol list counts.
    auto protocolCalls = [&] {
        std::string kept;
        const std::string all = property("calls");
        // Keeps one entry per match: "sites;protocols;apps;protocols;" gives
        // "protocols;protocols;".
        for (std::size_t at = all.find("protocols;"); at != std::string::npos; at = all.find("protocols;", at + 1))
            kept += "protocols;";
        return kept;
    };
    // Id 4 has no texts here, so of the reported 1, 4 and 3 it is logged and skipped, leaving id 1
    // in row 0 and id 3 in row 1.
    QMap<int, std::array<QString, 3>> texts;
    texts.insert(1, {"OpenVPN", "udp", ""});
    texts.insert(3, {"IKEv2", "ipsec", "remark"});
    gui->setProtocolLocalizations(texts);
    pushStatus(true, "[]", "[1,4,3]", 3);
    QSignalSpy removed(&gui->protocols(), &QAbstractItemModel::rowsRemoved);
    gui->updateSupportedProtocolsList(false);
    ASSERT_EQ(2, gui->protocols().getItemCount());
    EXPECT_EQ(1u, logs.count("OstraGui::updateSupportedProtocolsList: Invalid protocol localization", 3));
    EXPECT_EQ("IKEv2", gui->protocols().get(1).value("protocolName").toString().toStdString());
    EXPECT_TRUE(gui->protocols().get(1).value("protocolIsIpsec").toBool());
    EXPECT_FALSE(gui->protocols().get(0).value("protocolIsIpsec").toBool());
    EXPECT_EQ("protocols;", protocolCalls());
    EXPECT_EQ(&gui->protocols(), window->property("protocolModel").value<QObject*>());

    // Unchanged: nothing happens.
    gui->updateSupportedProtocolsList(false);
    EXPECT_EQ(0, removed.count());
    EXPECT_EQ("protocols;", protocolCalls());
    // Forced (a new language): rebuilt with the new texts.
    texts[3][0] = "IKEv2 (neu)";
    gui->setProtocolLocalizations(texts);
    gui->updateSupportedProtocolsList(true);
    // Both old rows go in a single removal, hence one signal and not two.
    EXPECT_EQ(1, removed.count());
    EXPECT_EQ("IKEv2 (neu)", gui->protocols().get(1).value("protocolName").toString().toStdString());
    EXPECT_EQ("protocols;protocols;", protocolCalls());

    // None supported: the query fails and the rows stay (the SDK's own change report runs the
    // same update whenever it arrives: counted across this call only).
    pushStatus(false, "[]", "[]", 0);
    const std::size_t failuresBefore =
        logs.count("OstraGui::updateSupportedProtocolsList: Failed to get supported protocols", 3);
    gui->updateSupportedProtocolsList(true);
    EXPECT_EQ(failuresBefore + 1,
              logs.count("OstraGui::updateSupportedProtocolsList: Failed to get supported protocols", 3));
    // A failed query must return before the model is cleared, or the user would lose the list
    // shown so far.
    EXPECT_EQ(2, gui->protocols().getItemCount());
    EXPECT_EQ(1, removed.count());
}

// A status that grows the list after the controller counted it: the read still takes the whole
// list (the vector has room for every protocol the SDK knows; AddressSanitizer sees a write past
// it).
TEST_F(SettingsAndListsTest, ProtocolListGrownAfterTheCountArrivesWhole) {
    start();
    QMap<int, std::array<QString, 3>> texts;
    texts.insert(1, {"OpenVPN", "udp", ""});
    texts.insert(3, {"IKEv2", "ipsec", ""});
    texts.insert(4, {"OpenVPN TCP", "tcp", ""});
    gui->setProtocolLocalizations(texts);
    pushStatus(true, "[]", "[1]", 1);
    sdktest::CallbackRecorder heard;
    // Registered after the first push, so the report awaited below is the one for the grown list.
    JVVpnSDK::JVVpn::instance().registerStatusCallback(heard);
    // The count's log line comes between the count and the read: there the service reports more
    // protocols, and the read waits until the SDK has taken them in.
    std::atomic<bool> armed{true};
    std::atomic<bool> grown{false};
    // This replaces the fixture's log capture and holds references to locals, so logs.install()
    // has to put the capture back before the test ends.
    jv::logging::setWideTaggedLogCallback([&](JV::LogLevel, const std::u16string&, const std::u16string& message) {
        // The text is compared first, so other messages do not use up the flag; exchange then lets
        // the hook act only once.
        if (QString::fromStdU16String(message) != "OstraGui::updateSupportedProtocolsList: Number of protocols:1" ||
            !armed.exchange(false))
            return;
        // Six entries with repeats come down to three protocols in order of first appearance: 3,
        // 1, 4. A read limited to the earlier count of 1 would return only the first.
        service.control(settingsStatus(true, "[]", "[3,1,4,3,1,4]"));
        grown = heard.waitForRepeats("protocols", 1) == 1;
    });
    gui->updateSupportedProtocolsList(true);
    logs.install();
    JVVpnSDK::JVVpn::instance().unregisterStatusCallback(heard);
    // Without these two checks the test could end without the list having grown between count and
    // read.
    ASSERT_FALSE(armed);
    ASSERT_TRUE(grown);
    EXPECT_EQ(3, JVVpnSDK::JVVpn::instance().getNumberOfSupportedVpnProtocols());
    std::string names;
    for (int row = 0; row < gui->protocols().getItemCount(); ++row)
        names += gui->protocols().get(row).value("protocolName").toString().toStdString() + ";";
    EXPECT_EQ("IKEv2;OpenVPN;OpenVPN TCP;", names);
}

TEST_F(SettingsAndListsTest, SurveyIsOfferedOnceFourDaysAfterTheFirstStart) {
    start();
    // Four days are 345600 seconds, so the clock starts one second short. The lambda reads now by
    // reference, and adding 1 reaches the limit exactly, which already counts.
    qint64 now = 1700000000 + 345599;
    controllerEnvironment().currentSecs = [&] { return now; };
    SettingsManager::instance().setBoolValue("SurveysEnabled", true);
    SettingsManager::instance().setLongLongValue("ProductStartedFirstTime", 1700000000);
    gui->showSurveyPopupIfNeeded();
    EXPECT_EQ("", property("calls"));
    now += 1;
    gui->showSurveyPopupIfNeeded();
    EXPECT_EQ("survey;", property("calls"));
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("Survey1ShownCounter") == 1; }));
    EXPECT_EQ("{\"Survey1ShownCounter\":{\"counter\":1}}\n", service.bodiesOf("Survey1ShownCounter"));
    // Never again: neither before the service stores the counter nor after.
    now += 86400;
    // The stored counter has not been written yet, so the controller itself must remember that it
    // made the offer.
    gui->checkSurveyDisplay();
    SettingsManager::instance().setIntValue("Survey1ShownCounter", 1);
    gui->showSurveyPopupIfNeeded();
    EXPECT_EQ("survey;", property("calls"));
    // A later run with the counter stored offers nothing either.
    gui.reset();
    // The new controller has no memory of the offer; only the stored counter holds it back. The
    // window is the same one, so its calls still contain the first survey.
    makeController();
    gui->setWindowObject(window);
    gui->showSurveyPopupIfNeeded();
    EXPECT_EQ("survey;", property("calls"));
    EXPECT_EQ(1u, service.countOf("Survey1ShownCounter"));
}
