// The tray menu, closing into the tray and quitting, the side menu, the window's scale and
// minimised state, the clipboard and the system-configuration answer: the real controller and
// SDK on the fake service, a QML window, trayer as tray host, real clicks on menus and dialogs.
#include <QImage>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>


#include "common/settings/SettingsManager.h"
#include "ostragui/controller/QuittingFlag.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/tests/controller/ControllerWindow.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// The group headings as the controller translates them (no translator: the keys).
const QString kRecent = QStringLiteral("desktop_recent_locations_group_heading");
const QString kAutomatic = QStringLiteral("desktop_automatic_location_group_heading");

// Uses `id` for several constructor fields and derives the two closing flags from the group:
// kAutomatic sets the first, kRecent the second, and a group such as "Europe" leaves both false.
SiteInfo site(const QString& id, const QString& group, const QString& nameLong) {
    return SiteInfo(id, "nil-" + id, group, id, nameLong, id, id, 1.0f, 2.0f, group == kAutomatic, group == kRecent);
}

// Fixture for the cases below. It undoes the process-wide state they change and supplies the click
// that answers a modal dialog.
class TrayAndWindowTest : public WindowedControllerTest {
protected:
    // The quitting flag and the settings live outside the fixture, so a value left set would reach
    // the next test. They are put back before the base class takes down its own part.
    void TearDown() override {
        applicationQuitting() = false;
        SettingsManager::instance().setBoolValue("HideTrayNotification", false);
        SettingsManager::instance().setBoolValue("PrivateSearchDisabled", false);
        WindowedControllerTest::TearDown();
    }
    // Clicks button `id` (1 on Yes, 2 on No) of the product dialog that opens next.
    void answerNextDialog(QMessageBox::StandardButton button) {
        // Must be called before the code that opens the dialog. That code does not return until
        // the box is answered, so the click is queued here and runs from the event loop spinning
        // meanwhile.
        QTimer::singleShot(0, [button] {
            // The timer may fire before the box is on screen, so this keeps processing events
            // until the newest live dialog is visible. A failed ASSERT leaves only this lambda,
            // not the test.
            ASSERT_TRUE(processEventsUntil([] {
                return !HLXDialog::liveDialogs().empty() && HLXDialog::liveDialogs().back()->messageBox()->isVisible();
            }));
            QTest::mouseClick(HLXDialog::liveDialogs().back()->messageBox()->button(button), Qt::LeftButton);
        });
    }
};

// Returns the first action whose text matches exactly, or nullptr when there is none. Look it up
// again after each opening, because a rebuilt menu need not keep its old actions.
QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

}  // namespace

// Opens the same menu twice with different controller state in between, then quits through it with
// a real click.
TEST_F(TrayAndWindowTest, TrayMenuIsRebuiltEachTimeItOpens) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(processEventsUntil([&] { return gui->systemTrayIcon()->isVisible(); }));
    EXPECT_FALSE(gui->systemTrayIcon()->icon().isNull());
    // Four sites in three groups, with "se1" in both the recent group and "Europe". The submenu is
    // expected to list just the two "Europe" entries, so the automatic and recent ones must be
    // left out.
    gui->sites().addSite(site("auto", kAutomatic, "Automatic"));
    gui->sites().addSite(site("se1", kRecent, "Sweden recent"));
    gui->sites().addSite(site("fi1", "Europe", "Finland"));
    gui->sites().addSite(site("se1", "Europe", "Sweden"));
    QMenu* menu = gui->trayContextMenu();
    ASSERT_NE(nullptr, menu);

    // Nothing chosen yet (automatic selection), the VPN off.
    menu->popup(QPoint(40, 40));
    // popup() returns without waiting for a choice, unlike exec(), so the test can inspect the
    // open menu.
    ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }));
    QStringList texts;
    // Separators are written as "-", so one comparison covers the texts, their order and the
    // grouping.
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(QStringList({"protection", "on", "off", "-", "desktop_available_site_section_title", "-", "help",
                           "action_about", "desktop_check_for_updates", "action_quit"}),
              texts);
    // The first entry is a heading, not a command.
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    QAction* on = actionNamed(menu, "on");
    QAction* off = actionNamed(menu, "off");
    // The current state is marked twice, by the check mark and by bold type; both must be on one
    // entry and absent from the other.
    EXPECT_TRUE(off->isChecked() && off->font().bold());
    EXPECT_FALSE(on->isChecked() || on->font().bold());
    QMenu* sitesMenu = actionNamed(menu, "desktop_available_site_section_title")->menu();
    ASSERT_NE(nullptr, sitesMenu);
    ASSERT_EQ(2, sitesMenu->actions().size());
    for (QAction* action : sitesMenu->actions()) EXPECT_FALSE(action->isChecked() || action->font().bold());
    // The entry carries the site's id in iconText and the readable name in text: the first is
    // checked by "fi1", the second by "Sweden".
    EXPECT_EQ("fi1", sitesMenu->actions().at(0)->iconText().toStdString());
    EXPECT_EQ("Sweden", sitesMenu->actions().at(1)->text().toStdString());
    menu->hide();

    // A chosen site and a connecting VPN show on the next opening.
    gui->siteChanged("se1", false, false);
    // State 3 is "connecting". The menu already counts it as "on".
    gui->setVpnState(3);
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(processEventsUntil([&] { return menu->isVisible(); }));
    // Fetched again, since the pointers from the first opening may belong to actions the rebuild
    // has replaced.
    on = actionNamed(menu, "on");
    off = actionNamed(menu, "off");
    EXPECT_TRUE(on->isChecked() && on->font().bold());
    EXPECT_FALSE(off->isChecked() || off->font().bold());
    sitesMenu = actionNamed(menu, "desktop_available_site_section_title")->menu();
    // Opened directly at the parent's top right corner, so that both menus are on screen for the
    // screenshot.
    sitesMenu->popup(menu->geometry().topRight());
    ASSERT_TRUE(processEventsUntil([&] { return sitesMenu->isVisible(); }));
    ASSERT_EQ(2, sitesMenu->actions().size());
    EXPECT_FALSE(sitesMenu->actions().at(0)->isChecked() || sitesMenu->actions().at(0)->font().bold());
    EXPECT_TRUE(sitesMenu->actions().at(1)->isChecked() && sitesMenu->actions().at(1)->font().bold());
    jvguitest::flushEvents();
    EXPECT_FALSE(jvguitest::keepScreenshot(jvguitest::grabScreen(), "tray-menu-current-site").isEmpty());
    sitesMenu->hide();

    // Quitting from the menu while connecting asks first; "cancel" keeps the program.
    answerNextDialog(QMessageBox::No);
    // Clicks the middle of the entry's rectangle. The answer is queued beforehand because the
    // question comes up while this click is being handled.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(actionNamed(menu, "action_quit")).center());
    // After "No" neither the quitting flag is set nor a disconnect sent to the service.
    EXPECT_FALSE(applicationQuitting());
    EXPECT_EQ(0u, service.countOf("disconnect"));
}

// Quitting is real: it marks the process as quitting and ends the running loops (or, with none
// running, the next one). Each case that quits starts the next from a clean state.
TEST_F(TrayAndWindowTest, ConfirmQuitAsksOnlyWhileTheVpnIsOn) {
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    // States are 1 disconnected, 2 no network, 3 connecting, 4 connected. The first two quit
    // without a question. State 4 is answered "No" and must change nothing; state 3 is answered
    // "Yes", which quits and disconnects once. That case stands last because the service's count
    // of disconnects is never reset between cases.
    struct Case {
        int state;
        bool dialog;
        QMessageBox::StandardButton answer;
        bool result;
        std::size_t disconnects;
    } cases[] = {
        {1, false, QMessageBox::NoButton, true, 0}, {2, false, QMessageBox::NoButton, true, 0},
        {4, true, QMessageBox::No, false, 0},       {3, true, QMessageBox::Yes, true, 1},
    };
    // The log is not cleared between cases, so the expected count is a running total: 1, 2, still
    // 2 after the refusal, then 3.
    std::size_t quits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        gui->setVpnState(c.state);
        bool dialogSeen = false;
        if (c.dialog) {
            answerNextDialog(c.answer);
            // A second queued call, run by the event loop that confirmQuit() keeps turning, notes
            // that a dialog was really there.
            QTimer::singleShot(0, [&] { dialogSeen = !HLXDialog::liveDialogs().empty(); });
        }
        EXPECT_EQ(c.result, gui->confirmQuit());
        EXPECT_EQ(c.dialog, dialogSeen);
        EXPECT_EQ(c.result, applicationQuitting());
        if (c.result) ++quits;
        EXPECT_EQ(quits, logs.count("OstraGui::quit: quitting app", 4));
        if (c.result) {
            // Both resets are needed. With the flag left set the next confirmQuit() would skip its
            // question, and a pending quit request would end the next event loop early.
            applicationQuitting() = false;
            clearQuitRequest();
        }
        // The disconnect request reaches the service asynchronously, so a case that expects one
        // waits for it before the exact count is compared.
        if (c.disconnects) EXPECT_TRUE(processEventsUntil([&] { return service.countOf("disconnect") == c.disconnects; }));
        EXPECT_EQ(c.disconnects, service.countOf("disconnect"));
    }
    // Once quitting, no question is asked again.
    gui->setVpnState(4);
    // State 4 did ask in the loop above. With the flag set, the same call returns true at once,
    // and no answer is queued here.
    applicationQuitting() = true;
    EXPECT_TRUE(gui->confirmQuit());
    EXPECT_TRUE(HLXDialog::liveDialogs().empty());
    clearQuitRequest();
}

TEST_F(TrayAndWindowTest, CloseHidesTheWindowWithTheStillRunningBalloonOnce) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    startServiceAndSdk();
    makeController();
    bindWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Asks the X server for the window's map state by its id, which does not depend on what Qt
    // believes about the window.
    const std::string xwininfo = "xwininfo -id " + std::to_string(window->winId());
    ASSERT_NE(std::string::npos, jvtest::runCommand(xwininfo).output.find("IsViewable"));

    EXPECT_TRUE(gui->close());
    // Kind 1 is the balloon that close() shows.
    EXPECT_EQ(1, gui->lastTrayMessageKind());
    // The unmapping takes a moment to reach the X server, so xwininfo is run repeatedly until it
    // reports the change.
    ASSERT_TRUE(processEventsUntil([&] {
        return jvtest::runCommand(xwininfo).output.find("IsUnMapped") != std::string::npos;
    }));
    EXPECT_EQ(1u, logs.count("OstraGui::close: close window", 5));

    // Switched off, and while quitting: hidden without a balloon (the last kind stays).
    struct Case {
        bool hideSetting;
        bool quitting;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        // Kind 8 serves as a marker: a balloon from close() would replace it with 1. It is shown
        // before the setting and the flag change, so neither can affect it.
        gui->showTrayMessage(8, "title", "welcome", QSystemTrayIcon::Information, 1000);
        // Each case sets both values. The second thus switches balloons back on and tests the
        // quitting flag alone.
        SettingsManager::instance().setBoolValue("HideTrayNotification", c.hideSetting);
        applicationQuitting() = c.quitting;
        // The previous close() hid the window, so it has to be shown again before it can be
        // closed.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(gui->close());
        EXPECT_EQ(8, gui->lastTrayMessageKind());
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(TrayAndWindowTest, SideMenuIsRebuiltOnlyWhenARowWouldChange) {
    makeController();
    bindWindow();
    MenuListModel& menu = gui->sideMenu();
    // A rebuild may show up as a model reset or as inserted rows. The test adds both counts and so
    // does not depend on which one the model uses.
    QSignalSpy resets(&menu, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&menu, &QAbstractItemModel::rowsInserted);
    auto rowEnabled = [&](int row) { return menu.data(menu.index(row), MenuListModel::ItemEnabledRole).toBool(); };

    gui->createSideMenu(false);  // empty: built
    ASSERT_EQ(7, menu.rowCount());
    EXPECT_EQ("Trace\nAtlas", menu.data(menu.index(4), MenuListModel::NameRole).toString().toStdString());
    EXPECT_EQ("images/nav_01.svg", menu.data(menu.index(0), MenuListModel::SrcRole).toString().toStdString());
    // Every icon a row names is in the program's resources and draws something (a missing one
    // left the row with its text only).
    int rowsWithIcons = 0;
    for (int row = 0; row < menu.rowCount(); ++row) {
        const QString src = menu.data(menu.index(row), MenuListModel::SrcRole).toString();
        // A row may have no icon; those are skipped here, and the count after the loop proves that
        // the check did not skip them all.
        if (src.isEmpty()) continue;
        ++rowsWithIcons;
        QImage icon;
        ASSERT_TRUE(icon.load(":/" + src)) << src.toStdString();
        // A fixed format with an alpha channel, so that the coverage test below reads each icon
        // alike.
        icon = icon.convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) drawn += qAlpha(icon.pixel(x, y)) > 128;
        // Counts pixels more than half opaque. They must cover over a twentieth and under half of
        // the image, so neither an empty picture nor a filled block passes. For 24 by 24 pixels,
        // 576 in total, the count must lie between 29 and 287.
        EXPECT_GT(drawn, icon.width() * icon.height() / 20) << src.toStdString();
        EXPECT_LT(drawn, icon.width() * icon.height() / 2) << src.toStdString();
    }
    EXPECT_EQ(3, rowsWithIcons);
    EXPECT_TRUE(rowEnabled(3));
    EXPECT_FALSE(rowEnabled(4));
    EXPECT_EQ(&menu, window->property("pMenuList").value<QObject*>());
    // calls() lists the QML functions called so far, each followed by a semicolon, so the string
    // grows by one entry per real rebuild.
    EXPECT_EQ("refreshSideMenu;", calls());

    const int changesBefore = resets.count() + inserts.count();
    gui->createSideMenu(false);  // unchanged inputs
    EXPECT_EQ(changesBefore, resets.count() + inserts.count());
    EXPECT_EQ("refreshSideMenu;", calls());

    // This setting decides whether row 3 is enabled, so the row differs from the one in the model
    // and a rebuild is due.
    SettingsManager::instance().setBoolValue("PrivateSearchDisabled", true);
    gui->createSideMenu(false);
    EXPECT_FALSE(rowEnabled(3));
    EXPECT_EQ("refreshSideMenu;refreshSideMenu;", calls());

    // Row 4 depends on the window's log mode instead: it was disabled before and mode 2 enables
    // it.
    window->setProperty("pProtectionLogMode", 2);
    gui->createSideMenu(false);
    EXPECT_TRUE(rowEnabled(4));
    EXPECT_EQ("refreshSideMenu;refreshSideMenu;refreshSideMenu;", calls());

    // From the locations page on: rebuilt and written, QML not asked.
    clearCalls();
    // Emptied first, so that finding the model there afterwards proves that this call wrote it.
    window->setProperty("pMenuList", QVariant());
    window->setProperty("pCurrentPage", 9);
    const int before = resets.count() + inserts.count();
    gui->createSideMenu(true);
    EXPECT_GT(resets.count() + inserts.count(), before);
    EXPECT_EQ(&menu, window->property("pMenuList").value<QObject*>());
    EXPECT_EQ("", calls());
}

TEST_F(TrayAndWindowTest, ScalingWritesOnlyARealChangeAndThenRedrawsTheTray) {
    SettingsManager::instance().setBoolValue("HighDpiScalingEnabled", true);
    ASSERT_TRUE(SettingsManager::instance().isHighDpiScalingEnabled());
    makeController();
    bindWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    double ratio = 0;
    DrawingHelper::getAppWindowGeometryBasedOnDpi(window->screen(), ratio);
    ASSERT_GT(ratio, 0.0);
    // Counts the redraw requests over the whole test; the later expectations are totals, not
    // counts per case.
    QSignalSpy screenUpdates(gui.get(), &OstraGui::updateScreenAsync);

    // Equal in the relative sense: nothing written, the tray kept.
    for (const double shown : {ratio, ratio * (1 + 1e-13)}) {
        // The second value differs from the real ratio by one part in 10^13 and still counts as
        // equal, while the factor 1.001 further down counts as a change. The 7.0 is a marker that
        // any write of the font ratio would overwrite.
        window->setProperty("pScalingRatio", shown);
        window->setProperty("pFontScalingRatio", 7.0);
        QSystemTrayIcon* tray = gui->systemTrayIcon();
        gui->doUpdateScalingRatio(false);
        EXPECT_EQ(7.0, window->property("pFontScalingRatio").toDouble());
        EXPECT_EQ(tray, gui->systemTrayIcon());
    }
    EXPECT_EQ(0, screenUpdates.count());

    // A different scale: both ratios written, a new tray icon, the screen asked to redraw
    // unless told not to.
    struct Case {
        bool noScreenUpdate;
        int screenUpdates;
    } cases[] = {{true, 0}, {false, 1}};
    for (const Case& c : cases) {
        // Set anew for each case, because the call before has written the true ratio back and
        // there would be nothing left to change.
        window->setProperty("pScalingRatio", ratio * 1.001);
        QSystemTrayIcon* tray = gui->systemTrayIcon();
        gui->doUpdateScalingRatio(c.noScreenUpdate);
        EXPECT_EQ(ratio, window->property("pScalingRatio").toDouble());
        EXPECT_EQ(ratio, window->property("pFontScalingRatio").toDouble());
        // The tray icon is replaced as an object, so a pointer taken earlier must not be used
        // after a scale change.
        EXPECT_NE(tray, gui->systemTrayIcon());
        EXPECT_EQ(c.screenUpdates, screenUpdates.count());
    }
}

TEST_F(TrayAndWindowTest, MinimisedStateReachesTheWindowAndNoEventIsConsumed) {
    makeController();
    QEvent stateChange(QEvent::WindowStateChange);
    EXPECT_FALSE(gui->eventFilter(nullptr, &stateChange));  // no window: only logged
    EXPECT_EQ(1u, logs.count("OstraGui::eventFilter: eventFilter windowstatechanged: Handle in normal state", 5));
    bindWindow();
    window->installEventFilter(gui.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Xvfb has no window manager to iconify a window: the state is set on the window and its
    // change event delivered as the platform would deliver it.
    for (const bool minimized : {true, false, true}) {
        window->setWindowStates(minimized ? Qt::WindowMinimized : Qt::WindowNoState);
        // The event carries the old state; the filter has to read the new one from the window
        // itself. That is why the state is set before the event is sent.
        QWindowStateChangeEvent change(minimized ? Qt::WindowNoState : Qt::WindowMinimized);
        QCoreApplication::sendEvent(window, &change);  // through the installed filter
        EXPECT_EQ(minimized, window->property("pAppIsMinimized").toBool());
    }
    // The sequence true, false, true enters the minimised state twice.
    EXPECT_EQ(2u, logs.count("OstraGui::eventFilter: eventFilter windowstatechanged: Handle in minimized state", 5));
    EXPECT_FALSE(gui->eventFilter(window, &stateChange));  // looked at, not consumed
    // Other events are not looked at.
    window->setWindowStates(Qt::WindowNoState);
    // The window is back to normal but no state event was sent, so the property still says
    // minimised. Had the filter examined this event, it would have turned false.
    QEvent other(QEvent::UpdateRequest);
    EXPECT_FALSE(gui->eventFilter(window, &other));
    EXPECT_TRUE(window->property("pAppIsMinimized").toBool());
}

TEST_F(TrayAndWindowTest, CopiedTextReachesTheX11Clipboard) {
    makeController();
    // xclip asks this process for the selection: serve it while it runs.
    auto clipboard = [] {
        QProcess xclip;
        // An X11 selection is handed over by its owner on request. Blocking until xclip ends would
        // leave its request unanswered, so events are processed while it runs.
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        EXPECT_TRUE(processEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }));
        return QString::fromUtf8(xclip.readAllStandardOutput()).toStdString();
    };
    gui->copyToClipboard(QStringLiteral("copied text ä"));
    EXPECT_EQ("copied text ä", clipboard());
    // An empty text is logged and leaves the clipboard as it was, which the second read confirms.
    gui->copyToClipboard(QString());
    EXPECT_EQ(1u, logs.count("OstraGui::copyToClipboard: No data to copy", 5));
    EXPECT_EQ("copied text ä", clipboard());
}

TEST_F(TrayAndWindowTest, SmallTexts) {
    makeController();
    // The names cover 0 to 4; a number outside that range comes back as its own decimal text, such
    // as "17" or "-1".
    const std::pair<int, const char*> states[] = {{0, "unknown"}, {1, "disconnected"}, {2, "no_network"},
                                                  {3, "connecting"}, {4, "connected"}, {17, "17"}, {-1, "-1"}};
    for (const auto& [state, name] : states) EXPECT_EQ(name, OstraGui::vpnStateName(state).toStdString());
    EXPECT_EQ("contact_support", gui->contactSupportText().toStdString());  // no "%1" in the untranslated key
}

// The dialog's answers through its real box: "cancel" does nothing, "reconnect" stops, then
// starts the VPN with the window's site.
TEST_F(TrayAndWindowTest, SystemConfigurationAnswerStopsThenStartsTheVpn) {
    // Switched on before the controller exists. The fixture's TearDown does not reset this
    // setting, so the test switches it off at its end.
    SettingsManager::instance().setBoolValue("RouteCheckNotificationEnabled", true);
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    bindWindow();
    gui->sites().addSite(site("fi1", "Europe", "Finland"));
    // Selects the only site in the model, "fi1", which the restart is expected to use.
    window->setProperty("pCurrentSiteIndex", 0);
    answerNextDialog(QMessageBox::No);
    gui->handleSystemConfigurationChangedError();
    EXPECT_EQ(0u, logs.countContaining("User decided to try reconnecting"));
    EXPECT_EQ(0u, service.countOf("disconnect"));
    answerNextDialog(QMessageBox::Yes);
    gui->handleSystemConfigurationChangedError();
    // The connect is the later of the two requests, so once it has arrived the disconnect can be
    // looked for as well.
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("connect") == 1; }));
    EXPECT_EQ(1u, logs.countContaining("User decided to try reconnecting"));
    // Prints the names of the matching requests in the order received, without the sender field.
    // jq sorts the keys within one object, so a single request holding both would print "connect"
    // first; the expected order therefore also proves two separate requests.
    const std::string order = service.jq(
        R"(select(.request | has("disconnect") or has("connect")) | .request | keys[] | select(. != "sentFromUserId"))");
    EXPECT_EQ("disconnect\nconnect\n", order);
    EXPECT_EQ("fi1", gui->currentSite().toStdString());  // started again with the window's site
    SettingsManager::instance().setBoolValue("RouteCheckNotificationEnabled", false);
}

TEST_F(TrayAndWindowTest, BecomingActiveRefreshesOnlyOnTheChangeToActive) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    // A connection by signature is resolved at run time and fails without a compile error, hence
    // the assertion.
    ASSERT_TRUE(QObject::connect(window, SIGNAL(activeChanged()), gui.get(), SLOT(activeChanged())));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    // pTimersAllowed follows the window's active state, so the test uses it to learn that the
    // change has been handled.
    ASSERT_TRUE(processEventsUntil([&] { return window->property("pTimersAllowed").toBool(); }));
    EXPECT_EQ(1u, factory->record.count("refreshDownloads"));
    gui->activeChanged();  // still active: nothing again
    EXPECT_EQ(1u, factory->record.count("refreshDownloads"));

    // A second window takes the activation away, as switching to another program would.
    QWindow other;
    other.resize(50, 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return !window->property("pTimersAllowed").toBool(); }));
    // Losing the activation stops the timers but refreshes nothing; only the return to the window
    // below adds the second refresh.
    EXPECT_EQ(1u, factory->record.count("refreshDownloads"));

    window->requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return window->property("pTimersAllowed").toBool(); }));
    EXPECT_EQ(2u, factory->record.count("refreshDownloads"));
}
