// The graph scene: its tree and passes, resizing, the first frames under apitrace, pending
// tracking changes, and the frame step on the engine's settable clocks.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include "ostragui/engine/JV3DUri.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "ostragui/tests/trackers/GraphTestSupport.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

// Drives real HLXTrackersGraphView objects through their members: tests set config, clocks,
// velocities or tracking data, call resize, stepFrame or drawFrame, and compare the resulting
// tree, layout, camera, atlases or delegate records with worked-out values. The fixture tests
// share ClockedTest's two millisecond clocks and captured log, so time moves only when a test
// writes wallMs_ or monoMs_. Tests that need GL create the GlTestContext before the view, so the
// context outlives it. The last test instead re-runs this program in a child process under
// apitrace, with the disabled frame test as its payload, and searches the recorded calls.
std::string dumpTree(const std::shared_ptr<JV3DRenderable>& node, int depth) {
    // Two spaces per level, and a dash for a node without a name: an unnamed child at depth 1 with
    // tag 2 prints as "  - tag 2".
    std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + (node->name.empty() ? "-" : node->name);
    if (!node->fragmentShaderFile.empty()) line += " " + node->fragmentShaderFile;
    if (node->tag != 0) line += " tag " + std::to_string(node->tag);
    // Only render layers have visibility and passes. The cast gives null for other nodes, which
    // therefore print neither "on" nor "off".
    if (auto layer = std::dynamic_pointer_cast<JV3DRenderLayer>(node)) {
        line += layer->visible() ? " on" : " off";
        for (const auto& pass : layer->passes()) line += " [" + pass->vertexShaderFile + " " + pass->fragmentShaderFile + "]";
    }
    std::string text = line + "\n";
    // Children follow their parent in stored order, so a reordering of siblings changes the dump
    // just as a missing node does.
    for (const auto& child : node->children()) text += dumpTree(child, depth + 1);
    return text;
}

// Fixture for the view tests; it differs from ClockedTest only in the wall time at which a test
// starts.
class GraphView : public jvgraphtest::ClockedTest {
protected:
    void SetUp() override {
        // Must run before a test builds a view: it installs the grey image replies and points the
        // engine's clocks at wallMs_ and monoMs_.
        ClockedTest::SetUp();
        // 1700000001000 is a multiple of 3000, so this start leaves a remainder of 1500, the point
        // where the marker's pulse is at its peak alpha of 0.6.
        wallMs_ = 1700000001500;
    }

};

}  // namespace

TEST_F(GraphView, SceneTreeNamesShadersAndPassesWithAndWithoutBlur) {
    // The cards get their panel at the first frame's initialisation.
    const std::string cards = "  - tag 2\n  - tag 3\n";
    // Four spaces mean depth 2: these renderers are children of m_backgroundItemBlurLayer, the
    // layer that carries the dim pass. The overlay lines below have two spaces, so the selected
    // tracker's renderers sit beside that layer, directly under m_baseLayer, and are not part of
    // what it dims.
    const std::string nodes =
        "    lineRenderer shaders/line.frag\n    trackerNodeRenderer shaders/circle.frag\n"
        "    siteNodeRenderer shaders/circle.frag\n";
    const std::string overlay = "  selectedTrackerLineRenderer shaders/line.frag\n"
                                "  selectedTrackerNodeRenderer shaders/circle.frag\n  - shaders/circle.frag\n";
    const std::string dim = " [shaders/basic.vert shaders/pass-dim.frag]";
    const std::string blur = " [shaders/basic.vert shaders/gblur-horizontal.frag] [shaders/basic.vert shaders/gblur-vertical.frag]";
    for (const bool blurEnabled : {true, false}) {
        HLXTrackersGraphViewConfig config;
        config.blurEnabled = blurEnabled;
        HLXTrackersGraphView view(nullptr, config);
        const auto& top = view.renderer->topLevelRenderables();
        ASSERT_EQ(top.size(), 2u);
        std::string dump;
        for (const auto& node : top) dump += dumpTree(node, 0);
        // Turning blur off removes the two blur passes from both layers but leaves the dim pass,
        // which comes first when both are present. Both layers start switched off.
        const std::string expected = "m_baseLayer off" + (blurEnabled ? blur : std::string()) + "\n" +
                                     "  m_backgroundItemBlurLayer off" + dim + (blurEnabled ? blur : std::string()) +
                                     "\n" + nodes + overlay + "-\n" + cards;
        EXPECT_EQ(dump, expected) << "blur " << blurEnabled;

        // Layout with the fixed centre; camera at z 30; base images in their atlases.
        ASSERT_EQ(view.layout->nodes().size(), 1u);
        EXPECT_TRUE(view.centreNode->fixed);
        EXPECT_EQ(view.centreNode->mass, 2.0f);
        EXPECT_EQ(view.renderer->camera().position().z, 30.0f);
        EXPECT_EQ(view.nodeBackgroundNode->tag, "site-or-tracker-bg");
        EXPECT_EQ(view.unsafeBackgroundNode->tag, "unsafe-bg");
        EXPECT_EQ(view.unsafeBugNode->tag, "unsafe-bug-bg");
        EXPECT_EQ(view.shapeAtlas.nodeCount(), 2u);
        EXPECT_EQ(view.siteAtlas.nodeCount(), 1u);
        EXPECT_EQ(view.trackerAtlas.nodeCount(), 0u);
        EXPECT_EQ(view.shapeAtlas.minFilter(), static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
        EXPECT_EQ(view.priv->selectionMarker->getTextureNode(), view.nodeBackgroundNode);
        // Equal only if the view's generator is seeded with 0 and construction has drawn nothing
        // from it; an extra draw in the constructor would shift the sequence and fail here.
        EXPECT_EQ(view.priv->random(), std::mt19937(0)());
    }
}

TEST_F(GraphView, ResizeRefusesTinySidesAndTinyLayers) {
    // layerWidth is the width expected after the call, so a refused resize lists the width left by
    // the last accepted one.
    struct Case {
        int width, height;
        float layerScale;
        bool result;
        int layerWidth;
        bool logged;
    };
    // The rows run in order on one view and depend on each other: rows two and three expect the
    // 800 set by row one, and the last expects 400 x 0.5 = 200 from the row before it. In the last
    // row 400 x 0.001 is 0.4, which truncates to 0.
    const Case cases[] = {
        {800, 600, 1.0f, true, 800, false},
        {1, 600, 1.0f, false, 800, false},   // refused silently, layers untouched
        {800, 1, 1.0f, false, 800, false},
        {400, 300, 0.5f, true, 200, false},
        {400, 300, 0.001f, false, 200, true},  // the scaled layers would be 0 wide
    };
    jvguitest::GlTestContext gl;  // the viewport is clamped to the context's limits
    ASSERT_TRUE(gl.isValid());
    HLXTrackersGraphViewConfig config;
    HLXTrackersGraphView view(nullptr, config);
    for (const Case& c : cases) {
        // Cleared for each case, so the log check below sees only the lines of this case's
        // setConfig and resize.
        log.lines.clear();
        config.layerScale = c.layerScale;
        view.setConfig(config);
        EXPECT_EQ(view.resize(c.width, c.height), c.result) << c.width << "x" << c.height;
        EXPECT_EQ(view.m_baseLayer->size().first, c.layerWidth);
        EXPECT_EQ(view.m_backgroundItemBlurLayer->size().first, c.layerWidth);
        EXPECT_EQ(log.has("3 HLXTrackersGraphView: Invalid size for layers"), c.logged) << log.all();
    }
    // The base layer's visibility follows the blur amount: above zero switches it on, and zero
    // switches it off again.
    view.setBlurAmount(2.0f);
    EXPECT_TRUE(view.m_baseLayer->visible());
    view.setBlurAmount(0.0f);
    EXPECT_FALSE(view.m_baseLayer->visible());
}

TEST_F(GraphView, FirstFrameSharesTexturesAndHandsThemToTheAtlases) {
    jvguitest::GlTestContext gl{128, 128};
    ASSERT_TRUE(gl.isValid());
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    EXPECT_FALSE(view.initialized);
    // Renderers can be built without touching GL; the texture handle stays 0 until the first step
    // and draw have run.
    EXPECT_EQ(view.trackerNodeRenderer->ownTexture(), 0u);  // nothing made before the first paint
    ASSERT_TRUE(view.resize(128, 128));
    view.stepFrame();
    view.drawFrame();
    EXPECT_TRUE(view.initialized);
    EXPECT_EQ(view.renderer->errorState(), 0) << log.all();
    ASSERT_NE(view.trackerNodeRenderer->ownTexture(), 0u);
    // The selected renderers must reuse the handle of their normal counterparts. With a texture of
    // their own they would not see the images that the shared atlas uploads.
    EXPECT_EQ(view.selectedTrackerNodeRenderer->ownTexture(), view.trackerNodeRenderer->ownTexture());
    EXPECT_EQ(view.selectedSiteNodeRenderer->ownTexture(), view.siteNodeRenderer->ownTexture());
    EXPECT_EQ(view.trackerAtlas.texture(), view.trackerNodeRenderer->ownTexture());
    EXPECT_EQ(view.siteAtlas.texture(), view.siteNodeRenderer->ownTexture());
    EXPECT_NE(view.shapeAtlas.texture(), 0u);
    EXPECT_NE(view.shapeAtlas.texture(), view.siteAtlas.texture());
    EXPECT_TRUE(view.shapeAtlas.uploaded());
    EXPECT_TRUE(view.siteAtlas.uploaded());
    // Having a texture and having uploaded to it are separate states: the tracker atlas already
    // holds its renderer's handle, checked above, yet has sent no image.
    EXPECT_FALSE(view.trackerAtlas.uploaded());  // no nodes yet
    gl.readBack(QStringLiteral("graph-first-frame"));
}

TEST_F(GraphView, DampingFadesOnTheMonotonicClockAndPausesOnce) {
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    // A moving graph: a few linked nodes far from rest.
    for (int i = 0; i < 6; ++i) view.layout->addLink(view.centreNode, view.layout->addNode(20.0f + i, -10.0f + 3 * i), nullptr);
    view.markGraphChanged();
    struct Case {
        int64_t atMs;
        float damping;
    };
    // Damping holds at 0.95 for 5000 ms after the change, then falls linearly to 0 over the next
    // 5000. At 7500 half of the fade is left: 0.95 x 0.5 = 0.475. The last case checks that it
    // stays at 0 past the end.
    for (const Case c : {Case{0, 0.95f}, Case{5000, 0.95f}, Case{7500, 0.475f}, Case{10000, 0.0f}, Case{10001, 0.0f}}) {
        // Set again before each step, because a graph that came to rest would take the early pause
        // and hide the fade being measured.
        view.layout->displacementX = 1.0f;  // still moving
        monoMs_ = 1000 + c.atMs;
        view.stepFrame();
        EXPECT_NEAR(view.layout->damping, c.damping, 1e-4f) << c.atMs;
    }
    // The wall clock set back an hour changes nothing.
    view.markGraphChanged();
    // 11000 ms is past the 10000 ms fade, so damping must be 0. Measured on the wall clock, the
    // elapsed time would be negative and the fade would not have begun.
    monoMs_ += 11000;
    wallMs_ -= 3600 * 1000;
    view.stepFrame();
    EXPECT_EQ(view.layout->damping, 0.0f);

    // A graph at rest pauses early, logging once.
    view.markGraphChanged();
    view.stepFrame();
    EXPECT_NEAR(view.layout->damping, 0.95f, 1e-6f);
    log.lines.clear();
    // At 5500 ms the fade alone would give 0.95 x 0.9 = 0.855, so a damping of 0 can only come
    // from the pause at rest.
    monoMs_ += 5500;
    view.layout->displacementX = view.layout->displacementY = 0;
    view.stepFrame();
    EXPECT_EQ(view.layout->damping, 0.0f);
    // A second step while still at rest: the count of one below shows that the pause is logged
    // when it begins and not on every frame.
    monoMs_ += 100;
    view.stepFrame();
    EXPECT_EQ(count("6 HLXTrackersGraphView: Total velocity low, pause"), 1u) << log.all();
}

TEST_F(GraphView, CameraGlidesAndStopsAtItsLimitsAndTheMarkerPulses) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    ASSERT_TRUE(view.resize(800, 600));
    // A step adds the whole velocity to the position, then scales the velocity by 0.7; the clocks
    // stand still here, so the motion is per frame and not per millisecond.
    view.cameraVelocity = glm::vec3(60.0f, -10.0f, 0.0f);
    view.stepFrame();
    JV3DCamera& camera = view.renderer->camera();
    EXPECT_FLOAT_EQ(camera.position().x, 60.0f);
    EXPECT_FLOAT_EQ(view.cameraVelocity.x, 42.0f);  // 0.7 x per frame
    // The target follows the camera in x but keeps z at 0, so the view slides sideways without
    // tilting.
    EXPECT_FLOAT_EQ(camera.target().x, 60.0f);
    EXPECT_EQ(camera.target().z, 0.0f);
    view.stepFrame();
    // 60 + 42 would be 102, which is clamped to 100.
    EXPECT_FLOAT_EQ(camera.position().x, 100.0f);  // L = max(800/8, 600/8, bounds) = 100
    EXPECT_EQ(view.cameraVelocity.x, 0.0f);         // stopped at its limit
    // Two steps of damping on y: -10 x 0.7 x 0.7 = -4.9. Hitting a limit clears the velocity of
    // that axis alone.
    EXPECT_FLOAT_EQ(view.cameraVelocity.y, -4.9f);  // the other axis glides on
    // The camera already stands at z 30, its nearest distance, so moving by -20 is refused and the
    // velocity cleared.
    view.cameraVelocity = glm::vec3(0, 0, -20.0f);
    view.stepFrame();
    EXPECT_EQ(camera.position().z, 30.0f);
    EXPECT_EQ(view.cameraVelocity.z, 0.0f);

    // mod is the wall time's remainder within the 3000 ms pulse period.
    struct Case {
        int64_t mod;
        float alpha;
    };
    const auto& marker = view.priv->selectionMarker;
    // The alpha is 0.2 + 0.4 x sin(pi x mod / 3000): 0.6 at 1500, 0.2 at 0, and about 0.483 at
    // 750.
    for (const Case c : {Case{1500, 0.6f}, Case{0, 0.2f}, Case{750, 0.2f + 0.4f * std::sin(float(M_PI) / 4)}}) {
        wallMs_ = 1700000001000 - (1700000001000 % 3000) + c.mod;
        view.stepFrame();
        // The marker has no colour of its own to read; its pulse is written to the alpha of its
        // slot in the site renderer's background colours.
        EXPECT_NEAR(view.siteNodeRenderer->backgroundColors[static_cast<size_t>(marker->slot())].a, c.alpha, 1e-5f);
    }
}

namespace {
// Keeps the node names and new states in call order and drops the rest. The view holds a pointer
// to it, so it must be declared before the view.
struct StateRecorder : HLXTrackersGraphViewDelegate {
    void onNodeDetails(HLXTrackersGraphView&, const NodeDetails& details) override { names.push_back(details.nodeName); }
    void onCheckForSpecialImage(const std::string&) override {}
    void onNodeClicked(HLXTrackersGraphView&, int32_t, const std::string&) override {}
    void onStateChanged(HLXTrackersGraphView&, int32_t, int32_t now) override { states.push_back(now); }
    std::vector<std::string> names;
    std::vector<int32_t> states;
};
}  // namespace

TEST_F(GraphView, PendingDocumentsApplyInOrderAndFlyInOnlyAfterAnEmptyLog) {
    StateRecorder delegate;
    HLXTrackersGraphView view(&delegate, HLXTrackersGraphViewConfig{});
    HLXTrackingUpdateCounts counts;
    auto data = view.trackingData();
    // The inner key is an index into that document's referers, and the first number of the pair is
    // the amount to add: here one block of t.com on a.com.
    data->update(R"({"next":1,"referers":["a.com"],"trackingBlocks":{"t.com":{"0":[1,1]}}})", counts);
    view.stepFrame();  // the first data after an empty log: the fly-in (state 1)
    EXPECT_EQ(delegate.states, (std::vector<int32_t>{1}));
    // Back to state 0, so that a second fly-in would show up as another 1 in the recorded states.
    view.setState(0);
    view.setSelectedEntity(view.trackers.at("t.com")->entity);
    // Two updates are queued before a single step, which must apply both. In the second, key "1"
    // points at b.com, because the index refers to that document's own list.
    data->update(R"({"next":2,"referers":["a.com"],"trackingBlocks":{"t.com":{"0":[2,1]}}})", counts);
    data->update(R"({"next":3,"referers":["a.com","b.com"],"trackingCookies":{"t.com":{"1":[4,1]}}})", counts);
    data->update(R"({"next":4,"referers":["c.com"]})", counts);  // nothing added: not queued
    log.lines.clear();
    view.stepFrame();
    EXPECT_EQ(count("5 HLXTrackersGraphView: 2 graph data updates"), 1u) << log.all();
    // In order: 1 + 2 blocks on a.com, then 4 cookies on b.com.
    const auto& tracker = view.trackers.at("t.com");
    EXPECT_EQ(tracker->links.at("a.com")->blocks, 3u);
    EXPECT_EQ(tracker->links.at("b.com")->cookies, 4u);
    EXPECT_EQ(tracker->count, 7u);
    // The 0 comes from the setState call above.
    EXPECT_EQ(delegate.states, (std::vector<int32_t>{1, 0}));  // no second fly-in
    EXPECT_TRUE(view.priv->pendingChanges.empty());
    // The selected tracker changed: its details went out once, then the flag is cleared.
    EXPECT_EQ(delegate.names, (std::vector<std::string>{"t.com"}));
    // With nothing pending, a step must not send the details again.
    view.stepFrame();
    EXPECT_EQ(delegate.names.size(), 1u);
}

TEST_F(GraphView, UpdatesFromAnotherThreadAreEachAppliedOnce) {
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    // The view is guarded from outside: both threads hold this mutex for a whole update or a whole
    // step, so the queue of pending changes is never touched by two threads at once.
    std::mutex viewMutex;  // the view item's mutex
    constexpr int kUpdates = 2000;
    std::atomic<bool> done{false};
    std::thread gui([&] {
        for (int i = 1; i <= kUpdates; ++i) {
            std::lock_guard<std::mutex> lock(viewMutex);
            HLXTrackingUpdateCounts counts;
            // i % 20 spreads the 2000 updates over h0.com to h19.com, 100 for each host.
            view.trackingData()->update(
                "{\"next\":" + std::to_string(i) + ",\"unsafeBlocks\":{\"h" + std::to_string(i % 20) + ".com\":{\"-1\":[1,1]}}}",
                counts);
        }
        done = true;
    });
    int frames = 0;
    while (!done.load()) {
        {
            std::lock_guard<std::mutex> lock(viewMutex);
            view.stepFrame();
            ++frames;
        }
        std::this_thread::yield();  // lets the updating thread in sooner; correctness does not depend on it
    }
    gui.join();
    // Updates made between the last step and the setting of done are still queued; without this
    // step the total could fall short.
    view.stepFrame();  // whatever arrived after the last frame
    // Each update adds 1 to one of 20 hosts: applied exactly once each.
    uint64_t total = 0;
    for (const auto& [name, entry] : view.unsafeSites) total += entry->count;
    EXPECT_EQ(view.unsafeSites.size(), 20u);
    // A lost update would make the sum smaller, and one applied twice would make it larger.
    EXPECT_EQ(total, static_cast<uint64_t>(kUpdates));
    EXPECT_GT(frames, 0);
}

// Run by the test below under apitrace: construction, then two frames, with glFinish marks
// between them. JV_TEST_DIM sets the dim amount (and switches the dim layer on).
TEST_F(GraphView, DISABLED_FramesForTrace) {
    jvguitest::GlTestContext gl{128, 128};
    ASSERT_TRUE(gl.isValid());
    QOpenGLFunctions* f = gl.context()->functions();
    // Six glFinish marks cut the trace into the seven sections that GraphTrace expects. Adding,
    // removing or moving one shifts the section numbers used there.
    f->glFinish();
    auto view = std::make_unique<HLXTrackersGraphView>(nullptr, HLXTrackersGraphViewConfig{});
    f->glFinish();
    // The variable must be set to a number; traceSections passes it in the child's command line.
    const float dim = std::stof(std::getenv("JV_TEST_DIM"));
    view->dimAmount = dim;
    view->m_backgroundItemBlurLayer->setVisible(dim > 0);
    ASSERT_TRUE(view->resize(128, 128));
    view->stepFrame();
    view->drawFrame();
    f->glFinish();
    view->stepFrame();
    view->drawFrame();
    f->glFinish();
    gl.readBack(QStringLiteral("graph-frame-dim-") + QString::number(dim));
    f->glFinish();
    // Destroyed explicitly between two marks and while the context still exists, so that its GL
    // deletions get a section of their own, apart from the context's teardown.
    view.reset();
    f->glFinish();
}

namespace {

// The GL calls between the glFinish marks, one section per line.
std::vector<std::string> traceSections(float dim) {
    const std::string trace = plat::statePath("graph.trace");
    const std::string command =
        jvtest::childTestCommand("GraphView.DISABLED_FramesForTrace",
                                 "JV_TEST_DIM=" + std::to_string(dim) + " apitrace trace -o '" + trace + "'") +
        " > /dev/null 2>&1";
    // A failed child run gives an empty list, which the caller's check for seven sections reports
    // as a failed trace.
    if (jvtest::runCommand(command).exitCode != 0) return {};
    // Call numbers are left out so that a line starts with the function's name, which the
    // glUniform1f search relies on.
    const auto dump = jvtest::runCommand("apitrace dump --call-nos=no '" + trace + "'");
    // Starts with one empty section for the calls before the first mark, so n marks give n + 1
    // sections. The mark lines themselves are dropped.
    std::vector<std::string> sections(1);
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("glFinish()") != std::string::npos) {
            sections.emplace_back();
            continue;
        }
        sections.back() += line + "\n";
    }
    return sections;
}

// Counts matches, restarting one character after each hit, so overlapping ones count too.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(GraphTrace, NoGlBeforeTheFirstPaintAndUploadsOnlyWhatChanged) {
    // 0.75 and 0.875 are exact in binary, so their printed form can be compared as text.
    for (const auto& [dim, opacity] : {std::pair<float, const char*>{2.0f, "0.75"}, {1.0f, "0.875"}}) {
        const std::vector<std::string> sections = traceSections(dim);
        ASSERT_EQ(sections.size(), 7u) << "trace failed";
        // [1] construction, [2] first frame, [3] second frame, [4] read-back, [5] destruction.
        EXPECT_EQ(sections[1].find("gl"), std::string::npos) << sections[1];
        EXPECT_EQ(occurrences(sections[2], "glTexImage2D(target = GL_TEXTURE_2D, level = 0, internalformat = GL_LUMINANCE"), 2u)
            << "the shape and site atlases, not the empty tracker atlas";
        // Nothing changed between the two frames, so the second must upload nothing. Both names
        // are searched because "glTexImage2D" is not contained in "glTexSubImage2D".
        EXPECT_EQ(occurrences(sections[3], "glTexImage2D"), 0u);
        EXPECT_EQ(occurrences(sections[3], "glTexSubImage2D"), 0u);
        // The dim pass sets u_opacity = 1 - dim / 8 with glUniform1f.
        bool opacitySet = false;
        // Looks through the second frame line by line for a glUniform1f call with the expected
        // value; the uniform is recognised by that value, not by its name.
        std::istringstream calls(sections[3]);
        for (std::string call; std::getline(calls, call);)
            if (call.rfind("glUniform1f(", 0) == 0 && call.find(std::string("v0 = ") + opacity + ")") != std::string::npos)
                opacitySet = true;
        EXPECT_TRUE(opacitySet) << "u_opacity " << opacity << "\n" << sections[3];
        // The dim layer's render target goes with the view.
        EXPECT_GE(occurrences(sections[5], "glDeleteTextures"), 1u) << sections[5];
        // At least one, not an exact number, since the view may own further GL objects that are
        // released in the same section.
        EXPECT_GE(occurrences(sections[5], "glDeleteFramebuffers"), 1u) << sections[5];
    }
}
