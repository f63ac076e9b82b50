// The program's QML window under Xvfb: the controller contract read back through the meta
// object system, the page shell, the button dispatcher, the VPN state, the protection-log
// countdown, dialogs, the window buttons and pixels of the rendered window. Every test fails
// on any QML warning.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QMetaMethod>
#include <QPointer>
#include <QResource>
#include <QTest>

#include <set>

#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/tests/qml/ScreenTypes.h"
#include "ostragui/tests/support/QmlWindowHarness.h"

using jvguitest::processEventsUntil;

namespace {

// Each test gets its own window, built in SetUp and destroyed in TearDown, so properties one test
// sets cannot leak into the next. TearDown turns any collected QML warning into a failure, even
// when the test's own expectations all held.
class MainWindowTest : public ::testing::Test {
protected:
    // The types are registered before the window is built, because the QML engine resolves type
    // names while it loads the sources. The window pointer is set before the first assertion:
    // gtest still runs TearDown after a fatal failure here, and TearDown dereferences it.
    void SetUp() override {
        jvqmltest::registerScreenTypes();
        window = std::make_unique<jvqmltest::QmlWindow>();
        ASSERT_NE(nullptr, window->root()) << window->warnings().join("\n").toStdString();
        // Synthetic mouse events and grabs need a window that is on screen, so no test body starts
        // before the exposure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    }
    void TearDown() override {
        // The list is copied out before the reset, since it is read from the window object that
        // the reset destroys.
        const QStringList warnings = window->warnings();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
        window.reset();
        jvguitest::flushEvents();
    }
    // Gives an empty string while the loader is missing or holds no item. Tests can therefore poll
    // it during a page change: a comparison with a page name is simply false until the new page
    // exists.
    QString loadedPage() const {
        QQuickItem* loader = window->item("pageLoader");
        QObject* page = loader ? loader->property("item").value<QObject*>() : nullptr;
        return page ? page->objectName() : QString();
    }
    std::unique_ptr<jvqmltest::QmlWindow> window;
};

// One line of the contract: the property's name, the type name its meta property must report, and
// the value a fresh window must hold. The type column uses Qt's names, so a QML string is
// "QString", a real is "double" and a var is "QVariant".
struct PropertyRow {
    const char* name;
    const char* type;
    QVariant initial;  // invalid: not compared (models)
};

// Rows with an invalid QVariant check existence and type only, which also covers pPrivacyUrl and
// pTosUrl although they are plain strings. A property added to the window is not noticed here
// until it gets a row of its own.
TEST_F(MainWindowTest, ContractPropertiesHaveTheirTypesAndInitialValues) {
    const std::vector<PropertyRow> rows = {
        {"pScalingRatio", "double", 1.0}, {"pFontScalingRatio", "double", 1.0}, {"pAppName", "QString", ""},
        {"pVersion", "QString", ""}, {"pBeta", "bool", false}, {"pCompatibilityModeEnabled", "bool", false},
        {"pAllowedAnimations", "bool", true}, {"pOptimizeAnimations", "bool", false}, {"pAppIsMinimized", "bool", false},
        {"pTimersAllowed", "bool", true}, {"pCurrentLanguage", "QString", "en"},
        {"pBrowsingProtectionEnabled", "bool", false}, {"pTrackingProtectionEnabled", "bool", false},
        {"pConnectVelmoraWhenStartedEnabled", "bool", false}, {"pLaunchVelmoraAtStartupEnabled", "bool", true},
        {"pNotificationsEnabled", "bool", true}, {"pImproveServiceEnabled", "bool", true},
        {"pKillswitchEnabled", "bool", false}, {"pHarmfulSitesCount", "QString", "0"},
        {"pTrackingAttemptsCount", "QString", "0"}, {"pTrafficCount", "QString", "0"},
        {"pOEMModeWelcomeScreenVisible", "bool", false}, {"pTutorialButtonONShown", "bool", true},
        {"pTutorialLocationsShown", "bool", true}, {"pOperatorId", "QString", ""}, {"pOperatorName", "QString", ""},
        {"pOperatorCustomizationExists", "bool", false}, {"pOperatorLogoExists", "bool", false},
        {"pLogoPath", "QString", ""}, {"pOperatorSupportPageURL", "QString", ""},
        {"pBackgroundMenuColor", "QColor", QColor(Qt::transparent)},
        {"pProtectionLogFirstUseTooltipCanBeShown", "bool", true}, {"pProtectionLogTutorialShown", "bool", true},
        {"pProtectionLogMode", "int", 0}, {"pProtectionLogDuration", "int", 0},
        {"pProtectionLogSitesInfo", "QVariant", QVariant()}, {"pUpdateCheckedLastTimeStr", "QString", ""},
        {"pUpdateCheckResultStr", "QString", ""}, {"pUpdateAvailable", "bool", false},
        {"pUpdateCheckOngoing", "bool", false}, {"pVpnBypassFeatureSupported", "bool", false},
        {"pOnlyBypassAppsList", "QVariant", QVariant()}, {"pKnownAppsList", "QVariant", QVariant()},
        {"pKnownAppsDiscoveryFinished", "bool", false},
        {"pFileBrowserBypassAppsList", "QVariant", QVariant()}, {"pNetworkList", "QVariant", QVariant()},
        {"pMenuList", "QVariant", QVariant()}, {"pSiteList", "QVariant", QVariant()},
        {"pCurrentSiteIndex", "int", -1}, {"pSelectedSiteId", "QString", ""},
        {"pSelectedSiteLatitude", "double", 60.0}, {"pSelectedSiteLongitude", "double", 25.0},
        {"pSelectedSiteFlagId", "QString", ""}, {"pSelectedSiteFlagImage", "QString", ""},
        {"pPrivacyUrl", "QString", QVariant()}, {"pTosUrl", "QString", QVariant()},
        {"pCurrentPage", "int", 0}, {"pProtectionLogEnabled", "bool", false},
        {"pProtectionLogDataExportable", "QString", "No data available"},
    };
    const QMetaObject* meta = window->root()->metaObject();
    for (const PropertyRow& row : rows) {
        SCOPED_TRACE(row.name);
        const int index = meta->indexOfProperty(row.name);
        // Fatal, because indexOfProperty gives -1 for an unknown name and the lines below would
        // then read an invalid meta property. The trace above puts the name into the failure text.
        ASSERT_GE(index, 0);
        EXPECT_STREQ(row.type, meta->property(index).typeName());
        if (row.initial.isValid()) EXPECT_EQ(row.initial, window->get(row.name));
    }
}

// Looks up signals and functions by full signature, so a changed argument count or type fails just
// like a missing name. Code that connects or invokes by string depends on exactly these
// signatures.
TEST_F(MainWindowTest, ContractSignalsAndFunctionsExistWithTheirArguments) {
    const char* const signalSignatures[] = {
        "closeClicked()", "minimizeClicked()", "minimizeViaMenuClicked()", "appWindowSizeChanged()",
        "startVpn(QString)", "stopVpn()", "browsingProtectionClicked(bool)", "trackingProtectionClicked(bool)",
        "connectVelmoraWhenStartedClicked(bool)", "launchVelmoraAtStartupClicked(bool)",
        "notificationsEnabledClicked(bool)", "improveServiceEnabledClicked(bool)", "killswitchEnabledClicked(bool)",
        "siteChanged(QString,bool,bool)", "sendLogs()", "enableDebugLogs()", "sendEmail(QString)",
        "newLanguageSelected(QString)", "openResourceFileInExternalEditor(QString)", "onViewActivated(QString,bool)",
        "onApplicationActionInUI(QString)", "onApplicationActionInUIWithParams(QString,QVariant)",
        "onApplicationActionInUIWithParamsForThisAction(QString,QVariant)",
        "onApplicationActionInUIWithParamsForGivenContext(QString,QString,QVariant)", "getProtectionLogStatus(bool)",
        "changeProtectionLogState(bool)", "clearProtectionLog()", "exportProtectionGraph()", "protectionLogRequested()",
        "protectionLogSiteImageRequested(QString)", "oemWelcomeScreenClosed()", "tutorialAboutOnButtonShown()",
        "tutorialAboutLocationsShown()", "resetCompatibilityMode()", "checkUpdatesFromUI()", "updateNow()",
        "manageTrustedNetworks()", "toggleIsTrustedNetwork(int,QString,bool)", "trustedNetworksManagementCompleted()",
        "manageVpnBypassApps()", "toggleIsVpnBypassApp(int,int,QString,bool)", "vpnBypassAppsManagementCompleted()",
        "vpnBypassAppsManagementCanceled()", "bypassAppAddedViaFileBrowser(QUrl)", "vpnProtocolSelected(int,int)",
        "onMotdDialogClose(QString,bool)", "protectionLogDataUpdated()",
    };
    const QMetaObject* meta = window->root()->metaObject();
    for (const char* signature : signalSignatures) {
        // indexOfSignal matches the normalized spelling only, so the table's text is normalized
        // first. The function table further down is looked up as written and must therefore hold
        // signatures that are already normalized, without blanks after commas.
        const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signature));
        ASSERT_GE(index, 0) << signature;
        EXPECT_EQ(QMetaMethod::Signal, meta->method(index).methodType()) << signature;
    }
    // Parameters of a QML function without type annotations appear in the meta object as QVariant.
    // That is why showMotdDialog is listed with six of them whatever the callers pass.
    const char* const functions[] = {
        "vpnStatusChanged(QVariant)", "selectionChanged(QVariant)", "refreshSideMenu()", "buttonClicked(QVariant)",
        "minimizeAppWindow()", "setCurrentVpnProtocol(QVariant)", "setProtectionLogConfig(QVariant)",
        "setProtectionLogData(QVariant)", "setRecentSiteList(QVariant)", "setSupportedVpnProtocolsList(QVariant)",
        "showConflictingVpnActiveDialog(QVariant)",
        "showMotdDialog(QVariant,QVariant,QVariant,QVariant,QVariant,QVariant)", "showSurveyPopup()",
        "showTrustedNetworksManagementDialog()",
    };
    for (const char* signature : functions) {
        const int index = meta->indexOfMethod(signature);
        ASSERT_GE(index, 0) << signature;
        // QML functions are callable methods (the meta object lists them as slots).
        EXPECT_NE(QMetaMethod::Signal, meta->method(index).methodType()) << signature;
    }
}

// The basic layout is 1000 by 560 and follows pScalingRatio. At 1.5 the window is 1500 by 840, the
// side panel 80 * 1.5 = 120 and the page area 920 * 1.5 = 1380, and the two widths again add up to
// 1500.
TEST_F(MainWindowTest, WindowIsFramelessTransparentAndScaled) {
    QQuickWindow* w = window->window();
    EXPECT_EQ(QString("ApplicationWindows"), w->objectName());
    EXPECT_EQ(QSize(1000, 560), w->size());
    // A new window starts fully transparent. Tests that probe pixels raise the opacity to 1
    // themselves before they grab.
    EXPECT_DOUBLE_EQ(0.0, w->opacity());
    EXPECT_TRUE(w->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(QString("desktop_main_window_title"), w->title());
    window->set("pScalingRatio", 1.5);
    EXPECT_EQ(QSize(1500, 840), w->size());
    EXPECT_DOUBLE_EQ(120.0, window->item("sideLoader")->width());
    EXPECT_DOUBLE_EQ(1380.0, window->item("pageLoader")->width());
    w->setOpacity(1.0);
    const QImage image = window->grab();
    jvguitest::keepScreenshot(image, "ratio-1.5");
    // The side panel ends at 120: inside it the menu colour (transparent here, over the
    // brand strip), beyond it the page background.
    EXPECT_TRUE(jvguitest::near(QColor("#003399"), jvguitest::probe(image, 1050, 90), 2));
}

// Probes two spots of the rendered window: the middle of the close button, which must turn pink
// under the cursor, and a point of the page area, which must keep the background colour within a
// tolerance of 2 while the button is hovered.
TEST_F(MainWindowTest, PageAreaIsBrandBlueAndCloseButtonTurnsPinkOnHover) {
    window->window()->setOpacity(1.0);
    window->hover("closeButtonImage");
    QQuickItem* close = window->item("closeButtonImage");
    ASSERT_NE(nullptr, close);
    // Declared outside the polling lambda so that the last grab outlives it: the failure text
    // reads the colour last seen from it, and the screenshot and the background probe use the same
    // picture.
    QImage image;
    const QPoint middle = window->centre(close);
    ASSERT_TRUE(processEventsUntil([&] {
        // Hovered again each round: a crossing event the X server sends late can take the
        // first synthetic hover away.
        window->hover("closeButtonImage");
        image = window->grab();
        return jvguitest::near(QColor("#ff85a3"), jvguitest::probe(image, middle.x(), middle.y()), 8);
    })) << jvguitest::probe(image, middle.x(), middle.y()).name().toStdString();
    jvguitest::keepScreenshot(image, "close-hover");
    EXPECT_TRUE(jvguitest::near(QColor("#003399"), jvguitest::probe(image, 700, 60), 2));
}

// Both spies are set up before the first click, so a button that raised the other one's signal
// would be counted. The close button only raises closeClicked here; the window has to stay open
// for the minimize click that follows.
TEST_F(MainWindowTest, WindowButtonsRaiseTheirSignals) {
    auto closed = window->spy("closeClicked");
    auto minimized = window->spy("minimizeClicked");
    ASSERT_TRUE(window->click("closeButtonImage"));
    EXPECT_EQ(1, closed->count());
    EXPECT_EQ(0, minimized->count());
    ASSERT_TRUE(window->click("minimizeButton"));
    EXPECT_EQ(1, minimized->count());
}

// Plays a whole drag: press, wait for the drag to begin, move, release. The position before the
// press is kept because the expected result is relative to it, wherever the window was placed at
// the start.
TEST_F(MainWindowTest, TitlePressHeldDragsTheWindow) {
    QQuickWindow* w = window->window();
    QQuickItem* area = window->item("draggableArea");
    ASSERT_NE(nullptr, area);
    const QPoint start = window->centre(area);
    const QPoint before = w->position();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    // The drag does not have to begin at the moment of the press, so the move waits for the
    // dragging property. A move sent earlier could pass without shifting the window.
    ASSERT_TRUE(processEventsUntil([&] { return area->property("dragging").toBool(); }));
    QTest::mouseMove(w, start + QPoint(30, 20));
    // The window followed the cursor, so the cursor is over the press point again.
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start);
    // The new position may arrive only after further events, so it is polled before the exact
    // comparison. The window must have shifted by the same 30 and 20 pixels as the cursor.
    ASSERT_TRUE(processEventsUntil([&] { return w->position() != before; }));
    EXPECT_EQ(before + QPoint(30, 20), w->position()) << w->position().x() << "," << w->position().y() << " from " << before.x() << "," << before.y();
    EXPECT_FALSE(area->property("dragging").toBool());
}

// Selecting a page raises onViewActivated at once, while the page itself is loaded behind a fade.
// Both selections are therefore reported, settings then help, although only the help page is
// waited for as the one that stays.
TEST_F(MainWindowTest, PageSelectionLoadsTheLastChoiceAndRaisesViewEvents) {
    auto views = window->spy("onViewActivated");
    window->call("selectionChanged", {6});
    window->call("selectionChanged", {8});  // during the fade: the last choice wins
    ASSERT_TRUE(processEventsUntil([&] { return loadedPage() == "HelpWindow"; }));
    // The fade must be over before the same page is selected again below, otherwise that call
    // would test a selection during a change instead of a repeated one.
    ASSERT_TRUE(processEventsUntil([&] { return window->item("pageLoader")->opacity() == 1.0; }));
    ASSERT_EQ(2, views->count());
    EXPECT_EQ(QVariantList({"settings", true}), views->at(0));
    EXPECT_EQ(QVariantList({"help", true}), views->at(1));
    QObject* page = window->item("pageLoader")->property("item").value<QObject*>();
    window->call("selectionChanged", {8});  // the same page: no reload
    jvguitest::flushEvents();
    // The second argument tells a change from a repetition: true for the two selections above,
    // false now that page 8 is already current. The event is raised in both cases.
    EXPECT_EQ(QVariantList({"help", false}), views->at(2));
    // The same object address shows that the page was kept and not loaded anew, so state held
    // inside it survives a repeated selection.
    EXPECT_EQ(page, window->item("pageLoader")->property("item").value<QObject*>());
    window->call("selectionChanged", {7});  // no such page
    // An unknown page number leaves pCurrentPage as it was, at 8.
    EXPECT_EQ(8, window->get("pCurrentPage").toInt());
}

// Page 14 swaps the side view for a back panel: the item named SideViewWindow is gone and
// pBackPage holds 6, the number of the settings page. A click on the back button must then lead
// there.
TEST_F(MainWindowTest, BypassAppsPageShowsTheBackPanelToSettings) {
    window->call("selectionChanged", {14});
    ASSERT_TRUE(processEventsUntil([&] { return loadedPage() == "VpnBypassAppsWindow"; }));
    ASSERT_TRUE(processEventsUntil([&] { return window->item("backWindow") != nullptr; }));
    EXPECT_EQ(nullptr, window->item("SideViewWindow"));
    EXPECT_EQ(6, window->get("pBackPage").toInt());
    // The back panel shows the translated "back to settings" text (the key without a table).
    EXPECT_TRUE(window->texts(window->item("backWindow")).contains("desktop_back_to_settings"));
    // Opened only now, after the bypass page has raised its own view event, so that entry 0 is the
    // event of the back button.
    auto selected = window->spy("onViewActivated");
    ASSERT_TRUE(window->click("backButton"));
    ASSERT_TRUE(processEventsUntil([&] { return loadedPage() == "SettingsWindow"; }));
    EXPECT_EQ(QVariantList({"settings", true}), selected->at(0));
}

// Switching off does not wait for a status report: the stop is requested, and pVpnOn and the
// status text change within the same call. Without a chosen site (pCurrentSiteIndex starts at -1)
// a press in the off state requests a stop as well, never a start.
TEST_F(MainWindowTest, MainSwitchWithoutSiteStopsAndShowsOffAtOnce) {
    auto started = window->spy("startVpn");
    auto stopped = window->spy("stopVpn");
    auto actions = window->spy("onApplicationActionInUIWithParams");
    window->call("vpnStatusChanged", {"CONNECTED"});
    EXPECT_TRUE(window->get("pVpnOn").toBool());
    window->call("buttonClicked", {"mainSwitch"});
    EXPECT_EQ(1, stopped->count());
    EXPECT_FALSE(window->get("pVpnOn").toBool());
    EXPECT_EQ(QString("desktop_connection_status_not_connected"), window->get("pConnectionStatusText").toString());
    window->call("buttonClicked", {"mainSwitch"});  // off, no site chosen: still only a stop
    EXPECT_EQ(2, stopped->count());
    EXPECT_EQ(0, started->count());
    // Each of the two presses reports one user action. The first carries a map whose "protection"
    // entry is "off", the state the press asked for.
    ASSERT_EQ(2, actions->count());
    EXPECT_EQ(QString("off"), actions->at(0).at(1).toMap().value("protection").toString());
}

// Checks the change signal and not just the value, because a binding could make pVpnConnected true
// for a moment while several properties are being updated and false again before anyone reads it.
// CONNECTING must raise no change at all, CONNECTED exactly one.
TEST_F(MainWindowTest, ConnectingNeverReadsAsConnected) {
    const QMetaObject* meta = window->root()->metaObject();
    const QMetaMethod notify = meta->property(meta->indexOfProperty("pVpnConnected")).notifySignal();
    // The string constructor of QSignalSpy expects what the SIGNAL macro produces, the signature
    // with a leading "2". The notify signal is found through the meta object, so the prefix is
    // added by hand.
    QSignalSpy changes(window->root(), (QByteArray("2") + notify.methodSignature()).constData());
    window->call("vpnStatusChanged", {"CONNECTING"});
    EXPECT_TRUE(window->get("pVpnOn").toBool());
    EXPECT_TRUE(window->get("pVpnConnecting").toBool());
    EXPECT_EQ(0, changes.count());
    EXPECT_EQ(QString("connecting"), window->get("pProtectionText").toString());
    window->call("vpnStatusChanged", {"CONNECTED"});
    EXPECT_EQ(1, changes.count());
    EXPECT_TRUE(window->get("pVpnConnected").toBool());
}

// The remaining time is logEnd minus the backend's own now: 125 seconds, shown as 00:02:05.
// Counting from the local clock, which is 3600 seconds behind, would give 3725 seconds or
// 01:02:05.
TEST_F(MainWindowTest, CountdownFollowsTheBackendClock) {
    const qint64 local = QDateTime::currentSecsSinceEpoch();
    const qint64 backendNow = local + 3600;  // the backend's clock is an hour off
    window->call("setProtectionLogConfig", {QVariantMap{{"result", "ok"}, {"enabled", "on"}, {"now", backendNow},
                                                        {"logStart", backendNow - 600}, {"logEnd", backendNow + 125},
                                                        {"logExp", backendNow + 86400}}});
    EXPECT_TRUE(window->get("pProtectionLogEnabled").toBool());
    EXPECT_FALSE(window->get("pProtectionLogFinished").toBool());
    EXPECT_EQ(QString("00:02:05"), window->get("pProtectionLogTimeRemainingStr").toString());

    // A result other than "ok" wins over "enabled": the log counts as off and the remaining time
    // drops to zero. The map is stored all the same, so the result can be read back from
    // pProtectionLogConfig.
    window->call("setProtectionLogConfig", {QVariantMap{{"result", "error"}, {"enabled", "on"}}});
    EXPECT_FALSE(window->get("pProtectionLogEnabled").toBool());
    EXPECT_EQ(QString("error"), window->get("pProtectionLogConfig").toMap().value("result").toString());
    EXPECT_EQ(QString("00:00:00"), window->get("pProtectionLogTimeRemainingStr").toString());
    window->call("buttonClicked", {"protectionLogDisabled"});
    EXPECT_TRUE(window->get("pProtectionLogFinished").toBool());
}

// The QPointers become null when their objects are deleted, which makes the destruction visible.
// It is polled because an object destroyed from QML is deleted later through the event loop, not
// inside the call that replaces it.
TEST_F(MainWindowTest, ASecondModalDialogDestroysTheFirst) {
    QPointer<QObject> first = window->call("createModalDialog").value<QObject*>();
    ASSERT_FALSE(first.isNull());
    QPointer<QObject> second = window->call("createModalDialog").value<QObject*>();
    ASSERT_FALSE(second.isNull());
    ASSERT_TRUE(processEventsUntil([&] { return first.isNull(); }));
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(second.data(), window->get("modalDialog").value<QObject*>());
}

// Page 9 shows the link and page 0 hides it. Nothing is awaited between the call and the check, so
// the link's visibility has to follow the selection itself and not the end of the page's fade.
TEST_F(MainWindowTest, HelpLinkShowsOnLocationsButNotOnHome) {
    QQuickItem* link = window->item("howDoesThisWork");
    ASSERT_NE(nullptr, link);
    EXPECT_FALSE(link->isVisible());
    window->call("selectionChanged", {9});
    EXPECT_TRUE(link->isVisible());
    EXPECT_TRUE(window->texts(link).contains("how_does_this_work"));
    window->call("selectionChanged", {0});
    EXPECT_FALSE(link->isVisible());
}

// Looks the files up in the compiled-in resources, at least one per kind, so a collection left out
// of the build or registered under another prefix fails here by name.
TEST(QmlResourcesTest, CollectionsHoldTheirFiles) {
    for (const char* path : {":/main.qml", ":/jv.js", ":/sideview.qml", ":/back.qml", ":/controls/HLXButton.qml",
                             ":/shaders/basic.vert", ":/shaders/globe/sphere.frag", ":/shaders/gblur-vertical.frag"}) {
        EXPECT_TRUE(QResource(path).isValid()) << path;
    }
    // Textures, trackers images and shaders are stored as they are.
    for (const char* path : {":/shaders/basic.vert", ":/globe/earth_positive_x.png", ":/images/flags/flag_fi.png",
                             ":/trackers/bug.png"}) {
        ASSERT_TRUE(QResource(path).isValid()) << path;
        // Code that reads the bytes of a resource directly gets the file's content only when it is
        // stored uncompressed, so the build settings for these files matter and are checked with
        // one sample per kind.
        EXPECT_EQ(QResource::NoCompression, QResource(path).compressionAlgorithm()) << path;
    }
    EXPECT_TRUE(QResource(":/images/flags/flag_nil.png").isValid());
    // A name that is not in the collection gives an invalid resource, which shows that the
    // validity checks above can fail.
    EXPECT_FALSE(QResource(":/images/flags/flag_xx.png").isValid());
}

// The trackers graph's site logos: 52 monograms, each a disc Qt's SVG reader draws (opaque
// inside, clear in the corners).
TEST(QmlResourcesTest, SiteLogosAreDrawableDiscs) {
    const QStringList logos = QDir(":/images/sites").entryList(QDir::Files);
    EXPECT_EQ(52, logos.size());
    for (const QString& name : logos) {
        EXPECT_TRUE(name.startsWith("site_") && name.endsWith(".svg")) << name.toStdString();
        QImage logo;
        ASSERT_TRUE(logo.load(":/images/sites/" + name)) << name.toStdString();
        // Every logo is brought to 128 by 128 so that the two probe points suit any original size.
        // From the middle (64, 64) the point (64, 12) is 52 pixels away and must be inside the
        // disc, while (2, 2) is about 88 away and must be outside it.
        logo = logo.scaled(128, 128).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(255, qAlpha(logo.pixel(64, 12))) << name.toStdString();
        EXPECT_EQ(0, qAlpha(logo.pixel(2, 2))) << name.toStdString();
    }
}

}  // namespace

namespace {

// Hosts the single controls in a small window of their own, loaded from ControlsHost.qml in the
// source tree, without the main window around them. As with the main window, any warning fails the
// test at its end.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<jvqmltest::QmlWindow>(
            QUrl::fromLocalFile(JV_SOURCE_DIR "/ostragui/tests/qml/ControlsHost.qml").toString());
        ASSERT_NE(nullptr, host->root()) << host->warnings().join("\n").toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }
    void TearDown() override {
        EXPECT_TRUE(host->warnings().isEmpty()) << host->warnings().join("\n").toStdString();
        host.reset();
        jvguitest::flushEvents();
    }
    // Searches all descendants, not just direct children, and returns the first item named
    // buttonText. It gives null both for an unknown control and for one without such a text, so
    // callers assert before they use the result.
    QQuickItem* textOf(const char* control) {
        QQuickItem* item = host->item(control);
        for (QQuickItem* child : item ? item->findChildren<QQuickItem*>() : QList<QQuickItem*>()) {
            if (child->objectName() == "buttonText") return child;
        }
        return nullptr;
    }
    std::unique_ptr<jvqmltest::QmlWindow> host;
};

// Short texts get the minimum width and long ones grow: 260 is the lower limit of a button, while
// the settings button stays between 60 and 300. The limits scale with the ratio, so at 1.5 they
// become 260 * 1.5 = 390 and 300 * 1.5 = 450.
TEST_F(ControlsTest, ButtonsKeepTheirWidthLimits) {
    EXPECT_DOUBLE_EQ(260.0, host->item("shortButton")->width());
    EXPECT_GT(host->item("longButton")->width(), 260.0);
    // A text wider than its space shrinks, down to 8 pixels.
    QQuickItem* squeezed = textOf("squeezedButton");
    ASSERT_NE(nullptr, squeezed);
    EXPECT_LE(squeezed->width(), 30.0);
    EXPECT_EQ(8, squeezed->property("minimumPixelSize").toInt());
    EXPECT_EQ(1, squeezed->property("fontSizeMode").toInt());  // Text.HorizontalFit
    EXPECT_DOUBLE_EQ(60.0, host->item("shortSettings")->width());
    EXPECT_DOUBLE_EQ(300.0, host->item("longSettings")->width());
    QQuickItem* settingsText = textOf("longSettings");
    ASSERT_NE(nullptr, settingsText);
    EXPECT_LE(settingsText->width(), 300.0);
    EXPECT_DOUBLE_EQ(0.5, host->item("disabledButton")->opacity());
    host->set("pScalingRatio", 1.5);
    EXPECT_DOUBLE_EQ(390.0, host->item("shortButton")->width());
    EXPECT_DOUBLE_EQ(450.0, host->item("longSettings")->width());
}

// A click only raises clicked(); the toggle must not flip itself. Its knob follows isOn, which the
// owner sets once the change is accepted, so a refused change leaves the toggle showing the true
// state.
TEST_F(ControlsTest, ToggleMovesOnlyWhenIsOnChanges) {
    QQuickItem* toggle = host->item("toggle");
    ASSERT_NE(nullptr, toggle);
    QQuickItem* knob = nullptr;
    for (QQuickItem* child : toggle->childItems()) {
        if (child->objectName() == "knob") knob = child;
    }
    ASSERT_NE(nullptr, knob);
    const qreal offX = knob->x();
    QSignalSpy clicked(toggle, SIGNAL(clicked()));
    ASSERT_TRUE(host->click("toggle"));
    EXPECT_EQ(1, clicked.count());
    jvguitest::flushEvents();
    EXPECT_FALSE(toggle->property("isOn").toBool());
    EXPECT_DOUBLE_EQ(offX, knob->x());
    toggle->setProperty("isOn", true);
    // The knob may take some time to travel, so its end position is polled: the right end of the
    // toggle, 3 pixels short of the edge.
    ASSERT_TRUE(processEventsUntil([&] { return knob->x() == toggle->width() - knob->width() - 3; }));
    EXPECT_GT(knob->x(), offX);
}

}  // namespace
