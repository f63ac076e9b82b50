// Button, label and choice list in a real scene: states through the scene's dispatch, the
// title's font shrinking by Qt's own metrics, the hand cursor, the choice list's animations
// on the driven clock.
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <string>
#include <vector>

#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/UIEvent.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLFont.h"
#include "newInstaller/installerUI/toolkit/tests/gl/GlSceneFixture.h"
#include "newInstaller/installerUI/toolkit/widgets/UIButton.h"
#include "newInstaller/installerUI/toolkit/widgets/UILabel.h"
#include "newInstaller/installerUI/toolkit/widgets/UIMultipleChoice.h"

namespace gltest {
namespace {

class WidgetTest : public SceneTest {
protected:
    // Coordinates are the scene's, and the scene picks who receives the event, as it does for real
    // input.
    void mouse(int type, int x, int y) {
        UIMouseEvent event(type, x, y);
        scene->dispatchMouseEvent(&event);
    }
    // Sends no move first; a test that needs the pointer to arrive beforehand sends the Move
    // itself.
    void click(int x, int y) {
        mouse(UIMouseEvent::LeftDown, x, y);
        mouse(UIMouseEvent::LeftUp, x, y);
    }
    void key(int code) {
        UIKeyboardEvent event(UIKeyboardEvent::KeyDown, code);
        scene->dispatchKeyboardEvent(&event);
    }
    // Counts on 100 frames to a second and adds two to spare, so an animation of the given length
    // has ended: 0.25 gives 25 + 2 = 27 frames.
    void frames(float seconds) {
        for (int i = 0; i < int(std::ceil(seconds * 100)) + 2; ++i) frame();
    }
    // The button covers x 20 to 219 and y 20 to 63 of the scene, with its centre at (120, 42); the
    // tests' coordinates rest on these numbers.
    UIButton* button() {
        auto* made = new UIButton;
        made->setPosition({20, 20});
        made->setSize({200, 44});
        made->setColor({0, 0.42f, 0.85f, 1});
        scene->addSubview(made);
        return made;
    }
};

// The width Qt measures for `title` at `points` in the default face at the screen's DPI.
int qtWidth(const std::u16string& title, int points) {
    // Must turn points into pixels as the toolkit's fonts do, 12 points at 96 dpi being 12 * 96 /
    // 72 = 16 pixels, or the expected sizes would be off.
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(int(std::lround(points * std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()) / 72.0)));
    return QFontMetrics(font).horizontalAdvance(QString::fromStdU16String(title));
}

TEST_F(WidgetTest, ButtonTitleShrinksToTheFirstSizeThatFitsOrFour) {
    open();
    const std::u16string titles[] = {u"OK", u"Install the program for every user", u"Install the program for every user of this computer now, please, today"};
    for (const std::u16string& title : titles) {
        // 4 stands when not even 5 points fit. The limit is 170: the button's width of 200 less
        // the 30 pixels that UIButton::setState() keeps free.
        int expected = 4;
        for (int points = 12; points >= 5; --points)
            if (qtWidth(title, points) <= 200 - 30) {
                expected = points;
                break;
            }
        // A new button for each title, because setState() only ever lowers the font size; a shared
        // one would start at the size the last title left.
        UIButton* made = button();
        made->setTitleForState(title, Color::white(), UIButton::Normal);
        EXPECT_EQ(made->getFontSize(), expected) << std::string(title.begin(), title.end());
        ASSERT_NE(made->getLabel(), nullptr);
        // When 5 points are still too wide, setState() lowers fontSize to 4 but builds no new
        // label, so the label's own font stays at 5.
        EXPECT_EQ(made->getLabel()->getFont()->getSize(), std::max(expected, 5));
        scene->removeSubview(made);
    }
    // The widths above cover all three outcomes.
    EXPECT_LE(qtWidth(titles[0], 12), 170);
    EXPECT_GT(qtWidth(titles[1], 12), 170);
    EXPECT_GT(qtWidth(titles[2], 5), 170);
}

TEST_F(WidgetTest, ButtonStatesFollowTheMouseFallBackToStateZeroAndFreezeWhenDisabled) {
    open();
    UIButton* made = button();
    // Only Normal gets an image, and only Normal and Hover get a title, so the other states in the
    // steps show the fallback.
    made->setTextureForState(u"button_mag.png", UIButton::Normal);
    made->setTitleForState(u"Install", Color::red(), UIButton::Normal);
    made->setTitleForState(u"Go", {0, 0, 1, 1}, UIButton::Hover);
    made->setKeyCode(13);
    int clicks = 0;
    made->setOnClick([&](UIEvent*, UIEventHandler*) { ++clicks; });

    struct Step {
        const char* what;
        std::function<void()> act;
        int state;
        int clicks;
        const char16_t* title;
    };
    // Each step starts from the state the last one left, and the clicks are a running total. Enter
    // raises the count without touching the state; 7 is no State value and falls back as Pressed
    // does.
    const Step steps[] = {
        {"move inside", [&] { mouse(UIMouseEvent::Move, 50, 30); }, UIButton::Hover, 0, u"Go"},
        {"press", [&] { mouse(UIMouseEvent::LeftDown, 50, 30); }, UIButton::Pressed, 0, u"Install"},
        {"release", [&] { mouse(UIMouseEvent::LeftUp, 50, 30); }, UIButton::Hover, 1, u"Go"},
        {"move outside", [&] { mouse(UIMouseEvent::Move, 300, 150); }, UIButton::Normal, 1, u"Install"},
        {"Enter", [&] { key(13); }, UIButton::Normal, 2, u"Install"},
        {"disabled", [&] { made->setState(UIButton::Disabled); }, UIButton::Disabled, 2, u"Install"},
        {"press and release while disabled", [&] { click(50, 30); }, UIButton::Disabled, 2, u"Install"},
        {"Enter while disabled", [&] { key(13); }, UIButton::Disabled, 2, u"Install"},
        {"unknown state", [&] { made->setState(7); }, 7, 2, u"Install"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(made->getState(), step.state);
        EXPECT_EQ(clicks, step.clicks);
        EXPECT_EQ(made->getTexture(), u"button_mag.png");
        ASSERT_NE(made->getLabel(), nullptr);
        EXPECT_EQ(made->getLabel()->getText(), step.title);
        // Title and colour fall back together: Pressed has no title, so it shows Normal's red and
        // not the white that titleColorFor() fills in for it.
        const Color expected = std::u16string(step.title) == u"Go" ? Color{0, 0, 1, 1} : Color::red();
        EXPECT_EQ(made->getLabel()->getTextColor(), expected);
    }
    EXPECT_EQ(made->getTitleForState(UIButton::Pressed), u"Install");
    // The current state is 7, so once Normal's title is empty setState() has nothing to show and
    // removes the label. Clearing Hover's title must not bring it back.
    made->setTitleForState(u"", Color::white(), UIButton::Normal);
    made->setTitleForState(u"", Color::white(), UIButton::Hover);
    EXPECT_EQ(made->getLabel(), nullptr);
}

TEST_F(WidgetTest, ButtonAnswersForItsLabelAndShowsTheHandCursor) {
    open();
    UIButton* made = button();
    made->setTitleForState(u"Install", Color::white(), UIButton::Normal);
    // This is the button's centre, which the label covers too. hitTest() reports the label, while
    // hitTestVisible() puts the button in its place.
    EXPECT_EQ(made->hitTest(120, 42), made->getLabel());
    EXPECT_EQ(made->hitTestVisible(120, 42), made);
    EXPECT_EQ(scene->hitTestVisible(120, 42), made);

    std::vector<CursorShape> cursors;
    setCursorHandler([&](CursorShape shape) { cursors.push_back(shape); });
    const QPoint topLeft = window->mapToGlobal(QPoint(0, 0));
    // The real pointer moves along with the event, and the test waits until Qt reports the new
    // position, as the window system may apply it later.
    QCursor::setPos(topLeft + QPoint(120, 42));
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return QCursor::pos() == topLeft + QPoint(120, 42); }));
    mouse(UIMouseEvent::Move, 120, 42);
    QCursor::setPos(topLeft + QPoint(300, 150));
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return QCursor::pos() == topLeft + QPoint(300, 150); }));
    mouse(UIMouseEvent::Move, 300, 150);
    // The handler refers to the local vector, so it must be gone before the test returns.
    setCursorHandler(nullptr);
    EXPECT_EQ(cursors, (std::vector<CursorShape>{CursorShape::Hand, CursorShape::Arrow}));

    // On the screen: the title centred in the button in its colour.
    frame();
    const QImage screen = jvguitest::grabScreen();
    jvguitest::keepScreenshot(screen.copy(100, 100, 320, 200), "button");
    int white = 0;
    for (int y = 120; y < 164; ++y)
        for (int x = 120; x < 320; ++x)
            if (jvguitest::near(jvguitest::probe(screen, x, y), QColor(255, 255, 255), 8)) ++white;
    EXPECT_GT(white, 20);
    // The fill is 0.42 * 255 = 107.1 and 0.85 * 255 = 216.75, hence 107 and 217.
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(screen, 125, 125), QColor(0, 107, 217), 1));  // the fill, left of the title
}

class ChoiceTest : public WidgetTest {
protected:
    // Takes up to three options, one for each colour below. Tags count from 1 and stay with their
    // option, so a test can still tell the options apart after the list reorders them.
    UIMultipleChoice* choice(int count) {
        auto* made = new UIMultipleChoice(scene.get());
        made->setPosition({50, 40});
        made->setSize({100, 20});
        made->setCollapsedHeight(20);
        made->setExpandedHeight(100);
        const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
        for (int i = 0; i < count; ++i) {
            auto* option = new Renderable;
            option->setSize({100, 20})->setColor(colours[i]);
            option->setTag(i + 1);
            made->addOption(option);
        }
        scene->addSubview(made);
        return made;
    }
};

TEST_F(ChoiceTest, OneOptionTogglesNeverMovesAndAMoveOutsideCollapses) {
    open();
    UIMultipleChoice* list = choice(1);
    Renderable* only = list->getOptions().front();
    Renderable* overlay = list->getOverlay();
    EXPECT_FALSE(overlay->isVisible());

    click(60, 45);
    EXPECT_TRUE(list->isExpanded());
    // The height is expected at once, before a frame runs; the overlay is checked only after its
    // fade has had time.
    EXPECT_EQ(list->getSize().y, 100);
    frames(0.2f);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FLOAT_EQ(overlay->getAlpha(), 0.75f);
    EXPECT_EQ(overlay->getSize().x, 640);  // twice the scene
    const QImage expanded = jvguitest::grabScreen();
    jvguitest::keepScreenshot(expanded.copy(100, 100, 320, 200), "choice-one-expanded");
    // The scene dimmed to a quarter of its background, the option on top.
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(expanded, 100 + 300, 100 + 180), QColor(13, 26, 38), 2));
    EXPECT_EQ(jvguitest::probe(expanded, 100 + 60, 100 + 45), QColor(255, 0, 0));

    click(60, 45);
    EXPECT_FALSE(list->isExpanded());
    frames(0.25f);
    EXPECT_FALSE(overlay->isVisible());

    mouse(UIMouseEvent::Move, 60, 45);  // hovering the selected option opens the list
    EXPECT_TRUE(list->isExpanded());
    // Outside even the expanded list, which ends at x 150 and y 140.
    mouse(UIMouseEvent::Move, 300, 190);
    EXPECT_FALSE(list->isExpanded());
    EXPECT_EQ(list->getSize().y, 20);
    frames(0.25f);
    EXPECT_EQ(only->getPosition().x, 0);
    EXPECT_EQ(only->getPosition().y, 0);
    EXPECT_FLOAT_EQ(only->getAlpha(), 1);
}

TEST_F(ChoiceTest, SelectingAnotherOptionCollapsesReordersAndCallsBackOnce) {
    open();
    UIMultipleChoice* list = choice(3);
    std::vector<int> selections;
    std::vector<std::string> highlights;
    list->setOnSelectionChanged([&](Renderable* option) { selections.push_back(option->getTag()); });
    list->setOnOptionHighlighted([&](UIMultipleChoice*, Renderable* option, bool on) {
        highlights.push_back(std::to_string(option->getTag()) + (on ? "+" : "-"));
    });
    // As a real mouse does: it comes over the list before it presses (the hidden options lie
    // under the selected one until the first lay-out).
    mouse(UIMouseEvent::Move, 60, 45);
    ASSERT_TRUE(list->isExpanded());
    frames(0.25f);
    // Each option costs 4 pixels of the height before it is shared out: (100 - 12) / 3 = 29.33,
    // which puts the options at 0, 29.33 and 58.67.
    const float step = (100 - 4 * 3) / 3.0f;
    std::vector<Renderable*> options = list->getOptions();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(options[i]->getPosition().y, i * step) << i;
        EXPECT_TRUE(options[i]->isVisible());
    }
    // 40 + 58 + 5 = 103, a little below the third option's top at 98.67.
    const int thirdY = 40 + int(2 * step) + 5;
    // This moves to 93, which counts as 93 + 10 = 103 and so highlights the third option, although
    // 93 lies above its top.
    mouse(UIMouseEvent::Move, 60, thirdY - 10);  // the highlight looks half a collapsed row lower
    const QImage open = jvguitest::grabScreen();
    jvguitest::keepScreenshot(open.copy(100, 100, 320, 200), "choice-three-expanded");

    click(60, thirdY);
    // No frame has run since the click, so the callback must come from within the dispatch and not
    // from the animation's end.
    EXPECT_EQ(selections, (std::vector<int>{3}));
    EXPECT_FALSE(list->isExpanded());
    EXPECT_EQ(list->getSelectedOption()->getTag(), 3);
    EXPECT_EQ(list->getOptions().front()->getTag(), 3);
    EXPECT_EQ(highlights, (std::vector<std::string>{"3+", "3-"}));
    frames(0.25f);
    // By now the options are stacked at 0 again with only the chosen one visible; its new place at
    // the front does not change its tag.
    for (Renderable* option : list->getOptions()) {
        EXPECT_EQ(option->getPosition().y, 0);
        EXPECT_EQ(option->isVisible(), option->getTag() == 3) << option->getTag();
    }
    frame();
    const QImage closed = jvguitest::grabScreen();
    jvguitest::keepScreenshot(closed.copy(100, 100, 320, 200), "choice-three-selected");
    // Yellow is the third option's colour, now seen where the first one was.
    EXPECT_EQ(jvguitest::probe(closed, 100 + 60, 100 + 45), QColor(255, 255, 0));
    // Counted again after the animation, which must not report the choice a second time.
    EXPECT_EQ(selections.size(), 1u);
}

TEST_F(ChoiceTest, OnlyTheSelectedOptionOfACollapsedListTakesAClickAndTheClickThatCameWithThePointerOpensIt) {
    open();
    // A click with no move first (the options stacked under the selected one, never laid out),
    // and a click after the pointer arrived (its arrival opens the list): both leave it open,
    // nothing chosen; the next click closes it.
    for (const bool pointerFirst : {false, true}) {
        UIMultipleChoice* list = choice(3);
        std::vector<int> selections;
        list->setOnSelectionChanged([&](Renderable* option) { selections.push_back(option->getTag()); });
        for (Renderable* option : list->getOptions())
            EXPECT_EQ(option->isVisible(), option->getTag() == 1) << option->getTag();
        if (pointerFirst) mouse(UIMouseEvent::Move, 60, 45);
        click(60, 45);
        EXPECT_TRUE(list->isExpanded()) << pointerFirst;
        EXPECT_TRUE(selections.empty()) << pointerFirst;
        EXPECT_EQ(list->getSelectedOption()->getTag(), 1);
        frames(0.25f);
        // This click lands on the option already selected, so the list closes without reporting a
        // selection.
        click(60, 45);
        EXPECT_FALSE(list->isExpanded()) << pointerFirst;
        EXPECT_TRUE(selections.empty()) << pointerFirst;
        // Lets the closing animation end before the list leaves the scene. The list must go within
        // the round, as its callback refers to this round's selections.
        frames(0.25f);
        scene->removeSubview(list);
    }
}

}  // namespace
}  // namespace gltest
