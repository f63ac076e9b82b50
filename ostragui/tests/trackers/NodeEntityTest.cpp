// Graph node entities on the engine's settable clock: the count pop, site sizes, palette
// colours read back from a drawn frame, unsafe sites, label tiles and detaching.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QTranslator>
#include <QOpenGLFunctions>

#include <atomic>
#include <memory>

#include "ostragui/engine/JV3DCamera.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DSpriteRenderer.h"
#include "ostragui/engine/JV3DTextureAtlas.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "ostragui/trackers/HLXSiteInfoEntity.h"
#include "ostragui/trackers/HLXSiteNodeEntity.h"
#include "ostragui/trackers/HLXTrackerNodeEntity.h"

namespace {

// Shares one hand-driven clock, log capture, renderer, sprite batch and atlas among the tests.
// Time moves only through advance, so an animation shows its next value once a test has advanced
// the clock and called updateAnimations.
class NodeEntities : public ::testing::Test {
protected:
    void SetUp() override {
        jv3d::maxLogLevel = JV3DLogLevelVerbose;
        // Milliseconds become nanoseconds: 1.7e12 x 1e6 = 1.7e18, which still fits a signed 64-bit
        // integer. Both clocks read the same counter, so they can't drift apart.
        JV3DUtils::setClockSource({[this] { return nowMs_.load() * 1000000; }, [this] { return nowMs_.load() * 1000000; }});
    }
    // The clock functions hold a pointer to this fixture, so they have to be removed before it is
    // destroyed.
    void TearDown() override { JV3DUtils::setClockSource({}); }
    void advance(int64_t ms) { nowMs_ += ms; }
    // Length of the matrix's second column, the height. Width would mislead, because labels and
    // badges stretch x by their tile's aspect ratio.
    float scaleOf(const JV3DTransformNode& node) { return glm::length(glm::vec3(node.localMatrix()[1])); }

    std::atomic<int64_t> nowMs_{1700000000000};
    jvguitest::EngineLogCapture log;
    // Declared before sprites_, whose initializer uses it; members are built in order of
    // declaration.
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
    std::shared_ptr<JV3DSpriteRenderer> sprites_ = makeRenderable<JV3DSpriteRenderer>(renderer_);
    JV3DTextureAtlas atlas_{256, 256, GL_LUMINANCE};
};

}  // namespace

TEST_F(NodeEntities, CountPopsOnTheEngineClockAndSettles) {
    struct Case {
        uint32_t count;
        float base;
    };
    // The base is 1 + count / 1000, with the count capped at 1000: 1 gives 1.001, while 1000 and
    // 5000 both give 2.
    for (const Case c : {Case{1, 1.001f}, Case{0, 1.0f}, Case{1000, 2.0f}, Case{5000, 2.0f}}) {
        auto tracker = sprites_->addParticle<HLXTrackerNodeEntity>(sprites_->particleCount());
        // The tile has to be there before setCount, which starts no pop when it has nowhere to
        // draw the number.
        tracker->setLabelTile(atlas_.allocateNode(32, 16));
        tracker->setCount(c.count);
        ASSERT_TRUE(tracker->popAnimation) << log.all();
        renderer_->updateAnimations();  // first step: p = 0, 1.5 x base
        EXPECT_NEAR(tracker->size, 1.5f * c.base, 1e-4f) << c.count;
        advance(100);
        renderer_->updateAnimations();
        // The pop peaks at 100 ms with 2 x base and is back at 1.5 x base by 200 ms, which is also
        // where it rests.
        EXPECT_NEAR(tracker->size, 2.0f * c.base, 1e-4f) << c.count;
        advance(100);
        renderer_->updateAnimations();
        EXPECT_NEAR(tracker->size, 1.5f * c.base, 1e-4f) << c.count;
        // size is half the height: the node's matrix scales by twice its value.
        EXPECT_NEAR(scaleOf(tracker->transform), 2.0f * tracker->size, 1e-4f);
        // The label keeps a height of two units whatever the node's scale.
        EXPECT_NEAR(scaleOf(tracker->label->transform) * scaleOf(tracker->transform), 2.0f, 1e-4f);
    }
    // Count 1 ends at 1.5015 exactly as the pop's last value says.
    auto one = sprites_->addParticle<HLXTrackerNodeEntity>(sprites_->particleCount());
    one->setLabelTile(atlas_.allocateNode(32, 16));
    one->setCount(1);
    advance(250);
    renderer_->updateAnimations();
    renderer_->updateAnimations();
    EXPECT_NEAR(one->size, 1.5015f, 1e-5f);
}

TEST_F(NodeEntities, AnEqualCountIsNotRedrawnButZeroIs) {
    auto tracker = sprites_->addParticle<HLXTrackerNodeEntity>(0);
    auto tile = atlas_.allocateNode(32, 16);
    tracker->setLabelTile(tile);
    tracker->setCount(5);
    // A redraw gives the tile new data, so comparing this value before and after a call tells
    // whether the number was drawn again.
    const auto firstPixels = tile->data;
    ASSERT_TRUE(firstPixels);
    // Kept so that the test can check the old animation after another one has taken its place.
    const auto firstPop = tracker->popAnimation;
    tracker->setCount(5);
    EXPECT_EQ(tile->data, firstPixels);
    EXPECT_EQ(tracker->popAnimation, firstPop);
    tracker->setCount(0);
    const auto zeroPixels = tile->data;
    EXPECT_NE(zeroPixels, firstPixels);
    tracker->setCount(0);
    EXPECT_NE(tile->data, zeroPixels);  // 0 draws "1" again each time
    EXPECT_EQ(firstPop->state(), JV3DAnimation::Finished);  // replaced pops are stopped

    // Without a label tile there is nothing to draw into.
    auto bare = sprites_->addParticle<HLXTrackerNodeEntity>(sprites_->particleCount());
    bare->setCount(3);
    EXPECT_TRUE(log.has("2 HLXTrackerNodeEntity: Failed to draw counter")) << log.all();
    // The count is stored even though drawing failed; only the animation is left out.
    EXPECT_EQ(bare->count, 3u);
    EXPECT_FALSE(bare->popAnimation);
}

TEST_F(NodeEntities, SiteSizesFollowTheCount) {
    struct Case {
        uint32_t count;
        float size;
    };
    auto site = sprites_->addParticle<HLXSiteNodeEntity>(0);
    EXPECT_EQ(site->kind, TypeSite);
    EXPECT_EQ(site->size, 2.5f);
    // Size is 2.5 + count / 100, with a count of 0 treated as 1 and the result capped at 5: 100
    // gives 3.5, while 250 and 9000 both give 5.
    for (const Case c : {Case{0, 2.51f}, Case{1, 2.51f}, Case{100, 3.5f}, Case{250, 5.0f}, Case{9000, 5.0f}}) {
        site->setCount(c.count);
        EXPECT_NEAR(site->size, c.size, 1e-5f) << c.count;
        EXPECT_NEAR(scaleOf(site->transform), 2.0f * c.size, 1e-4f) << c.count;
    }
    site->extraSize = 1.0f;
    site->setSize(2.0f);
    // extraSize is added after doubling: 2 x 2 + 1 = 5, not 2 x (2 + 1) = 6.
    EXPECT_NEAR(scaleOf(site->transform), 5.0f, 1e-5f);
}

TEST_F(NodeEntities, PaletteByByteSumAndUnsafeSitesStayRed) {
    auto a = sprites_->addParticle<HLXSiteNodeEntity>(0);
    auto b = sprites_->addParticle<HLXSiteNodeEntity>(sprites_->particleCount());
    a->setName("AB");  // 65 + 66 = 131, entry 5
    b->setName("BA");
    EXPECT_EQ(a->backgroundColor(), JV3DUtils::colorFromRgb(0x00BAFF));
    // The sum ignores the order of the bytes, so names made of the same letters share a colour.
    EXPECT_EQ(b->backgroundColor(), a->backgroundColor());
    a->setName("\xC3\xA9");  // bytes 195 + 169 = 364, entry 0
    // The bytes have to be summed as unsigned: as signed chars they would give -61 - 87 = -148 and
    // miss this entry.
    EXPECT_EQ(a->backgroundColor(), JV3DUtils::colorFromRgb(0x00EDAB));

    auto unsafe = sprites_->addParticle<HLXSiteNodeEntity>(sprites_->particleCount());
    // The kind is set first, so the later setName gets its chance to replace the red with the
    // palette colour and must not take it.
    unsafe->setNodeKind(TypeUnsafe, atlas_.allocateNode(8, 8));
    unsafe->setName("AB");
    EXPECT_EQ(unsafe->backgroundColor(), JV3DUtils::rgbaToVec4(HLXGraphColors::kUnsafeRed));
    unsafe->setLabelTile(atlas_.allocateNode(16, 8));
    EXPECT_FLOAT_EQ(unsafe->labelSizeFactor, 0.8f);

    // A tracker loses its highlight back to grey.
    auto tracker = sprites_->addParticle<HLXTrackerNodeEntity>(sprites_->particleCount());
    tracker->setBackgroundColor(0xFF0000FF);
    tracker->setHighlighted(true);
    EXPECT_EQ(tracker->backgroundColor(), JV3DUtils::rgbaToVec4(0xFF0000FF));
    // Ending a highlight sets grey rather than the colour the node had before it, so a caller that
    // wants its own colour has to set it again.
    tracker->setHighlighted(false);
    EXPECT_EQ(tracker->backgroundColor(), JV3DUtils::rgbaToVec4(HLXGraphColors::kNodeGrey));
}

TEST_F(NodeEntities, BadgeAndLabelPlacesAndTilesWithoutHeight) {
    auto site = sprites_->addParticle<HLXSiteNodeEntity>(0);
    ASSERT_EQ(sprites_->particleCount(), 2);  // node and label
    site->setBadge(atlas_.allocateNode(20, 10));
    ASSERT_TRUE(site->badge);
    EXPECT_EQ(sprites_->particleCount(), 3);
    // The badge is inserted behind its node instead of being appended, which moves later
    // particles. Slots read earlier may no longer hold.
    EXPECT_EQ(site->badge->slot(), 1);  // right after the node
    // Scale 0.2, then moved by -1.4 (badge) and 0.66 (label) in their own scaled space.
    EXPECT_NEAR(site->badge->transform.localMatrix()[3].x, -0.28f, 1e-5f);
    EXPECT_NEAR(site->label->transform.localMatrix()[3].x, 0.132f, 1e-5f);
    site->setSize(2.5f);  // badge: aspect 2 x (1 / 5 x 2 x 0.6)
    // The node's scale is 2 x 2.5 = 5, and 1 / 5 cancels it: the badge stays 0.24 x 5 = 1.2 units
    // high. Its 20 x 10 tile makes it twice as wide, hence 0.48.
    EXPECT_NEAR(site->badge->transform.localMatrix()[0].x, 2.0f * 0.24f, 1e-5f);

    // A node without rows: its quarter-texel insets leave a negative UV height.
    auto flat = std::make_shared<JV3DTextureAtlasNode>(&atlas_, 0, 0, 4, 0);
    const glm::mat4 before = site->label->transform.localMatrix();
    site->setLabelTile(flat);
    // Two insets of a quarter texel on zero rows: -0.5 / 256 = -0.001953.
    EXPECT_TRUE(log.has("2 HLXTrackerNodeEntity: invalid atlas height -0.001953")) << log.all();
    // A refused tile must leave the label's matrix as it was, not scaled by a negative height.
    EXPECT_EQ(site->label->transform.localMatrix(), before);
    site->setBadge(flat);
    EXPECT_TRUE(log.has("2 HLXSiteNodeEntity: invalid atlas height -0.001953")) << log.all();

    site->detach();
    // Badge and label are removed from the batch with the call, taking it from three particles to
    // one.
    EXPECT_EQ(sprites_->particleCount(), 1);  // the node itself stays until its owner drops it
}

TEST_F(NodeEntities, ASiteNamedABReadsBackInItsPaletteColour) {
    // The context has to exist before initTree creates GL resources, and it outlives the release
    // at the end of the test.
    jvguitest::GlTestContext gl{64, 64};
    ASSERT_TRUE(gl.isValid());
    QOpenGLFunctions* f = gl.context()->functions();
    f->glClearColor(0, 0, 0, 1);
    // Clearing to opaque black gives the corner pixel a known value to compare with.
    f->glClear(GL_COLOR_BUFFER_BIT);
    auto site = sprites_->addParticle<HLXSiteNodeEntity>(0);
    site->setName("AB");
    site->transform.setLocalMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
    // Shrinks the label to nothing so that it can't cover the pixel read at the centre.
    site->label->transform.setLocalMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(0.0f)));
    ASSERT_TRUE(sprites_->initTree()) << log.all();
    sprites_->drawTree(renderer_->camera());
    const QImage image = gl.readBack(QStringLiteral("site-ab-palette"));
    const QColor centre = image.pixelColor(32, 32);
    EXPECT_NEAR(centre.red(), 0, 2);
    // 0xBA is 186; the margin of 2 allows for rounding on the way through the framebuffer.
    EXPECT_NEAR(centre.green(), 186, 2);
    EXPECT_NEAR(centre.blue(), 255, 2);
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 0, 0));  // outside the node
    // The batch belongs to the fixture and outlives the local context, so its GL resources have to
    // go while that context still exists.
    sprites_->release();
}

namespace {

// Stands in for the GUI's translator with the English string table's plural entry.
class EnglishPlurals : public QTranslator {
public:
    // QTranslator counts as empty until it has loaded a file, so a subclass that answers from code
    // has to say otherwise.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int n) const override {
        // A null string tells Qt that this translator has no entry, so the lookup goes on
        // elsewhere and other texts are unaffected.
        if (QByteArray(source) != "tracking_protection_log_graph_site_info_subtitle") return QString();
        // The placeholder is left in place: the card has to put the number in itself, and the test
        // then expects "2 attempts".
        return n == 1 ? QStringLiteral("%1$s attempt") : QStringLiteral("%1$s attempts");
    }
};

}  // namespace

TEST_F(NodeEntities, InfoCardReadsThePluralAndFadesFromTheUnclampedOpacity) {
    jvguitest::GlTestContext gl{64, 64};
    ASSERT_TRUE(gl.isValid());
    EnglishPlurals plurals;
    // Takes effect for the whole application, so it is removed again at the end of the test.
    QCoreApplication::installTranslator(&plurals);
    // Wide enough for the card's texts: a narrower view cuts them with an ellipsis.
    renderer_->setViewportSize(640, 360);
    ASSERT_TRUE(renderer_->init()) << log.all();
    renderer_->draw();  // makes the glyph atlas
    auto card = makeRenderable<HLXSiteInfoEntity>(renderer_);
    card->tag = 2;
    ASSERT_TRUE(card->initTree()) << log.all();
    EXPECT_TRUE(card->hidden);
    EXPECT_EQ(card->opacity, 0.0f);

    auto site = sprites_->addParticle<HLXSiteNodeEntity>(0);
    site->setName("AB");
    // 1 and 2 are enough to reach both plural forms. The second pass also shows that an open card
    // replaces its subtitle.
    for (const auto& [count, text] : {std::pair<uint32_t, const char*>{1, "1 attempt"}, {2, "2 attempts"}}) {
        site->setCount(count);
        card->showSite(site);
        ASSERT_TRUE(card->subtitle);
        EXPECT_EQ(card->subtitle->text, text);
    }
    EXPECT_EQ(card->title->text, "AB");
    EXPECT_EQ(card->title->color, glm::vec4(glm::vec3(JV3DUtils::colorFromRgb(0x00BAFF)), 1.0f));
    EXPECT_FALSE(card->hidden);
    EXPECT_EQ(card->opacity, 1.0f);

    card->setOpacity(2.0f);
    // The stored opacity is clamped to 0..1, but the colours are computed from the value passed
    // in, so their alpha can go above 1.
    EXPECT_EQ(card->opacity, 1.0f);
    EXPECT_FLOAT_EQ(card->title->color.a, 2.0f);
    EXPECT_FLOAT_EQ(card->subtitle->color.a, 2.0f);
    EXPECT_FLOAT_EQ(card->background->backgroundColor().a, 1.9f);
    card->setOpacity(-1.0f);
    EXPECT_EQ(card->opacity, 0.0f);
    // An opacity of 0 or less hides the card, so no separate call is needed after a fade-out.
    EXPECT_TRUE(card->hidden);
    card->setShown(false);
    EXPECT_TRUE(card->title->hidden);

    // A tracker card: unsafe sites get a red title, trackers grey; no subtitle.
    auto unsafe = sprites_->addParticle<HLXSiteNodeEntity>(sprites_->particleCount());
    unsafe->setNodeKind(TypeUnsafe, atlas_.allocateNode(8, 8));
    unsafe->setName("bad.org");
    // Undoes the setShown(false) above before the card is used for another node.
    card->setShown(true);
    card->showTracker(unsafe);
    EXPECT_FALSE(card->subtitle);
    EXPECT_EQ(card->title->text, "bad.org");
    EXPECT_EQ(card->title->color, JV3DUtils::rgbaToVec4(HLXGraphColors::kUnsafeRed));
    // Null is a valid argument and means there is nothing to show.
    card->showTracker(nullptr);
    EXPECT_TRUE(card->hidden);

    // The card's children draw around a fixed orthographic camera; the graph's comes back after.
    JV3DCamera& camera = renderer_->camera();
    // These values differ from the card's own camera in position and target, so the checks below
    // can tell a restored camera from an untouched one.
    camera.setPosition(glm::vec3(3, 4, 50));
    camera.setTarget(glm::vec3(3, 4, 0));
    card->draw(camera);
    EXPECT_FALSE(camera.isPerspective());
    EXPECT_EQ(camera.position(), glm::vec3(0, 0, 10));
    EXPECT_EQ(camera.target(), glm::vec3(0, 0, 0));
    // Has to follow every draw of the card: draw leaves the orthographic camera in place for the
    // children, and only this call brings the graph's view back.
    card->drawAfterChildren(camera);
    EXPECT_TRUE(camera.isPerspective());
    EXPECT_EQ(camera.position(), glm::vec3(3, 4, 50));
    EXPECT_EQ(camera.target(), glm::vec3(3, 4, 0));
    QCoreApplication::removeTranslator(&plurals);
    card->release();
    sprites_->release();
}
