// The pages through the real manager (the run's calls on a worker thread, as the program makes
// them) and the real jvdiag_32 walked with xdotool clicks on this test's display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QLabel>
#include <QProcess>
#include <fstream>
#include <QTest>
#include <QToolTip>
#include <QApplication>
#include <thread>

#include "brx_diagnostics/jvdiag/dialogs/WindowedGuiManager.h"
#include "brx_diagnostics/jvdiag/jvui/Controls.h"
#include "brx_diagnostics/jvdiag/jvui/Dialog.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "common/winutil/Win32Registry.h"
#include "platform/Text.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/KernelObjects.h"
#include "platform/Handles.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace jvdiagtest {
void sendDeleteWindow(unsigned long window);
}

namespace {

using jvguitest::processEventsUntil;

// The stream is a temporary, so the file is flushed and closed before the call returns and a
// program started next reads all of it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The manager as the program makes it, its interface called from a worker like the run's.
class ManagerFixture : public ::testing::Test {
protected:
    // English is selected because the tests compare page texts. The event is manual-reset and
    // starts unset: once set it stays set until ResetEvent, which the tests that show several
    // pages call for each case.
    void SetUp() override {
        ASSERT_EQ(BrxResLib::Settings::Instance().LoadResources(nullptr, 102, 101), 0u);
        BrxResLib::Settings::Instance().SelectLanguage("en");
        stop_ = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
        manager_ = std::make_unique<jvdiag::GuiManager>(progress_, stop_);
    }
    // Order matters: the worker has to be joined before the manager is finished and the event
    // closed, since it may still wait on the event. After a test that finished the manager itself,
    // finish runs a second time here, so Finish has to bear that.
    void TearDown() override {
        // A case that failed while a page waited: the stop ends the wait, so the join returns.
        if (worker_.joinable()) {
            plat::SetEvent(stop_);
            worker_.join();
        }
        finish();
        plat::CloseHandle(stop_);
    }
    // As the run does it: from its own thread, while this one runs the pages.
    void finish() {
        // Joining at once would leave events unhandled while Finish runs, so they are handled
        // until the flag is set. The flag is atomic because both threads use it.
        std::atomic<bool> done{false};
        std::thread closer([&] {
            manager_->Finish();
            done = true;
        });
        EXPECT_TRUE(processEventsUntil([&] { return done.load(); }));
        closer.join();
    }
    // One call at a time: assigning to a worker_ that is still joinable would end the program, so
    // waitResult has to come in between. -1 stands for no answer yet, which is why f must not
    // return it.
    void call(std::function<int()> f) {
        result_ = -1;
        worker_ = std::thread([this, f] { result_ = f(); });
    }
    // Handles events until the worker stores its answer, then joins it. When the wait runs out the
    // test is marked as failed, and the result is what the page answers to the stop.
    int waitResult() {
        if (!processEventsUntil([this] { return result_ != -1; })) {
            ADD_FAILURE() << "the page never answered";
            plat::SetEvent(stop_);  // ends its wait, so the join returns
        }
        worker_.join();
        return result_;
    }
    // Finds a control by its number, which is its object name in decimal. Null comes back while
    // there is no window or no such control of type T, so the tests poll it until the page is up.
    template <typename T>
    T* item(int id) {
        return manager_->window() ? manager_->window()->findChild<T*>(QString::number(id)) : nullptr;
    }
    // A wait of 0 asks without blocking, and a manual-reset event stays set after being asked.
    bool stopped() { return plat::WaitForSingleObject(stop_, 0) == plat::WAIT_OBJECT_0; }

    std::shared_ptr<jvdiag::Progress> progress_ = std::make_shared<jvdiag::Progress>();
    plat::HANDLE stop_ = nullptr;
    std::unique_ptr<jvdiag::GuiManager> manager_;
    std::thread worker_;
    std::atomic<int> result_{-1};
};

// The run button answers 1 and leaves the stop event unset. Closing the window answers 2 and sets
// the event, and an event set by someone else ends the page with the same 2.
TEST_F(ManagerFixture, WelcomeEndsWithRunOrWithTheWindowClosed) {
    const struct {
        const char* action;
        int result;
        bool stops;
    } cases[] = {{"run", 1, false}, {"close", 2, true}, {"stop from elsewhere", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        plat::ResetEvent(stop_);
        ASSERT_TRUE(manager_->Init());
        call([this] { return manager_->ShowWelcome(); });
        ASSERT_TRUE(processEventsUntil([this] { return item<JvUI::Button>(1) && manager_->window()->isVisible(); }));
        EXPECT_EQ(item<JvUI::TextBlock>(1021)->text(), "Corvalt support tool");
        EXPECT_EQ(manager_->window()->windowTitle(), "Corvalt support tool");
        EXPECT_EQ(item<JvUI::StaticLink>(1019)->parts().link, u"License terms");
        if (std::string(c.action) == "run") QTest::mouseClick(item<JvUI::Button>(1), Qt::LeftButton);
        else if (std::string(c.action) == "close") manager_->window()->close();
        else plat::SetEvent(stop_);
        EXPECT_EQ(waitResult(), c.result);
        EXPECT_EQ(stopped(), c.stops);
        finish();
    }
}

TEST_F(ManagerFixture, ProgressShowsTheCountAndAQuarterBarAtThreeOfTwelve) {
    ASSERT_TRUE(manager_->Init());
    progress_->Set(1, 3, 12);
    manager_->ShowProgress();
    ASSERT_TRUE(processEventsUntil([this] {
        auto* count = item<QLabel>(1013);
        return count && count->text() == "3 / 12";
    }));
    auto* bar = item<JvUI::ProgressBar>(1009);
    // The bar counts in thousandths: 3 of 12 is 250.
    EXPECT_EQ(bar->position(), 250);
    EXPECT_EQ(item<JvUI::TextBlock>(1005)->text(), "Preparing...");
    const QImage shot = manager_->window()->grab().toImage();
    jvguitest::keepScreenshot(shot, "progress_3_of_12");
    const QRect r = bar->geometry();
    // Walks the middle row of the bar and counts pixels in the filled colour. At a width of 300,
    // say, 75 of them are expected, give or take one for rounding.
    int filled = 0;
    for (int x = r.left(); x <= r.right(); ++x)
        if (jvguitest::near(jvguitest::probe(shot, x, r.center().y()), QColor(0x00, 0x6C, 0xD9), 8)) ++filled;
    EXPECT_NEAR(filled, r.width() / 4, 1);
    // The first number picks the heading: 1 gave Preparing, 2 gives Compressing. No call on the
    // manager follows, as the page picks up the change from the shared progress object by itself,
    // hence the wait.
    progress_->Set(2, 12, 12);
    ASSERT_TRUE(processEventsUntil([this] { return item<JvUI::TextBlock>(1005)->text() == "Compressing..."; }));
    EXPECT_EQ(item<QLabel>(1013)->text(), "12 / 12");
    // Cancel stops the run.
    QTest::mouseClick(item<JvUI::Button>(2), Qt::LeftButton);
    EXPECT_TRUE(stopped());
}

TEST_F(ManagerFixture, ResultPageSplitsThePathIntoNameAndFolder) {
    const struct {
        std::u16string path;
        bool rows;
        QString name, folder;
    } cases[] = {
        {u"/home/a/Desktop/x.zip", true, "x.zip", "/home/a/Desktop"},
        {u"jvdiag.zip", true, "jvdiag.zip", "Desktop"},
        {u"/x.zip", false, "", ""},
        {u"/this is/aaaaa/bbbbbbb/ccccccccc/really/long/path/to/jvdiag/jvdiag.zip", true, "jvdiag.zip",
         "/this is/aaaaa/bbbbbbb/ccccccccc/really/long/path/to/jvdiag"},
    };
    // A path without a folder shows Desktop as its folder, and /x.zip, whose folder part is empty,
    // hides the location and leaves the name empty. The long folder has more than 30 characters
    // and has to wrap; the short ones have to stay on one line.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.path).toStdString());
        plat::ResetEvent(stop_);
        ASSERT_TRUE(manager_->Init());
        call([this, &c] { return manager_->ShowFinished(c.path); });
        ASSERT_TRUE(processEventsUntil([this] { return item<JvUI::Button>(2) != nullptr; }));
        auto* folder = item<JvUI::StaticLink>(1020);
        EXPECT_EQ(folder->isVisible(), c.rows);
        EXPECT_EQ(item<JvUI::TextBlock>(1019)->text(), c.name);
        // The whole location, as one link.
        EXPECT_EQ(QString::fromStdU16String(folder->parts().link), c.folder);
        EXPECT_EQ(folder->toolTip(), c.folder);
        EXPECT_EQ(item<JvUI::TextBlock>(1008)->text(), "Collected information saved successfully.");
        jvguitest::keepScreenshot(manager_->window()->grab().toImage(), "result_" + c.name);
        // The long one wraps onto more lines instead of losing its middle.
        if (c.rows) EXPECT_EQ(folder->linkRects().size() > 1, c.folder.size() > 30) << folder->linkRects().size();
        QTest::mouseClick(item<JvUI::Button>(2), Qt::LeftButton);
        EXPECT_EQ(waitResult(), 2);
        finish();
    }
}

TEST_F(ManagerFixture, ColoursOverriddenOnlyByTwoOrThreeParts) {
    const struct {
        std::u16string text;
        JvUI::Colour one, two;
    } cases[] = {
        {u"#112233:#00FF00", 0x112233, 0x00FF00}, {u"112233:00ff00:whatever", 0x112233, 0x00FF00},
        {u"#00FF00", 0x003399, 0x006CD9},         {u"a:b:c:d", 0x003399, 0x006CD9},
        {u"12345:#00FF00", 0xCB56C3, 0x00FF00},
    };
    // Two or three parts between colons set both colours, while one or four leave the defaults
    // 003399 and 006CD9. The # may be left out, and a third part has no effect on the colours.
    for (const auto& c : cases) {
        // A manager for each row, so the colours of one row cannot carry over to the next.
        jvdiag::GuiManager manager(progress_, stop_);
        manager.OverrideColors(c.text);
        EXPECT_EQ(manager.colour1(), c.one);
        EXPECT_EQ(manager.colour2(), c.two);
    }
}

// The real program on this display.
class ProgramWalk : public ::testing::Test {
protected:
    // `wrapper`: a program the tool runs under (its arguments first).
    void start(const QStringList& arguments, const QStringList& wrapper = {}) {
        // The tool lies in the folder of the test program. With a wrapper the command becomes the
        // wrapper's words, then the tool, then the tool's arguments. A failed assertion here
        // leaves just this method, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const QString tool = QString::fromStdString(jvtest::programFolder() + "/jvdiag_32");
        process_.setProgram(wrapper.isEmpty() ? tool : wrapper.front());
        process_.setArguments(wrapper.isEmpty() ? arguments : wrapper.mid(1) + QStringList{tool} + arguments);
        process_.start();
        ASSERT_TRUE(process_.waitForStarted());
        // Bounded: a tool that never shows its window fails this case instead of the whole
        // program running into CTest's time-out.
        const auto found =
            jvtest::runCommand("timeout 120 xdotool search --sync --onlyvisible --name 'support tool' | head -1");
        ASSERT_FALSE(found.output.empty()) << "the tool showed no window within 120 s";
        window_ = std::stoul(found.output);
        // --shell prints lines such as X=100, from which value takes the number. origin_ is then
        // the page's top left corner on the screen, and later clicks and pixel probes are counted
        // from it.
        const auto geometry = jvtest::runCommand("xdotool getwindowgeometry --shell " + std::to_string(window_));
        origin_ = QPoint(value(geometry.output, "X="), value(geometry.output, "Y="));
    }
    static int value(const std::string& text, const std::string& key) {
        const auto at = text.find(key);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
    }
    // A point of the page in screen coordinates.
    QPoint at(const QRect& units, int dx = -1, int dy = -1) const {
        // Along each axis a negative offset means the centre, another value counts pixels from the
        // left or top edge. at(kRun, 8) is thus 8 pixels in from the button's left edge, at half
        // its height.
        const QRect r = JvUI::dluToPixels(units);
        return origin_ + QPoint(dx < 0 ? r.center().x() : r.left() + dx, dy < 0 ? r.center().y() : r.top() + dy);
    }
    void click(const QPoint& p) {
        jvtest::runCommand("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
    }
    void move(const QPoint& p) {
        jvtest::runCommand("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()));
    }
    // How many pixels of `area` show `colour` (within 4 per channel).
    static int pixelsNear(const QImage& image, const QRect& area, const QColor& colour) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += jvguitest::near(jvguitest::probe(image, x, y), colour, 4);
        return count;
    }
    // Polls the screen until `p` shows `colour`.
    bool shows(const QPoint& p, const QColor& colour) {
        // Takes a new picture of the screen for each try, so it also waits out repaints; false
        // once the wait runs out.
        return processEventsUntil([&] { return jvguitest::near(jvguitest::probe(jvguitest::grabScreen(), p.x(), p.y()), colour, 4); });
    }
    // A tooltip of `text` as this process shows it, grabbed.
    static QImage tooltipOf(const QString& text) {
        // Qt shows tips in a private class, so the widget is found by the class name QTipLabel
        // among the visible top-level widgets. Without a tip the image is null, which the caller
        // checks.
        QToolTip::showText(QPoint(10, 10), text);
        QWidget* tip = nullptr;
        processEventsUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
            return tip != nullptr;
        });
        const QImage image = tip ? tip->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
        QToolTip::hideText();
        return image;
    }
    // Whether `part` appears on `screen` within 80 pixels of `near` (its top-left in `at`).
    static bool findNear(const QImage& screen, const QImage& part, const QPoint& near, QPoint* at) {
        // Tries each position as the part's top left corner, within the screen. For a point at
        // (500, 300) and a part of 200 by 20, x runs from 220 to 580 and y from 220 to 380. A part
        // larger than the screen leaves the ranges empty and gives false.
        const QImage shown = screen.convertToFormat(QImage::Format_RGB32);
        for (int y = std::max(0, near.y() - 80); y <= std::min(shown.height() - part.height(), near.y() + 80); ++y)
            for (int x = std::max(0, near.x() - part.width() - 80); x <= std::min(shown.width() - part.width(), near.x() + 80); ++x) {
                // One differing pixel ends both inner loops, so a position that does not match is
                // left early.
                bool same = true;
                for (int py = 0; same && py < part.height(); ++py)
                    for (int px = 0; same && px < part.width(); ++px)
                        same = jvguitest::near(QColor(shown.pixel(x + px, y + py)), QColor(part.pixel(px, py)), 8);
                if (same) {
                    *at = QPoint(x, y);
                    return true;
                }
            }
        return false;
    }
    void closeWindow() { jvdiagtest::sendDeleteWindow(window_); }
    int exitCode() {
        EXPECT_TRUE(process_.waitForFinished(120000));
        return process_.exitCode();
    }

    // Its destructor kills a tool that is still running, so a test that stops early leaves none
    // behind.
    QProcess process_;
    unsigned long window_ = 0;
    QPoint origin_;
};

// Left, top, width and height in dialog units, which at() turns into pixels.
const QRect kRun{116, 142, 168, 25}, kClose{287, 201, 108, 24}, kPrivacy{22, 115, 356, 17}, kLocation{216, 153, 162, 44};

TEST_F(ProgramWalk, WelcomeInTheGivenColoursAndClosingItExits3) {
    ASSERT_NO_FATAL_FAILURE(start({"--colors", "#003399:#00FF00"}));
    ASSERT_TRUE(shows(at(kRun, 8), QColor(0x00, 0xFF, 0x00)));
    const QImage screen = jvguitest::grabScreen();
    jvguitest::keepScreenshot(screen, "welcome_green");
    EXPECT_EQ(jvguitest::probe(screen, origin_.x() + 5, origin_.y() + 5), QColor(Qt::white));
    closeWindow();
    EXPECT_EQ(exitCode(), 3);
}

TEST_F(ProgramWalk, TestUiFromWelcomeToTheResultWithThePrivacyLinkOpened) {
    // mkdtemp makes the folder for its owner alone; the wider mode set below lets a browser script
    // that runs as another user write its result there.
    char pattern[] = "/tmp/jvbrowser.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ::chmod(folder.c_str(), 01777);
    const std::string script = folder + "/browser.sh";
    // The script writes each argument in angle brackets on a line of its own, so the checks see
    // how many it got. The text goes to a temporary name and is then renamed, and the polls below
    // therefore cannot read half a result.
    writeText(script, "#!/bin/sh\nprintf '<%s>\\n' \"$@\" > " + folder + "/tmp.$$ && mv " + folder +
                                      "/tmp.$$ " + folder + "/run\n");
    ::chmod(script.c_str(), 0755);
    plat::makeDirectories(plat::statePath("run"));
    writeText(plat::sessionTablePath(), "3 active Console nobody\n");
    // nobody's desktop, which the first result page's location opens.
    ASSERT_TRUE(plat::ensureUserProfile(65534));
    Win32Registry users;  // his hive, as a logon would give him
    users.setRootKey(plat::HKEY_USERS);
    ASSERT_TRUE(users.createKeyPath(plat::sidForUid(65534) + u"\\Software\\Corvalt"));
    const std::string desktop = plat::statePath("Users/nobody/Desktop");
    // Open to its users as a real state root is (the test's own was made for root alone).
    jvtest::runCommand("chmod 755 '" + plat::stateRoot() + "' && install -d -o nobody -g nogroup -m 700 '" + desktop + "'");
    // Set before start, as the tool gets its environment when it is launched. Session 3 is the row
    // written above, whose user is nobody.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("BROWSER", QString::fromStdString(script));
    environment.insert("JV_SESSION_ID", "3");  // the tool runs in nobody's session
    process_.setProcessEnvironment(environment);

    ASSERT_NO_FATAL_FAILURE(start({"--testui"}));
    ASSERT_TRUE(shows(at(kRun, 8), QColor(0x00, 0x6C, 0xD9)));
    click(at(kPrivacy));
    ASSERT_TRUE(processEventsUntil([&] { return !jvtest::readFile(folder + "/run").empty(); }));
    EXPECT_EQ(jvtest::readFile(folder + "/run"),
              "<https://download.corvalt.com/eula/latest/jvdiag_privacy-statement_enu.html>\n");
    click(at(kRun));
    // Result pages in turn, told apart by their image: success green, error red.
    const QRect image = JvUI::dluToPixels({163, 16, 75, 65});
    const QPoint disc = origin_ + QPoint(image.center().x(), image.center().y() - image.height() / 3);
    // Every result page in turn, each closed with Close: finished on the desktop (its location
    // opens the session user's desktop), the error, finished in a long folder, no privileges.
    const QColor green(0x10, 0x7C, 0x10), red(0xD1, 0x34, 0x38);
    ASSERT_TRUE(shows(disc, green));
    jvguitest::keepScreenshot(jvguitest::grabScreen(), "testui_finished");
    ::unlink((folder + "/run").c_str());
    // The earlier result was deleted just before this click; otherwise the poll below would find
    // the privacy link's line at once.
    click(at(kLocation, 4, 4));
    ASSERT_TRUE(processEventsUntil([&] { return !jvtest::readFile(folder + "/run").empty(); }));
    EXPECT_EQ(jvtest::readFile(folder + "/run"), "<" + desktop + ">\n");
    // Neighbouring pages differ in colour, starting from the green one already open, so waiting
    // for the colour proves that Close led on to the next page.
    const struct {
        QColor colour;
        const char* name;
    } pages[] = {{red, "testui_error"}, {green, "testui_long_path"}, {red, "testui_privileges"}};
    for (const auto& page : pages) {
        click(at(kClose));
        const bool shown = shows(disc, page.colour);
        jvguitest::keepScreenshot(jvguitest::grabScreen(), page.name);
        ASSERT_TRUE(shown) << page.name;
    }
    click(at(kClose));
    EXPECT_EQ(exitCode(), 0);
    jvtest::runCommand("rm -rf '" + folder + "'");
}

TEST_F(ProgramWalk, DarkThemeOfTheSessionUserDarkensThePageAndLightensTheButton) {
    plat::makeDirectories(plat::statePath("run"));
    writeText(plat::sessionTablePath(), "3 active Console nobody\n");
    move(QPoint(0, 0));  // off the page: nothing hovered at first
    // The theme value goes into the hive of session 3's user, so it is written under the SID
    // looked up from the session table, not under the test's own user.
    const std::string sid = plat::toUtf8(jvdiag::SessionUser::ForSession(3).SidString());
    ASSERT_FALSE(sid.empty());
    const auto set = jvtest::runCommand("'" + jvtest::programFolder() + "/../../platform/jvreg' set 'HKU\\" + sid +
                                        "\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize' "
                                        "AppsUseLightTheme dword 0 2>&1");
    ASSERT_EQ(set.output, "");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("JV_SESSION_ID", "3");
    process_.setProcessEnvironment(environment);
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(shows(at(kRun, 8), QColor(0x3F, 0x90, 0xE2)));
    const QImage screen = jvguitest::grabScreen();
    jvguitest::keepScreenshot(screen, "welcome_dark");
    EXPECT_EQ(jvguitest::probe(screen, origin_.x() + 5, origin_.y() + 5), QColor(0x21, 0x21, 0x21));
    // Hover: the lightened accent #3F90E2 lightened by 15 more, on the button and the link.
    const QColor accent(0x3F, 0x90, 0xE2), hover(0x5B, 0xA0, 0xE6);
    // The hover colour lies 15 percent of the way from the accent to white, rounded down: 63 + 192
    // * 0.15 = 91.8 gives 5B, 144 + 111 * 0.15 = 160.65 gives A0 and 226 + 29 * 0.15 = 230.35
    // gives E6. The rectangle here is the link's area in screen pixels.
    const QRect privacy = JvUI::dluToPixels(kPrivacy).translated(origin_);
    EXPECT_GE(pixelsNear(screen, privacy, accent), 20);  // the link's underline at least
    // The red channels lie 28 apart, so with 4 allowed per channel no pixel can count as both
    // colours.
    EXPECT_EQ(pixelsNear(screen, privacy, hover), 0);
    move(at(kRun));
    ASSERT_TRUE(shows(at(kRun, 8), hover));
    move(at(kPrivacy));
    ASSERT_TRUE(shows(at(kRun, 8), accent));
    ASSERT_TRUE(processEventsUntil([&] { return pixelsNear(jvguitest::grabScreen(), privacy, hover) >= 20; }));
    const QImage hovered = jvguitest::grabScreen();
    jvguitest::keepScreenshot(hovered, "welcome_dark_link_hover");
    // No pixel of the link may keep the plain accent: text and underline change together.
    EXPECT_EQ(pixelsNear(hovered, privacy, accent), 0);
    closeWindow();
    EXPECT_EQ(exitCode(), 3);
}

TEST_F(ProgramWalk, WindowedRunOfTheRealTasksEndsOnTheResultPageWithASoundArchive) {
    char pattern[] = "/tmp/jvdiag_window.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string archive = std::string(pattern) + "/out.zip";
    // Its own network namespace: the task list pings and looks hosts up.
    ASSERT_NO_FATAL_FAILURE(start({"--out", QString::fromStdString(archive)}, {"unshare", "-n"}));
    ASSERT_TRUE(shows(at(kRun, 8), QColor(0x00, 0x6C, 0xD9)));
    click(at(kRun));
    const QRect image = JvUI::dluToPixels({163, 16, 75, 65});
    const QPoint disc = origin_ + QPoint(image.center().x(), image.center().y() - image.height() / 3);
    ASSERT_TRUE(shows(disc, QColor(0x10, 0x7C, 0x10)));
    jvguitest::keepScreenshot(jvguitest::grabScreen(), "windowed_run_result");
    // The location row's tooltip shows the whole folder: the program's tip, found on the
    // screen near the cursor, is a tip of that text as this test's own Qt draws it.
    const QImage expected = tooltipOf(QString::fromStdString(pattern));
    // Drawn before the pointer moves; tooltipOf has hidden its own tip by now, so the one matched
    // later belongs to the tool.
    ASSERT_FALSE(expected.isNull());
    const QPoint location = at(kLocation);
    move(location);
    QPoint tip;
    ASSERT_TRUE(processEventsUntil([&] { return findNear(jvguitest::grabScreen(), expected, location, &tip); }));
    jvguitest::keepScreenshot(jvguitest::grabScreen(), "windowed_run_result_tooltip");
    EXPECT_GE(tip.y(), location.y());  // below the cursor, as tips go
    click(at(kClose));
    EXPECT_EQ(exitCode(), 0);
    // -t unpacks each entry and checks its CRC; -q cuts the report to the one line compared here.
    EXPECT_EQ(jvtest::runCommand("unzip -tq '" + archive + "'").output,
              "No errors detected in compressed data of " + archive + ".\n");
    jvtest::runCommand("rm -rf '" + std::string(pattern) + "'");
}

TEST_F(ProgramWalk, ATerminationRequestMidRunEndsItAsCancelDoesAndLeavesNothingBehind) {
    char pattern[] = "/tmp/jvdiag_term.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // A journal exporter that hangs holds the run on its progress page until it is stopped.
    const std::string exporter = folder + "/journalctl";
    // The script leaves its process number under a temporary name, renames it and turns into
    // sleep. The pid file therefore shows that the run has reached the exporter, which by itself
    // would go on for an hour.
    writeText(exporter, "#!/bin/sh\necho $$ > " + folder + "/pid.tmp && mv " + folder + "/pid.tmp " + folder +
                            "/pid\nexec sleep 3600\n");
    ::chmod(exporter.c_str(), 0755);
    const std::string temp = plat::statePath("Windows/Temp");
    const std::string before = jvtest::runCommand("ls -A '" + temp + "'").output;
    const std::string archive = folder + "/out.zip";
    // The mount is private to the new namespace, so the machine's own journalctl is untouched. The
    // shell gets the tool as $0 and its arguments as $@. As unshare and the shell both exec what
    // follows, the tool keeps the process number that process_ knows, and the signal below reaches
    // it directly.
    ASSERT_NO_FATAL_FAILURE(start({"--out", QString::fromStdString(archive)},
                                  {"unshare", "-m", "-n", "--propagation", "private", "sh", "-c",
                                   QString::fromStdString("mount --bind '" + exporter +
                                                          "' /usr/bin/journalctl && exec \"$0\" \"$@\"")}));
    ASSERT_TRUE(shows(at(kRun, 8), QColor(0x00, 0x6C, 0xD9)));
    click(at(kRun));
    ASSERT_TRUE(processEventsUntil([&] { return !jvtest::readFile(folder + "/pid").empty(); }));
    jvguitest::keepScreenshot(jvguitest::grabScreen(), "term_progress");
    // The session ending, or someone's kill: the run stops as on Cancel.
    ASSERT_EQ(::kill(static_cast<pid_t>(process_.processId()), SIGTERM), 0);
    // 3 is also the code for closing the welcome page, and NormalExit shows that the signal was
    // handled and did not kill the process.
    EXPECT_EQ(exitCode(), 3);
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(jvtest::runCommand("ls -A '" + folder + "' | grep zip").output, "");
    EXPECT_EQ(jvtest::runCommand("ls -A '" + temp + "'").output, before);
    jvtest::runCommand("rm -rf '" + folder + "'");
}

}  // namespace
