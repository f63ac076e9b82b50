// The controller's service events, error queue and dialogs, connection state, backend
// messages and captive portal, with the real SDK on its fake service, a QML window standing
// in for the program's and trayer as the tray host. Dialogs are answered by real clicks from
// inside their own nested event loops.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/TrayConnectFlag.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/ipc/IPCManagerGui.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/tests/controller/ControllerFixture.h"
#include "ostragui/tests/controller/ControllerWindow.h"
#include "platform/StateRoot.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// Complete QML document handed to the base fixture's bindWindow. Each function appends its name
// tag and arguments to calls, ended by a semicolon, so a test can compare the order, number and
// arguments of the window's calls as one string. Objects go through JSON.stringify, which makes
// nested data comparable as text.
const char* const kWindowQml = R"QML(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 200; height: 100
    property bool pProtectionLogEnabled: false
    property string calls: ""
    function vpnStatusChanged(status) { calls += "status:" + status + ";" }
    function showMotdDialog(id, title, message, url, urlText, upgrade) {
        calls += "motd:" + id + "|" + title + "|" + message + "|" + url + "|" + urlText + "|" + upgrade + ";"
    }
    function setProtectionLogData(data) { calls += "logdata:" + JSON.stringify(data) + ";" }
    function setProtectionLogConfig(data) { calls += "logconfig:" + JSON.stringify(data) + ";" }
    function showConflictingVpnActiveDialog(name) { calls += "conflict:" + name + ";" }
}
)QML";

// The support text with its link placeholder, as the string tables give it.
class SupportTranslator : public QTranslator {
public:
    // Returns a null string for any other key, which Qt takes as "no translation here". The
    // remaining texts therefore still appear as their bare keys in the expected strings.
    QString translate(const char*, const char* key, const char*, int) const override {
        if (QByteArray(key) == "contact_support") return QStringLiteral("Please contact %1.");
        return QString();
    }
};

// Sends a real mouse click, so the box closes through its own button handling and its nested loop
// returns the chosen button. A missing button fails the test, but the ASSERT leaves only this
// helper and the box stays open.
void click(QMessageBox* box, QMessageBox::StandardButton button) {
    QAbstractButton* target = box->button(button);
    ASSERT_NE(nullptr, target) << "no button " << button;
    QTest::mouseClick(target, Qt::LeftButton);
}

// Counts boxes by what is on screen now, not by what was ever created. Called from inside a box's
// own loop it gives 1 when no second box has been stacked on the first.
int visibleMessageBoxes() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qobject_cast<QMessageBox*>(w)) ++count;
    }
    return count;
}

// Records the URLs handed to the desktop's URL handler and when.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    // Stays -1 if no page opened while sinceClick was running, so a check for a minimum delay
    // fails instead of passing by accident.
    qint64 elapsedAtFirst = -1;
    QElapsedTimer sinceClick;
    // What else had happened when the page opened.
    std::function<std::size_t()> probe;
    std::size_t probedAtFirst = 0;
public slots:
    // QDesktopServices calls the handler by its name "open" through the meta-object, so this must
    // stay a slot taking one QUrl. That is also why the class needs Q_OBJECT and the moc include
    // at the end of the file.
    void open(const QUrl& url) {
        // Both snapshots are taken before the URL is appended, since the empty list is what marks
        // the first page. Appending earlier would leave them at their initial values.
        if (urls.isEmpty() && sinceClick.isValid()) elapsedAtFirst = sinceClick.elapsed();
        if (urls.isEmpty() && probe) probedAtFirst = probe();
        urls << url;
    }
};

class ServiceEventsTest : public WindowedControllerTest {
protected:
    // The clock override sits in the environment object, not in the fixture, so it has to be
    // cleared here or the next test would run on this test's frozen time.
    void TearDown() override {
        controllerEnvironment().currentSecs = nullptr;
        WindowedControllerTest::TearDown();
    }
    void bindWindow() { WindowedControllerTest::bindWindow(kWindowQml); }
    // Each search resumes one character after the last hit, so overlapping matches count too: "aa"
    // is found twice in "aaa".
    std::size_t occurrences(const std::string& text, const std::string& part) const {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
    // Freezes the controller's clock at a fixed base plus the given seconds. The value is captured
    // by copy, so time moves only when a test calls this again, and only differences between two
    // calls matter.
    void setClockSeconds(qint64 seconds) {
        controllerEnvironment().currentSecs = [seconds] { return 1700000000 + seconds; };
    }
    // Gives the controller one plain colour per icon and waits until the tray icon is visible. The
    // ASSERTs return from this helper only; the calling test carries on after a failure.
    void trayIcons() {
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
        auto solid = [](Qt::GlobalColor color) {
            QPixmap pixmap(32, 32);
            pixmap.fill(color);
            return QIcon(pixmap);
        };
        // The frames are kept in the fixture because copies of a QIcon share its cacheKey. A test
        // can thus tell from the key alone whether the tray currently shows one of them.
        frames = {solid(Qt::yellow), solid(Qt::cyan), solid(Qt::magenta), solid(Qt::blue)};
        gui->setTrayIcons(solid(Qt::gray), solid(Qt::green), frames);
        ASSERT_TRUE(processEventsUntil([&] { return gui->systemTrayIcon()->isVisible(); }));
    }

    QList<QIcon> frames;
};

}  // namespace

TEST_F(ServiceEventsTest, QueuedCodesShowOneBoxAtATimeAndEachInTurn) {
    makeController();
    std::vector<int> queueInsideFirst;
    int boxesInsideFirst = 0;
    BoxAnswerer answerer({
        [&](QMessageBox* box) {
            // Re-entered from the box's own loop: the same code again, then another one.
            gui->queueError(114);
            // The repeated 114 is not added because the first 114 stays in the queue while its box
            // is open; 115 joins behind it. Both calls return without opening a box, so the queue
            // reads 114, 115 here.
            gui->queueError(115);
            for (const OstraError* code : gui->queuedErrors()) queueInsideFirst.push_back(*code);
            boxesInsideFirst = visibleMessageBoxes();
            click(box, QMessageBox::Ignore);
        },
        [&](QMessageBox* box) { click(box, QMessageBox::Ignore); },
    });
    // Returns only after both boxes have been answered: the first box's loop queues 115, and the
    // same call goes on to show it. The checks below therefore need no further event processing.
    gui->queueError(114);
    EXPECT_EQ(std::vector<int>({114, 115}), queueInsideFirst);
    EXPECT_EQ(1, boxesInsideFirst);
    // Must stop the test on a mismatch, since the next lines index texts by box number.
    ASSERT_EQ(2, answerer.answered());
    EXPECT_EQ("<b>desktop_no_default_email_error_title</b>|desktop_no_default_email_error_text", answerer.texts[0]);
    EXPECT_EQ("<b>desktop_no_default_email_error_title</b>|desktop_error_unknown_error", answerer.texts[1]);
    EXPECT_TRUE(gui->queuedErrors().isEmpty());
    // Codes without a dialog leave at once; the queue takes the next one straight away.
    gui->queueError(999);
    gui->queueError(138);  // no conflicting product: nothing to show
    EXPECT_TRUE(gui->queuedErrors().isEmpty());
    // Still 2, so neither 999 nor 138 opened a box.
    EXPECT_EQ(2, answerer.answered());
    EXPECT_EQ(1u, logs.count("OstraGui::notifyError: Auto-connect ignored due conflicting product having auto-connect enabled", 3));
}

TEST_F(ServiceEventsTest, OpenVpnStateBoxMatchesItsReferenceAndLinksToSupport) {
    SupportTranslator translator;
    // Installed before the controller is made and before any text is looked up, so the support
    // sentence carries the %1 that the controller replaces with its link.
    qApp->installTranslator(&translator);
    makeController();
    QImage shown;
    QString linkText;
    BoxAnswerer answerer({
        [&](QMessageBox* box) {
            // The picture has to be taken here, while the box is on screen inside its own loop;
            // once it is answered there is nothing left to grab.
            shown = box->grab().toImage();
            // The box's text sits in one of several child labels, so the one holding a link is
            // picked out by its markup.
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text().contains("<a href=")) linkText = label->text();
            }
            click(box, QMessageBox::Ignore);
        },
        [&](QMessageBox* box) {
            // This second answer belongs to the reference box built at the end of the test, not to
            // a second queued error. By then the first box has filled in shown.
            const QImage reference = box->grab().toImage();
            jvguitest::keepScreenshot(shown, "error-123");
            jvguitest::keepScreenshot(reference, "error-123-reference");
            // Compares the two boxes pixel by pixel, so a difference in icon, text, button or size
            // fails. The screenshots are saved first so that a mismatch can be looked at.
            EXPECT_EQ(reference, shown);
            click(box, QMessageBox::Ignore);
        },
    });
    gui->queueError(123);
    ASSERT_EQ(1, answerer.answered());
    // The recorder's support address is empty.
    const QString expected = "<b>desktop_error_title_vpn_initialization</b><br/><br/>desktop_error_unknown_error"
                             "<br/><br/>Please contact <a href=''>support</a>.";
    EXPECT_EQ(expected.toStdString(), linkText.toStdString());
    EXPECT_EQ(1u, logs.count("OstraGui::notifyError: OpenVPN statechange error", 2));

    // The box as it should look, built here and run the same way.
    QMessageBox reference(QMessageBox::Critical, QString(), expected);
    // Text format, button set, button label and default button all affect the rendering, so each
    // has to match what the controller sets for the comparison to hold.
    reference.setTextFormat(Qt::RichText);
    reference.setStandardButtons(QMessageBox::Ignore);
    reference.button(QMessageBox::Ignore)->setText("ok");
    reference.setDefaultButton(QMessageBox::Ignore);
    // Run through the controller's own showMessageBox, so both boxes are shown by the same path
    // and differ only in how they were built.
    EXPECT_TRUE(gui->showMessageBox(&reference, false, false));
    EXPECT_EQ(2, answerer.answered());
    // Two null images compare equal, so without this check a failed grab could pass as a match.
    EXPECT_FALSE(shown.isNull());
    qApp->removeTranslator(&translator);
}

TEST_F(ServiceEventsTest, SdkErrorsFollowTheirFrequencyLimitsOnTheReplacedClock) {
    makeController();
    BoxAnswerer answerer;  // every box closed by its escape button
    struct Row {
        qint64 second;
        int error;
        // A running total over all rows, not the count for this row: a row that repeats the
        // previous number is one that showed nothing.
        int boxes;  // boxes shown so far
    } rows[] = {
        {0, 0, 0},     {0, 8, 0},                    // nothing to show
        {0, 2, 1},     {59, 2, 1},                   // within the minute: one box
        {1000, 6, 2},  {1299, 6, 2}, {1300, 6, 3},   // five minutes between the boxes
        {2000, 1, 4},  {2059, 1, 4}, {2060, 1, 5},
        {3000, 4, 6},  {3000, 4, 7},                 // no limit
        {3000, 7, 7},                                 // the notification is off by default
    };
    // The limits run from the last box and include their end. Error 6 shown at 1000 is dropped at
    // 1299, 299 seconds later, and shown at 1300, after exactly 300. Error 1 shown at 2000 is
    // dropped at 2059 and shown at 2060.
    for (const Row& row : rows) {
        SCOPED_TRACE("second " + std::to_string(row.second) + " error " + std::to_string(row.error));
        setClockSeconds(row.second);
        gui->handleVpnErrorOccurred(QVariant(row.error));
        // Can be read at once because the handler returns only after its box has been closed.
        EXPECT_EQ(row.boxes, answerer.answered());
    }
    EXPECT_EQ(1u, logs.count("OstraGui::handleVpnErrorOccurred: Too frequent connection error", 5));
    EXPECT_EQ(2u, logs.count("OstraGui::handleVpnErrorOccurred: VPN connection failed", 4));
    EXPECT_EQ(1u, logs.count("OstraGui::handleVpnErrorOccurred: Ignore SecureCommunicationWithServerFailed error due frequency", 5));
    EXPECT_EQ(1u, logs.count("OstraGui::handleSystemConfigurationChangedError: System configuration change error notification disabled", 4));
    // The texts are in the order of the boxes: index 0 is error 2, indexes 1 and 2 are error 6,
    // and index 3 is the first box for error 1 at second 2000.
    ASSERT_EQ(7u, answerer.texts.size());
    EXPECT_EQ("<b>error_ios_no_internet_title</b>|error_ios_no_internet", answerer.texts[0]);
    EXPECT_EQ("<b>error_dialog_generic_title</b>|error_server_config_download_failed", answerer.texts[1]);
    EXPECT_EQ("<b>desktop_error_title_error</b>|desktop_error_unknown_error", answerer.texts[3]);
}

TEST_F(ServiceEventsTest, SystemConfigurationDialogIsShownOnceAtATime) {
    // Without this setting error 7 only logs that the notification is disabled, as the last row of
    // the frequency test shows, and no dialog would appear.
    SettingsManager::instance().setBoolValue("RouteCheckNotificationEnabled", true);
    makeController();
    // Starts at a value the counter cannot return, so the check fails if the answer never ran.
    int boxesInside = -1;
    BoxAnswerer answerer({
        [&](QMessageBox* box) {
            // Reported from within the first dialog's loop, which is how a second report arrives
            // while the user has not answered yet. It must return without a box, or boxesInside
            // would be 2.
            gui->handleVpnErrorOccurred(QVariant(7));  // a second report while the first is open
            boxesInside = visibleMessageBoxes();
            click(box, QMessageBox::No);
        },
        [&](QMessageBox* box) { click(box, QMessageBox::No); },
    });
    gui->handleVpnErrorOccurred(QVariant(7));
    EXPECT_EQ(1, boxesInside);
    EXPECT_EQ(1, answerer.answered());
    // Both reports are logged although only one of them got a dialog, so the guard against a
    // second dialog comes after the log line.
    EXPECT_EQ(2u, logs.count("OstraGui::handleSystemConfigurationChangedError: Unexpected system configuration change detected", 2));
    // Closed: the next report shows it again.
    gui->handleSystemConfigurationChangedError();
    EXPECT_EQ(2, answerer.answered());
    // Both dialogs were answered with No, so the reconnect path must not have been taken.
    EXPECT_EQ(0u, logs.countContaining("User decided to try reconnecting"));
}

TEST_F(ServiceEventsTest, ServiceMessagesAreFilteredByUserAndHandledByTheFirstKnownKey) {
    // The service and SDK have to be running before the controller is initialised, and
    // getClientIpcId is read after that, when it is no longer empty.
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    bindWindow();
    DrawingHelper drawing;
    gui->setDrawingHelper(&drawing);
    // The service echoes foreground requests to its clients. One carrying this client's own id is
    // logged and otherwise ignored, while one from another id brings the window forward.
    const std::string ownClient = JVVpnSDK::JVVpnPrivate::instance().getClientIpcId();
    const std::string ownAccount = IPCManagerGui::getCurrentUserAccountId().toStdString();
    ASSERT_FALSE(ownClient.empty());
    struct Row {
        std::string message;
        std::string window;     // what the window was called with
        std::string logLine;    // one line it logs ("" none)
        // Codes 996 to 999 are used because such codes have no dialog. They pass through the queue
        // at once and leave only the log line to count.
        bool queuesError;       // an "OstraGui::queueError" line
        bool foreground;
    } rows[] = {
        {R"({"onlyForUserId":"S-1-5-21-other","settings":{}})", "",
         "OstraGui::ipcMessage: Message not for this user, for user:S-1-5-21-other", false, false},
        {R"({"onlyForUserId":"S-1-5-21-other","error":{"error":999}})", "",
         "OstraGui::ipcMessage: Message not for this user, for user:S-1-5-21-other", false, false},
        {R"({"error":{"error":997},"onlyForUserId":""})", "", "OstraGui::queueError: 997", true, false},
        {R"({"error":{"error":998},"onlyForUserId":")" + ownAccount + R"("})", "", "OstraGui::queueError: 998", true, false},
        {R"({"error":{"error":996},"settings":{}})", "", "", false, false},
        {R"({"foreground":{"userId":")" + ownClient + R"("}})", "",
         "OstraGui::ipcMessage: UI to foreground requested by userId:" + ownClient, false, false},
        {R"({"protection_log_response":{"sites":[1,2]},"foreground":{"userId":"other"}})",
         R"(logdata:{"sites":[1,2]};)", "", false, false},
        {R"({"foreground":{"userId":"another-instance"}})", "",
         "OstraGui::ipcMessage: UI to foreground requested by userId:another-instance", false, true},
    };
    // The rows cover three rules. A message for another user is dropped whole, even an error,
    // while an empty or own account id lets it through. With two known keys only one is handled:
    // settings wins over error, and protection_log_response over foreground. The row that raises
    // the window stays last, because the window and the activation flag are not reset between
    // rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        window->setProperty("calls", QString());
        // Taken before the push because the log grows over all rows; the first two rows even
        // expect the same line, so only the increase says anything about this row.
        const std::size_t queued = logs.countContaining("OstraGui::queueError");
        const std::size_t lines = row.logLine.empty() ? 0 : logs.count(row.logLine);
        service.push(3, row.message);
        // A later message has its turn only after this one.
        service.push(3, R"({"protection_log_config_response":{"done":true}})");
        // The config reply serves as a marker. Once it has reached the window, the row's own
        // message has been dealt with, so a message that should do nothing can be checked without
        // a fixed delay.
        ASSERT_TRUE(processEventsUntil([&] { return calls().find("logconfig:") != std::string::npos; }));
        // An exact comparison: anything the row's message called beyond its expected text would
        // show up in front of the marker.
        EXPECT_EQ(row.window + R"(logconfig:{"done":true};)", calls());
        if (!row.logLine.empty()) EXPECT_EQ(lines + 1, logs.count(row.logLine));
        EXPECT_EQ(queued + (row.queuesError ? 1 : 0), logs.countContaining("OstraGui::queueError"));
        EXPECT_EQ(row.foreground, drawing.isAppActivated());
        EXPECT_EQ(row.foreground, window->isVisible());
    }
    EXPECT_TRUE(gui->queuedErrors().isEmpty());
}

TEST_F(ServiceEventsTest, PushedStatusesGiveBalloonsForChangesAndStepTheTray) {
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    trayIcons();
    bindWindow();
    QSystemTrayIcon* tray = gui->systemTrayIcon();
    // Pushes a status as the service sends it and waits until the controller holds its own number
    // for it. The service's 4002, 4003 and 4005 arrive as 1, 3 and 4.
    auto pushState = [&](int serviceState, int expected) {
        service.push(2, R"({"vpn_status_changed":{"selected_site":{"id":""},"state":)" + std::to_string(serviceState) + "}}");
        return processEventsUntil([&] { return gui->currentVpnState() == expected; });
    };
    // The first status after start-up: no balloon.
    ASSERT_TRUE(pushState(4002, 1));
    EXPECT_EQ(0, gui->lastTrayMessageKind());
    EXPECT_EQ("", balloonText());
    EXPECT_EQ("status:OFF;", calls());

    ASSERT_TRUE(pushState(4003, 3));
    EXPECT_EQ(3, gui->lastTrayMessageKind());
    // The balloon is shown by the tray host outside the controller, so its text appears some time
    // after the state has changed and has to be waited for.
    ASSERT_TRUE(processEventsUntil([] { return !balloonText().empty(); }));
    EXPECT_NE(std::string::npos, balloonText().find("desktop_connection_message_connecting")) << balloonText();
    // The tray shows the connecting frames and walks them.
    EXPECT_TRUE(gui->trayAnimationRunning());
    // Only the key is remembered, not the icon, since the animation may replace the icon at any
    // turn of the event loop.
    const qint64 frame = tray->icon().cacheKey();
    bool isFrame = false;
    for (const QIcon& icon : frames) isFrame = isFrame || icon.cacheKey() == frame;
    EXPECT_TRUE(isFrame);
    // A change of key while the state stays at connecting shows that the animation itself steps
    // the icon.
    ASSERT_TRUE(processEventsUntil([&] { return tray->icon().cacheKey() != frame; }));

    ASSERT_TRUE(pushState(4005, 4));
    // Waits for the specific text, because the connecting balloon may still be up and a check for
    // any text would be met by it.
    ASSERT_TRUE(processEventsUntil(
        [] { return balloonText().find("desktop_connection_message_connected") != std::string::npos; }));
    EXPECT_FALSE(gui->trayAnimationRunning());
    // Grabs the whole screen, as the balloon is not one of this program's windows.
    jvguitest::keepScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "balloon-connected");
    EXPECT_EQ("status:OFF;status:CONNECTING;status:CONNECTED;", calls());
    EXPECT_EQ(1u, logs.count("OstraGui::setVpnState: Changing state from unknown to disconnected", 5));
    EXPECT_EQ(1u, logs.count("OstraGui::setVpnState: Changing state from connecting to connected", 5));
}

TEST_F(ServiceEventsTest, RepeatedStatusChangesNothingButTheRecentSitesAreCheckedEveryTime) {
    makeController();
    bindWindow();
    const char* recentLine = "OstraGui::handleConnectionStatus: Update site list list due change in recent list";
    // Calls the handler directly, without a service, so each status is processed before the call
    // returns.
    gui->handleConnectionStatus(QVariant(3));
    gui->handleConnectionStatus(QVariant(3));
    EXPECT_EQ(1u, logs.countContaining("Changing state from"));
    EXPECT_EQ("status:CONNECTING;", calls());
    // The recent list has not changed so far, so checking it on each status must not trigger an
    // update.
    EXPECT_EQ(0u, logs.count(recentLine));
    SettingsManager::instance().setStringListValue("RecentlyUsedSites", {"fi1"});
    // Same status as before, yet the changed list is noticed: the list is compared before or apart
    // from the test for an unchanged state. The state line is still logged only once.
    gui->handleConnectionStatus(QVariant(3));
    EXPECT_EQ(1u, logs.count(recentLine, 5));
    EXPECT_EQ(1u, logs.countContaining("Changing state from"));
    // A status the controller does not know: stored, no balloon.
    gui->handleConnectionStatus(QVariant(9));
    EXPECT_EQ(9, gui->currentVpnState());
    EXPECT_EQ(1u, logs.count("OstraGui::setVpnState: Not handled VPN state:9", 3));
}

TEST_F(ServiceEventsTest, CaptivePortalRetryLowersProtectionThenOpensTheLoginPage) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    UrlRecorder recorder;
    // Routes http pages to the recorder instead of a browser. The registration is process-wide and
    // the recorder is local, so it is taken back at the end of the test.
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    // Looks up the newest live dialog on each call and gives null when there is none. Don't keep
    // the result across an event loop, as the dialog may have been destroyed by then.
    auto dialogBox = [] {
        return HLXDialog::liveDialogs().empty() ? nullptr : HLXDialog::liveDialogs().back()->messageBox();
    };
    // Detected by the service: the SDK reports it as error 129.
    service.push(2, R"({"error":{"error":129}})");
    // All three conditions are needed: the flag says that the controller considers the dialog
    // open, but a click only works once its box exists and is visible.
    ASSERT_TRUE(processEventsUntil([&] { return gui->captivePortalDialogOpen() && dialogBox() && dialogBox()->isVisible(); }));
    gui->handleCaptivePortalDetected();
    EXPECT_EQ(1u, logs.count("OstraGui::handleCaptivePortalDetected: Captive portal dialog already shown", 4));
    EXPECT_EQ(1u, HLXDialog::liveDialogs().size());

    // Evaluated at the moment the page opens, so it records whether the request to lower
    // protection had already reached the service by then.
    recorder.probe = [&] { return service.countOf("set_lowered_protection"); };
    // Started before the click, so the measured time covers the whole way from the button to the
    // page.
    recorder.sinceClick.start();
    QTest::mouseClick(dialogBox()->button(QMessageBox::Yes), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !recorder.urls.isEmpty(); }));
    // Lowered first (the SDK sends it synchronously), the page half a second later at least.
    EXPECT_EQ(1u, recorder.probedAtFirst);
    EXPECT_EQ(R"({"set_lowered_protection":{"enabled":true}})" "\n", service.bodiesOf("set_lowered_protection"));
    EXPECT_GE(recorder.elapsedAtFirst, 500);
    EXPECT_EQ(QUrl("http://nmcheck.gnome.org/check_network_status.txt"), recorder.urls.first());
    ASSERT_TRUE(processEventsUntil([&] { return !gui->captivePortalDialogOpen(); }));

    // Connecting leaves the dialog open; connected or disconnected closes it.
    SettingsManager::instance().setStringValue("CaptivePortalLoginUrl", "http://portal.test/login");
    // Each round starts from the opposite state, so that the closing state is a real change: 1, 3,
    // 4 in the first round and 4, 3, 1 in the second. The dialog has to survive the 3 in both.
    for (int closing : {4, 1}) {
        SCOPED_TRACE(closing);
        gui->setVpnState(closing == 4 ? 1 : 4);
        gui->handleCaptivePortalDetected();
        ASSERT_TRUE(processEventsUntil([&] { return dialogBox() && dialogBox()->isVisible(); }));
        gui->setVpnState(3);
        EXPECT_TRUE(gui->captivePortalDialogOpen());
        EXPECT_TRUE(dialogBox()->isVisible());
        gui->setVpnState(closing);
        // The flag drops within setVpnState itself, while the dialog object goes away later in the
        // event loop, hence the separate wait on the next line.
        EXPECT_FALSE(gui->captivePortalDialogOpen());
        ASSERT_TRUE(processEventsUntil([] { return HLXDialog::liveDialogs().empty(); }));
    }
    // Cancel: nothing lowered again, nothing opened.
    gui->handleCaptivePortalDetected();
    ASSERT_TRUE(processEventsUntil([&] { return dialogBox() && dialogBox()->isVisible(); }));
    QTest::mouseClick(dialogBox()->button(QMessageBox::No), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !gui->captivePortalDialogOpen(); }));
    SettingsManager::instance().setBoolValue("CaptivePortalDialogEnabled", false);
    gui->handleCaptivePortalDetected();
    EXPECT_FALSE(gui->captivePortalDialogOpen());
    EXPECT_EQ(1u, logs.count("OstraGui::handleCaptivePortalDetected: Captive portal dialog disabled", 4));
    gui->stopVpn();  // a later request: the service has seen everything before it
    ASSERT_TRUE(processEventsUntil([&] { return logs.countContaining("IpcClient::disconnectVpn") > 0; }));
    // Still 1, from the Yes at the start: neither the state changes, the Cancel nor the disabled
    // dialog sent another request.
    EXPECT_EQ(1u, service.countOf("set_lowered_protection"));
    EXPECT_EQ(1, recorder.urls.size());
    QDesktopServices::unsetUrlHandler("http");
}

TEST_F(ServiceEventsTest, RepeatedBackendTextIsShownOnceAndStillAcknowledged) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    trayIcons();
    bindWindow();
    // Builds the JSON by joining strings without escaping, so the arguments must not contain
    // quotes or backslashes. The URL and its label are the same for each message.
    auto pushMessage = [&](const std::string& motdId, const std::string& title, const std::string& text,
                           const std::string& reason) {
        service.push(2, R"({"backend_error_with_text":{"message":")" + text + R"(","motd_id":")" + motdId +
                            R"(","reason":")" + reason + R"(","title":")" + title +
                            R"(","url":"https://example.test/","url_text":"More"}})");
    };
    auto motdCalls = [&] { return occurrences(calls(), "motd:"); };
    const std::string repeatLine = "OstraGui::handleBackendMessage: Same message shown already recently";

    setClockSeconds(0);
    pushMessage("m1", "Title", "Same text", "info");
    ASSERT_TRUE(processEventsUntil([&] { return motdCalls() == 1; }));
    const std::string shown = calls();
    EXPECT_NE(std::string::npos, shown.find("|Title|Same text|https://example.test/|More|false;")) << shown;
    // Skips the 5 characters of "motd:" and takes 38: a 36-character UUID and its two braces. This
    // is an id the controller made for the dialog, not the service's motd_id, and it is what
    // onMotdDialogClose expects.
    const QString firstId = QString::fromStdString(shown.substr(shown.find("motd:") + 5, 38));
    ASSERT_TRUE(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(firstId).hasMatch()) << shown;
    EXPECT_EQ(12, gui->lastTrayMessageKind());
    ASSERT_TRUE(processEventsUntil([] { return balloonText().find("Title") != std::string::npos; }));

    setClockSeconds(599);
    // 599 seconds after the first, just inside the ten minutes. The motd_id differs, so the repeat
    // is recognised by its content and not by its id.
    pushMessage("m2", "Title", "Same text", "info");
    ASSERT_TRUE(processEventsUntil([&] { return logs.count(repeatLine) == 1; }));
    EXPECT_EQ(1u, motdCalls());
    EXPECT_EQ(1u, gui->backendMessageCount());  // the repeat left the map

    gui->onMotdDialogClose(firstId, false);
    EXPECT_EQ(0u, gui->backendMessageCount());
    // The first close removed the entry, so the same id is no longer known: the second close is
    // logged and sends no further acknowledgement.
    gui->onMotdDialogClose(firstId, false);
    EXPECT_EQ(1u, logs.count("OstraGui::onMotdDialogClose: Cannot acknowledge message", 3));
    // Both messages acknowledged as seen: the dropped repeat and the closed one; the balloon
    // marked the first one's notification.
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("ack_backend_message") == 3; }));
    // In order of sending: m1 when its balloon was shown, m2 when it was dropped as a repeat, and
    // m1 again when its dialog was closed. Only the first carries the notification flag, as the
    // next check shows.
    EXPECT_EQ("m1\nm2\nm1\n",
              service.jq(R"(select(.request.ack_backend_message) | .request.ack_backend_message.motd_id)"));
    EXPECT_EQ("true\nfalse\nfalse\n",
              service.jq(R"(select(.request.ack_backend_message) | .request.ack_backend_message.is_system_notifcation_shown)"));

    // The service has noted m1's notification: a new text under it gets the dialog, no balloon.
    SettingsManager::instance().setBoolValue("m1_sysnf", true);
    setClockSeconds(700);
    pushMessage("m1", "Title", "Other text", "info");
    // Only 101 seconds after the repeat, but the text is new, so the dialog is shown; the setting
    // named after the motd_id holds back just the balloon.
    ASSERT_TRUE(processEventsUntil([&] { return motdCalls() == 2; }));
    EXPECT_EQ(1u, logs.count("OstraGui::handleBackendMessageSystemNotification: System notification already shown", 4));
    // No title: the dialog, no balloon; an upgrade demand tells the updater.
    pushMessage("m3", "", "Upgrade now", "upgrade-required");
    ASSERT_TRUE(processEventsUntil([&] { return motdCalls() == 3; }));
    // Still the single line from the first message, so neither the second m1 nor the message
    // without a title produced a balloon.
    EXPECT_EQ(1u, logs.count("OstraGui::handleBackendMessageSystemNotification: Showing system notification for backend message", 4));
    EXPECT_EQ(1u, factory->record.count("setUpgradeRequired"));
    const std::string last = calls();
    // Searches from the end, since calls still holds the earlier dialogs and the id of the newest
    // one is wanted.
    const QString upgradeId = QString::fromStdString(last.substr(last.rfind("motd:") + 5, 38));
    // The empty title leaves two bars side by side, and the last argument is now true because of
    // the upgrade-required reason.
    EXPECT_NE(std::string::npos, last.find("||Upgrade now|https://example.test/|More|true;"));
    gui->onMotdDialogClose(upgradeId, true);
    EXPECT_EQ(1u, factory->record.count("doUpdateCheck|1"));

    // Ten minutes on, the same text is shown again.
    setClockSeconds(1300);
    // Exactly 600 seconds after this text was shown at 700, so the limit includes its end: 599
    // seconds was a repeat, 600 is not.
    pushMessage("m4", "Title", "Upgrade now", "info");
    ASSERT_TRUE(processEventsUntil([&] { return motdCalls() == 4; }));
}

TEST_F(ServiceEventsTest, ConflictDialogComesForwardTheFirstTimeAndAfterATrayConnect) {
    makeController();
    bindWindow();
    DrawingHelper drawing;
    gui->setDrawingHelper(&drawing);
    gui->showConflictingVpnActiveDialog();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ("conflict:Corvalt;", calls());
    EXPECT_EQ(1u, logs.count("OstraGui::resolveConflictingVpnProductName: Could not open reg path:"
                             "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvalt\\NS\\default\\Monoclave", 3));
    // Hidden by hand so that the next call can show whether it raises the window. The call still
    // reaches the QML function, as the final list of calls proves.
    window->hide();
    gui->showConflictingVpnActiveDialog();
    EXPECT_FALSE(window->isVisible());
    // The rival's key without its name: still the default.
    ASSERT_EQ(0, jvtest::runCommand(std::string(JV_TEST_JVREG) +
                                    " --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\NS\\default\\Monoclave' Other sz x")
                     .exitCode);
    gui->showConflictingVpnActiveDialog();
    EXPECT_EQ(1u, logs.count("OstraGui::resolveConflictingVpnProductName: Could not find product name", 3));
    // Written to the 32-bit registry view, the one in which the controller finds the name. The key
    // already exists from the step before; only the ProductName value was lacking.
    ASSERT_EQ(0, jvtest::runCommand(std::string(JV_TEST_JVREG) +
                                    " --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\NS\\default\\Monoclave' ProductName sz 'Rival VPN'")
                     .exitCode);
    // The tray's connect brings it forward again, once.
    trayConnectRequested() = true;
    gui->showConflictingVpnActiveDialog();
    EXPECT_TRUE(window->isVisible());
    // The controller clears the flag when it uses it, so a later conflict that does not follow a
    // tray connect would leave the window where it is.
    EXPECT_FALSE(trayConnectRequested());
    // Three calls with the default name, for the missing key twice and the key without a name
    // once, then one with the name from the registry.
    EXPECT_EQ("conflict:Corvalt;conflict:Corvalt;conflict:Corvalt;conflict:Rival VPN;", calls());
}

TEST_F(ServiceEventsTest, NetshErrorOffersTheSupportArticle) {
    makeController();
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    BoxAnswerer answerer({
        [&](QMessageBox* box) {
            EXPECT_EQ(Qt::RichText, box->textFormat());
            // A lower bound only, since the final width depends on the font and the text.
            EXPECT_GE(box->width(), 300);
            click(box, QMessageBox::Cancel);
        },
        [&](QMessageBox* box) { click(box, QMessageBox::Ok); },
    });
    gui->queueError(113);
    // Cancel must not open anything; the recorder stays empty until the second box is answered
    // with Ok.
    EXPECT_TRUE(recorder.urls.isEmpty());
    EXPECT_EQ(1u, logs.count("OstraGui::handleNetshError: ignored netsh error", 4));
    // The same code is accepted again because the first one left the queue when its box was
    // answered.
    gui->queueError(113);
    ASSERT_EQ(1, recorder.urls.size());
    // Takes the last 19 characters, the length of "/help/desktop/netsh", so the check does not
    // depend on what precedes them in the path.
    EXPECT_EQ("/help/desktop/netsh", recorder.urls.first().path().right(19).toStdString());
    EXPECT_EQ(2, answerer.answered());
    EXPECT_EQ("<b>desktop_error_title_vpn_initialization</b><br/><br/>desktop_error_message_vpn_initialization_generic_netsh|",
              answerer.texts[0]);
    EXPECT_TRUE(gui->queuedErrors().isEmpty());
    QDesktopServices::unsetUrlHandler("https");
}

// These two run the program's own event loop: they come last.
TEST_F(ServiceEventsTest, TerminateFromTheServiceEndsTheEventLoopWithZero) {
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    // Queued so that it runs once exec has started. An exit requested before the loop is running
    // would have no effect, and the test would wait for the guard.
    QTimer::singleShot(0, [&] { service.push(3, R"({"terminate":{}})"); });
    // Only a guard against a hang: a failure shows as 7.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    // The service's terminate gives 0 and the guard gives 7, so the exit code alone tells which of
    // them ended the loop.
    EXPECT_EQ(0, QCoreApplication::exec());
    EXPECT_EQ(1u, logs.count("OstraGui::ipcMessage: terminating as requested by service", 4));
}

// Retry provider with a fixed outcome that counts how often it is asked, so a test can tell a
// retry that failed from one that was never tried.
class ScriptedRetry final : public JVVpnSDK::IRetryProvider {
public:
    explicit ScriptedRetry(bool result) : result_(result) {}
    bool retryInitialization() override {
        ++calls;
        return result_;
    }
    int calls = 0;

private:
    bool result_;
};

TEST_F(ServiceEventsTest, SdkStartFailureDialogRetriesThroughTheProviderOrRelaunches) {
    makeController();
    ServiceStateController* restart = gui->findChild<ServiceStateController*>();
    ASSERT_NE(nullptr, restart);
    // Replaces the program to be relaunched with a script that writes its arguments to the log
    // file, so the test binary is not started a second time.
    restart->setRelaunchProgram(QString(JV_SOURCE_DIR) + "/ostragui/tests/tools/relaunch-recorder.sh");
    const std::string relaunchLog = plat::stateRoot() + "/relaunch.log";
    ::setenv("JV_TEST_RELAUNCH_LOG", relaunchLog.c_str(), 1);
    // Reads the log anew on each call. A file that does not exist yet reads as empty text, so this
    // can be polled while the script is still starting.
    auto relaunched = [&] {
        std::ifstream in(relaunchLog);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    ScriptedRetry succeeds(true);
    ScriptedRetry fails(false);
    struct Row {
        JVVpnSDK::IRetryProvider* provider;
        QMessageBox::StandardButton pressed;  // button 1 "try_again" sits on Yes, 2 "action_quit" on No
        bool relaunch;
    } rows[] = {
        {&succeeds, QMessageBox::Yes, false},
        {&succeeds, QMessageBox::No, false},
        {&fails, QMessageBox::Yes, true},
        {nullptr, QMessageBox::Yes, true},
    };
    // Yes with a provider that succeeds ends there; No quits without asking it. Yes with a
    // provider that fails, or with none at all, falls back to relaunching the program.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.pressed)) + (row.provider ? " provider" : " none"));
        ::unlink(relaunchLog.c_str());
        // The log is shared by all rows, so the relaunch line is checked as an increase over this
        // count.
        const std::size_t relaunchLines = logs.count("OstraGui::handleSdkInitializationFailed: Retry by relaunching the app");
        BoxAnswerer answerer({[&](QMessageBox* box) {
            EXPECT_EQ("error_server_config_download_failed", box->informativeText().toStdString());
            click(box, row.pressed);
        }});
        if (row.relaunch) {
            // The relaunch ends the program's event loop with 0: run the dialog inside one.
            QTimer::singleShot(0, gui.get(), [&] { gui->onInitializationFailed(row.provider); });
            QTimer guard;  // only against a hang: a failure shows as 7
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
            guard.start(60000);
            EXPECT_EQ(0, QCoreApplication::exec());
            // QEventLoop::exec returns -1 at once while its thread is still marked as quitting.
            // Getting 3 back shows that the ended program loop has left no such mark, which the
            // dialog of the next row depends on.
            QEventLoop probe;
            QTimer::singleShot(0, &probe, [&] { probe.exit(3); });
            EXPECT_EQ(3, probe.exec()) << "a nested loop no longer runs";
        } else {
            // Called on the GUI thread the signal reaches its handler at once: the dialog runs here.
            gui->onInitializationFailed(row.provider);
        }
        EXPECT_EQ(1, answerer.answered());
        EXPECT_EQ(relaunchLines + (row.relaunch ? 1 : 0),
                  logs.count("OstraGui::handleSdkInitializationFailed: Retry by relaunching the app"));
        if (row.relaunch) {
            // The script runs as a separate process and may finish after the loop has ended, so
            // its output is waited for. The exact match also shows that it ran once, with -r as
            // its only argument.
            ASSERT_TRUE(processEventsUntil([&] { return relaunched() == "-r\n"; })) << relaunched();
        }
    }
    // Two rows use this provider, but only the one answered with Yes may call it.
    EXPECT_EQ(1, succeeds.calls);  // not asked when the user quits
    EXPECT_EQ(1, fails.calls);
    ::unsetenv("JV_TEST_RELAUNCH_LOG");
}

// A failed service restart ends the program after its box: the box says so on its one
// button, and its answer quits with the controller's own code.
TEST_F(ServiceEventsTest, AFailedServiceRestartSaysItQuitsAndDoes) {
    makeController();
    std::string buttons;
    BoxAnswerer answerer({[&](QMessageBox* box) {
        EXPECT_EQ("desktop_error_service_communication_failed_after_app_restart", box->informativeText().toStdString());
        // Collects the labels of all buttons with a bar after each, so one comparison checks both
        // the wording and that there is just one.
        for (QAbstractButton* button : box->buttons()) buttons += button->text().toStdString() + "|";
        // The single button sits on Yes although its label says quit, so it has to be looked up by
        // that role.
        click(box, QMessageBox::Yes);
    }});
    // Invoked by name through the meta-object, and from a timer so that it runs inside exec: the
    // handler ends the program's loop, which must already be running.
    QTimer::singleShot(0, gui.get(), [&] { QMetaObject::invokeMethod(gui.get(), "handleServiceRestartFailure"); });
    QTimer guard;  // only against a hang: a failure shows as 7
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    // The controller's own code for this failure is 1, distinct from the guard's 7 and from the 0
    // of a requested end.
    EXPECT_EQ(1, QCoreApplication::exec());
    EXPECT_EQ(1, answerer.answered());
    EXPECT_EQ("action_quit|", buttons);
    EXPECT_EQ(1u, logs.count("OstraGui::handleServiceRestartFailure: Quit the app due service restart failure"));
}

#include "ServiceEventsTest.moc"
