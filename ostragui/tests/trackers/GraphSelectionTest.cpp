// Pointer input, gestures, selection, unselection and camera moves of the graph, as scripted
// input on the engine's settable clocks.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <atomic>

#include <glm/gtx/string_cast.hpp>
#include <cmath>

#include "ostragui/engine/JV3DUri.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "ostragui/tests/trackers/GraphTestSupport.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "platform/testsupport/RunCommand.h"

namespace {

struct Recorder : HLXTrackersGraphViewDelegate {
    void onNodeDetails(HLXTrackersGraphView&, const NodeDetails& value) override { details.push_back(value); }
    void onCheckForSpecialImage(const std::string&) override {}
    void onNodeClicked(HLXTrackersGraphView&, int32_t kind, const std::string& name) override {
        clicks.emplace_back(kind, name);
    }
    void onStateChanged(HLXTrackersGraphView&, int32_t from, int32_t to) override { states.emplace_back(from, to); }
    std::vector<NodeDetails> details;
    std::vector<std::pair<int32_t, std::string>> clicks;
    std::vector<std::pair<int32_t, int32_t>> states;
};

using States = std::vector<std::pair<int32_t, int32_t>>;

void place(HLXGraphEntry& entry, float x, float y) {
    glm::mat4 local = entry.entity->transform.localMatrix();
    local[3] = glm::vec4(x, y, 0, 1);
    entry.entity->transform.setLocalMatrix(local);
    entry.entity->transform.updateWorldTransform();
    entry.layoutNode->x = x;
    entry.layoutNode->y = y;
}

class GraphSelection : public jvgraphtest::ClockedTest {
protected:
    void SetUp() override {
        ClockedTest::SetUp();
        ASSERT_TRUE(gl.isValid());
        view = std::make_unique<HLXTrackersGraphView>(&delegate, config);
        ASSERT_TRUE(view->resize(800, 600));
        // One site with two trackers and an unsafe site, at known places.
        view->addTracker("site.com", "t1.net", 3, 0, false);
        view->addTracker("site.com", "t2.net", 0, 2, false);
        view->addTracker("other.org", "t1.net", 4, 0, false);
        view->addUnsafeSite("bad.com", 2, false);
        place(*view->sites.at("site.com"), 0, 0);
        place(*view->trackers.at("t1.net"), 6, 0);
        place(*view->trackers.at("t2.net"), -6, 0);
        place(*view->sites.at("other.org"), 12, 6);
        place(*view->unsafeSites.at("bad.com"), 0, 8);
        advance(0);     // the appear and pop animations take their start
        advance(2000);  // nodes risen, pops done
    }
    void TearDown() override {
        view.reset();
        ClockedTest::TearDown();
    }
    // Moves the engine's wall clock on and lets the renderer step its animations.
    void advance(int64_t ms) {
        wallMs_ += ms;
        view->renderer->update(0, 0);
    }
    // Where a graph point shows on screen (pixels from the top left).
    glm::vec2 screenOf(float x, float y) {
        JV3DCamera& camera = view->renderer->camera();
        camera.updateView();
        const glm::vec3 p = camera.projectToScreen(glm::vec3(x, y, 0));
        return {p.x, 600.0f - p.y};
    }
    void tap(glm::vec2 at) {
        JV3DGestureHandler::OnGestureArgs args;
        args.state = Tap;
        args.inputs.inputs.push_back({0, at.x, at.y});
        view->onGesture(args);
    }
    void input(glm::vec2 at, int type) { view->handleManipulationInputs({JV3DGestureInput{type, at.x, at.y}}); }
    glm::vec3 positionOf(const std::shared_ptr<HLXTrackerNodeEntity>& e) { return glm::vec3(e->transform.localMatrix()[3]); }

    jvguitest::GlTestContext gl{800, 600};
    Recorder delegate;
    HLXTrackersGraphViewConfig config;
    std::unique_ptr<HLXTrackersGraphView> view;
};

}  // namespace

TEST_F(GraphSelection, DragStartsAtFourPixelsAndReleaseUnfixesUnlessPinned) {
    const auto site = view->sites.at("site.com");
    const glm::vec2 press = screenOf(0, 0);
    struct Step {
        glm::vec2 offset;
        int type;
        bool moved;
        bool fixed;
    };
    const Step script[] = {
        {{0, 0}, 0, false, true},       // press on the node: fixed
        {{3.9f, 3.9f}, 1, false, true}, // under 4 px in both axes: stays
        {{0, 4.0f}, 1, true, true},     // 4 px in y: the drag starts
        {{0, 4.0f}, 2, true, false},    // a lone release ends it: unfixed
    };
    for (const Step& s : script) {
        input(press + s.offset, s.type);
        EXPECT_EQ(positionOf(site->entity).y != 0.0f, s.moved) << s.offset.y << " type " << s.type;
        EXPECT_EQ(site->layoutNode->fixed, s.fixed) << s.offset.y << " type " << s.type;
    }
    EXPECT_LT(positionOf(site->entity).y, 0.0f);  // 4 px down the screen is towards -y
    EXPECT_EQ(site->layoutNode->y, positionOf(site->entity).y);
    EXPECT_EQ(view->draggedEntity, nullptr);

    // A pinned node stays fixed after its release.
    const auto bad = view->unsafeSites.at("bad.com");
    bad->entity->pinned = true;
    input(screenOf(0, 8), 0);
    EXPECT_TRUE(bad->layoutNode->fixed);
    input(screenOf(0, 8), 2);
    EXPECT_TRUE(bad->layoutNode->fixed);
}

TEST_F(GraphSelection, TapsSelectAndUnselectThroughTheirStates) {
    const auto site = view->sites.at("site.com");
    const auto t1 = view->trackers.at("t1.net");
    const auto t2 = view->trackers.at("t2.net");
    tap(screenOf(0, 0));
    EXPECT_EQ(delegate.clicks, (std::vector<std::pair<int32_t, std::string>>{{1, "site.com"}}));
    EXPECT_EQ(delegate.states, (States{{0, 2}}));
    ASSERT_FALSE(delegate.details.empty());
    EXPECT_EQ(delegate.details.back().nodeName, "site.com");
    advance(0);  // the frame after the tap starts the selection's clock
    advance(249);
    EXPECT_EQ(delegate.states, (States{{0, 2}}));
    advance(1);
    EXPECT_EQ(delegate.states, (States{{0, 2}, {2, 4}}));
    EXPECT_FLOAT_EQ(view->dimAmount, 2.0f);
    // Its trackers sit in the overlay in the site's colour, counting this site's attempts.
    const glm::vec4 colour = site->entity->backgroundColor();
    for (const auto& tracker : {t1, t2}) {
        EXPECT_EQ(tracker->entity->owner.lock(), view->selectedTrackerNodeRenderer);
        EXPECT_EQ(tracker->entity->backgroundColor(), colour);
        EXPECT_TRUE(tracker->entity->pinned);
        const auto& line = tracker->links.at("site.com")->line;
        EXPECT_EQ(line->owner.lock(), view->selectedTrackerLineRenderer);
        EXPECT_FLOAT_EQ(line->width, 0.07f);
    }
    EXPECT_EQ(t1->entity->count, 3u);  // its link to site.com, not its total 7
    EXPECT_EQ(site->entity->owner.lock(), view->selectedSiteNodeRenderer);
    view->renderer->setClearColor(glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
    ASSERT_TRUE(gl.makeCurrent());  // as the item's paint has its target bound
    view->stepFrame();
    view->drawFrame();
    const QImage image = gl.readBack(QStringLiteral("graph-site-selected"));
    // The selected site is drawn sharp in its own colour where it stands.
    const glm::vec2 at = screenOf(0, 0);
    // Inside the node, clear of its initials.
    const QColor drawn = image.pixelColor(static_cast<int>(at.x) - 13, static_cast<int>(at.y) - 13);
    const QColor corner = image.pixelColor(2, 2);
    EXPECT_EQ(corner, QColor(51, 51, 51));  // the clear colour: the frame reached the item's target
    // Its colour over the clear colour at the shape's coverage (the served base image is grey 200).
    const float coverage = static_cast<float>(jvgraphtest::kServedGrey) / 255.0f;
    const glm::vec4 expected = (site->entity->backgroundColor() * coverage + glm::vec4(0.2f) * (1 - coverage)) * 255.0f;
    EXPECT_NEAR(drawn.red(), expected.r, 3) << "site not drawn in its colour";
    EXPECT_NEAR(drawn.green(), expected.g, 3);
    EXPECT_NEAR(drawn.blue(), expected.b, 3);

    // A background tap unselects: 4 -> 3, then 3 -> 0 after 250 ms.
    tap(screenOf(-20, -14));
    EXPECT_EQ(delegate.states.back(), std::make_pair(4, 3));
    EXPECT_EQ(t1->entity->count, 7u);  // its total again at once
    EXPECT_EQ(t1->entity->owner.lock(), view->selectedTrackerNodeRenderer);  // still drawn sharp
    EXPECT_TRUE(view->unselect());
    EXPECT_TRUE(log.has("4 HLXTrackersGraphView: Already unselecting")) << log.all();
    advance(0);
    advance(250);
    EXPECT_EQ(delegate.states.back(), std::make_pair(3, 0));
    EXPECT_FALSE(view->unselect());
    EXPECT_TRUE(log.has("4 HLXTrackersGraphView: Already unselected"));
    for (const auto& tracker : {t1, t2}) {
        EXPECT_EQ(tracker->entity->owner.lock(), view->trackerNodeRenderer);
        EXPECT_FALSE(tracker->layoutNode->fixed);
        EXPECT_FALSE(tracker->entity->pinned);
        const auto& line = tracker->links.at("site.com")->line;
        EXPECT_EQ(line->owner.lock(), view->lineRenderer);
        // Each tracker's lines are appended in turn (t1 also has its line to other.org).
        EXPECT_EQ(line->slot(), view->lineRenderer->particleCount() - (tracker == t1 ? 2 : 1));
        EXPECT_FLOAT_EQ(line->width, 0.04f);
        EXPECT_EQ(view->lineRenderer->backgroundColors[static_cast<size_t>(line->slot())],
                  JV3DUtils::rgbaToVec4(0xDEDEDEFF));
    }
    EXPECT_EQ(site->entity->owner.lock(), view->siteNodeRenderer);
    EXPECT_EQ(view->priv->selectedEntity, nullptr);
    EXPECT_EQ(view->dimAmount, 0.0f);

    // An unsafe site is selected at once, and unselected at once.
    delegate.states.clear();
    place(*view->unsafeSites.at("bad.com"), 0, 8);  // the frame above let the layout move it
    const auto bad = view->unsafeSites.at("bad.com")->entity;
    ASSERT_EQ(bad->transform.worldPosition(), glm::vec3(0, 8, 0));
    tap(screenOf(0, 8));
    EXPECT_EQ(delegate.states, (States{{0, 4}}));
    EXPECT_EQ(view->priv->selectedEntity, view->unsafeSites.at("bad.com")->entity);
    tap(screenOf(0, 8));  // the selected node again: only the click
    EXPECT_EQ(delegate.states, (States{{0, 4}}));
    EXPECT_EQ(delegate.clicks.size(), 3u);
    EXPECT_TRUE(view->unselect());
    EXPECT_EQ(delegate.states, (States{{0, 4}, {4, 0}}));

    // A name only among the unsafe sites is found by a site lookup.
    EXPECT_TRUE(view->selectNodeWithName("bad.com", TypeSite));
    EXPECT_EQ(view->priv->selectedEntity, view->unsafeSites.at("bad.com")->entity);
    EXPECT_FALSE(view->selectNodeWithName("nowhere.com", TypeSite));
}

TEST_F(GraphSelection, PanGlidesDoubleTapAndPinchRespectTheCamera) {
    JV3DCamera& camera = view->renderer->camera();
    // A 10-unit pan adds |2| x 2 = 4 to the glide.
    const glm::vec2 from = screenOf(10, -10), to = screenOf(0, -10);
    input(from, 0);
    ASSERT_TRUE(view->panning);
    input(to, 1);
    EXPECT_NEAR(view->cameraVelocity.x, 4.0f, 1e-3f);
    EXPECT_NEAR(camera.position().x, 10.0f, 1e-3f);
    EXPECT_NEAR(camera.target().x, 10.0f, 1e-3f);
    input(to, 2);
    EXPECT_FALSE(view->panning);

    // Double tap halfway down the ray over 100 ms; a level camera ignores it.
    view->translateCamera(glm::vec3(0, 0, 100), 0, false, true);
    camera.setTarget(glm::vec3(0, 0, 0));
    JV3DGestureHandler::OnGestureArgs doubleTap;
    doubleTap.state = DoubleTap;
    doubleTap.inputs.inputs.push_back({0, 400, 300});
    view->onGesture(doubleTap);
    advance(0);
    advance(100);
    EXPECT_NEAR(camera.position().z, 50.0f, 1e-3f);
    camera.setTarget(glm::vec3(0, 100, 50));
    view->cameraAnimation.reset();
    view->onGesture(doubleTap);
    EXPECT_EQ(view->cameraAnimation, nullptr);
    EXPECT_NEAR(camera.position().z, 50.0f, 1e-3f);

    // Pinch: in at z 30 the camera stays; higher up it comes down along the ray.
    JV3DGestureHandler::OnGestureArgs pinch;
    pinch.state = Pinch;
    pinch.pinchChange = 5;
    pinch.inputs.inputs.push_back({0, 500, 350});
    view->translateCamera(glm::vec3(0, 0, 30), 0, false, true);
    camera.setTarget(glm::vec3(0, 0, 0));
    view->onGesture(pinch);
    EXPECT_EQ(camera.position(), glm::vec3(0, 0, 30));
    view->translateCamera(glm::vec3(0, 0, 200), 0, false, true);
    camera.setTarget(glm::vec3(0, 0, 0));
    view->onGesture(pinch);
    EXPECT_LT(camera.position().z, 200.0f);
}

TEST_F(GraphSelection, CameraMovesJumpAnimateAndBlurOnlyOnDesktop) {
    JV3DCamera& camera = view->renderer->camera();
    EXPECT_EQ(view->translateCamera(0, 0, -50, 0, true, false), glm::vec3(0, 0, 30));  // clamped
    EXPECT_EQ(view->cameraAnimation, nullptr);
    EXPECT_EQ(camera.position(), glm::vec3(0, 0, 30));
    view->cameraVelocity = glm::vec3(1, 1, 0);
    view->translateCamera(0, 0, 100, 100, true, false);  // 30 -> 130
    EXPECT_EQ(view->cameraVelocity, glm::vec3(0.0f));
    advance(0);
    advance(50);
    EXPECT_NEAR(camera.position().z, 80.0f, 1e-3f);
    EXPECT_NEAR(view->blurAmount, 0.25f, 1e-4f);
    EXPECT_TRUE(view->m_baseLayer->visible());
    log.lines.clear();
    view->translateCamera(0, 0, 200, 100, true, true);  // from where the camera is
    EXPECT_TRUE(log.has("5 HLXTrackersGraphView: zoom anim stopped by new translation")) << log.all();
    advance(0);
    advance(50);
    EXPECT_NEAR(camera.position().z, 140.0f, 1e-3f);
    advance(50);
    EXPECT_NEAR(camera.position().z, 200.0f, 1e-3f);
    EXPECT_EQ(view->blurAmount, 0.0f);
    EXPECT_FALSE(view->m_baseLayer->visible());

    HLXTrackersGraphViewConfig mobile = config;
    mobile.mode = 1;
    view->setConfig(mobile);
    view->translateCamera(0, 0, -100, 100, true, false);
    for (int i = 0; i < 3; ++i) {
        advance(40);
        EXPECT_EQ(view->blurAmount, 0.0f);
    }
}

TEST_F(GraphSelection, FitKeepsTheBoxInViewAndTheFlyInBacksOut) {
    JV3DCamera& camera = view->renderer->camera();
    const glm::vec4 box(-40, 25, 60, -15);  // min x, max y, max x, min y
    view->focusOnBounds(box, 500);
    advance(0);
    advance(500);
    camera.updateView();
    for (const glm::vec2 corner : {glm::vec2(box.x, box.y), glm::vec2(box.z, box.y), glm::vec2(box.x, box.w),
                                   glm::vec2(box.z, box.w)}) {
        const glm::vec3 p = camera.projectToScreen(glm::vec3(corner, 0));
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 800.0f);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 600.0f);
    }
    EXPECT_NEAR(camera.position().x, 10.0f, 1e-3f);
    EXPECT_NEAR(camera.position().y, 5.0f, 1e-3f);

    // Fly-in: from (0, 0, 500) to (centre of mass, 70) with ease-out back, state 1.
    delegate.states.clear();
    view->doInitialAnimation();
    EXPECT_EQ(delegate.states, (States{{0, 1}}));
    EXPECT_EQ(camera.position(), glm::vec3(0, 0, 500));
    advance(0);
    advance(500);
    const auto peer = jvtest::runCommand(
        "python3 -c 'u = 0.5 - 1; print(repr(500 - 430 * (1 + 2.70158 * u**3 + 1.70158 * u**2)))'");
    ASSERT_EQ(peer.exitCode, 0);
    EXPECT_NEAR(camera.position().z, std::stof(peer.output), 1e-3f);
    EXPECT_GT(view->dimAmount, 0.0f);  // the opening dim fades over its first second
    advance(600);
    EXPECT_EQ(view->dimAmount, 0.0f);
    // A press ends the opening state.
    input(screenOf(-20, -14), 0);
    EXPECT_EQ(delegate.states, (States{{0, 1}, {1, 0}}));
}

// The fly-in ends at 70 over a small graph (above); over a wide one it stays as high as shows
// every node, so the graph does not open zoomed into its middle.
TEST_F(GraphSelection, TheFlyInOverAWideGraphShowsEveryNode) {
    place(*view->sites.at("site.com"), -90, 0);
    place(*view->trackers.at("t1.net"), 90, 10);
    place(*view->trackers.at("t2.net"), 0, -70);
    place(*view->sites.at("other.org"), 40, 60);
    place(*view->unsafeSites.at("bad.com"), -40, 50);
    view->doInitialAnimation();
    advance(0);
    advance(1100);
    JV3DCamera& camera = view->renderer->camera();
    camera.updateView();
    EXPECT_GT(camera.position().z, 70.0f);
    EXPECT_LT(camera.position().z, 500.0f);
    for (const glm::vec2 at : {glm::vec2(-90, 0), glm::vec2(90, 10), glm::vec2(0, -70), glm::vec2(40, 60), glm::vec2(-40, 50)}) {
        const glm::vec2 p = screenOf(at.x, at.y);
        EXPECT_GT(p.x, 0.0f) << at.x << "," << at.y;
        EXPECT_LT(p.x, 800.0f) << at.x << "," << at.y;
        EXPECT_GT(p.y, 0.0f) << at.x << "," << at.y;
        EXPECT_LT(p.y, 600.0f) << at.x << "," << at.y;
    }
}

// The fly-in is aimed where the nodes are when the data comes; once the layout has spread
// them and rests, the opening view is aimed again, once, so that every node shows in the part
// of the view the panel leaves free.
TEST_F(GraphSelection, TheOpeningViewIsAimedAgainWhenTheLayoutFirstRests) {
    view->setCenteringMargins(200, 0, 0, 0);
    view->doInitialAnimation();
    advance(0);
    advance(1100);  // the fly-in over
    JV3DCamera& camera = view->renderer->camera();
    const glm::vec3 flyIn = camera.position();
    const glm::vec2 wide[] = {{-90, 0}, {90, 10}, {0, -70}, {40, 60}, {-40, 50}};
    HLXGraphEntry* entries[] = {view->sites.at("site.com").get(), view->trackers.at("t1.net").get(),
                                view->trackers.at("t2.net").get(), view->sites.at("other.org").get(),
                                view->unsafeSites.at("bad.com").get()};
    for (int i = 0; i < 5; ++i) place(*entries[i], wide[i].x, wide[i].y);
    ASSERT_TRUE(gl.makeCurrent());
    monoMs_ += 600000;  // long after the last change: the layout rests
    view->stepFrame();
    EXPECT_EQ(0.0f, view->layout->damping);
    advance(0);
    advance(700);
    EXPECT_GT(camera.position().z, flyIn.z);
    for (const glm::vec2 at : wide) {
        const glm::vec2 p = screenOf(at.x, at.y);
        EXPECT_GT(p.x, 200.0f) << at.x << "," << at.y;  // clear of the panel
        EXPECT_LT(p.x, 800.0f) << at.x << "," << at.y;
        EXPECT_GT(p.y, 0.0f) << at.x << "," << at.y;
        EXPECT_LT(p.y, 600.0f) << at.x << "," << at.y;
    }
    // Once only: a later rest leaves the camera where it is.
    const glm::vec3 aimed = camera.position();
    place(*entries[0], -150, 0);
    view->markGraphChanged();
    monoMs_ += 600000;
    view->stepFrame();
    advance(0);
    advance(700);
    EXPECT_EQ(aimed, camera.position());
    gl.doneCurrent();
}

TEST_F(GraphSelection, ThePointerReachesTheRecogniserAndATapSelectsAtTheFrame) {
    // Press and release on the site, as the page forwards them; the recogniser reports the tap
    // from the frame step once the double-tap window has passed.
    input(screenOf(0, 0), 0);
    wallMs_ += 50;
    input(screenOf(0, 0), 2);
    view->stepFrame();
    EXPECT_TRUE(delegate.states.empty());  // still inside the double-tap window
    wallMs_ += JV3DGestureHandler::kTapDelayMs;
    view->stepFrame();
    EXPECT_EQ(delegate.clicks, (std::vector<std::pair<int32_t, std::string>>{{1, "site.com"}}));
    EXPECT_EQ(delegate.states, (States{{0, 2}}));
    // An empty input list is dropped with a warning.
    view->handleManipulationInputs({});
    EXPECT_TRUE(log.has("3 HLXTrackersGraphView: empty manipulation input"));
}

TEST_F(GraphSelection, ATrackerSelectionPinsItsSitesAndUnselectingFreesThem) {
    const auto t1 = view->trackers.at("t1.net");
    const auto site = view->sites.at("site.com");
    const auto other = view->sites.at("other.org");
    tap(screenOf(6, 0));
    EXPECT_EQ(delegate.clicks, (std::vector<std::pair<int32_t, std::string>>{{0, "t1.net"}}));
    ASSERT_FALSE(delegate.details.empty());
    EXPECT_EQ(delegate.details.back().nodeType, 0);
    ASSERT_EQ(delegate.details.back().trackers.size(), 2u);  // its sites by name
    EXPECT_EQ(delegate.details.back().trackers[0].name, "other.org");
    EXPECT_EQ(delegate.details.back().trackers[1].name, "site.com");
    advance(0);
    advance(250);
    EXPECT_EQ(delegate.states, (States{{0, 2}, {2, 4}}));
    const glm::vec4 colour = t1->entity->backgroundColor();
    for (const auto& each : {site, other}) {
        EXPECT_EQ(each->entity->owner.lock(), view->selectedSiteNodeRenderer);
        EXPECT_TRUE(each->layoutNode->fixed);
        EXPECT_EQ(each->entity->backgroundColor(), colour);
        EXPECT_EQ(t1->links.at(each->name)->line->owner.lock(), view->selectedTrackerLineRenderer);
    }
    EXPECT_EQ(t1->entity->owner.lock(), view->selectedTrackerNodeRenderer);
    EXPECT_EQ(t1->entity->count, 7u);  // a tracker keeps its total
    EXPECT_TRUE(view->unselect());
    advance(0);
    advance(250);
    EXPECT_EQ(delegate.states.back(), std::make_pair(3, 0));
    for (const auto& each : {site, other}) {
        EXPECT_EQ(each->entity->owner.lock(), view->siteNodeRenderer);
        EXPECT_FALSE(each->layoutNode->fixed);
        EXPECT_FALSE(each->entity->pinned);
        EXPECT_EQ(t1->links.at(each->name)->line->owner.lock(), view->lineRenderer);
    }
    EXPECT_EQ(t1->entity->owner.lock(), view->trackerNodeRenderer);
    EXPECT_FALSE(t1->layoutNode->fixed);

    // Selecting while a drag is under way is ignored.
    input(screenOf(-6, 0), 0);
    input(screenOf(-6, 0) + glm::vec2(0, 10), 1);
    ASSERT_TRUE(view->dragStarted);
    view->selectNode(view->trackers.at("t2.net")->entity);
    EXPECT_EQ(view->priv->selectedEntity, nullptr);
    EXPECT_EQ(delegate.states.back(), std::make_pair(3, 0));
}

// Bad input from a protection log: a site name of 200 characters with 5,000 trackers on it.
// The tracker atlas holds 256 count tiles: the rest are refused with the limit line, frames
// still draw, and a tap still selects the site and lists the trackers it kept.
TEST_F(GraphSelection, AHugeSiteWithALongNameStaysInteractive) {
    const std::string name = std::string(196, 'a') + ".com";
    for (int i = 0; i < 5000; ++i) view->addTracker(name, "t" + std::to_string(i) + ".example", 1, 0, false);
    EXPECT_EQ(view->trackers.size(), 256u);  // t1 and t2 of the fixture among them
    view->reportDroppedNodes();
    EXPECT_TRUE(log.has("2 HLXTrackersGraphView: texture atlas is full, maximum tracker limit reached, not drawn: 4746"))
        << log.all();
    place(*view->sites.at(name), -12, -6);
    advance(0);
    advance(2000);
    ASSERT_TRUE(gl.makeCurrent());
    view->stepFrame();
    view->drawFrame();
    place(*view->sites.at(name), -12, -6);
    tap(screenOf(-12, -6));
    ASSERT_FALSE(delegate.clicks.empty());
    EXPECT_EQ(delegate.clicks.back(), std::make_pair(int32_t{1}, name));
    ASSERT_FALSE(delegate.details.empty());
    EXPECT_EQ(delegate.details.back().nodeName, name);
    EXPECT_EQ(delegate.details.back().trackers.size(), 254u);
    view->renderer->setClearColor(glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
    view->stepFrame();
    view->drawFrame();
    // Clear of the info card (the read-back's last rows are the view's top).
    const QImage frame = gl.readBack(QStringLiteral("graph-huge-site"));
    EXPECT_EQ(frame.pixelColor(2, 590), QColor(51, 51, 51));

    // The site's card keeps inside the frame: its name is cut with an ellipsis and its panel
    // ends short of both edges, in geometry and on screen.
    const auto& card = view->priv->siteInfoCard;
    ASSERT_EQ(card->site, view->sites.at(name)->entity);
    ASSERT_TRUE(card->title);
    const std::string& shown = card->title->text;
    EXPECT_EQ(shown.substr(0, 8), "aaaaaaaa");
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    EXPECT_LT(shown.size(), name.size());
    const glm::mat4 at = card->transform().localMatrix();
    const float half = glm::length(glm::vec3(card->background->transform().localMatrix()[0])) * 0.5f;
    const float left = at[3].x - half;
    const float right = at[3].x + half;
    EXPECT_GE(left, 1.0f);
    EXPECT_LE(right, 799.0f);
    EXPECT_GT(right - left, 400.0f);  // cut to the frame, not to nothing
    const int row = static_cast<int>(at[3].y);
    const auto panel = [&](int x) { return frame.pixelColor(x, row).red() > 200; };
    EXPECT_FALSE(panel(0)) << frame.pixelColor(0, row).name().toStdString();
    EXPECT_FALSE(panel(799)) << frame.pixelColor(799, row).name().toStdString();
    EXPECT_TRUE(panel(static_cast<int>(left) + 3)) << frame.pixelColor(static_cast<int>(left) + 3, row).name().toStdString();
    EXPECT_TRUE(panel(static_cast<int>(right) - 3)) << frame.pixelColor(static_cast<int>(right) - 3, row).name().toStdString();
}
