// The Trace Atlas page and window, the protection, help and information pages and the
// in-window dialogs under Xvfb: texts read, sizes and colours probed, QTest clicks, links taken
// by QDesktopServices handlers, screenshots kept. The controller is a recorder of the window's
// signals and the trackers graph a recording stand-in.
#include <QDateTime>
#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <utility>

#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/tests/qml/ScreenFixture.h"
#include "ostragui/tests/qml/TrackersViewRecorder.h"

using jvguitest::flushEvents;
using jvguitest::processEventsUntil;
using jvqmltest::ScreenTest;
using jvqmltest::findUnder;

namespace {

// The controller's call of the message of the day (six arguments).
void showMotd(QObject* root, const QString& id, const QString& title, const QString& message, const QString& url,
              const QString& urlText, bool upgrade) {
    // The arguments go through the meta object as QVariant, because the parameters of the QML
    // function are untyped, and their number and order must match its six parameters. A failed
    // assertion leaves only this helper, so the calling test carries on after it.
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "showMotdDialog", Q_ARG(QVariant, id), Q_ARG(QVariant, title),
                                          Q_ARG(QVariant, message), Q_ARG(QVariant, url), Q_ARG(QVariant, urlText),
                                          Q_ARG(QVariant, upgrade)));
}

// ---- the Trace Atlas window

class TraceAtlasTest : public ScreenTest {
protected:
    // Opens the atlas the way a user does, through the button dispatcher, and collects what the
    // tests need: the second window, its graph recorder and an open side panel. The order matters,
    // since the recorder can be fetched only after the window that creates it exists.
    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal failure in the base fixture returns only from the base SetUp. Without this check
        // the lines below would go on with a window that may never have been created.
        if (HasFatalFailure()) return;
        // Taken once per test, so the recording's start and end and the times in the records all
        // refer to the same second however long the test runs.
        local = QDateTime::currentSecsSinceEpoch();
        window->call("buttonClicked", {"showProtectionLogWindow"});
        atlas = qobject_cast<QQuickWindow*>(window->get("protectionLogWindow").value<QObject*>());
        ASSERT_NE(nullptr, atlas) << window->warnings().join("\n").toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(atlas));
        graph = TrackersViewRecorder::latest();
        ASSERT_NE(nullptr, graph);
        atlas->setProperty("sidePanelVisible", true);
        // Waits for the panel to reach its full width of 280. The tests click items by their
        // position and measure the space beside the panel, and both would be wrong while it is
        // still opening.
        ASSERT_TRUE(processEventsUntil([&] { return atlasItem("traceAtlasPanel")->width() == 280.0; }));
    }
    // The pointer is null when SetUp stopped early or the window is already gone. Otherwise the
    // atlas is closed, and its pending events handled, while the main window it belongs to still
    // exists.
    void TearDown() override {
        if (atlas) atlas->close();
        flushEvents();
        ScreenTest::TearDown();
    }
    // Searches from the content item of the atlas, which is a window of its own with its own item
    // tree.
    QQuickItem* atlasItem(const QString& name) const { return findUnder(atlas->contentItem(), name); }
    // A missing item reads as an empty string, so a comparison with the expected text fails with a
    // readable message instead of dereferencing null.
    QString atlasText(const QString& name) const {
        QQuickItem* item = atlasItem(name);
        return item ? item->property("text").toString() : QString();
    }
    // Clicks the middle of the item, mapped to scene coordinates because QTest expects a position
    // within the window. The item must exist at the time of the call, so tests wait for items that
    // are created on demand. A failed assertion ends this helper only, not the test.
    void clickAtlas(const QString& name) {
        QQuickItem* item = atlasItem(name);
        ASSERT_NE(nullptr, item) << name.toStdString();
        QTest::mouseClick(atlas, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // A recording that began 100 s ago on a backend clock an hour ahead, ending in 125 s.
    void startRecording() {
        window->call("setProtectionLogConfig", {QVariantMap{{"result", "ok"}, {"enabled", "on"},
                                                            {"now", local + 3600}, {"logStart", local + 3500},
                                                            {"logEnd", local + 3600 + 125}}});
    }
    // Each host maps a referer index to a count and a time. Only index 0 exists in "referers", so
    // the 3 blocks under "0" belong to news.example and the 2 under "5", an index outside the
    // list, must come out as Unknown. The unsafe site has a count of 0 on purpose; the graph is
    // still expected to receive it with 1.
    QVariantMap records() const {
        return QVariantMap{
            {"next", local + 3600 + 60},
            {"now", local + 3600},
            {"referers", QVariantList{"news.example"}},
            {"trackingBlocks", QVariantMap{{"ads.tracker.example", QVariantMap{{"0", QVariantList{3, local}},
                                                                                {"5", QVariantList{2, local}}}}}},
            {"trackingCookies", QVariantMap{{"cookie.example", QVariantMap{{"0", QVariantList{1, local}}}}}},
            {"unsafeBlocks", QVariantMap{{"bad.example", QVariantMap{{"0", QVariantList{0, local}}}}}},
        };
    }
    qint64 local = 0;
    // Both objects belong to the QML side, so they are only watched here: the pointers turn null
    // if the window or the graph is destroyed.
    QPointer<QQuickWindow> atlas;
    QPointer<TrackersViewRecorder> graph;
};

// Follows one set of records into three results: the calls made on the graph, the exportable text
// and the top list in the side panel.
TEST_F(TraceAtlasTest, RecordsFillTheGraphAndAFiveRowTopList) {
    startRecording();
    window->call("setProtectionLogData", {records()});
    const QStringList expected = {
        "addTracker(news.example, ads.tracker.example, 3, 0, false)",
        "addTracker(Unknown, ads.tracker.example, 2, 0, false)",
        "addTracker(news.example, cookie.example, 0, 1, false)",
        "addUnsafeSite(bad.example, 1, false)",
        "doInitialAnimation()",
    };
    QStringList drawn;
    // The recorder logs other calls too. Only the ones that add nodes or start the animation are
    // compared, but in their exact order, with the animation after the last node.
    for (const QString& call : graph->calls) {
        if (call.startsWith("add") || call.startsWith("doInitial")) drawn << call;
    }
    EXPECT_EQ(expected, drawn);
    EXPECT_EQ(graph->getHumanReadableTextStats(), window->get("pProtectionLogDataExportable").toString());

    // The by-sites list adds up tracking blocks and cookies per site: news.example has 3 + 1 = 4
    // and Unknown has 2. The unsafe site is not listed, and the rows left over are filled with
    // dashes so that there are always five.
    const QStringList names = {"1  news.example", "2  Unknown", "3  -", "4  -", "5  -"};
    const QStringList counts = {"4", "2", "-", "-", "-"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(names[row], atlasText(QStringLiteral("traceAtlasTopRowName_%1").arg(row)));
        EXPECT_EQ(counts[row], atlasText(QStringLiteral("traceAtlasTopRowCount_%1").arg(row)));
    }
    EXPECT_EQ(nullptr, atlasItem("traceAtlasTopRow_5"));
    // The by-trackers / by-sites switch: the chosen one bold, neither underlined like a link.
    for (const char* choice : {"traceAtlasByTrackers", "traceAtlasBySites"}) {
        ASSERT_NE(nullptr, atlasItem(choice));
        const QFont font = atlasItem(choice)->property("font").value<QFont>();
        EXPECT_FALSE(font.underline()) << choice;
        EXPECT_EQ(QString(choice) == "traceAtlasBySites", font.bold()) << choice;
    }
    ASSERT_TRUE(processEventsUntil([&] { return atlasItem("traceAtlasPanel")->width() == 280.0; }));
    jvguitest::keepScreenshot(atlas->grabWindow(), "trace-atlas-records");

    // New records: the initial animation ran once for this window.
    window->call("setProtectionLogData", {records()});
    // Counted over both data calls: a refresh of the records must not play the opening animation
    // again.
    EXPECT_EQ(1, graph->calls.count("doInitialAnimation()"));
}

// Walks the status line through its three states: time remaining while the VPN is connected,
// paused when it goes off, and no data when no recording is enabled.
TEST_F(TraceAtlasTest, RemainingTimeRunsOnTheBackendClockAndPausesWithTheVpnOff) {
    // A chosen site is needed for the click further down, because resuming calls startVpn with
    // that site's id. Without a selection there would be nothing to connect to.
    fillSites({{"se1", "SE", "Europe", "Stockholm", false}});
    window->set("pCurrentSiteIndex", 0);
    window->call("vpnStatusChanged", {"CONNECTED"});
    startRecording();
    // Calls the update directly with the time value the main window holds, so the test does not
    // depend on when a timer fires. 125 seconds to the end read as 00:02:05.
    QMetaObject::invokeMethod(atlas, "updateTimeLeft", Q_ARG(QVariant, window->get("pProtectionLogNowUpdateTime")));
    EXPECT_EQ("Logging: 00:02:05 remaining", atlasText("traceAtlasStatus"));

    window->call("vpnStatusChanged", {"OFF"});
    EXPECT_TRUE(atlasText("traceAtlasStatus").startsWith("Recording paused.")) << atlasText("traceAtlasStatus").toStdString();
    jvguitest::keepScreenshot(atlas->grabWindow(), "trace-atlas-paused");
    // While the recording is paused the status text acts as a button: a click on it asks for the
    // VPN to start with the selected site.
    clickAtlas("traceAtlasStatus");
    EXPECT_EQ(QStringList{"startVpn(se1)"}, recorder->of("startVpn"));

    // No recording: no time left, nothing recorded yet.
    window->call("setProtectionLogConfig", {QVariantMap{{"result", "ok"}, {"enabled", "off"}}});
    EXPECT_EQ("No data yet", atlasText("traceAtlasStatus"));
}

// New records rebuild the graph's content, which would lose the user's selection. The atlas
// therefore has to select the node again by name after each load.
TEST_F(TraceAtlasTest, ASelectedNodeStaysSelectedAcrossNewRecords) {
    startRecording();
    window->call("setProtectionLogData", {records()});
    // Emits the graph's signal by hand, standing in for a click on a node. The sites are passed
    // with the smaller count first, so the checks below can tell that the atlas sorts them.
    emit graph->nodeDetailsRequested(0, "ads.tracker.example", 0x2693ff,
                                     {QVariantMap{{"name", "Unknown"}, {"count", 2}},
                                      QVariantMap{{"name", "news.example"}, {"count", 3}}});
    EXPECT_EQ("ads.tracker.example", atlasText("traceAtlasDetailsName"));
    // The total is summed from the details, 2 + 3 = 5.
    EXPECT_EQ(5, atlas->property("selectedSiteInfo").toMap().value("trackingAttemptsCount").toInt());
    const QVariantList trackers = atlas->property("selectedSiteTrackersInfo").toList();
    ASSERT_EQ(2, trackers.size());
    EXPECT_EQ("news.example", trackers[0].toMap().value("name").toString());
    // Cleared so that the check below sees only what the second load causes, not a selection made
    // earlier.
    graph->calls.clear();
    window->call("setProtectionLogData", {records()});
    EXPECT_TRUE(graph->calls.contains("selectNodeWithName(ads.tracker.example, 0)")) << graph->calls.join("\n").toStdString();

    // The unknown site names itself and counts in its sentence.
    emit graph->nodeDetailsRequested(1, "Unknown", 0x8c8c8c, {QVariantMap{{"name", "ads.tracker.example"}, {"count", 2}}});
    // The name Unknown serves as a key in the graph; the panel replaces it with a descriptive
    // text.
    EXPECT_EQ("Unknown web site or app", atlasText("traceAtlasDetailsName"));
    EXPECT_TRUE(atlasText("traceAtlasDetailsAttempts").startsWith("2 tracking attempts"))
        << atlasText("traceAtlasDetailsAttempts").toStdString();
    jvguitest::keepScreenshot(atlas->grabWindow(), "trace-atlas-unknown-site");
}

// Goes through the panel's buttons in one session. The start/stop button depends on the state:
// with a recording running it asks for a stop, afterwards it clears the graph and asks for a new
// log.
TEST_F(TraceAtlasTest, StartStopDeleteAndShare) {
    startRecording();
    window->call("setProtectionLogData", {records()});
    clickAtlas("traceAtlasStartStop");
    EXPECT_EQ(QStringList{"changeProtectionLogState(false)"}, recorder->of("changeProtectionLogState"));
    // Stopped: the same button resets the graph and starts a new log.
    graph->calls.clear();
    clickAtlas("traceAtlasStartStop");
    // The whole list is compared, so the reset must be the only call the graph receives.
    EXPECT_EQ(QStringList{"resetGraph()"}, graph->calls);
    EXPECT_EQ("changeProtectionLogState(true)", recorder->of("changeProtectionLogState").last());

    clickAtlas("traceAtlasDelete");
    // The confirmation exists only while it is open. The test waits for it to be created, and
    // after the answer for it to be removed, before it clicks anything that it might cover.
    ASSERT_TRUE(processEventsUntil([&] { return atlasItem("protectionLogClearYes") != nullptr; }));
    clickAtlas("protectionLogClearYes");
    EXPECT_EQ(1, recorder->count("clearProtectionLog"));
    ASSERT_TRUE(processEventsUntil([&] { return atlasItem("protectionLogClearYes") == nullptr; }));

    clickAtlas("traceAtlasShare");
    ASSERT_TRUE(processEventsUntil([&] { return atlasItem("shareTwitter") != nullptr; }));
    clickAtlas("shareTwitter");
    ASSERT_EQ(1, links->opened.size());
    EXPECT_TRUE(links->opened[0].startsWith("https://twitter.com/intent/tweet?text=See%20who%20tried"))
        << links->opened[0].toStdString();
    EXPECT_EQ(QStringList{"onApplicationActionInUI(shareprotectionlog:twitter)"},
              recorder->of("onApplicationActionInUI"));
    // Clicked without reopening anything: the share choices have to stay on screen after the first
    // one has been used, or this click finds no item.
    clickAtlas("shareEmail");
    ASSERT_EQ(1, recorder->count("sendEmail"));
    EXPECT_TRUE(recorder->of("sendEmail")[0].startsWith("sendEmail(mailto:?subject=")) << recorder->calls.join("\n").toStdString();
    // Encoded: no blank survives into the link.
    EXPECT_FALSE(recorder->of("sendEmail")[0].contains(' ')) << recorder->of("sendEmail")[0].toStdString();
}

// With the panel open and no nodes, each empty-state text lies in the area right of the
// panel, centred there, whatever the state that shows it.
TEST_F(TraceAtlasTest, EmptyStateTextsStayClearOfTheOpenPanel) {
    // One state of the empty graph: the three properties that decide it, and the object name of
    // the text that has to appear.
    struct Case {
        const char* name;
        bool enabled, vpnOn, finished;
        const char* shown;
    };
    const Case cases[] = {
        {"recording, nothing yet", true, true, false, "graphNoRecords"},
        {"recording finished empty", true, true, true, "graphNoRecords"},
        {"no recording", false, false, false, "graphStart"},
    };
    QQuickItem* panel = atlasItem("traceAtlasPanel");
    ASSERT_NE(nullptr, panel);
    // Measured in scene coordinates, the same system the text boxes are mapped to below, so the
    // edges can be compared directly.
    const qreal panelRight = panel->mapToScene(QPointF(panel->width(), 0)).x();
    ASSERT_GE(panelRight, 280.0);
    int shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The properties are set directly, without a configuration map, because only the choice
        // and the place of the text matter here.
        window->set("pProtectionLogEnabled", c.enabled);
        window->set("pVpnOn", c.vpnOn);
        window->set("pProtectionLogFinished", c.finished);
        flushEvents();
        QQuickItem* text = atlasItem(c.shown);
        ASSERT_NE(nullptr, text);
        ASSERT_TRUE(text->isVisible());
        const QRectF box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        // The text keeps at least 16 pixels from the panel and from the right edge of the window.
        // Its middle has to be the middle of the free area: with the panel ending at 280, a window
        // 1000 wide would give (280 + 1000) / 2 = 640.
        EXPECT_GE(box.left(), panelRight + 16) << box.left();
        EXPECT_LE(box.right(), atlas->width() - 16) << box.right();
        const qreal freeCentre = (panelRight + atlas->width()) / 2;
        EXPECT_NEAR(freeCentre, box.center().x(), 1.0);
        jvguitest::keepScreenshot(atlas->grabWindow(), QStringLiteral("trace-atlas-empty-%1").arg(++shot));
    }
}

// ---- the protection-log page

TEST_F(ScreenTest, ProtectionLogPageIntroductionThenRecordingState) {
    // Set before the page is shown, since the introduction appears only for a user who has not
    // seen it yet.
    window->set("pProtectionLogTutorialShown", false);
    showPage(5, "ProtectionLog");
    EXPECT_TRUE(window->item("protectionLogIntroduction")->isVisible());
    EXPECT_FALSE(window->get("pHowDoesThisWorkVisible").toBool());
    EXPECT_EQ("Step 1 of 2", textOf("protectionLogIntroductionStep"));
    ASSERT_TRUE(window->click("protectionLogIntroductionNext"));
    EXPECT_EQ("Step 2 of 2", textOf("protectionLogIntroductionStep"));
    grabAndKeep("protection-log-step-2");
    ASSERT_TRUE(window->click("protectionLogIntroductionClose"));
    EXPECT_FALSE(window->item("protectionLogIntroduction")->isVisible());
    EXPECT_TRUE(window->get("pHowDoesThisWorkVisible").toBool());
    EXPECT_EQ("To see how you are being tracked, start 24-hour log and go surf some web!", textOf("protectionLogHeadline"));
    // Comparing the whole list also proves that the page asked for the status only once, not again
    // when the introduction was closed.
    EXPECT_EQ(QStringList{"getProtectionLogStatus(false)"}, recorder->of("getProtectionLogStatus"));

    // The help link brings the introduction back at step 1.
    window->call("showHowDoesThisWorkDialog");
    EXPECT_TRUE(window->item("protectionLogIntroduction")->isVisible());
    EXPECT_EQ("Step 1 of 2", textOf("protectionLogIntroductionStep"));

    window->call("showHowDoesThisWorkDialog");
    // The state is set by hand. With the VPN off an enabled, unfinished log reads as paused;
    // connecting turns the same log into recording, and the finished flag then wins over both.
    window->set("pProtectionLogEnabled", true);
    window->set("pProtectionLogFinished", false);
    window->set("pProtectionLogTimeRemainingStr", "00:02:05");
    EXPECT_EQ("Trace Atlas paused: 00:02:05 remaining", textOf("protectionLogHeadline"));
    EXPECT_EQ("Stop logging", window->texts(window->item("protectionLogStopOrRestart")).value(0));
    window->call("vpnStatusChanged", {"CONNECTED"});
    EXPECT_EQ("Trace Atlas recording: 00:02:05 remaining", textOf("protectionLogHeadline"));
    window->set("pProtectionLogFinished", true);
    EXPECT_EQ("Trace Atlas finished recording", textOf("protectionLogHeadline"));
    EXPECT_EQ("Start a new log", window->texts(window->item("protectionLogStopOrRestart")).value(0));
}

// ---- protection, help and information pages

TEST_F(ScreenTest, ProtectionSentencesFollowTheProtectionAndTheVpn) {
    // With protection off the VPN makes no difference, so the first two rows share a sentence;
    // with protection on the VPN decides. The page stays loaded through all four rows, so the text
    // has to follow the properties live.
    struct Case {
        bool protection;
        bool vpn;
        const char* sentence;
    };
    const Case cases[] = {
        {false, false, "You are not protected against suspicious and harmful web sites."},
        {false, true, "You are not protected against suspicious and harmful web sites."},
        {true, false, "This feature is currently not in use because Velmora is 'OFF'."},
        {true, true, "You are currently protected against suspicious and harmful web sites."},
    };
    showPage(1, "BrowsingProtectionWindow");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        window->set("pBrowsingProtectionEnabled", c.protection);
        window->call("vpnStatusChanged", {c.vpn ? "CONNECTED" : "OFF"});
        EXPECT_EQ(c.sentence, textOf("browsingStatusText"));
    }
    grabAndKeep("browsing-on-connected");
    // The last row left protection on, so the toggle asks for false. It only sends the request;
    // the property is changed by the receiver of the signal.
    ASSERT_TRUE(window->click("browsingToggle"));
    EXPECT_EQ(QStringList{"browsingProtectionClicked(false)"}, recorder->of("browsingProtectionClicked"));

    // The Trace Atlas banner only while the feature is offered.
    showPage(2, "TrackingProtectionWindow");
    EXPECT_FALSE(window->item("protectionLogBanner")->isVisible());
    window->set("pProtectionLogMode", 1);
    EXPECT_TRUE(window->item("protectionLogBanner")->isVisible());
    grabAndKeep("tracking-banner");
    ASSERT_TRUE(window->click("protectionLogBannerButton"));
    // The page pointer can be null while the loader swaps pages, hence the check before the name
    // is read.
    ASSERT_TRUE(processEventsUntil([&] { return page() && page()->objectName() == "ProtectionLog"; }));
}

// The first six clicks must leave the link hidden and the seventh shows it.
TEST_F(ScreenTest, AboutShowsTheSupportToolLinkOnTheSeventhVersionClick) {
    window->set("pVersion", "4.2.0");
    showPage(10, "AboutWindow");
    EXPECT_EQ("Version 4.2.0", textOf("aboutVersion"));
    for (int click = 1; click <= 6; ++click) ASSERT_TRUE(window->click("aboutVersion"));
    EXPECT_FALSE(window->item("aboutSupportTool")->isVisible());
    ASSERT_TRUE(window->click("aboutVersion"));
    EXPECT_TRUE(window->item("aboutSupportTool")->isVisible());
    grabAndKeep("about-support-tool");
    ASSERT_TRUE(window->click("aboutSupportTool"));
    EXPECT_EQ(1, recorder->count("sendLogs"));

    // Leaving the page and coming back starts the count afresh, so the link is hidden again.
    showPage(8, "HelpWindow");
    showPage(10, "AboutWindow");
    EXPECT_FALSE(window->item("aboutSupportTool")->isVisible());

    // Update row.
    EXPECT_FALSE(window->item("aboutUpdateNow")->isVisible());
    window->set("pUpdateAvailable", true);
    // An update can be offered while a check is still running: the update button shows, and only
    // the button that starts another check is disabled.
    window->set("pUpdateCheckOngoing", true);
    EXPECT_TRUE(window->item("aboutUpdateNow")->isVisible());
    EXPECT_FALSE(window->item("aboutCheckForUpdates")->isEnabled());
    ASSERT_TRUE(window->click("aboutUpdateNow"));
    EXPECT_EQ(1, recorder->count("updateNow"));
}

// Without an operator page the community address opens. Once an operator page is set, it replaces
// both the target and the text of the same entry.
TEST_F(ScreenTest, HelpOpensTheOperatorsSupportPageFirst) {
    showPage(8, "HelpWindow");
    ASSERT_TRUE(window->click("helpCommunity"));
    EXPECT_EQ(QStringList{window->get("pVelmoraCommunityURL").toString()}, links->opened);
    EXPECT_EQ(1, recorder->count("onApplicationActionInUIWithParamsForThisAction"));

    window->set("pOperatorSupportPageURL", "https://support.operator.example/");
    EXPECT_EQ("Visit our support site", textOf("helpCommunityText"));
    ASSERT_TRUE(window->click("helpCommunity"));
    EXPECT_EQ("https://support.operator.example/", links->opened.last());
    // The operator's page comes from a downloaded file: only web links open, as for pushed messages.
    struct Link {
        const char* url;
        bool opens;
    };
    for (const Link& link : {Link{"file:///etc/passwd", false}, Link{"javascript:alert(1)", false},
                             Link{"smb://share.example/x", false}, Link{"HTTP://support.operator.example/a", true}}) {
        SCOPED_TRACE(link.url);
        // Emptied in each round, so a refused link is compared with an empty list and not with the
        // address opened before it.
        links->opened.clear();
        window->set("pOperatorSupportPageURL", link.url);
        ASSERT_TRUE(window->click("helpCommunity"));
        EXPECT_EQ(link.opens ? QStringList{QUrl(link.url).toString()} : QStringList{}, links->opened);
    }
    // Every click is reported, whether or not its link was opened: one for the community page, one
    // for the operator page and four in the loop.
    EXPECT_EQ(6, recorder->count("onApplicationActionInUIWithParamsForThisAction"));
    ASSERT_TRUE(window->click("helpFeedback"));
    ASSERT_EQ(1, recorder->count("sendEmail"));
    EXPECT_TRUE(recorder->of("sendEmail")[0].startsWith("sendEmail(mailto:velmora-feedback@"));
    grabAndKeep("help");
}

// ---- dialogs

TEST_F(ScreenTest, MessageOfTheDayClosesOnceHoweverItEnds) {
    struct Case {
        QString message;
        qreal height;
    };
    // Either limit alone makes the box tall: 360 characters still fit the 280 box and 361 need
    // 380, and three lines fit where four do not.
    const Case sizes[] = {{QString(360, 'a'), 280}, {QString(361, 'a'), 380}, {"one\ntwo\nthree", 280},
                          {"one\ntwo\nthree\nfour", 380}};
    for (const Case& c : sizes) {
        showMotd(window->root(), "size", "Title", c.message, "", "", false);
        // The live dialog's box (a replaced one may linger until deleted).
        QQuickItem* box = findUnder(qobject_cast<QQuickItem*>(window->get("motdDialog").value<QObject*>()), "motdBox");
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(c.height, box->height()) << c.message.size();
    }
    // The replaced ones raised nothing.
    EXPECT_EQ(0, recorder->count("onMotdDialogClose"));
    // Each of the four messages is reported as an activated view, although none of them has raised
    // a close event.
    EXPECT_EQ(4, recorder->count("onViewActivated"));
    showMotd(window->root(), "m1", "News", QString(361, 'x'), "", "", false);
    // The previous message also had a box 380 high and may still be waiting for its deletion, so
    // the height alone proves nothing. The title separates them: "News" here, "Title" before.
    ASSERT_TRUE(processEventsUntil([&] {
        QQuickItem* box = window->item("motdBox");
        return box && box->height() == 380 && window->texts(box).contains("News");
    }));
    EXPECT_EQ("ok", window->texts(window->item("motdOption1Button")).value(0).toLower());
    grabAndKeep("motd-tall");
    ASSERT_TRUE(window->click("motdClose"));
    EXPECT_EQ(QStringList{"onMotdDialogClose(m1, false)"}, recorder->of("onMotdDialogClose"));
    ASSERT_TRUE(processEventsUntil([&] { return window->item("motdBox") == nullptr; }));

    // Only web links open; another scheme is logged and the dialog still closes once.
    struct Link {
        const char* id;
        const char* url;
        bool opens;
    };
    // Each link is tried with a message of its own. A refused address must leave the list of
    // opened links empty, yet the dialog still reports its close with the right id and goes away.
    for (const Link& link : {Link{"m2", "file:///etc/passwd", false}, Link{"m3", "javascript:alert(1)", false},
                             Link{"m4", "https://news.example/upgrade", true}}) {
        SCOPED_TRACE(link.url);
        links->opened.clear();
        showMotd(window->root(), link.id, "News", "Text", link.url, "Read more", true);
        EXPECT_EQ("Read more", window->texts(window->item("motdOption1Button")).value(0));
        ASSERT_TRUE(window->click("motdOption1Button"));
        EXPECT_EQ(link.opens ? QStringList{link.url} : QStringList{}, links->opened);
        EXPECT_EQ(QStringLiteral("onMotdDialogClose(%1, true)").arg(link.id), recorder->of("onMotdDialogClose").last());
        // The old box has to be gone before the next round, otherwise the lookup by name could
        // find the button of the closed dialog.
        ASSERT_TRUE(processEventsUntil([&] { return window->item("motdBox") == nullptr; }));
    }
    // One close for m1 and one for each of the three links. A dialog that reported twice, once for
    // the button and once for its removal, would raise the total.
    EXPECT_EQ(4, recorder->count("onMotdDialogClose"));
}

// Only one generic dialog lives at a time. The first is given a button and is shown, so the test
// proves that a visible dialog is replaced as well and that its button is never reported as
// clicked.
TEST_F(ScreenTest, ASecondGenericDialogReplacesTheFirstWhoseButtonsAreGone) {
    QPointer<QObject> first = window->call("createModalDialog").value<QObject*>();
    ASSERT_FALSE(first.isNull());
    first->setProperty("titleText", "First");
    first->setProperty("buttonText", "One");
    QMetaObject::invokeMethod(first, "show");
    QSignalSpy firstClicked(first.data(), SIGNAL(buttonClicked()));
    QPointer<QObject> second = window->call("createModalDialog").value<QObject*>();
    second->setProperty("titleText", "Second");
    second->setProperty("option1ButtonText", "Yes");
    second->setProperty("option2ButtonText", "No");
    QMetaObject::invokeMethod(second, "show");
    ASSERT_TRUE(processEventsUntil([&] { return first.isNull(); }));
    EXPECT_EQ("Second", textOf("dialogTitle"));
    // The second dialog set only the two option texts, so the single button stays hidden; nothing
    // may carry over from the first dialog's "One".
    EXPECT_FALSE(window->item("dialogButton")->isVisible());
    ASSERT_TRUE(processEventsUntil([&] { return window->item("modalDialog")->opacity() == 1.0; }));
    grabAndKeep("generic-dialog");
    QSignalSpy option2(second.data(), SIGNAL(option2ButtonClicked()));
    ASSERT_TRUE(window->click("dialogOption2Button"));
    EXPECT_EQ(1, option2.count());
    EXPECT_EQ(0, firstClicked.count());
    // Choosing an option also closes the dialog, and the object is deleted afterwards without any
    // further call.
    ASSERT_TRUE(processEventsUntil([&] { return second.isNull(); }));
}

// The page's help in the generic dialog, in languages of long words and of no spaces: the
// whole text drawn at its full size inside the box, and the box no taller than the title,
// the text and the margins need. A text taller than the window shrinks inside a box the
// window's height.
TEST_F(ScreenTest, HowDoesThisWorkSizesTheDialogToTheWholeText) {
    const std::pair<int, const char*> pages[] = {
        {9, "LocationsWindow"}, {1, "BrowsingProtectionWindow"}, {2, "TrackingProtectionWindow"}};
    const QStringList codes = {"en", "de", "fi", "ja", "ru"};
    // Returns null when the dialog does not appear in time. The callers do the asserting, because
    // a gtest ASSERT cannot be used in a lambda that returns a value.
    auto openDialog = [&]() -> QQuickItem* {
        QQuickItem* dialog = nullptr;
        const bool shown = processEventsUntil([&] {
            dialog = window->item("modalDialog");
            return dialog && dialog->isVisible() && dialog->opacity() == 1.0;
        });
        return shown ? dialog : nullptr;
    };
    // Waits until the dialog is really gone. The next round looks the items up by the same names
    // and could otherwise measure the old text.
    auto closeDialog = [&] {
        ASSERT_TRUE(window->click("dialogClose"));
        ASSERT_TRUE(processEventsUntil([&] { return window->item("modalDialog") == nullptr; }));
    };
    for (const QString& code : codes) {
        for (const auto& shown : pages) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(code, shown.second).toStdString());
            showPage(shown.first, shown.second);
            if (window->get("pCurrentLanguage").toString() != code) window->call("onLanguageChanged", {code});
            // Checked again after the possible language change, so the help is requested only from
            // a page that is loaded.
            ASSERT_TRUE(processEventsUntil([&] { return page() && page()->objectName() == shown.second; }));
            window->call("showHowDoesThisWorkDialog");
            ASSERT_NE(nullptr, openDialog());
            QQuickItem* box = window->item("modalDialogBox");
            QQuickItem* text = window->item("dialogText");
            QQuickItem* fullSize = window->item("dialogTextAtFullSize");
            ASSERT_TRUE(box && text && fullSize);
            const QString body = text->property("text").toString();
            EXPECT_FALSE(body.contains("Not translated")) << body.toStdString();
            // The help is several sentences, not a line in an empty box.
            EXPECT_GE(text->property("lineCount").toInt(), 3) << body.toStdString();
            // The height the text really takes. It must fit its item, or lines are cut off, and it
            // must equal the height of the same text at full size, or the font was shrunk. One
            // pixel is allowed for rounding in each comparison.
            const qreal drawn = text->property("contentHeight").toReal();
            EXPECT_LE(drawn, text->height() + 1) << "clipped";
            EXPECT_GE(drawn, fullSize->property("contentHeight").toReal() - 1) << "shrunk";
            // Under the text only the bottom margins (24 + 16) of a dialog without buttons.
            const qreal below = box->height() - (text->y() + drawn);
            EXPECT_GE(below, 0.0);
            EXPECT_LE(below, 48.0) << box->height();
            grabAndKeep(QStringLiteral("how-does-this-work-%1-%2").arg(shown.second, code));
            closeDialog();
        }
    }

    // Far more text than the window holds: a box the window's height, the text shrunk into it.
    QObject* dialog = window->call("createModalDialog").value<QObject*>();
    ASSERT_NE(nullptr, dialog);
    dialog->setProperty("titleText", "Long");
    // The sentence with its blank has 54 characters, so 25 copies make 1350, enough to pass the
    // tallest box the window allows.
    dialog->setProperty("dialogText", QString("Every word of this sentence must stay inside the box. ").repeated(25));
    QMetaObject::invokeMethod(dialog, "show");
    QQuickItem* shown = openDialog();
    ASSERT_NE(nullptr, shown);
    // The dialog covers the window.
    const qreal windowHeight = shown->height();
    QQuickItem* box = window->item("modalDialogBox");
    QQuickItem* text = window->item("dialogText");
    // The box stops 40 pixels short of the window's height, with one pixel of tolerance either
    // way: 520 in a window 560 high.
    EXPECT_LE(box->height(), windowHeight - 40 + 1);
    EXPECT_GE(box->height(), windowHeight - 40 - 1);
    EXPECT_LE(text->property("contentHeight").toReal(), text->height() + 1);
    // Strictly smaller than the same text at full size, which proves that the font was reduced and
    // that the text did not merely happen to fit.
    EXPECT_LT(text->property("contentHeight").toReal(), window->item("dialogTextAtFullSize")->property("contentHeight").toReal());
    grabAndKeep("generic-dialog-long-text");
    closeDialog();
}

// The welcome screen lies over the whole window. The same click on the VPN button is made twice,
// once beneath the screen and once after it has faded, so the difference in the stopVpn count can
// only come from the screen.
TEST_F(ScreenTest, OemWelcomeScreenSwallowsClicksUntilItsButtonFadesItOut) {
    // The backdrop is decoded only once the screen shows (Image.Null, then Image.Ready).
    QQuickItem* backdrop = window->item("oemBackdrop");
    ASSERT_NE(nullptr, backdrop);
    EXPECT_EQ(0, backdrop->property("status").toInt());
    window->set("pOEMModeWelcomeScreenVisible", true);
    QQuickItem* screen = window->item("oemWelcomeScreen");
    ASSERT_TRUE(screen->isVisible());
    // Read straight after the property is set, without polling, so the picture has to be ready as
    // soon as the screen shows and no empty backdrop appears first.
    EXPECT_EQ(1, backdrop->property("status").toInt());
    EXPECT_EQ(screen->width(), backdrop->property("paintedWidth").toReal());
    grabAndKeep("oem-welcome");
    // The click is delivered at the button's position, but the screen above takes it: the count
    // below stays at 0.
    ASSERT_TRUE(window->click("VPNOnOffButton"));
    EXPECT_EQ(0, recorder->count("stopVpn"));
    ASSERT_TRUE(window->click("oemLetsStart"));
    EXPECT_EQ(1, recorder->count("oemWelcomeScreenClosed"));
    // The close signal comes at once while the fade takes time. The second click waits for full
    // transparency, from which point the screen must let clicks through.
    ASSERT_TRUE(processEventsUntil([&] { return screen->opacity() == 0.0; }));
    ASSERT_TRUE(window->click("VPNOnOffButton"));
    EXPECT_EQ(1, recorder->count("stopVpn"));
}

}  // namespace
