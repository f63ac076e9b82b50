// The scene's frames on the driven clock, its context handling and real pixels on the screen.
#include <GL/gl.h>

#include <QOpenGLContext>

#include <cmath>
#include <string>

#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/UIEvent.h"
#include "newInstaller/installerUI/toolkit/tests/gl/GlSceneFixture.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace gltest {
namespace {

TEST_F(SceneTest, FramesAtMostEveryTenMillisecondsOnTheDrivenClockFirstDtZero) {
    open();
    // init drew the first frame at 1000 with dt 0.
    ASSERT_EQ(scene->frames, (std::vector<float>{0.0f}));
    struct Step {
        int advanceMs;
        bool draws;
        float dt;
    };
    // The clock reads 1005, 1009, 1010, 1035 and 1035 at these calls. The gap counts from the last
    // frame drawn, not the last call: 1010 is 1 ms after a skipped call but 10 ms after the frame
    // at 1000, so it draws with dt 0.010.
    const Step steps[] = {{5, false, 0}, {4, false, 0}, {1, true, 0.010f}, {25, true, 0.025f}, {0, false, 0}};
    for (const Step& step : steps) {
        const std::size_t before = scene->frames.size();
        now += step.advanceMs;
        scene->renderFrame();
        ASSERT_EQ(scene->frames.size(), before + (step.draws ? 1 : 0)) << "after +" << step.advanceMs << " ms";
        if (step.draws) EXPECT_NEAR(scene->frames.back(), step.dt, 1e-6);
        EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    }
    // A clock past 2^32 ms (where a 32-bit timer wrapped after 49.7 days) still counts on.
    now = (std::uint64_t(1) << 32) + 5;
    // This frame takes up the huge jump and its dt is left unchecked; the next one, 20 ms later,
    // is measured. Cut to 32 bits, the clock would read 5 here, behind the 1035 of the last frame.
    scene->renderFrame();
    now += 20;
    scene->renderFrame();
    EXPECT_NEAR(scene->frames.back(), 0.020f, 1e-6);
}

TEST_F(SceneTest, ContextCurrentOnlyInsideFramesAndDispatchWithItsOwnState) {
    open();
    EXPECT_EQ(scene->setups, 1);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    bool currentInside = false;
    auto* element = new Renderable;
    element->setPosition({0, 0})->setSize({320, 200});
    // The handler runs inside dispatchMouseEvent, so it sees whether the scene made its context
    // current for the dispatch. The element fills the window, so the move at (10, 10) hits it.
    element->setOnMouseMove([&](UIEvent*, UIEventHandler*) {
        currentInside = QOpenGLContext::currentContext() == scene->getContext();
    });
    scene->addSubview(element);
    UIMouseEvent move(UIMouseEvent::Move, 10, 10);
    scene->dispatchMouseEvent(&move);
    EXPECT_TRUE(currentInside);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);

    // A desktop compatibility context: the fixed-function calls work.
    ASSERT_TRUE(makeCurrent());
    EXPECT_FALSE(scene->getContext()->isOpenGLES());
    glDisable(GL_BLEND);  // something a frame must set again
    doneCurrent();
    frame();
    // A frame leaves no context current, so it must be made current again before GL state can be
    // read.
    ASSERT_TRUE(makeCurrent());
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
    doneCurrent();
    EXPECT_EQ(scene->getViewSize().x, 320);
    scene->setViewRect(0, 0, 10, 0);
    EXPECT_EQ(scene->getViewSize().y, 1);  // a height of 0 is kept as 1
}

// The blend of `alpha` of `top` over `bottom`, as python3 computes it.
int pythonBlend(double top, double bottom, double alpha) {
    // For top 1, bottom 0.2 and alpha 0.5 the script prints round(255 * 0.6), which is 153.
    const std::string script = "print(round(255 * (" + std::to_string(alpha) + " * " + std::to_string(top) + " + (1 - " +
                               std::to_string(alpha) + ") * " + std::to_string(bottom) + ")))";
    const jvtest::CommandResult result = jvtest::runCommand("/usr/bin/python3 -c '" + script + "'");
    // stoi throws on output that does not start with a number, so a run without a result fails the
    // test instead of yielding a colour.
    return std::stoi(result.output);
}

TEST_F(SceneTest, ElementsOnTheScreenReadBackByProbe) {
    open(320, 200);
    auto* red = new Renderable;
    red->setPosition({20, 20})->setSize({60, 40})->setColor(Color::red());
    auto* half = new Renderable;
    half->setPosition({120, 20})->setSize({60, 40})->setColor({1, 1, 0, 1})->setAlpha(0.5f);
    scene->addSubview(red);
    scene->addSubview(half);
    frame();
    jvguitest::flushEvents();
    const QImage screen = jvguitest::grabScreen();
    jvguitest::keepScreenshot(screen, "scene-elements");
    // open() puts the window at (100, 100) of the screen, while elements are placed relative to
    // the window, so each probe adds this offset.
    const int left = 100;
    const int top = 100;
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(screen, left + 50, top + 40), QColor(255, 0, 0), 0));
    // Outside both elements only the background shows: 0.2, 0.4 and 0.6 times 255 give 51, 102 and
    // 153.
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(screen, left + 250, top + 150), QColor(51, 102, 153), 1))
        << jvguitest::probe(screen, left + 250, top + 150).name().toStdString();
    // Yellow at half alpha over the background gives red 153, green 178.5 and blue 76.5; the
    // halves may round either way, which the tolerance of 2 below absorbs.
    const QColor blended(pythonBlend(1, 0.2, 0.5), pythonBlend(1, 0.4, 0.5), pythonBlend(0, 0.6, 0.5));
    const QColor seen = jvguitest::probe(screen, left + 150, top + 40);
    EXPECT_TRUE(jvguitest::near(seen, blended, 2)) << seen.name().toStdString() << " vs " << blended.name().toStdString();
}

// The line appears once per process, so scenes of earlier tests could have used it up; the two
// scenes therefore run in a child. The DISABLED_ prefix keeps that test out of an ordinary run.
TEST(SceneFormat, SelectedFormatLoggedOncePerProcessAsSoftware) {
    EXPECT_TRUE(jvtest::childTestPasses("SceneFormatChild.DISABLED_TwoScenes"));
}

TEST(SceneFormatChild, DISABLED_TwoScenes) {
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        QWindow window;
        window.setGeometry(0, 0, 64, 64);
        TestScene scene;
        ASSERT_TRUE(scene.initOpenGLRenderForWindow(&window));
        scene.uninitOpenGLRender();
    }
    // This loose count catches a second line whatever its values or level; the exact match below
    // then pins both.
    ASSERT_EQ(log.countContaining("Selected format:"), 1) << log.all();
    EXPECT_EQ(log.count(JV::LogLevel::Info,
                        "OpenGLScene::initOpenGLRenderForWindow: Selected format: accelerated=0, bpp=24, depth=0, mcd=0, "
                        "soft=1, icd=0, dBuff=1"),
              1)
        << log.all();
}

TEST(SceneFormat, NoWindowIsRefusedAndUndone) {
    LogCapture log;
    TestScene scene;
    EXPECT_FALSE(scene.initOpenGLRenderForWindow(nullptr));
    EXPECT_EQ(scene.getContext(), nullptr);
    EXPECT_EQ(scene.setups, 0);
    EXPECT_EQ(log.count(JV::LogLevel::Error, "OpenGLScene::initOpenGLRenderForWindow: GetDC failed"), 1) << log.all();
    scene.renderFrame();  // nothing to draw on, nothing happens
    EXPECT_TRUE(scene.frames.empty());
}

}  // namespace
}  // namespace gltest
