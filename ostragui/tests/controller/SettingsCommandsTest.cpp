// The controller's settings actions, application commands, protection-log switches and
// bypass-app discovery, with the real SDK on its fake service, a QML window standing in for
// the program's (the program's own where what the user sees is the point), and child runs of
// this program where the process's own state matters (the application folder, the locale,
// the desktop's handlers, the quitting flag).
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <fstream>

#include "common/http/HttpTypes.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "common/winutil/WinFolders.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/tests/controller/ControllerFixture.h"
#include "ostragui/tests/controller/QmlTestWindow.h"
#include "ostragui/tests/controller/UrlRecorder.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "ostragui/testsupport/QuickScene.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// The properties and functions of the window these operations use.
const char* const kSettingsWindowBody = R"QML(
    property int pCurrentSiteIndex: -1
    property string pCurrentLanguage: ""
    property bool pTrackingProtectionEnabled: false
    property bool pBrowsingProtectionEnabled: true
    property string pProtectionLogDataExportable: ""
    function buttonClicked(name) { calls += "button:" + name + ";" }
    function minimizeAppWindow() { calls += "minimize;" }
    function vpnStatusChanged(status) {}
)QML";

const char* const kOneSiteList =
    R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"fi1","suggested_site":"fi1",)"
    R"("groups":[{"group":"eu","display-name":"Europe"}],"sites":[)"
    R"({"id":"fi1","rev-id":"1","display-name-long":"Finland","flag-id":"f-fi1"}]}})";

std::string statusWithState(int state) {
    return R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
           R"("browsing_protection_https_mode":0,"bypass_apps":[],"bypass_supported":false,"bytes_transferred":0,)"
           R"("connect_at_startup_enabled":false,"current_vpn_protocol":1,"killswitch_enabled":false,)"
           R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
           R"("reboot_required":false,"selected_site":{"id":""},"state":)" +
           std::to_string(state) +
           R"(,"supported_vpn_protocols":[1,3],"tracking_protection_enabled":false,"tracking_protection_https_mode":0}})";
}

// The service's own state: OpenVPN of three protocols, kill switch and browsing protection
// off, tracking protection on; `bytes` tells one report from the next.
std::string serviceState(int bytes) {
    return R"({"current_service_status":{"automatic_site_selection_enabled":true,"browsing_protection_enabled":false,)"
           R"("browsing_protection_https_mode":2,"bypass_supported":false,"bytes_transferred":)" +
           std::to_string(bytes) +
           R"(,"connect_at_startup_enabled":false,"current_vpn_protocol":1,"killswitch_enabled":false,)"
           R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
           R"("reboot_required":false,"state":4004,"supported_vpn_protocols":[1,4,3],)"
           R"("tracking_protection_enabled":true,"tracking_protection_https_mode":1}})";
}

using jvguitest::findUnder;

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

class SettingsCommandsTest : public ControllerTest {
protected:
    void bindWindow() {
        qml.bind(*gui, kSettingsWindowBody);
        window = qml.window;
    }
    std::string calls() const { return qml.calls(); }
    // The service has seen every request sent before this one.
    void syncWithService() {
        const std::size_t before = service.countOf("get_protection_log_status");
        gui->getProtectionLogStatus(false);
        ASSERT_TRUE(processEventsUntil([&] { return service.countOf("get_protection_log_status") == before + 1; }));
    }

    // The program's own window, bound as the program binds it, shown.
    QQuickWindow* bindMainWindow() {
        QQmlComponent component(&mainEngine, QUrl(QStringLiteral("qrc:///main.qml")));
        mainWindow.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_NE(nullptr, mainWindow) << component.errorString().toStdString();
        if (!mainWindow) return nullptr;
        gui->setWindow(nullptr, mainWindow.get(), false, &drawing);
        mainWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mainWindow.get()));
        // Active from the start: becoming active later would read every setting back anyway.
        mainWindow->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
        return mainWindow.get();
    }

    QmlTestWindow qml;
    QQuickWindow* window = nullptr;
    // Destroyed after the fixture's TearDown has released the controller.
    QQmlEngine mainEngine;
    DrawingHelper drawing;
    std::unique_ptr<QQuickWindow> mainWindow;
};

// Runs one disabled child test of this program in a folder that is its application folder.
class AppFolder {
public:
    AppFolder() : program_("appfolder") {}
    const programtest::ProgramFolder& program() const { return program_; }
    bool makeItTheApplicationFolder() const { return sdktest::setAppPath(program_.folder()); }

private:
    programtest::ProgramFolder program_;
};

}  // namespace

TEST_F(SettingsCommandsTest, SwitchesSendTheirRequestThenTheirUsageEvent) {
    // The service refuses the kill switch.
    startServiceAndSdk(R"({"answers":{"killswitch":{"rc":1}}})");
    makeController();
    ASSERT_TRUE(gui->init(false));
    bindWindow();

    gui->killswitchEnabledClicked(true);
    EXPECT_EQ(1u, service.countOf("killswitch"));
    EXPECT_EQ(1u, logs.count("OstraGui::killswitchEnabledClicked: Failed to change killswitch state", 2));
    EXPECT_EQ(1u, factory->record.count("sendApplicationActionWithValue|settings_killswitch|enabled|on"));
    // The switch follows the service, which said no.
    EXPECT_FALSE(JVVpnSDK::JVVpn::instance().isKillswitchEnabled());

    gui->browsingProtectionClicked(false);
    EXPECT_EQ(1u, service.countOf("update_browsing_protection"));
    EXPECT_EQ(1u, factory->record.count(R"(sendApplicationAction|featureswitch|{"feature":{"browsingprotection":"off"}})"));

    struct Case {
        std::function<void()> click;
        const char* request;
        const char* body;
        const char* event;
    } cases[] = {
        {[&] { gui->launchVelmoraAtStartupClicked(false); }, "launch_at_startup", R"({"launch_at_startup":{"startup":false}})",
         "sendApplicationActionWithValue|launch_velmora_at_startup|enabled|off"},
        {[&] { gui->notificationsEnabledClicked(true); }, "notifications_enabled",
         R"({"notifications_enabled":{"enabled":true}})", "sendApplicationActionWithValue|notifications_allowed|enabled|on"},
        {[&] { gui->improveServiceEnabledClicked(true); }, "improve_service", R"({"improve_service":{"improve":true}})",
         "sendViewOpened|optin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        c.click();
        EXPECT_EQ(1u, factory->record.count(c.event));
        ASSERT_TRUE(processEventsUntil([&] { return service.countOf(c.request) == 1; }));
        EXPECT_EQ(std::string(c.body) + "\n", service.bodiesOf(c.request));
    }
    // Opting in sends the queue at once, after the view event.
    const auto record = factory->record.calls();
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ("sendViewOpened|optin", record[record.size() - 2]);
    EXPECT_EQ("sendToServer", record.back());
}

TEST_F(SettingsCommandsTest, ARefusedChangeLeavesTheWindowShowingTheServicesState) {
    startServiceAndSdk(R"({"answers":{"killswitch":{"rc":1},"set_vpn_protocol":{"rc":1},)"
                       R"("update_tracking_protection":{"rc":1},"update_browsing_protection":{"rc":1}}})");
    makeController();
    ASSERT_TRUE(gui->init(false));
    QQuickWindow* main = bindMainWindow();
    ASSERT_NE(nullptr, main);
    service.push(2, serviceState(0));
    ASSERT_TRUE(processEventsUntil([&] {
        return main->property("pSupportedProtocolsAmount").toInt() == 3 &&
               main->property("pTrackingProtectionEnabled").toBool();
    }));
    QObject* protocols = main->property("pSupportedProtocolsList").value<QObject*>();
    ASSERT_NE(nullptr, protocols);
    const auto rowOf = [&](int protocolId) {
        int row = -1;
        QMetaObject::invokeMethod(protocols, "getItemIndexByProtocolId", Q_RETURN_ARG(int, row), Q_ARG(int, protocolId));
        return row;
    };
    const int openVpnRow = rowOf(1);
    const int tcpOnlyRow = rowOf(4);
    ASSERT_GE(openVpnRow, 0);
    ASSERT_GE(tcpOnlyRow, 0);
    ASSERT_TRUE(processEventsUntil([&] { return main->property("pCurrentProtocolIndex").toInt() == openVpnRow; }));
    QMetaObject::invokeMethod(main, "selectionChanged", Q_ARG(QVariant, QVariant(6)));
    QQuickItem* killSwitchRow = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        killSwitchRow = findUnder(main->contentItem(), QStringLiteral("settingsKillSwitch"));
        return killSwitchRow && killSwitchRow->isVisible() && killSwitchRow->width() > 0;
    }));

    const auto button = [&](const char* name) {
        QMetaObject::invokeMethod(main, "buttonClicked", Q_ARG(QVariant, QVariant(QString::fromLatin1(name))));
    };
    struct Case {
        const char* request;
        std::function<void()> userAction;  // what the window does before it asks
        const char* property;
        QVariant serviceHas;
    } cases[] = {
        {"killswitch",
         [&] {
             QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier,
                               killSwitchRow->mapToScene(QPointF(8, killSwitchRow->height() / 2)).toPoint());
         },
         "pKillswitchEnabled", false},
        {"update_tracking_protection", [&] { button("tracking"); }, "pTrackingProtectionEnabled", true},
        {"update_browsing_protection", [&] { button("browsing"); }, "pBrowsingProtectionEnabled", false},
        {"set_vpn_protocol",
         [&] { QMetaObject::invokeMethod(main, "handleProtocolChange", Q_ARG(QVariant, tcpOnlyRow), Q_ARG(QVariant, 4)); },
         "pCurrentProtocolIndex", openVpnRow},
    };
    int report = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        c.userAction();
        ASSERT_TRUE(processEventsUntil([&] { return service.countOf(c.request) == 1; }));
        // The service reports its unchanged state again.
        ++report;
        service.push(2, serviceState(report));
        ASSERT_TRUE(processEventsUntil([&] { return JVVpnSDK::JVVpn::instance().getVpnByteCount() == report; }));
        jvguitest::flushEvents();
        EXPECT_EQ(c.serviceHas.toString().toStdString(), main->property(c.property).toString().toStdString());
    }
    EXPECT_FALSE(JVVpnSDK::JVVpn::instance().isKillswitchEnabled());
    EXPECT_EQ(1, static_cast<int>(JVVpnSDK::JVVpn::instance().getVpnProtocol()));
    // What the user sees: the kill switch box empty, OpenVPN (not its TCP-only form) named.
    EXPECT_FALSE(killSwitchRow->property("checked").toBool());
    QQuickItem* protocolText = findUnder(main->contentItem(), QStringLiteral("settingsCurrentProtocol"));
    ASSERT_NE(nullptr, protocolText);
    EXPECT_EQ(0, protocolText->property("text").toString().indexOf(QStringLiteral("OpenVPN - ")))
        << protocolText->property("text").toString().toStdString();
    jvguitest::keepScreenshot(main->grabWindow(), QStringLiteral("settings-after-refused-changes"));
}

// The main switch shows OFF as soon as it is pressed, before the service answers. An off the
// service did not take (it took the request and said nothing: hung) changes nothing there, and
// the window shows the connection it still has; one it took stays OFF until its status comes.
TEST_F(SettingsCommandsTest, AnOffTheServiceDidNotTakeLeavesTheWindowOn) {
    startServiceAndSdk(R"({"answers":{"disconnect":{"hold":true}}})");
    makeController();
    ASSERT_TRUE(gui->init(false));
    QQuickWindow* main = bindMainWindow();
    ASSERT_NE(nullptr, main);
    service.push(2, statusWithState(4005));
    ASSERT_TRUE(processEventsUntil([&] { return main->property("pVpnConnected").toBool(); }));
    const auto pressMainSwitch = [&] {
        QMetaObject::invokeMethod(main, "buttonClicked", Q_ARG(QVariant, QVariant(QStringLiteral("mainSwitch"))));
        jvguitest::flushEvents();
    };

    pressMainSwitch();  // returns once the held request has timed out
    EXPECT_EQ(1u, service.countOf("disconnect"));
    EXPECT_EQ(4, gui->currentVpnState());
    EXPECT_TRUE(main->property("pVpnOn").toBool());
    EXPECT_TRUE(main->property("pVpnConnected").toBool());
    jvguitest::keepScreenshot(main->grabWindow(), QStringLiteral("off-not-taken"));

    service.control("release");
    pressMainSwitch();
    EXPECT_EQ(2u, service.countOf("disconnect"));
    EXPECT_FALSE(main->property("pVpnOn").toBool());
    service.push(2, statusWithState(4004));
    ASSERT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == 1; }));
    jvguitest::flushEvents();
    EXPECT_FALSE(main->property("pVpnOn").toBool());
}

TEST_F(SettingsCommandsTest, LanguageChangeTellsTheServiceAndTheSessionInOrder) {
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    bindWindow();
    ASSERT_NE(nullptr, gui->httpsConfiguration());
    // What the service stores when it is told the language.
    SettingsManager::instance().setStringValue("Language", "fi");
    gui->setLocaleChangeNotificationEnabled(true);

    gui->newLanguageSelected("fi");
    EXPECT_EQ("fi", window->property("pCurrentLanguage").toString().toStdString());
    EXPECT_EQ("fi\n", service.jq(".request | objects | .change_current_language.language | select(. != null)"));
    EXPECT_EQ(1u, factory->record.count("sendApplicationActionWithValue|language_changed|language|fi"));
    EXPECT_FALSE(gui->isLocaleChangeNotificationEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("LocaleChangeNotification") == 1; }));
    EXPECT_EQ(R"({"LocaleChangeNotification":{"enabled":false}})" "\n", service.bodiesOf("LocaleChangeNotification"));
    EXPECT_EQ(0u, gui->httpsConfiguration()->headersCopy()["Accept-Language"].rfind("fi;", 0))
        << gui->httpsConfiguration()->headersCopy()["Accept-Language"];

    // A second choice does the rest again but leaves the notifications alone.
    SettingsManager::instance().setStringValue("Language", "sv");
    gui->newLanguageSelected("sv");
    EXPECT_EQ("fi\nsv\n", service.jq(".request | objects | .change_current_language.language | select(. != null)"));
    EXPECT_EQ(1u, logs.count("OstraGui::disableLocaleChangeNotification: ", 4));
    syncWithService();
    EXPECT_EQ(1u, service.countOf("LocaleChangeNotification"));
    EXPECT_EQ(0u, gui->httpsConfiguration()->headersCopy()["Accept-Language"].rfind("sv;", 0));
}

TEST_F(SettingsCommandsTest, ProtectionLogWaitsForTheConnectionAndTurnsBothProtectionsOnFirst) {
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    bindWindow();
    service.control(kOneSiteList);
    ASSERT_TRUE(processEventsUntil([] {
        JVVpnSDK::Site* current = JVVpnSDK::JVVpn::instance().getCurrentSite();
        JVVpnSDK::JVVpn::freeSite(current);
        return current != nullptr;
    }));
    gui->sites().addSite(SiteInfo("fi1", "f-fi1", "Europe", "fi", "Finland", "1", "2", 60.2f, 24.9f, false, false));
    window->setProperty("pCurrentSiteIndex", 0);

    // VPN off: connect first, enable later.
    ASSERT_FALSE(JVVpnSDK::JVVpn::instance().isVpnEnabled());
    gui->changeProtectionLogState(true);
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("connect") == 1; }));
    EXPECT_TRUE(gui->isProtectionLogEnablePending());
    EXPECT_EQ(1u, logs.count("OstraGui::changeProtectionLogState: Enable VPN before enabling protection log", 5));
    EXPECT_EQ("", calls());

    // Connecting: still pending, nothing asked of the service.
    service.push(2, statusWithState(4003));
    ASSERT_TRUE(processEventsUntil([] { return JVVpnSDK::JVVpn::instance().isVpnEnabled(); }));
    gui->setVpnState(3);
    gui->changeProtectionLogState(true);
    EXPECT_TRUE(gui->isProtectionLogEnablePending());
    syncWithService();
    EXPECT_EQ(0u, service.countOf("update_protection_log_config"));

    // Connected (the pushed state reaches the controller): the pending enabling completes by
    // itself, both protections first (the service reports browsing off), then the log.
    service.push(2, statusWithState(4005));
    ASSERT_TRUE(processEventsUntil([&] { return !gui->isProtectionLogEnablePending(); }));
    EXPECT_EQ(4, gui->currentVpnState());
    EXPECT_EQ("button:tracking;button:browsing;", calls());
    EXPECT_EQ(1u, factory->record.count("sendApplicationActionWithValue|protection_log|enabled|on"));
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("update_protection_log_config") == 1; }));
    EXPECT_EQ("true\n", service.jq(".request | objects | .update_protection_log_config.enabled | select(. != null)"));

    // Off clears a pending enabling and tells the service.
    gui->setVpnState(3);
    gui->changeProtectionLogState(true);
    EXPECT_TRUE(gui->isProtectionLogEnablePending());
    gui->changeProtectionLogState(false);
    EXPECT_FALSE(gui->isProtectionLogEnablePending());
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("update_protection_log_config") == 2; }));
    EXPECT_EQ("true\nfalse\n", service.jq(".request | objects | .update_protection_log_config.enabled | select(. != null)"));
    EXPECT_EQ(1u, factory->record.count("sendApplicationActionWithValue|protection_log|enabled|off"));

    gui->clearProtectionLog();
    EXPECT_EQ(1u, factory->record.count("sendApplicationAction|protection_log_cleared|"));
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("update_protection_log_config") == 3; }));
    EXPECT_EQ("true\n", service.jq(".request | objects | .update_protection_log_config.clear | select(. != null)"));
}

TEST_F(SettingsCommandsTest, ExportWritesTheDocumentsFileAndOpensIt) {
    // Documents from the user's folder table, as the desktop keeps it.
    const std::string config = plat::statePath("xdg-config");
    const std::string documents = plat::statePath("My Documents");
    plat::makeDirectories(config);
    plat::makeDirectories(documents);
    writeFile(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documents + "\"\n");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
    ASSERT_EQ(documents, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");

    makeController();
    bindWindow();
    const QString data = QString::fromUtf8("site;tracking\nexample.org;3\nÄäkkönen.fi;€\n");
    window->setProperty("pProtectionLogDataExportable", data);
    const std::string file = documents + "/TraceAtlasExportedData.txt";
    writeFile(file, std::string(4096, 'x'));  // an older, longer export
    gui->exportProtectionGraph();
    const std::string expected = plat::statePath("expected.txt");
    writeFile(expected, data.toUtf8().toStdString());
    EXPECT_EQ(0, jvtest::runCommand("cmp '" + file + "' '" + expected + "'").exitCode);
    ASSERT_EQ(1, recorder.urls.size());
    EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(file)), recorder.urls[0]);
    EXPECT_TRUE(recorder.urls[0].toString().startsWith("file:///"));
    EXPECT_FALSE(recorder.urls[0].toString().startsWith("file:////"));
    EXPECT_EQ(1u, factory->record.count("sendApplicationAction|protection_log_exported|"));

    // Empty data: an empty file, still opened.
    window->setProperty("pProtectionLogDataExportable", QString());
    gui->exportProtectionGraph();
    EXPECT_EQ(0, QFileInfo(QString::fromStdString(file)).size());
    EXPECT_EQ(2, recorder.urls.size());

    // Not writable (a folder holds the name): the failure event, nothing opened.
    ASSERT_EQ(0, ::unlink(file.c_str()));
    plat::makeDirectories(file);
    gui->exportProtectionGraph();
    EXPECT_EQ(1u, factory->record.count("sendApplicationAction|protection_log_exported_failed|"));
    EXPECT_EQ(1u, logs.count("OstraGui::exportProtectionGraph: Cannot open for writing: " + file, 2));
    EXPECT_EQ(2, recorder.urls.size());

    QDesktopServices::unsetUrlHandler("file");
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(SettingsCommandsTest, DiscoveryMergesTheBypassListAndJoinsItsThread) {
    // One program discovered through the start menu.
    const std::u16string startMenuWide = winutil::getShellFolderPath(winutil::StartMenu);
    const std::string startMenu = QString::fromStdU16String(startMenuWide).toStdString();
    ASSERT_FALSE(startMenu.empty());
    plat::makeDirectories(startMenu + "/Tools");
    const std::string tool = startMenu + "/Tools/tool.exe";
    writeFile(tool, "MZ");
    // No store apps: an empty set of Flatpak installations.
    plat::makeDirectories(plat::statePath("no-flatpak"));
    qputenv("JV_FLATPAK_INSTALLATIONS", QByteArray::fromStdString(plat::statePath("no-flatpak")));
    // No desktop entries: the data folders are empty ones of the test.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(plat::statePath("no-flatpak")));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(plat::statePath("no-flatpak")));

    makeController();
    HLXAppList::AppItem discovered(1, "tool", "", QString::fromStdString(tool), "", "");
    discovered.vpnBypassEnabled = true;
    HLXAppList::AppItem gone(1, "gone", "", QString::fromStdString(plat::statePath("gone/gone.exe")), "", "");
    gone.vpnBypassEnabled = true;
    HLXAppList::AppItem linked(2, "linked", "", QString::fromStdString(plat::statePath("gone/linked.exe")), "", "");
    gui->bypassApps().addOrUpdateApp(discovered);
    gui->bypassApps().addOrUpdateApp(gone);
    gui->bypassApps().addOrUpdateApp(linked);
    QObject::connect(gui.get(), &OstraGui::vpnBypassAppsManagementStartPhaseCompleted, gui.get(),
                     &OstraGui::completeStartVpnBypassAppsManagement, Qt::QueuedConnection);

    gui->startVpnBypassAppsManagement();
    // The thread object stays until the GUI thread has merged: a second start is refused.
    gui->startVpnBypassAppsManagement();
    EXPECT_EQ(1u, logs.count("OstraGui::startVpnBypassAppsManagement: Already resolving apps list", 5));
    ASSERT_TRUE(processEventsUntil([&] { return logs.count("OstraGui::deleteAppListResolver: Deleted resolver thread") == 1; }));
    EXPECT_EQ(1u, logs.count("OstraGui::completeStartVpnBypassAppsManagement: Updated bypass apps data model", 5));

    // The discovered program carries the bypass flag; the kind-2 one joins it; the gone
    // kind-1 one is listed apart, not installed.
    ASSERT_EQ(2, gui->allApps().count());
    int index = -1;
    const HLXAppList::AppItem* found = gui->allApps().findAppByIndexOrId(index, QString::fromStdString(tool));
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(found->isVpnBypassEnabled());
    index = -1;
    EXPECT_NE(nullptr, gui->allApps().findAppByIndexOrId(index, linked.getUniqueId()));
    ASSERT_EQ(1, gui->onlyBypassApps().count());
    EXPECT_EQ(gone.getUniqueId(), gui->onlyBypassApps().get(0).value("uniqueId").toString());
    EXPECT_FALSE(gui->onlyBypassApps().get(0).value("isAppInstalled").toBool());
    EXPECT_EQ(1u, logs.countContaining("Found existing bypass app item:" + tool));

    // Gone once merged: a new start runs; the destructor joins a running one.
    gui->startVpnBypassAppsManagement();
    EXPECT_EQ(1u, logs.count("OstraGui::startVpnBypassAppsManagement: Already resolving apps list", 5));
    gui.reset();
    EXPECT_EQ(2u, logs.count("OstraGui::deleteAppListResolver: Deleted resolver thread"));
}

// ---- child runs: what depends on the process's application folder, locale and handlers

class AppCommandsChild : public SettingsCommandsTest {
protected:
    AppCommandsChild() { setsAppPath = false; }
};

// sendLogs and openResourceFileInExternalEditor in the folder the parent made.
TEST_F(AppCommandsChild, DISABLED_Folder) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    makeController();
    gui->sendLogs();
    EXPECT_EQ(1u, logs.count("OstraGui::sendLogs: jvdiag started", 4));
    for (const char* refused : {"../x", "tool.sh", "", "..", "missing.txt", "link.txt"}) {
        gui->openResourceFileInExternalEditor(refused);
        EXPECT_TRUE(recorder.urls.empty()) << refused;
    }
    gui->openResourceFileInExternalEditor("licence.txt");
    ASSERT_EQ(1, recorder.urls.size());
    EXPECT_TRUE(recorder.urls[0].isLocalFile());
    EXPECT_TRUE(recorder.urls[0].toLocalFile().endsWith("/programs/appfolder/licence.txt"))
        << recorder.urls[0].toString().toStdString();
    EXPECT_TRUE(QFile::exists(recorder.urls[0].toLocalFile()));
    EXPECT_TRUE(recorder.urls[0].toString().startsWith("file:///")) << recorder.urls[0].toString().toStdString();
    EXPECT_FALSE(recorder.urls[0].toString().startsWith("file:////"));
    QDesktopServices::unsetUrlHandler("file");
}

// sendEmail with the desktop as the environment gives it; prints what it returned and the
// codes it queued (each shows its box at once, closed here from inside its loop).
TEST_F(AppCommandsChild, DISABLED_Mail) {
    makeController();
    BoxAnswerer answerer;
    const bool sent = gui->sendEmail("mailto:a@b");
    std::printf("sendEmail=%d errors=", sent ? 1 : 0);
    for (int code : {114, 115})
        if (logs.count("OstraGui::queueError: " + std::to_string(code), 4) > 0) std::printf("%d;", code);
    std::printf("\nboxes=%d\n", answerer.answered());
}

// quitAsync ends the event loop with 1 a moment later and marks the process as quitting.
TEST_F(AppCommandsChild, DISABLED_Quit) {
    makeController();
    EXPECT_FALSE(OstraGui::isQuitting());
    gui->quitAsync();
    EXPECT_TRUE(OstraGui::isQuitting());
    QEventLoop loop;
    EXPECT_EQ(1, loop.exec());
}

TEST_F(SettingsCommandsTest, DiagnosticsToolGetsTheWebCodeOfTheRunningLocale) {
    AppFolder folder;
    const std::string record = folder.program().path("jvdiag.args");
    writeFile(folder.program().path("jvdiag_32"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp'\nmv '" +
                                                      record + ".tmp' '" + record + "'\n",
              0755);
    writeFile(folder.program().path("licence.txt"), "terms\n");
    writeFile(folder.program().path("tool.sh"), "#!/bin/sh\n", 0755);
    ASSERT_EQ(0, ::symlink(folder.program().path("licence.txt").c_str(), folder.program().path("link.txt").c_str()));
    ASSERT_TRUE(folder.makeItTheApplicationFolder());
    struct Case {
        const char* lang;
        const char* code;
    } cases[] = {{"en_US.UTF-8", "-l\nen-US\n"}, {"en_GB.UTF-8", "-l\nen-GB\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ::unlink(record.c_str());
        const cryptotest::CommandResult run =
            folder.program().runTest("AppCommandsChild.DISABLED_Folder", std::string("LANG=") + c.lang + " LC_ALL=");
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
        // The tool is not waited for: its record appears when it has run.
        ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(QString::fromStdString(record)); }));
        std::ifstream in(record);
        const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(c.code, args);
    }
}

TEST_F(SettingsCommandsTest, MailNeedsADefaultHandlerThatStarts) {
    AppFolder folder;
    const std::string data = plat::statePath("xdg-data");
    const std::string config = plat::statePath("xdg-config");
    plat::makeDirectories(data + "/applications");
    plat::makeDirectories(config);
    const std::string record = plat::statePath("fakemail.args");
    const std::string fakemail = plat::statePath("fakemail");
    writeFile(fakemail, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp'\nmv '" + record + ".tmp' '" + record +
                            "'\n",
              0755);
    const std::string xdg = "XDG_DATA_HOME='" + data + "' XDG_CONFIG_HOME='" + config +
                            "' XDG_DATA_DIRS=/nonexistent XDG_CONFIG_DIRS=/nonexistent XDG_CURRENT_DESKTOP= DE= "
                            "BROWSER= DESKTOP_SESSION= ";

    // Fresh folders: no handler.
    cryptotest::CommandResult run = folder.program().runTest("AppCommandsChild.DISABLED_Mail", xdg);
    EXPECT_NE(std::string::npos, run.output.find("sendEmail=0 errors=114;\nboxes=1")) << run.output;

    writeFile(data + "/applications/fakemail.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake mail\nExec=" + fakemail +
                  " %u\nMimeType=x-scheme-handler/mailto;\n");
    ASSERT_EQ(0, jvtest::runCommand(xdg + "xdg-mime default fakemail.desktop x-scheme-handler/mailto").exitCode);
    run = folder.program().runTest("AppCommandsChild.DISABLED_Mail", xdg);
    EXPECT_NE(std::string::npos, run.output.find("sendEmail=1 errors=\n")) << run.output;
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(QString::fromStdString(record)); }));
    std::ifstream in(record);
    const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("mailto:a@b\n", args);

    // A handler is set but nothing can start it (no xdg-open on PATH).
    const std::string bin = plat::statePath("bin-without-xdg-open");
    plat::makeDirectories(bin);
    // Everything of /usr/bin but xdg-open, linked in one python3 run.
    ASSERT_EQ(0, jvtest::runCommand("python3 -c \"import os,sys\nfor n in os.listdir('/usr/bin'):\n"
                                    "    if n != 'xdg-open': os.symlink('/usr/bin/' + n, os.path.join(sys.argv[1], n))\" '" +
                                    bin + "'")
                     .exitCode);
    run = folder.program().runTest("AppCommandsChild.DISABLED_Mail", xdg + "PATH='" + bin + "'");
    EXPECT_NE(std::string::npos, run.output.find("sendEmail=0 errors=115;\nboxes=1")) << run.output;
}

TEST_F(SettingsCommandsTest, QuitEndsTheLoopWithOne) {
    AppFolder folder;
    const cryptotest::CommandResult run = folder.program().runTest("AppCommandsChild.DISABLED_Quit");
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
}

