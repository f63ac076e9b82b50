// The installer's window and pages on Xvfb, walked as a user clicks: the real application makes
// the window and scene, Qt events go through the window into the scene, the idle step runs on a
// test clock, and the screen is read back.
#include <QImage>

#include "newInstaller/installerUI/tests/app/InstallerWindowFixture.h"
#include "newInstaller/installerUI/toolkit/NotificationCenter.h"
#include "newInstaller/installerUI/toolkit/widgets/UIMultipleChoice.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"

namespace installeruitest {
namespace {

const QColor kBackgroundBlue(0, 51, 153);
const QColor kWhite(255, 255, 255);

TEST_F(InstallerWindowTest, CentredFramelessAndTitled) {
    open();
    EXPECT_EQ(window->position(), QPoint(460, 260));  // 1920 / 2 - 500, 1080 / 2 - 280
    EXPECT_EQ(window->size(), QSize(1000, 560));
    EXPECT_EQ(window->title(), "Corvalt Velmora Installer");
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(scene->getViewSize().x, 1000);
}

TEST_F(InstallerWindowTest, WelcomeShowsTheBackgroundThenTheFirstLineFadesIn) {
    open();
    // The overlay image is clear at (500, 440) of the window (its middle band).
    const QImage overlay(JV_INSTALLER_IMAGES_DIR "/bg_overlay.png");
    ASSERT_EQ(qAlpha(overlay.pixel(500 * overlay.width() / 1000, 440 * overlay.height() / 560)), 0);
    const QImage first = grab("welcome-start");
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(first, 500, 440), kBackgroundBlue, 2))
        << jvguitest::probe(first, 500, 440).name().toStdString();
    Renderable* line = scene->getPageElements().front();
    const QRect box(83, 95, 833, 45);
    // It comes in from 0.5 s on and is fully there 0.6 s later; polled on the test clock.
    EXPECT_LT(line->getAlpha(), 0.1);
    EXPECT_EQ(inkIn(first, box, kWhite, 10), 0);
    const int before = inkIn(first, box, kWhite, 10);
    QImage shown;
    for (int ms = 0; ms < 3000 && inkIn(shown, box, kWhite, 10) <= before + 50; ms += 100) {
        advance(0.1f);
        shown = grab();
    }
    jvguitest::keepScreenshot(shown, "welcome-first-line");
    EXPECT_GT(inkIn(shown, box, kWhite, 10), before + 50);
    EXPECT_NEAR(line->getAlpha(), 1, 0.01);
    EXPECT_EQ(scene->getPageElements().size(), 10u);
}

TEST_F(InstallerWindowTest, MainButtonOpensTheEulaWithTheCheckboxWhereTheLayoutPutsIt) {
    open();
    advance(1.0f);
    UIButton* main = buttonTitled(u"Install");
    ASSERT_NE(main, nullptr);
    clickCentre(main);
    advance(1.5f);
    UIButton* checkbox = scene->getImproveServiceCheckbox();
    ASSERT_NE(checkbox, nullptr);
    // Left of the centred usage text by its half width and 44 px.
    const QImage eula = grab("eula");
    const QRect box = boxOf(checkbox);
    EXPECT_EQ(box.top(), 424);
    EXPECT_EQ(box.size(), QSize(20, 20));
    // checkbox_unselected.png: a light grey frame, no accent blue.
    EXPECT_GT(inkIn(eula, box, QColor(204, 204, 204), 30), 20);
    EXPECT_EQ(inkIn(eula, box, QColor(0, 108, 217), 20), 0);
    EXPECT_EQ(scene->getPageElements().size(), 9u);
    // The welcome page has left: nothing of it stays in the scene.
    EXPECT_EQ(buttonTitled(u"Install"), nullptr);
}

TEST_F(InstallerWindowTest, UsageTextAndCheckboxToggleTheStoredChoiceAndTheImage) {
    open();
    advance(1.0f);
    clickCentre(buttonTitled(u"Install"));
    advance(1.5f);
    UIButton* checkbox = scene->getImproveServiceCheckbox();
    UIButton* usage = buttonTitled(VelmoraTranslator::getInstance().translate(u"settings_usagedata_text"));
    ASSERT_NE(usage, nullptr);
    struct Case {
        Renderable* target;
        const char* stored;
        int blueAtLeast;
    } cases[] = {{usage, "true", 100}, {usage, "false", 0}, {checkbox, "true", 100}, {checkbox, "false", 0}};
    int n = 0;
    for (const Case& c : cases) {
        // The text's centre is the middle of the line; its ink is centred too.
        clickCentre(c.target);
        advance(0.1f);
        EXPECT_EQ(jvreg("get 'HKCU\\SOFTWARE\\Corvalt\\Velmora' ImproveServiceEnabled"), "sz:\"" + std::string(c.stored) + "\"\n")
            << n;
        const QImage image = grab(QString("eula-toggle-%1").arg(n++));
        const int blue = inkIn(image, boxOf(checkbox), QColor(0, 108, 217), 20);
        if (c.blueAtLeast) EXPECT_GE(blue, c.blueAtLeast) << n;
        else EXPECT_EQ(blue, 0) << n;
        EXPECT_EQ(scene->isImproveServiceEnabled(), std::string(c.stored) == "true");
    }
}

TEST_F(InstallerWindowTest, StoredConsentOpensTheEulaChecked) {
    ASSERT_EQ(jvreg("set 'HKCU\\SOFTWARE\\Corvalt\\Velmora' ImproveServiceEnabled sz TRUE"), "");
    open();
    advance(1.0f);
    clickCentre(buttonTitled(u"Install"));
    advance(1.5f);
    EXPECT_GE(inkIn(grab(), boxOf(scene->getImproveServiceCheckbox()), QColor(0, 108, 217), 20), 100);
}

TEST_F(InstallerWindowTest, AcceptShowsTheInstallationPageAndSetsTheFrameworksEvent) {
    LogCapture log;
    plat::HANDLE event = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE,
                                            u"Global\\VelmoraUIInstallationCanProceedEvent");
    ASSERT_NE(event, nullptr);
    open();
    advance(1.0f);
    clickCentre(buttonTitled(u"Install"));
    advance(1.5f);
    // Enter does nothing on this page: the accept button has no key.
    key(Qt::Key_Return);
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_TIMEOUT);
    EXPECT_EQ(scene->getBigCenterButton(), nullptr);
    clickCentre(buttonTitled(u"Accept and continue"));
    ASSERT_NE(scene->getBigCenterButton(), nullptr);
    // The event is set on a later idle turn, after the page is built.
    step(10);
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(log.count("Reported installation started event"), 1);
    advance(2.0f);
    const QImage page = grab("installation");
    // The versions line names this build; the in-progress caption replaced the click.
    std::u16string versions;
    for (Renderable* element : scene->getSubviews())
        if (auto* label = dynamic_cast<UILabel*>(element); label && label->getPosition().y == 46)
            versions = label->getText();
    EXPECT_NE(versions.find(u"2.69.35.0"), std::u16string::npos);
    EXPECT_EQ(scene->getBigCenterButton()->getTitleForState(0),
              VelmoraTranslator::getInstance().translate(u"desktop_installer_big_button_text_installing"));
    EXPECT_GT(inkIn(page, QRect(20, 46, 960, 60), kWhite), 30);
    // Enter and a click on the big button change nothing more.
    key(Qt::Key_Return);
    clickCentre(scene->getBigCenterButton());
    step(10);
    EXPECT_EQ(log.count("Reported installation started event"), 1);
    plat::CloseHandle(event);
}

TEST_F(InstallerWindowTest, WithoutTheEventTheInstallationPageStillShows) {
    LogCapture log;
    open();
    advance(1.0f);
    clickCentre(buttonTitled(u"Install"));
    advance(1.5f);
    clickCentre(buttonTitled(u"Accept and continue"));
    step(10);
    EXPECT_EQ(log.count("Failed to open synchro event! le: 2"), 1);
    EXPECT_NE(scene->getThankYouLabel(), nullptr);
    EXPECT_EQ(scene->getPageElements().size(), 2u);
}

TEST_F(InstallerWindowTest, EscapeTheCloseButtonAndClosingEndWithOne) {
    LogCapture log;
    open();
    key(Qt::Key_Escape);
    step(10);
    EXPECT_EQ(quits, std::vector<int>{1});
    click(1000 - 46 + 13, 20 + 13);
    step(10);
    EXPECT_EQ(quits, (std::vector<int>{1, 1}));
    window->close();
    step(10);
    EXPECT_EQ(quits, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(log.count("Window closed"), 1);
    EXPECT_TRUE(window->isVisible());  // closing asks the program to end; the window stays
}

// X moves a window after the request, so a motion event can still carry a client position
// against the window's old place: the drag keeps the grabbed point under the cursor's screen
// position all the same (on a loaded display the window ran ahead by a step).
TEST_F(InstallerWindowTest, ADragFollowsTheCursorWhenAnEventStillHasTheOldWindowPosition) {
    open();
    advance(1.0f);
    const QPoint start = window->position();
    sendAt(QEvent::MouseMove, QPoint(500, 440), start + QPoint(500, 440));
    sendAt(QEvent::MouseButtonPress, QPoint(500, 440), start + QPoint(500, 440), Qt::LeftButton);
    ASSERT_TRUE(window->isDragging());
    sendAt(QEvent::MouseMove, QPoint(525, 455), start + QPoint(525, 455));
    // The server has not moved the window yet: the client position is against `start`.
    sendAt(QEvent::MouseMove, QPoint(550, 470), start + QPoint(550, 470));
    sendAt(QEvent::MouseButtonRelease, QPoint(550, 470), start + QPoint(550, 470), Qt::LeftButton);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return window->position() == start + QPoint(50, 30); }))
        << window->x() - start.x() << "," << window->y() - start.y();
    EXPECT_EQ(scene->getViewOrigin().x, start.x() + 50);
    EXPECT_EQ(scene->getViewOrigin().y, start.y() + 30);
}

TEST_F(InstallerWindowTest, BackgroundDragsTheWindowAButtonNever) {
    open();
    advance(1.0f);
    const QPoint start = window->position();
    // From the background (the overlay's clear band, no element above it).
    send(QEvent::MouseMove, 500, 440);
    send(QEvent::MouseButtonPress, 500, 440, Qt::LeftButton);
    EXPECT_TRUE(window->isDragging());
    send(QEvent::MouseMove, 550, 470);
    send(QEvent::MouseButtonRelease, 550, 470, Qt::LeftButton);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return window->position() == start + QPoint(50, 30); }))
        << window->x() << "," << window->y();
    EXPECT_EQ(scene->getViewOrigin().x, start.x() + 50);
    // From the main button: no drag.
    UIButton* main = buttonTitled(u"Install");
    const QRect box = boxOf(main);
    send(QEvent::MouseMove, box.center().x(), box.center().y());
    send(QEvent::MouseButtonPress, box.center().x(), box.center().y(), Qt::LeftButton);
    EXPECT_FALSE(window->isDragging());
    send(QEvent::MouseMove, box.center().x() + 50, box.center().y() + 30);
    send(QEvent::MouseButtonRelease, box.center().x() + 50, box.center().y() + 30, Qt::LeftButton);
    jvguitest::flushEvents();
    EXPECT_EQ(window->position(), start + QPoint(50, 30));
}

TEST_F(InstallerWindowTest, ScreenChangesPostOneNotificationUntilDelivered) {
    open();
    int delivered = 0;
    NotificationCenter::getInstance().addObserver(this, [&](Notification*) { ++delivered; },
                                                  "WindowsResolutionChanged", 0);
    window->OnResolutionChanged();
    window->OnResolutionChanged();
    step(10);
    EXPECT_EQ(delivered, 1);
    window->OnResolutionChanged();
    step(10);
    EXPECT_EQ(delivered, 2);
    NotificationCenter::getInstance().removeObservers(this);
}

// Chooses a language by its display name as the user does: over the list, then a click on it.
void chooseLanguage(InstallerWindowTest* test, InstallerScene* scene, const std::u16string& name,
                    const std::function<void(QEvent::Type, int, int, Qt::MouseButton)>& send,
                    const std::function<void(float)>& advance) {
    UIMultipleChoice* chooser = nullptr;
    for (Renderable* element : scene->getPageElements())
        if (auto* choice = dynamic_cast<UIMultipleChoice*>(element)) chooser = choice;
    ASSERT_NE(chooser, nullptr);
    send(QEvent::MouseMove, 60, 25, Qt::NoButton);
    ASSERT_TRUE(chooser->isExpanded());
    advance(0.5f);
    Renderable* wanted = nullptr;
    for (Renderable* option : chooser->getOptions())
        if (auto* label = dynamic_cast<UILabel*>(option); label && label->getText() == name) wanted = option;
    ASSERT_NE(wanted, nullptr);
    const Vec2 at = wanted->getFrameOrigin();
    const int x = int(at.x) + 40;
    const int y = int(at.y) + 10;
    send(QEvent::MouseMove, x, y, Qt::NoButton);
    send(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton);
    (void)test;
}

TEST_F(InstallerWindowTest, LanguagesRedrawTheWelcomeStoreTheCodeAndSteerTheLinks) {
    open();
    advance(1.5f);
    const auto sender = [this](QEvent::Type type, int x, int y, Qt::MouseButton button) { send(type, x, y, button); };
    const auto advancer = [this](float seconds) { advance(seconds); };
    const QRect mainBox = boxOf(buttonTitled(u"Install"));
    const QImage english = grab("welcome-en").copy(mainBox);
    const std::size_t frameElements = 4;
    const std::size_t before = scene->getSubviews().size();

    chooseLanguage(this, scene, u"Deutsch", sender, advancer);
    advance(1.5f);
    EXPECT_EQ(jvreg("get 'HKCU\\SOFTWARE\\Corvalt\\Velmora' Language"), "sz:\"de\"\n");
    UIButton* german = buttonTitled(VelmoraTranslator::getInstance().translate(u"desktop_installer_big_button_text_install"));
    ASSERT_NE(german, nullptr);
    EXPECT_NE(german->getTitleForState(0), u"Install");
    const QImage deutsch = grab("welcome-de").copy(mainBox);
    EXPECT_NE(deutsch, english);  // the caption's ink changed
    // The frame is kept: the tree holds one frame and one welcome page, as before.
    EXPECT_EQ(scene->getSubviews().size(), before);
    EXPECT_GE(before, frameElements + 10);

    // The chooser lists the current language first.
    chooseLanguage(this, scene, u"Português brasileiro", sender, advancer);
    advance(1.5f);
    EXPECT_EQ(jvreg("get 'HKCU\\SOFTWARE\\Corvalt\\Velmora' Language"), "sz:\"pt_BR\"\n");
    for (Renderable* element : scene->getPageElements())
        if (auto* choice = dynamic_cast<UIMultipleChoice*>(element))
            EXPECT_EQ(dynamic_cast<UILabel*>(choice->getOptions().front())->getText(), u"Português brasileiro");
    // The terms link follows the language chosen here (the session's user opens it).
    BrowserRecorder browser;
    clickCentre(buttonTitled(VelmoraTranslator::getInstance().translate(u"desktop_installer_big_button_text_install")));
    advance(1.5f);
    clickCentre(buttonTitled(VelmoraTranslator::getInstance().translate(u"desktop_installer_button_tos")));
    ASSERT_TRUE(jvtest::eventually([&] { return !browser.runs().empty(); }));
    EXPECT_EQ(browser.runs(), "65534\n<https://" JV_INSTALLER_REDIRECT_HOST "/loc/no-nav/velmoraterms/pt-BR>\n");
    VelmoraTranslator::getInstance().setCurrentLanguage(u"en");
}

}  // namespace
}  // namespace installeruitest
