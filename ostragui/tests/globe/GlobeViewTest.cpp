// The globe view in a 500 x 500 Qt Quick scene on Mesa's llvmpipe under Xvfb (threaded render
// loop), driven by a settable clock: each clock step waits for a paint that read it, and
// screenshots are read back with grabWindow. The earth is checked against xplanet's map as
// ImageMagick reads it, the pin against the Finnish flag's blue, rotations against glm.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImageReader>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/host/JV3DHostCallbacks.h"
#include "ostragui/globe/GlobeViewRenderer.h"
#include "ostragui/globe/HLXFlagPinRenderable.h"
#include "ostragui/globe/HLXGlobeRenderable.h"
#include "ostragui/globe/HLXGlobeView.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/testsupport/QuickScene.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The clock both engine clocks read: moved only by the tests.
std::atomic<int64_t> fakeNs{1000000000000LL};

// Engine lines with the thread that wrote them; installed once, before any view exists.
struct LogLine {
    std::string text;
    std::thread::id thread;
};
std::mutex logMutex;
std::vector<LogLine> logLines;

std::vector<LogLine> logSnapshot() {
    std::lock_guard<std::mutex> lock(logMutex);
    return logLines;
}
int countLines(const std::string& text) {
    int n = 0;
    for (const auto& line : logSnapshot())
        if (line.text == text) ++n;
    return n;
}

const char* kEarthMap = "/usr/share/xplanet/images/earth.jpg";

// Land as the cube faces were made from the map (ostragui/qml/tools/cube_faces.py).
bool isLand(int r, int g, int b) {
    return (r + g > 1.25 * b && r + g + b > 60) || r + g + b > 450;
}

// The map's land or sea at a place, read by ImageMagick (the map scaled as the faces were).
bool mapShowsLand(float latitude, float longitude) {
    const int width = 1024, height = 512;
    const int x = std::min(width - 1, static_cast<int>((longitude / 360.0f + 0.5f) * width));
    const int y = std::min(height - 1, static_cast<int>((0.5f - latitude / 180.0f) * height));
    const std::string command = std::string("convert ") + kEarthMap + " -resize 1024x512! -format '%[fx:int(255*p{" +
                                std::to_string(x) + "," + std::to_string(y) + "}.r)] %[fx:int(255*p{" +
                                std::to_string(x) + "," + std::to_string(y) + "}.g)] %[fx:int(255*p{" +
                                std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:";
    const jvtest::CommandResult result = jvtest::runCommand(command);
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(std::sscanf(result.output.c_str(), "%d %d %d", &r, &g, &b), 3) << command << " -> " << result.output;
    return isLand(r, g, b);
}

bool isFlagBlue(const QColor& c) {
    return c.blue() > 60 && c.blue() > c.red() + 50 && c.blue() > c.green() + 25;
}

// Host callbacks, the line collector, the clock and the QML type: once per program, before
// any view exists.
void setUpProgramOnce() {
    static bool once = false;
    if (once) return;
    once = true;
    setupJV3DHostCallbacks(false);
    jv3d::logCallback = [](JV3DLogLevel, const char* tag, const char* text) {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.push_back({std::string(tag) + ": " + text, std::this_thread::get_id()});
    };
    JV3DUtils::setClockSource({[] { return fakeNs.load(); }, [] { return fakeNs.load(); }});
    qmlRegisterType<HLXGlobeView>("Ostra", 1, 0, "HLXGlobeView");
}

class GlobeScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setUpProgramOnce(); }

    void SetUp() override {
        view_ = jvguitest::loadQuickScene(JV_SOURCE_DIR "/ostragui/tests/globe/globe_scene.qml", QSize(500, 500));
        ASSERT_NE(view_, nullptr);
        QObject::connect(view_.get(), &QQuickWindow::frameSwapped, view_.get(), [this] { ++swaps_; },
                         Qt::DirectConnection);
        view_->show();
        globe_ = view_->rootObject()->findChild<HLXGlobeView*>("LocationsWindowGlobe3D");
        ASSERT_NE(globe_, nullptr);
        renderer_ = globe_->globeRenderer();
        ASSERT_TRUE(jvguitest::processEventsUntil([this] { return engineFrames() >= 1 && swaps_ >= 1; }));
    }

    void TearDown() override {
        view_.reset();
        jvguitest::flushEvents();
    }

    uint32_t engineFrames() {
        Lock lock(globeRenderMutex());
        return renderer_->engine() ? renderer_->engine()->frameCounter : 0;
    }

    // Moves the clock and, while something moves, waits for a paint that read the new time.
    void advance(int64_t ms) {
        uint32_t before = 0;
        {
            Lock lock(globeRenderMutex());
            fakeNs += ms * 1000000;
            before = renderer_->engine()->frameCounter;
        }
        if (!renderer_->isIdle())
            ASSERT_TRUE(jvguitest::processEventsUntil([&] { return engineFrames() > before; }));
    }

    // Steps the clock in 50 ms steps until the condition holds (a flag load in flight is
    // waited for: its result wakes the renderer).
    bool settle(const std::function<bool()>& condition) {
        for (int i = 0; i < 400; ++i) {
            {
                Lock lock(globeRenderMutex());
                if (condition()) return true;
            }
            if (renderer_->isIdle())
                jvguitest::processEventsUntil([&] {
                    Lock lock(globeRenderMutex());
                    return !renderer_->isIdle() || condition();
                }, 5000);
            advance(50);
        }
        return false;
    }

    bool rotationAndPinDone() {
        auto rotation = renderer_->globe()->rotationAnimation();
        auto shown = renderer_->flagPin()->showAnimation();
        return rotation && rotation->state() == JV3DAnimation::Finished && shown &&
               shown->state() == JV3DAnimation::Finished && renderer_->flagPin()->shown() &&
               renderer_->engine()->animationCount() == 0;
    }

    void setNode(const QString& id, const QString& code, double latitude, double longitude, bool force = false) {
        ASSERT_TRUE(QMetaObject::invokeMethod(globe_, "setNode", Q_ARG(QString, id), Q_ARG(QString, code),
                                              Q_ARG(double, latitude), Q_ARG(double, longitude),
                                              Q_ARG(qlonglong, 500), Q_ARG(bool, force)));
    }

    glm::mat4 globeMatrix() {
        Lock lock(globeRenderMutex());
        return renderer_->globe()->transform().localMatrix();
    }

    // Window pixel (top row first) of a world point.
    glm::vec2 toWindow(const glm::vec3& world) {
        Lock lock(globeRenderMutex());
        JV3DCamera& camera = renderer_->engine()->camera();
        const glm::vec3 p = glm::project(world, camera.viewMatrix(), camera.projectionMatrix(), camera.viewport());
        return {p.x, static_cast<float>(view_->height()) - p.y};
    }

    QImage grab(const QString& name) {
        QImage image = view_->grabWindow().convertToFormat(QImage::Format_RGBA8888);
        jvguitest::keepScreenshot(image, name);
        return image;
    }

    std::unique_ptr<QQuickView> view_;
    HLXGlobeView* globe_ = nullptr;
    GlobeViewRenderer* renderer_ = nullptr;
    std::atomic<int> swaps_{0};
};

TEST_F(GlobeScene, PaintsOffTheGuiThreadAndSpinsUntilTheFirstSite) {
    std::thread::id initThread;
    for (const auto& line : logSnapshot())
        if (line.text == "HLXGlobeRenderable: HLXGlobeRenderable::init") initThread = line.thread;
    EXPECT_NE(initThread, std::thread::id());
    EXPECT_NE(initThread, std::this_thread::get_id()) << "paint ran on the GUI thread";

    // 12 degrees per second about the globe's own axis.
    const glm::mat4 before = globeMatrix();
    advance(1000);
    const glm::mat4 after = globeMatrix();
    const glm::mat4 expected = glm::rotate(before, glm::radians(12.0f), glm::vec3(0, 1, 0));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(after[c][r], expected[c][r], 1e-4) << c << "," << r;

    setNode("helsinki", "fi", 60.17, 24.94);
    ASSERT_TRUE(settle([this] { return rotationAndPinDone(); }));
    const glm::mat4 placed = globeMatrix();
    advance(1000);
    advance(1000);
    {
        Lock lock(globeRenderMutex());
        EXPECT_FALSE(renderer_->globe()->autoRotate());
        EXPECT_EQ(renderer_->engine()->animationCount(), 0u) << "the spin came back";
    }
    EXPECT_EQ(globeMatrix(), placed);

    // Standing still it asks for no frames: half a second of its 20 ms ticks synchronises the
    // scene at most for the one frame that may still have been on its way.
    ASSERT_TRUE(renderer_->isIdle());
    std::atomic<int> syncs{0};
    const QMetaObject::Connection counting = QObject::connect(
        view_.get(), &QQuickWindow::beforeSynchronizing, view_.get(), [&syncs] { ++syncs; }, Qt::DirectConnection);
    jvguitest::processEventsUntil([] { return false; }, 500);
    QObject::disconnect(counting);
    EXPECT_LE(syncs.load(), 1) << "the still globe kept waking the render thread";
}

// Counts the item's timer events (its 20 ms frame ticks).
struct TickCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++ticks;
        return false;
    }
    std::atomic<int> ticks{0};
};

// On a clock that does not move: the spin keeps asking for frames; a globe facing its site
// asks for none (no engine frame, no swap of the window) until something changes: a
// property write brings a frame, a new site the frames of its turn.
TEST_F(GlobeScene, StillGlobeAsksForNoFrameUntilSomethingMoves) {
    TickCounter counter;
    globe_->installEventFilter(&counter);
    auto waitTicks = [&](int n) {
        const int until = counter.ticks + n;
        return jvguitest::processEventsUntil([&] { return counter.ticks >= until; });
    };
    auto stillFor10Ticks = [&](const char* after) {
        ASSERT_TRUE(jvguitest::processEventsUntil([this] { return renderer_->isIdle(); })) << after;
        const uint32_t frames = engineFrames();
        const int swaps = swaps_;
        ASSERT_TRUE(waitTicks(10));
        EXPECT_EQ(engineFrames(), frames) << "frames drawn while still, after " << after;
        // A tick during the paint that went idle may have asked for one more window frame,
        // which then skips the globe.
        EXPECT_LE(swaps_ - swaps, 1) << "the window kept swapping while still, after " << after;
        EXPECT_TRUE(renderer_->isIdle()) << after;
    };

    // Spinning: the ticks keep drawing, even with the clock at rest (the spin never ends).
    uint32_t frames = engineFrames();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return engineFrames() >= frames + 3; }))
        << "the spinning globe drew no frames";
    EXPECT_FALSE(renderer_->isIdle());

    setNode("helsinki", "fi", 60.17, 24.94);
    ASSERT_TRUE(settle([this] { return rotationAndPinDone(); }));
    stillFor10Ticks("the first site");

    frames = engineFrames();
    globe_->setProperty("globeBorderWidth", 0.5f);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return engineFrames() > frames; })) << "a property write drew nothing";
    stillFor10Ticks("a property write");

    // A new site: its turn keeps drawing until the clock has moved past its end.
    frames = engineFrames();
    setNode("sydney", "au", -33.87, 151.21);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return engineFrames() >= frames + 3; }))
        << "the turn to a new site drew no frames";
    EXPECT_FALSE(renderer_->isIdle());
    ASSERT_TRUE(settle([this] { return rotationAndPinDone(); }));
    stillFor10Ticks("the second site");
    globe_->removeEventFilter(&counter);
}

struct EarthCase {
    const char* face;
    float latitude, longitude;  // the site; the probe lies 8 degrees south of it
};

TEST_F(GlobeScene, EachCubeFaceShowsLandAndSeaWhereTheMapHasThem) {
    const EarthCase cases[] = {
        {"positive_x", 28, 78},  {"positive_x", -12, 80},  {"negative_x", -2, -55}, {"negative_x", 8, -120},
        {"positive_z", 8, 20},   {"positive_z", -22, -10}, {"negative_z", 8, 180},  {"negative_z", 40, 140},
        {"positive_y", 78, 100}, {"negative_y", -72, 0},
    };
    int land = 0, sea = 0, n = 0;
    for (const EarthCase& c : cases) {
        setNode(QString("site%1").arg(n++), "fi", c.latitude, c.longitude);
        ASSERT_TRUE(settle([this] { return rotationAndPinDone(); })) << c.face;
        const float probeLatitude = c.latitude - 8;
        const glm::vec3 probe = glm::vec3(globeMatrix() * glm::vec4(HLXGlobeRenderable::direction(probeLatitude, c.longitude), 1));
        ASSERT_LT(probe.z, -0.5f) << "the probe faces away from the camera";
        const glm::vec2 at = toWindow(probe);
        const QImage image = grab(QString("earth_%1_%2_%3").arg(c.face).arg(c.latitude).arg(c.longitude));
        const QColor pixel = jvguitest::probe(image, static_cast<int>(at.x), static_cast<int>(at.y));
        const bool drawnLand = pixel.red() > 160 && pixel.green() > 160 && pixel.blue() > 160;
        const bool drawnSea = pixel.red() < 60 && pixel.green() < 60 && pixel.blue() < 60;
        ASSERT_TRUE(drawnLand || drawnSea) << c.face << " " << pixel.name(QColor::HexArgb).toStdString();
        const bool expected = mapShowsLand(probeLatitude, c.longitude);
        EXPECT_EQ(drawnLand, expected) << c.face << " site " << c.latitude << "," << c.longitude << " probe at "
                                       << at.x << "," << at.y;
        (expected ? land : sea)++;
    }
    // The table holds both kinds, so a globe drawn all land or all sea fails.
    EXPECT_GE(land, 3);
    EXPECT_GE(sea, 3);
}

TEST_F(GlobeScene, FlagPinShowsTheCountryFlagAboveTheCentre) {
    setNode("x", "fi", 60.17, 24.94);
    ASSERT_TRUE(settle([this] { return rotationAndPinDone(); }));
    auto flagBox = [this] {
        Lock lock(globeRenderMutex());
        const glm::mat4 pin = renderer_->flagPin()->transform().localMatrix();
        glm::vec2 low(1e9f), high(-1e9f);
        for (float x : {-0.125f, 0.125f})
            for (float y : {0.2f, 0.45f}) {
                const glm::vec2 p = toWindow(glm::vec3(pin * glm::vec4(x, y, 0, 1)));
                low = glm::min(low, p);
                high = glm::max(high, p);
            }
        return std::make_pair(low, high);
    };
    const auto box = flagBox();
    const glm::vec2 low = box.first, high = box.second;
    // Above the globe's centre (250, 250), about a quarter of a globe radius wide.
    EXPECT_LT(high.y, 250.0f);
    EXPECT_NEAR((low.x + high.x) / 2, 250.0f, 2.0f);
    EXPECT_GT(high.x - low.x, 20.0f);
    // The page draws this globe at the window's scale, up to twice this size: the flag's
    // picture has at least as many pixels as the pin's flag area then covers.
    const QSize picture = QImageReader(":/images/flags/flag_fi.png").size();
    const qreal largest = 2 * view_->effectiveDevicePixelRatio();
    EXPECT_GE(picture.width(), std::ceil((high.x - low.x) * largest)) << picture.width();
    EXPECT_GE(picture.height(), std::ceil((high.y - low.y) * largest)) << picture.height();

    auto countBlue = [&](const QImage& image, bool inside) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool in = x >= low.x - 2 && x <= high.x + 2 && y >= low.y - 2 && y <= high.y + 2;
                if (in == inside && isFlagBlue(image.pixelColor(x, y))) ++n;
            }
        return n;
    };
    const QImage finland = grab("pin_fi");
    EXPECT_GT(countBlue(finland, true), 30);
    EXPECT_EQ(countBlue(finland, false), 0);

    // No flag for the code: an opaque white flag area.
    setNode("y", "zz", 60.17, 24.94);
    ASSERT_TRUE(settle([this] { return rotationAndPinDone() && renderer_->flagPin()->countryCode() == "zz"; }));
    const QImage unknown = grab("pin_unknown");
    EXPECT_EQ(countBlue(unknown, true), 0);
    const QColor centre = jvguitest::probe(unknown, static_cast<int>((low.x + high.x) / 2), static_cast<int>((low.y + high.y) / 2));
    EXPECT_TRUE(jvguitest::near(centre, QColor(255, 255, 255, 255), 8)) << centre.name(QColor::HexArgb).toStdString();
    EXPECT_GE(countLines("HLXFlagPinRenderable: Failed to load bitmap"), 1);

    // The same id again without force: nothing starts, not even for another place or country.
    std::shared_ptr<JV3DAnimation> hide;
    {
        Lock lock(globeRenderMutex());
        hide = renderer_->flagPin()->hideAnimation();
    }
    setNode("y", "fi", 10, 10);
    {
        Lock lock(globeRenderMutex());
        EXPECT_EQ(renderer_->engine()->animationCount(), 0u);
        EXPECT_EQ(renderer_->flagPin()->hideAnimation(), hide);
        EXPECT_EQ(renderer_->flagPin()->countryCode(), "zz");
    }
    EXPECT_TRUE(renderer_->isIdle());
}

TEST_F(GlobeScene, RotationsFaceTheSiteAndPolesStayFinite) {
    const std::pair<float, float> places[] = {{0, 0}, {60.17f, 24.94f}, {-33.87f, 151.21f}, {90, 0}, {-90, 45}};
    int n = 0;
    for (const auto& [latitude, longitude] : places) {
        setNode(QString("r%1").arg(n++), "fi", latitude, longitude);
        ASSERT_TRUE(settle([this] { return rotationAndPinDone(); })) << latitude << "," << longitude;
        const glm::mat4 m = globeMatrix();
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(m[c][r])) << latitude << "," << longitude;
        const glm::vec3 facing = glm::vec3(m * glm::vec4(HLXGlobeRenderable::direction(latitude, longitude), 0));
        EXPECT_NEAR(facing.x, 0, 1e-5) << latitude << "," << longitude;
        EXPECT_NEAR(facing.y, 0, 1e-5) << latitude << "," << longitude;
        EXPECT_NEAR(facing.z, -1, 1e-5) << latitude << "," << longitude;
        if (std::fabs(latitude) < 90) {
            const glm::mat4 oracle = glm::mat4_cast(glm::quat_cast(
                glm::lookAt(glm::vec3(0), HLXGlobeRenderable::direction(latitude, longitude), glm::vec3(0, 1, 0))));
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], oracle[c][r], 1e-5);
        } else {
            // glm's own look-at has no answer at the south pole (a zero side vector): the
            // fault the pole case mends.
            const glm::mat4 degenerate = glm::lookAt(glm::vec3(0), HLXGlobeRenderable::direction(latitude, longitude),
                                                     glm::vec3(0, 1, 0));
            if (latitude < 0) EXPECT_FALSE(std::isfinite(degenerate[0][0]));
        }
        // The globe is still drawn: lit pixels around the centre.
        const QImage image = grab(QString("rotation_%1_%2").arg(latitude).arg(longitude));
        int lit = 0;
        for (int y = 150; y < 350; ++y)
            for (int x = 150; x < 350; ++x) lit += image.pixelColor(x, y).lightness() > 100;
        EXPECT_GT(lit, 500) << latitude << "," << longitude;
    }
    // (0, 0) turns the point (0, 0, 1) to (0, 0, -1).
    setNode("zero", "fi", 0, 0);
    ASSERT_TRUE(settle([this] { return rotationAndPinDone(); }));
    const glm::vec3 front = glm::vec3(globeMatrix() * glm::vec4(0, 0, 1, 0));
    EXPECT_NEAR(glm::distance(front, glm::vec3(0, 0, -1)), 0.0f, 1e-5f);

    // A second rotation to the same place starts from there and stays there all the way.
    const glm::mat4 reached = globeMatrix();
    setNode("zero", "fi", 0, 0, true);
    advance(0);
    advance(250);
    const glm::mat4 halfway = globeMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(halfway[c][r], reached[c][r], 1e-6);
    ASSERT_TRUE(settle([this] { return rotationAndPinDone(); }));
}

// Pixels of two screenshots whose channels differ by more than the tolerance.
int differingPixels(const QImage& a, const QImage& b, int tolerance) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!jvguitest::near(a.pixelColor(x, y), b.pixelColor(x, y), tolerance)) ++n;
    return n;
}

// The rim band follows the width; a zero width draws none: the same picture as a width too
// thin to reach any visible pixel, not the band and not a broken colour.
TEST_F(GlobeScene, BorderWidthZeroDrawsNoRimBand) {
    setNode("rim", "fi", 0, 0);
    ASSERT_TRUE(settle([this] { return rotationAndPinDone(); }));
    auto withWidth = [&](float width, const char* name) {
        EXPECT_TRUE(globe_->setProperty("globeBorderWidth", width));
        advance(0);
        return grab(name);
    };
    const QImage band = withWidth(0.75f, "rim_band");
    const QImage none = withWidth(0.0f, "rim_none");
    const QImage thin = withWidth(0.0001f, "rim_thin");
    EXPECT_LE(differingPixels(none, thin, 1), 10);
    // The band covers the outer part of the disc (some 40000 pixels here).
    EXPECT_GT(differingPixels(band, none, 15), 10000);
    EXPECT_EQ(differingPixels(withWidth(0.75f, "rim_band_again"), band, 1), 0);
}

TEST_F(GlobeScene, PropertiesRoundTripAndFourArgumentSetNodeSplitsItsDuration) {
    // The screen's own colours, as its completion handler set them.
    EXPECT_TRUE(jvguitest::near(globe_->property("globeForegroundColor").value<QColor>(), QColor(255, 255, 255, 255), 0));
    EXPECT_TRUE(jvguitest::near(globe_->property("globeBackgroundColor").value<QColor>(), QColor(0, 0, 0, 0), 0));
    EXPECT_FLOAT_EQ(globe_->property("globeBorderWidth").toFloat(), 0.75f);
    for (const QColor& colour : {QColor::fromRgbF(0.3, 0.6, 0.9, 0.25), QColor(1, 254, 128, 3), QColor(255, 0, 0, 128)}) {
        ASSERT_TRUE(globe_->setProperty("globeBorderColor", colour));
        EXPECT_TRUE(jvguitest::near(globe_->property("globeBorderColor").value<QColor>(), colour, 1))
            << colour.name(QColor::HexArgb).toStdString();
    }
    // Read back premultiplied where the shader needs it.
    globe_->setProperty("globeBackgroundColor", QColor::fromRgbF(1, 0, 0, 0.5));
    {
        Lock lock(globeRenderMutex());
        const glm::vec4 background = renderer_->globe()->backgroundColor();
        EXPECT_NEAR(background.r, 1.0f, 1e-6);
        EXPECT_NEAR(background.a, 128 / 255.0f, 1e-6);
    }

    ASSERT_TRUE(QMetaObject::invokeMethod(globe_, "setNode", Q_ARG(QString, "four"), Q_ARG(QString, "fi"),
                                          Q_ARG(double, 48.85), Q_ARG(double, 2.35)));
    advance(0);  // the first step: both animations start at this time
    std::shared_ptr<JV3DAnimation> rotation, hide;
    {
        Lock lock(globeRenderMutex());
        rotation = renderer_->globe()->rotationAnimation();
        hide = renderer_->flagPin()->hideAnimation();
    }
    ASSERT_TRUE(rotation && hide);
    const std::tuple<int64_t, bool, bool> timeline[] = {{249, false, false}, {1, false, true}, {249, false, true}, {1, true, true}};
    int64_t at = 0;
    for (const auto& [step, rotationDone, hideDone] : timeline) {
        advance(step);
        at += step;
        Lock lock(globeRenderMutex());
        EXPECT_EQ(rotation->state() == JV3DAnimation::Finished, rotationDone) << at << " ms";
        EXPECT_EQ(hide->state() == JV3DAnimation::Finished, hideDone) << at << " ms";
    }
}

// The item's renderer alone on an ES context: a zero side leaves the viewport; the first size
// keeps the view idle, a later change wakes it.
TEST(GlobeViewRendererSizes, ZeroSidesAreIgnoredAndOnlyALaterResizeWakesTheView) {
    jvguitest::GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.isValid());
    GlobeViewRenderer renderer;
    const std::tuple<int, int, unsigned, unsigned, bool> steps[] = {
        {500, 500, 500, 500, true}, {0, 300, 500, 500, true}, {300, 0, 500, 500, true},
        {500, 500, 500, 500, true}, {401, 400, 400, 400, false},
    };
    for (const auto& [w, h, ew, eh, idle] : steps) {
        Lock lock(globeRenderMutex());
        renderer.setViewportSize(w, h);
        EXPECT_EQ(renderer.engine()->camera().viewportSize(), glm::uvec2(ew, eh)) << w << "x" << h;
        EXPECT_EQ(renderer.isIdle(), idle) << w << "x" << h;
    }
}

// The renderer alone on an ES context: while the globe spins the pin sits at scale 0, a point
// that draws no pixel, and costs no draw; once shown it is drawn after the sphere.
TEST(GlobeViewRendererDraws, TheHiddenPinIssuesNoDraw) {
    setUpProgramOnce();
    jvguitest::GlTestContext gl(500, 500);
    ASSERT_TRUE(gl.isValid());
    GlobeViewRenderer renderer;
    Lock lock(globeRenderMutex());
    renderer.setViewportSize(500, 500);
    ASSERT_TRUE(renderer.init());
    renderer.update();
    renderer.draw();
    ASSERT_EQ(renderer.flagPin()->scale(), 0.0f);
    EXPECT_EQ(renderer.engine()->drawCalls, 1) << "the hidden pin was drawn";

    renderer.flagPin()->startShowAnimation(0.0f, 0.0f, 0);
    renderer.update();
    renderer.draw();
    ASSERT_EQ(renderer.flagPin()->scale(), 1.0f);
    EXPECT_EQ(renderer.engine()->drawCalls, 2) << "the shown pin was not drawn";
}

// Its own CTest entry (the backend is chosen once per program): the item has no framebuffer object
// there, so it draws nothing and says so once; the rest of the window still renders.
TEST(SoftwareScene, GlobeDrawsNothingAndTheWindowStillWorks) {
    setUpProgramOnce();
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQuickView view;
    view.setColor(Qt::black);
    view.setSource(QUrl::fromLocalFile(JV_SOURCE_DIR "/ostragui/tests/globe/globe_scene.qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    // A red square in the top-left corner stands for the rest of the window.
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.9\nRectangle { width: 50; height: 50; color: 'red' }", QUrl());
    std::unique_ptr<QQuickItem> square(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(square);
    square->setParentItem(view.rootObject());
    view.resize(500, 500);
    std::atomic<int> swaps{0};
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { ++swaps; }, Qt::DirectConnection);
    view.show();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return swaps >= 1; }));
    ASSERT_EQ(view.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    auto* globe = view.rootObject()->findChild<HLXGlobeView*>("LocationsWindowGlobe3D");
    ASSERT_NE(globe, nullptr);
    const std::string notice = "HLXGlobeView: No OpenGL scene graph: the globe draws nothing";
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return countLines(notice) >= 1; }));
    // More frames that paint the item (each setNode wakes it): still one line.
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(globe, "setNode", Q_ARG(QString, QString("s%1").arg(i)), Q_ARG(QString, "fi"),
                                  Q_ARG(double, 10.0 * i), Q_ARG(double, 20.0));
        const int before = swaps;
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return swaps > before + 1; }));
    }
    EXPECT_EQ(countLines(notice), 1);
    const QImage image = view.grabWindow().convertToFormat(QImage::Format_RGBA8888);
    jvguitest::keepScreenshot(image, "software");
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(image, 25, 25), QColor(255, 0, 0), 2));
    int lit = 0;
    for (int y = 100; y < 400; ++y)
        for (int x = 100; x < 400; ++x) lit += image.pixelColor(x, y).lightness() > 20;
    EXPECT_EQ(lit, 0) << "the globe drew something";
}

}  // namespace
