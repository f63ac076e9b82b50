// The controller's VPN commands, status, traffic, tray and window operations, with the real
// SDK on its fake service, a QML window standing in for the program's, and trayer as the
// tray host.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "common/settings/SettingsManager.h"
#include "ostragui/controller/TrafficText.h"
#include "ostragui/models/SiteInfo.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "ostragui/core/HLXDialog.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "ostragui/tests/controller/ControllerWindow.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// The unit texts, as the string tables give them.
class UnitTranslator : public QTranslator {
public:
    // Only the four unit keys get a text, with %1 left in for the number. A null QString for other
    // keys tells Qt that there is no translation, so it falls back to the key itself.
    QString translate(const char*, const char* key, const char*, int) const override {
        const QString k = QString::fromLatin1(key);
        if (k == "desktop_protected_traffic_kb") return "%1 kB";
        if (k == "desktop_protected_traffic_mb") return "%1 MB";
        if (k == "desktop_protected_traffic_gb") return "%1 GB";
        if (k == "desktop_protected_traffic_tb") return "%1 TB";
        return QString();
    }
};

// The window's side of the contract that these operations use; `calls` records the
// functions the controller called.
const char* const kWindowQml = R"QML(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 200; height: 100
    property int pCurrentSiteIndex: -1
    property string pTrafficCount: ""
    property bool pTimersAllowed: false
    property real pSelectedSiteLatitude: 0
    property real pSelectedSiteLongitude: 0
    property string pSelectedSiteFlagId: ""
    property string pSelectedSiteFlagImage: ""
    property string pSelectedSiteId: ""
    property string calls: ""
    function vpnStatusChanged(status) { calls += "status:" + status + ";" }
    function selectionChanged(page) { calls += "page:" + page + ";" }
    function showConflictingVpnActiveDialog(name) { calls += "conflict:" + name + ";" }
    function setSupportedVpnProtocolsList(list) {}
    function setRecentSiteList(list) {}
    function setCurrentVpnProtocol(protocol) {}
}
)QML";

// The adjacent literals join into one line, so each piece has to carry its own commas. The current
// site is fi1 and both sites are in one group; the tests compare the flag id and coordinates of
// se1 with the values given here.
const char* const kSiteList =
    R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"fi1","suggested_site":"fi1",)"
    R"("groups":[{"group":"eu","display-name":"Europe"}],"sites":[)"
    R"({"id":"fi1","rev-id":"1","group":"eu","display-name-long":"Finland","flag-id":"f-fi1","latitude":60.2,"longitude":24.9},)"
    R"({"id":"se1","rev-id":"1","group":"eu","display-name-long":"Sweden","flag-id":"f-se1","latitude":59.3,"longitude":18.1}]}})";

// Protocols 1 and 3 are supported and 1 is in use. 4 is missing from the list, which the protocol
// test relies on to get a refusal from the SDK.
const char* const kStatusWithProtocols =
    R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
    R"("browsing_protection_https_mode":0,"bypass_apps":[],"bypass_supported":false,"bytes_transferred":0,)"
    R"("connect_at_startup_enabled":false,"current_vpn_protocol":1,"killswitch_enabled":false,)"
    R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
    R"("reboot_required":false,"selected_site":{"id":""},"state":4002,"supported_vpn_protocols":[1,3],)"
    R"("tracking_protection_enabled":false,"tracking_protection_https_mode":0}})";

// Shared helpers for tests that need a bound window. Those using the site list must first start
// the service, make the controller and bind the window.
class VpnCommandsTest : public WindowedControllerTest {
protected:
    // This hides the base method of the same name, so the base one has to be called with its class
    // name.
    void bindWindow() { WindowedControllerTest::bindWindow(kWindowQml); }
    // The count covers the whole test so far. Where earlier steps may have sent the same request,
    // tests take a starting value and compare against it.
    std::size_t requests(const std::string& key) const { return service.countOf(key); }
    // A failed ASSERT in here ends only this helper, not the test that called it.
    void siteListFromService() {
        service.control(kSiteList);
        // The SDK holds exactly this list and the controller's rows come from it; the site
        // change it reported (if any) has reached the controller before the test counts
        // requests.
        ASSERT_TRUE(processEventsUntil([] {
            // Every poll fetches new objects from the SDK and hands them back below, however often
            // the condition has to be tried.
            JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
            JVVpnSDK::Site* current = sdk.getCurrentSite();
            JVVpnSDK::SiteList* all = sdk.getAllSites();
            // The null checks come first, so a poll made before the list has arrived yields false
            // instead of reading through a null pointer.
            const bool known = current && std::string(current->getId()) == "fi1" && all && all->numSites() == 2 &&
                               all->getSite("se1");
            // Freed only after `known` is worked out, since getId, numSites and getSite read from
            // these objects.
            JVVpnSDK::JVVpn::freeSite(current);
            JVVpnSDK::JVVpn::freeSiteList(all);
            return known;
        }));
        // The SDK reports a change only when its list changed (it may keep an earlier test's):
        // the rows are built here as well.
        jvguitest::flushEvents();
        gui->updateSiteList(true);
        ASSERT_TRUE(row("fi1") >= 0 && row("se1") >= 0);
    }
    // The caller treats a negative result as a site that has no row.
    int row(const char* siteId) const { return gui->sites().getItemIndexBySiteId(siteId, false, false); }
};

}  // namespace

// Values are cut off, not rounded: 998999 bytes give 998 kB, and 999999 stay at 999 kB instead of
// turning into 1000 kB. One decimal appears at 1.5 GB and 1.0 TB, but none at 123 GB or 250 TB.
TEST_F(VpnCommandsTest, TrafficTextUsesDecimalUnitsAndTheirClamps) {
    UnitTranslator translator;
    qApp->installTranslator(&translator);
    // The default locale belongs to the whole process and decides the decimal separator, so it is
    // fixed before the table is checked.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 kB"},
        {999, "0 kB"},
        {1000, "1 kB"},
        {998999, "998 kB"},
        {999000, "999 kB"},
        {999999, "999 kB"},
        {1000000, "1 MB"},
        {999999999, "999 MB"},
        {1500000000, "1.5 GB"},
        {123000000000ull, "123 GB"},
        {999900000000ull, "999 GB"},
        {1000000000000ull, "1.0 TB"},
        {250000000000000ull, "250 TB"},
    };
    // EXPECT lets the loop go through the remaining rows after a mismatch, and also lets the
    // locale be set back at the end.
    for (const Case& c : cases) EXPECT_EQ(c.text, protectedTrafficText(c.bytes).toStdString()) << c.bytes;
    // Only the separator differs: the same 1500000000 bytes read 1.5 in English and 1,5 in German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ("1,5 GB", protectedTrafficText(1500000000).toStdString());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qApp->removeTranslator(&translator);
}

TEST_F(VpnCommandsTest, UpdateTrafficWritesTheWindowAndPrefersTheSdksLargerCount) {
    UnitTranslator translator;
    qApp->installTranslator(&translator);
    startServiceAndSdk();
    makeController();
    // With no window bound the call must only log, which is why it comes before bindWindow.
    gui->updateTraffic(5000);
    EXPECT_EQ(1u, logs.count("OstraGui::updateTraffic: Ignored as window is not set", 5));
    bindWindow();
    gui->updateTraffic(5000);
    EXPECT_EQ("5 kB", window->property("pTrafficCount").toString().toStdString());
    // Pushed by the service without being asked for. The SDK keeps the count, and the controller
    // then hears of it through a callback.
    service.push(2, R"({"traffic_update":{"bytes":7000000}})");
    ASSERT_TRUE(processEventsUntil([] { return JVVpnSDK::JVVpn::instance().getVpnByteCount() == 7000000; }));
    // The callback's own queued call shows it, and a smaller count gives way to it.
    ASSERT_TRUE(processEventsUntil([&] { return window->property("pTrafficCount").toString() == "7 MB"; }));
    // 2000 is less than the 7000000 the SDK holds, so the larger count is shown again and the text
    // stays at 7 MB.
    gui->updateTraffic(2000);
    EXPECT_EQ("7 MB", window->property("pTrafficCount").toString().toStdString());
    EXPECT_EQ(7000000u, gui->lastTrafficBytes());
    // A lower bound, because the queued call from the callback may have logged the same line as
    // well.
    EXPECT_GE(logs.count("OstraGui::updateTraffic: reading bytes from cache", 5), 1u);
    qApp->removeTranslator(&translator);
}

// Covers both ways to have no site: an empty id passed in, and the form without arguments, which
// looks up the row chosen in the window.
TEST_F(VpnCommandsTest, StartVpnWithoutASiteQueuesOneErrorAndSendsNothing) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    gui->startVpn(QString());
    gui->startVpn(QString());
    // 109 has no dialog of its own: queued, shown and gone each time.
    EXPECT_EQ(2u, logs.count("OstraGui::queueError: 109", 4));
    EXPECT_EQ(2u, logs.count("OstraGui::notifyError: 109", 3));
    EXPECT_TRUE(gui->queuedErrors().isEmpty());
    // No row chosen in the window.
    gui->startVpn();
    // pCurrentSiteIndex starts at -1 in the QML, so there is no row to take a site id from.
    EXPECT_EQ(1u, logs.count("OstraGui::startVpn: missing site id", 2));
    EXPECT_EQ(-1, window->property("pCurrentSiteIndex").toInt());
    gui->stopVpn();  // a request that does reach the service, to know the others had their turn
    // Either sign will do: a recorded request under one of the two keys, or the SDK's own log line
    // for the disconnect.
    ASSERT_TRUE(processEventsUntil([&] { return requests("disconnect") + requests("set_vpn_enabled") > 0 ||
                                                logs.countContaining("IpcClient::disconnectVpn") > 0; }));
    // A count of zero proves something only after the wait above; checked earlier, it could just
    // mean that a request was still on its way.
    EXPECT_EQ(0u, requests("connect"));
    EXPECT_EQ(0u, requests("set_current_site"));
    EXPECT_TRUE(gui->currentSite().isEmpty());
}

TEST_F(VpnCommandsTest, SiteChangedSendsOnlyChangesAndWritesTheSelectedSite) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    siteListFromService();
    // Turned off first, so that the calls below passing false for the automatic flag differ from
    // the current state in the site alone.
    JVVpnSDK::JVVpn::instance().setAutomaticSiteSelectionEnabled(false);

    // Taken after the list has settled, as loading it may already have sent a site request.
    const std::size_t before = requests("set_current_site");
    // The first call moves from fi1 to se1 and sends a request. The second repeats the same choice
    // and must send nothing, so the count rises by one.
    gui->siteChanged("se1", false, false);
    gui->siteChanged("se1", false, false);
    EXPECT_EQ(before + 1, requests("set_current_site"));
    EXPECT_EQ("se1", window->property("pSelectedSiteId").toString().toStdString());
    EXPECT_EQ("f-se1", window->property("pSelectedSiteFlagId").toString().toStdString());
    // Compared with a tolerance, as 59.3 and 18.1 have no exact binary form.
    EXPECT_NEAR(59.3, window->property("pSelectedSiteLatitude").toDouble(), 1e-4);
    EXPECT_NEAR(18.1, window->property("pSelectedSiteLongitude").toDouble(), 1e-4);
    EXPECT_FALSE(window->property("pSelectedSiteFlagImage").toString().isEmpty());

    // Only the automatic flag changes: one more request.
    const std::size_t automaticBefore = requests("set_automatic_site_selection");
    gui->siteChanged("se1", false, true);
    EXPECT_EQ(automaticBefore + 1, requests("set_automatic_site_selection"));
    EXPECT_TRUE(gui->currentSiteIsAutomatic());

    // Case counts; an id the model does not list leaves the window's site alone.
    gui->siteChanged("SE1", false, false);
    // The controller takes "SE1" as a new current site although no row matches it. The window's
    // properties are filled from the matching row, so they still show se1.
    EXPECT_EQ("SE1", gui->currentSite().toStdString());
    EXPECT_EQ("se1", window->property("pSelectedSiteId").toString().toStdString());

    // Connect to the row the window shows as chosen.
    window->setProperty("pCurrentSiteIndex", row("fi1"));
    // Without an argument the site comes from pCurrentSiteIndex. The row of fi1 was just set
    // there, so the current site goes from SE1 to fi1 before the connect request names it.
    gui->startVpn();
    ASSERT_TRUE(processEventsUntil([&] { return requests("connect") == 1; }));
    EXPECT_EQ("fi1", gui->currentSite().toStdString());
    EXPECT_EQ("fi1", window->property("pSelectedSiteId").toString().toStdString());
    EXPECT_EQ("fi1\n", service.jq("select(.request.connect) | .request.connect.site_id"));
}

TEST_F(VpnCommandsTest, ProtocolChoiceIgnoresUnlistedIdsAndReportsTheChange) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    // Nothing offered yet: the choice is not listed.
    gui->vpnProtocolSelected(0, 3);
    // An unlisted id is dropped before the SDK is asked, so neither the usage event nor the log
    // line appears.
    EXPECT_EQ(0u, factory->record.count("sendApplicationActionWithValue"));
    EXPECT_EQ(0u, logs.count("OstraGui::vpnProtocolSelected: VPN protocol changed"));
    // The service offers OpenVPN and IKEv2; the controller lists what the SDK reports.
    service.push(2, kStatusWithProtocols);
    ASSERT_TRUE(processEventsUntil([&] { return gui->protocols().rowCount() == 2; }));
    // Rows follow the order of the service's list [1,3], which puts protocol 3 at row 1, the row
    // passed in the next call.
    ASSERT_EQ(1, gui->protocols().getItemIndexByProtocolId(3));
    gui->vpnProtocolSelected(1, 3);
    EXPECT_EQ(1u, logs.count("OstraGui::vpnProtocolSelected: VPN protocol changed", 4));
    EXPECT_EQ(1u, factory->record.count("sendApplicationActionWithValue|settings_protocolswitch|protocol|IKEv2"));
    // The SDK sends the choice synchronously: the service has recorded it already.
    EXPECT_NE("", service.jq(R"(select(.request | tostring | test("protocol.{0,4}3")) | .kind)"));

    // Offered by the model but refused by the SDK (the service does not support it): no event.
    ProtocolInfo tcp;
    // Protocol 4 is added to the model by hand, at row 2. This gets it past the controller's own
    // check, so the refusal has to come from the SDK.
    tcp.protocolId = 4;
    gui->protocols().addProtocol(tcp);
    gui->vpnProtocolSelected(2, 4);
    EXPECT_EQ(1u, logs.count("OstraGui::vpnProtocolSelected: Failed to set VPN protocol to:4", 2));
    // Still the one event from the switch to IKEv2: an event is sent only after the SDK has
    // accepted the choice.
    EXPECT_EQ(1u, factory->record.count("sendApplicationActionWithValue"));
}

TEST_F(VpnCommandsTest, StatusAnimatesTheTrayWhileConnectingAndLogsEachChangeOnce) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    // Set before the controller is made. At 20 ms a frame, the five ticks awaited below take about
    // a tenth of a second.
    controllerEnvironment().trayAnimationMs = 20;
    makeController();
    // Each call builds a separate icon with its own cacheKey, and copies of a QIcon share that
    // key. The tests can thus tell which icon the tray holds without comparing pixels.
    auto solid = [](Qt::GlobalColor color) {
        QPixmap pixmap(32, 32);
        pixmap.fill(color);
        return QIcon(pixmap);
    };
    const QList<QIcon> frames = {solid(Qt::yellow), solid(Qt::cyan), solid(Qt::magenta), solid(Qt::blue)};
    gui->setTrayIcons(solid(Qt::gray), solid(Qt::green), frames);
    QSystemTrayIcon* tray = gui->systemTrayIcon();
    ASSERT_NE(nullptr, tray);
    ASSERT_TRUE(processEventsUntil([&] { return tray->isVisible(); }));
    // Docked: the tray host gave the icon a place on the screen.
    ASSERT_TRUE(processEventsUntil([&] { return !tray->geometry().isEmpty(); }));
    const QRect dock = tray->geometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(dock.center()));
    jvguitest::keepScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "tray-docked");
    bindWindow();

    // setVpnState only stores the state, and updateStatus then shows it. The window's calls below
    // give the names: 3 is CONNECTING, 4 CONNECTED and 1 OFF.
    gui->setVpnState(3);
    gui->updateStatus();
    // The first update already moves on to frame 1 and does not wait for the timer.
    EXPECT_EQ(1, gui->currentConnectingFrame());
    EXPECT_EQ(frames.at(1).cacheKey(), tray->icon().cacheKey());
    EXPECT_TRUE(gui->trayAnimationRunning());
    // The timer walks the frames in order and wraps.
    // Connected after the controller's own slot: sees each frame the timer set.
    std::vector<int> seen = {gui->currentConnectingFrame()};
    // Both lists start with the present frame, so entry i of one belongs to entry i of the other.
    std::vector<qint64> icons = {tray->icon().cacheKey()};
    QMetaObject::Connection watch = QObject::connect(&gui->trayAnimation(), &QTimer::timeout, [&] {
        seen.push_back(gui->currentConnectingFrame());
        icons.push_back(tray->icon().cacheKey());
    });
    // Six entries are the start and five ticks. With four frames they read 1, 2, 3, 0, 1, 2, so
    // the wrap from 3 to 0 is included.
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() >= 6; }));
    // Ends the recording, so the two lists stay as they are while they are checked and no later
    // tick adds to them.
    QObject::disconnect(watch);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ((seen[i - 1] + 1) % 4, seen[i]);
        EXPECT_EQ(frames.at(seen[i]).cacheKey(), icons[i]);
    }

    gui->updateStatus();
    gui->setVpnState(4);
    gui->updateStatus();
    gui->updateStatus();
    EXPECT_FALSE(gui->trayAnimationRunning());
    // A copy, because the next update replaces the icon in the tray.
    const QIcon on = tray->icon();
    gui->setVpnState(1);
    gui->updateStatus();
    EXPECT_NE(on.cacheKey(), tray->icon().cacheKey());
    // Each of the five updateStatus calls reaches the window, repeated states included, while the
    // log gets a line only when the state differs from the last one. Timer ticks do not call the
    // window.
    EXPECT_EQ("status:CONNECTING;status:CONNECTING;status:CONNECTED;status:CONNECTED;status:OFF;", calls());
    EXPECT_EQ(1u, logs.count("OstraGui::updateStatus: CONNECTING", 4));
    EXPECT_EQ(1u, logs.count("OstraGui::updateStatus: CONNECTED", 4));
    EXPECT_EQ(1u, logs.count("OstraGui::updateStatus: OFF", 4));
}

TEST_F(VpnCommandsTest, BalloonClicksActByTheLastKind) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::gray);
    gui->setTrayIcons(QIcon(pixmap), QIcon(pixmap), {QIcon(pixmap), QIcon(pixmap), QIcon(pixmap), QIcon(pixmap)});
    ASSERT_TRUE(processEventsUntil([&] { return gui->systemTrayIcon()->isVisible(); }));
    bindWindow();
    // Counts the clicks the tray icon reports, which shows that the mouse event really went
    // through the balloon to the icon.
    QSignalSpy clicks(gui->systemTrayIcon(), &QSystemTrayIcon::messageClicked);

    // Clicks the balloon that is showing now.
    auto clickBalloon = [&] {
        // QBalloonTip is a private Qt class with no public header, so the widget is found by its
        // class name among the visible top-level ones.
        QWidget* balloon = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip") balloon = w;
            }
            return balloon != nullptr;
        }));
        // The EXPECT above does not stop the lambda, so a missing balloon has to be caught before
        // its rectangle is used.
        if (!balloon) return;
        const int before = clicks.count();
        QTest::mouseClick(balloon, Qt::LeftButton, Qt::NoModifier, balloon->rect().center());
        EXPECT_TRUE(processEventsUntil([&] { return clicks.count() == before + 1; }));
    };

    gui->showTrayMessage(1, "title", "still running", QSystemTrayIcon::Information, 10000);
    clickBalloon();
    ASSERT_TRUE(processEventsUntil([&] { return requests("tray_notification") == 1; }));
    // A click on kind 1 asks the service to remember that this notice is to be hidden; no window
    // function is called.
    EXPECT_EQ(R"({"tray_notification":{"hidden":true}})" "\n", service.bodiesOf("tray_notification"));

    gui->showTrayMessage(7, "title", "protection log finished", QSystemTrayIcon::Information, 10000);
    clickBalloon();
    EXPECT_EQ("page:5;", calls());

    // An unknown kind is still shown and kept as the last kind. Only the click finds no action for
    // it, logs that, and leaves the window's calls unchanged.
    gui->showTrayMessage(99, "title", "unknown", QSystemTrayIcon::Information, 10000);
    clickBalloon();
    EXPECT_EQ(1u, logs.count("OstraGui::trayMessageClicked: Unknown tray message clicked: 99", 2));
    EXPECT_EQ("page:5;", calls());

    // Connection-state balloons stay away while notifications are off; the last kind stays.
    SettingsManager::instance().setBoolValue("NotificationsEnabled", false);
    // Kind 3 is held back by the setting, so the last kind stays at 99. Kind 8 below is shown
    // regardless of it.
    gui->showTrayMessage(3, "title", "connected", QSystemTrayIcon::Information, 10000);
    EXPECT_EQ(99, gui->lastTrayMessageKind());
    gui->showTrayMessage(8, "title", "welcome", QSystemTrayIcon::Information, 10000);
    EXPECT_EQ(8, gui->lastTrayMessageKind());
    // Needed for the check that kind 3 now gets through, and because the settings object is shared
    // by the whole process.
    SettingsManager::instance().setBoolValue("NotificationsEnabled", true);
    gui->showTrayMessage(3, "title", "connected", QSystemTrayIcon::Information, 10000);
    EXPECT_EQ(3, gui->lastTrayMessageKind());
}

TEST_F(VpnCommandsTest, MessageBoxAnswersMapToTheirActions) {
    struct Case {
        QMessageBox::StandardButton pressed;
        bool quitAfter;
        bool result;
    } cases[] = {
        {QMessageBox::Save, false, false},
        {QMessageBox::Ok, false, false},
        {QMessageBox::Cancel, false, true},
        {QMessageBox::Yes, false, true},   // not restart related: unhandled
        {QMessageBox::Cancel, true, false},  // quit-after wins
    };
    for (const Case& c : cases) {
        // Adds the button's value to each failure message, since all cases run through the same
        // lines.
        SCOPED_TRACE(static_cast<int>(c.pressed));
        // A fresh controller per answer: one that quits (Ok) would end the next box's loop.
        makeController();
        QMessageBox box(QMessageBox::Information, "title", "text", QMessageBox::Save | QMessageBox::Ok |
                                                                       QMessageBox::Cancel | QMessageBox::Yes);
        // Pressed once the box runs its own loop.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(processEventsUntil([&] { return box.isVisible(); }));
            QTest::mouseClick(box.button(c.pressed), Qt::LeftButton);
        });
        EXPECT_EQ(c.result, gui->showMessageBox(&box, c.quitAfter, false));
        // Makes sure that the result above came from the intended button and not from the box
        // being closed in another way.
        EXPECT_EQ(c.pressed, box.standardButton(box.clickedButton()));
        // The spacer row keeps the box at least 300 pixels wide.
        EXPECT_GE(box.width(), 300);
    }
}

TEST_F(VpnCommandsTest, ActivatingTheWindowTellsTheSdkOnce) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    // The SDK's opening exchange must have begun before the starting count of get_status is taken.
    ASSERT_TRUE(processEventsUntil([&] { return requests("init") >= 1; }));
    const std::size_t before = requests("get_status");
    // The return value tells whether the state changed: true for the first activation, false for
    // the repeat, true again for the deactivation.
    EXPECT_TRUE(gui->updateWindowIsActive(true));
    EXPECT_TRUE(window->property("pTimersAllowed").toBool());
    ASSERT_TRUE(processEventsUntil([&] { return requests("get_status") == before + 1; }));
    EXPECT_FALSE(gui->updateWindowIsActive(true));
    EXPECT_TRUE(gui->updateWindowIsActive(false));
    EXPECT_FALSE(window->property("pTimersAllowed").toBool());
    gui->stopVpn();  // a later request: the service has seen everything before it
    ASSERT_TRUE(processEventsUntil([&] { return logs.countContaining("IpcClient::disconnectVpn") > 0; }));
    // One more in total, so neither the repeated activation nor the deactivation asked for the
    // status.
    EXPECT_EQ(before + 1, requests("get_status"));
}

// Run as `nobody` by the test below: with the thread limit at the process's own thread
// count, the resolver thread is refused; the controller logs it and goes on.
class RefusedThreadChild : public ControllerTest {
protected:
    // Set in the constructor because googletest calls SetUp only after the fixture is built.
    RefusedThreadChild() { setsAppPath = false; }
};

// The DISABLED_ prefix keeps this out of a normal run; the parent test starts it by its full name
// in a child process.
TEST_F(RefusedThreadChild, DISABLED_Run) {
    makeController();
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t threads = 0;
    while (std::getline(status, line)) {
        // "Threads:" has eight characters, so substr(8) leaves the tab and the number, and stoul
        // skips the tab: "Threads:\t3" gives 3.
        if (line.rfind("Threads:", 0) == 0) threads = std::stoul(line.substr(8));
    }
    ASSERT_GT(threads, 0u);
    rlimit original{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NPROC, &original));
    rlimit limited = original;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, which the later restore depends on. Linux counts the threads of the whole user here
    // and does not hold root to the limit, hence the run as another user.
    limited.rlim_cur = threads;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NPROC, &limited));
    gui->startVpnBypassAppsManagement();
    // Restored straight after the refused start, so that the second request can get its thread.
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NPROC, &original));
    EXPECT_EQ(1u, logs.countContaining("OstraGui::startVpnBypassAppsManagement: Cannot start the resolver thread:"));
    // The holder stayed empty: the next request starts the thread.
    gui->startVpnBypassAppsManagement();
    EXPECT_EQ(0u, logs.countContaining("Already resolving apps list"));
    // The third request finds the thread made by the second, and only now does the "already
    // resolving" line appear.
    gui->startVpnBypassAppsManagement();
    EXPECT_EQ(1u, logs.countContaining("Already resolving apps list"));
    // Destroying the controller also removes the resolver thread, and the log line confirms it.
    gui.reset();
    EXPECT_EQ(1u, logs.countContaining("Delete resolver thread"));
}

TEST_F(ControllerTest, RefusedResolverThreadIsLoggedAndTheProgramRunsOn) {
    const std::string root = plat::stateRoot();
    // The child runs under another user id but works in the same state folder, so that user needs
    // access to everything in it.
    ASSERT_EQ(0, jvtest::runCommand("chmod -R a+rwX " + root).exitCode);
    // The prefix drops the user, group and extra groups before the program starts. The offscreen
    // platform spares the child a display, and the leak check is turned off for it.
    EXPECT_TRUE(childTestPasses("RefusedThreadChild.DISABLED_Run",
                                "setpriv --reuid nobody --regid nogroup --clear-groups env QT_QPA_PLATFORM=offscreen "
                                "LSAN_OPTIONS=detect_leaks=0"));
}

// Run in a copy of this program whose customization names a rival product.
TEST_F(VpnCommandsTest, DISABLED_ConflictChild) {
    makeController();
    bindWindow();
    // No service is started here: the conflict has to be found before the SDK is asked to connect,
    // so the site is not stored either.
    gui->startVpn("fi1");
    EXPECT_EQ("conflict:Rival;", calls());
    EXPECT_EQ(1u, logs.count("OstraGui::startVpn: Conflicting VPN is active, don't allow connecting", 2));
    EXPECT_TRUE(gui->currentSite().isEmpty());
    EXPECT_EQ(0u, logs.countContaining("IpcClient::connectVpn"));
}

TEST_F(VpnCommandsTest, ConflictingProductRefusesTheConnection) {
    // A copy of the program has its own folder, so the customization file placed there does not
    // affect the tests running in this one.
    programtest::ProgramFolder program("customized");
    const std::string plain = program.path("customization.txt");
    cryptotest::writeFile(plain, "ConflictingProductSdkCompanyName=Othercorp\nConflictingProductSdkProductName=Rival\n");
    // The file has to be encrypted with the key material the program uses by default, or the copy
    // could not read the two names.
    const HLXCrypto::AesKeyMaterial key = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
    ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                            cryptotest::hexOf(key.key), cryptotest::hexOf(key.iv)));
    // The key path is built from the company and product names in the customization, and the value
    // "connected" marks that product as active.
    ASSERT_EQ(0, jvtest::runCommand(std::string(JV_TEST_JVREG) +
                                    " --view 32 set 'HKLM\\Software\\Othercorp\\Rival' CurrentVpnState sz connected")
                     .exitCode);
    // The name the dialog shows comes from the rival's own key.
    ASSERT_EQ(0, jvtest::runCommand(std::string(JV_TEST_JVREG) +
                                    " --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\NS\\default\\Monoclave' ProductName sz Rival")
                     .exitCode);
    const cryptotest::CommandResult run = program.runTest("VpnCommandsTest.DISABLED_ConflictChild");
    EXPECT_EQ(0, run.exitCode) << run.output;
    // googletest also exits with 0 when a filter matches no test, so the summary line is needed to
    // prove that the child test ran.
    EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
}

TEST_F(VpnCommandsTest, TrayActionsActOnlyOnAChangedChoice) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    siteListFromService();
    JVVpnSDK::JVVpn::instance().setAutomaticSiteSelectionEnabled(false);
    // State 4 is connected, which makes the "on" entry and the site fi1 the choices already in
    // force.
    gui->setVpnState(4);

    // Qt toggles a checkable action before it reports it, as a menu click does.
    auto triggerAs = [&](QAction& action) {
        // The controller gets the action after the toggle, so it must work out from its own state
        // whether the choice is new and correct the check mark itself.
        QObject::connect(&action, &QAction::triggered, gui.get(), [&] { gui->trayActionTriggered(&action); });
        action.trigger();
    };
    QAction on("on");
    on.setCheckable(true);
    on.setChecked(true);
    // Triggering unchecks the action, and the controller checks it again because the VPN is
    // already on. No connection is started.
    triggerAs(on);
    EXPECT_TRUE(on.isChecked());
    EXPECT_EQ(0u, logs.countContaining("OstraGui::startVpn"));

    QAction current("Finland");
    // The icon text carries the site id, while the visible text is the display name.
    current.setIconText("fi1");
    current.setCheckable(true);
    current.setChecked(true);
    triggerAs(current);
    EXPECT_TRUE(current.isChecked());
    EXPECT_EQ(0u, factory->record.count("sendApplicationAction|sitechoice"));

    QAction sweden("Sweden");
    sweden.setIconText("se1");
    sweden.setCheckable(true);
    triggerAs(sweden);
    // The click checked the entry and the controller takes the mark off again, although the choice
    // itself is carried out.
    EXPECT_FALSE(sweden.isChecked());
    EXPECT_EQ(row("se1"), window->property("pCurrentSiteIndex").toInt());
    EXPECT_EQ(1u, factory->record.count("sendApplicationAction|sitechoice"));
    ASSERT_TRUE(processEventsUntil([&] { return requests("connect") == 1; }));
    // The site first (the connect may name it once more), then the connection to it.
    const std::string order = service.jq(
        R"(select(.request | has("set_current_site") or has("connect")) | .request | keys[] | select(. != "sentFromUserId"))");
    // jq prints one key per line for the matching requests, and position 0 means that the site
    // request came first.
    EXPECT_EQ(0u, order.find("set_current_site\n")) << order;
    // "connect\n" is 8 characters long, so this asks for it to be the last line. For
    // "set_current_site\nconnect\n", 25 characters long, it is found at 17.
    EXPECT_EQ(order.size() - 8, order.rfind("connect\n")) << order;
    EXPECT_EQ("se1\n", service.jq("select(.request.connect) | .request.connect.site_id"));
}

TEST_F(VpnCommandsTest, RestartServiceDialogAnswers) {
    makeController();
    struct Case {
        QMessageBox::StandardButton pressed;  // button 1 sits on Yes, button 2 on No
        int answer;
        const char* logLine;
    } cases[] = {
        {QMessageBox::No, 2, "OstraGui::showRestartServiceDialog::callback: 'close' pressed, quit the app"},
    };
    for (const Case& c : cases) {
        // Queued before the call below, which blocks in the dialog's own loop; the lambda runs
        // from inside that loop.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(processEventsUntil([] {
                return !HLXDialog::liveDialogs().empty() && HLXDialog::liveDialogs().back()->messageBox()->isVisible();
            }));
            // The last entry of liveDialogs is the dialog that was just waited for. Pressing No
            // gives the answer 2.
            QTest::mouseClick(HLXDialog::liveDialogs().back()->messageBox()->button(c.pressed), Qt::LeftButton);
        });
        EXPECT_EQ(c.answer, gui->showRestartServiceDialog());
        EXPECT_EQ(1u, logs.count(c.logLine, 4));
        // The log is kept from one pass of the loop to the next, so a count of one fits a table
        // with a single case.
        EXPECT_EQ(1u, logs.count("OstraGui::showRestartServiceDialog: show restart service dialog", 4));
    }
}
