// Text entities on a real ES 2.0 context with the renderer's glyph atlas: layout, anchors,
// cached glyphs and multi-byte characters.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DTextAtlas.h"
#include "ostragui/engine/JV3DTextEntity.h"
#include "ostragui/engine/JV3DUIText.h"
#include "ostragui/engine/JV3DUtils.h"

#include <atomic>
#include <cstdio>
#include <regex>

#include <glm/gtc/matrix_transform.hpp>
#include "ostragui/testsupport/EngineBitmaps.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

// Checks text from glyph lookup to pixels on a real GL context. The fixture makes the context
// first, then a renderer whose init supplies the glyph atlas; its tests call setText and inspect
// the particles, matrices and bounds that result. The remaining tests build a context and renderer
// of their own, to check the camera after a screen-space draw, the overlay's figures and the
// framebuffer's pixels. The last two work as a pair: a child process draws under apitrace and
// prints its texture names, and the parent looks for those names in the recorded calls.
class TextEntity : public ::testing::Test {
protected:
    // The context has to exist before init, which needs it for GL work. A failed assertion here
    // makes gtest skip the test body, so the tests can use the atlas without checking it.
    void SetUp() override {
        ASSERT_TRUE(gl_.isValid());
        ASSERT_TRUE(renderer_->init());
        ASSERT_TRUE(renderer_->textAtlas());
    }
    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value;
    // after a failed initTree the entity is still returned.
    std::shared_ptr<JV3DTextEntity> make() {
        auto text = makeRenderable<JV3DTextEntity>(renderer_);
        EXPECT_TRUE(text->initTree()) << log_.all();
        return text;
    }
    // Counts the entries with a non-zero id. A lookup that misses also leaves an entry, with id 0,
    // so the map's size would count glyphs that were never stored.
    size_t nodeCount() {
        size_t n = 0;
        for (const auto& entry : renderer_->textAtlas()->glyphs()) n += entry.second != 0;
        return n;
    }
    jvguitest::EngineLogCapture log_;
    jvguitest::GlTestContext gl_{64, 64};
    // Declared after the context so that it is destroyed before it: members go in reverse order,
    // and the renderer's GL objects need a living context.
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
};

JV3DBitmap blank(int w, int h) { return jvguitest::filledBitmap(w, h, 255); }

TEST_F(TextEntity, LayoutOfPreparedGlyphsWithIntegerHalfBounds) {
    auto atlas = renderer_->textAtlas();
    // The family, style flags and size must match the entity's defaults, because they are part of
    // the glyph key. Otherwise setText would miss these bitmaps and the widths 9 and 10 expected
    // below would not come out.
    ASSERT_TRUE(atlas->insertGlyph("a", "Arial", 0, 0, 16.0f, blank(9, 18), 9, 18));
    ASSERT_TRUE(atlas->insertGlyph("b", "Arial", 0, 0, 16.0f, blank(10, 20), 10, 20));
    auto text = make();
    EXPECT_EQ(text->ownTexture(), 0u);
    text->setText("ab");
    ASSERT_EQ(text->particleCount(), 2);
    EXPECT_EQ(text->particles[0]->transform.localMatrix()[3].x, 0.0f);
    // Column 3 of the matrix is the translation and the diagonal is the scale: b starts where a's
    // 9 pixels end and is stretched to its own 10 x 20.
    EXPECT_EQ(text->particles[1]->transform.localMatrix()[3].x, 9.0f);
    EXPECT_EQ(text->particles[1]->transform.localMatrix()[0].x, 10.0f);
    EXPECT_EQ(text->particles[1]->transform.localMatrix()[1].y, 20.0f);
    // The line is 9 + 10 = 19 wide. The root moves by the exact half, -9.5, while the bounds use
    // integer halves: 19 / 2 = 9 and 20 / 2 = 10.
    EXPECT_EQ(text->glyphRoot.localMatrix()[3].x, -9.5f);
    EXPECT_EQ(std::vector<float>(text->bounds, text->bounds + 4), (std::vector<float>{-9, 10, 9, -10}));
    EXPECT_EQ(text->foregroundColors[1], glm::vec4(0, 0, 0, 1));
    // Recolours the glyphs already laid out; no second setText is needed.
    text->setColor(glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(text->foregroundColors[0], glm::vec4(1, 0, 0, 1));

    struct Anchor {
        int mode;
        float root;
        std::vector<float> bounds;
    };
    // Mode 0 ends the text at the origin and mode 2 starts it there; the default above centres it.
    // The vertical bounds stay at 10 and -10.
    for (const Anchor& a : {Anchor{0, -19, {-19, 10, 0, -10}}, Anchor{2, 0, {0, 10, 19, -10}}}) {
        text->anchorMode = a.mode;
        // The string is the same as before, so setText must lay out again even for unchanged text,
        // or the new anchor would not show.
        text->setText("ab");
        EXPECT_EQ(text->glyphRoot.localMatrix()[3].x, a.root) << a.mode;
        EXPECT_EQ(std::vector<float>(text->bounds, text->bounds + 4), a.bounds) << a.mode;
    }
}

TEST_F(TextEntity, GlyphsAreRasterisedOnceAndMultiByteCharactersAreOne) {
    auto text = make();
    text->setText("");
    EXPECT_EQ(text->particleCount(), 0);
    EXPECT_EQ(std::vector<float>(text->bounds, text->bounds + 4), (std::vector<float>{0, 0, 0, 0}));

    text->setText("Hi");
    EXPECT_EQ(text->particleCount(), 2);
    const size_t afterFirst = nodeCount();
    EXPECT_EQ(afterFirst, 2u);
    // The node's id shows that the second "Hi" got the same atlas entry, not just an equal number
    // of entries.
    const int firstId = text->particles[0]->textureNode->id;
    text->setText("Hi");
    EXPECT_EQ(nodeCount(), afterFirst);  // nothing rasterised again
    EXPECT_EQ(text->particles[0]->textureNode->id, firstId);
    // Each glyph fits the 2 x fontSize box.
    for (const auto& p : text->particles) {
        EXPECT_LE(p->textureNode->width, 32);
        EXPECT_LE(p->textureNode->height, 32);
    }

    // Five bytes, two for the first character and three for the second. Splitting by byte would
    // give five particles instead of two.
    text->setText("\xC3\xA9\xE2\x82\xAC");  // é€
    EXPECT_EQ(text->particleCount(), 2);
    EXPECT_EQ(nodeCount(), afterFirst + 2);
    EXPECT_EQ(text->particles[1]->textureNode->tag, "\xE2\x82\xAC");
}

}  // namespace

namespace {

TEST(UIText, DrawLeavesTheCameraAsItWas) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    auto renderer = std::make_shared<JV3DRenderer>();
    renderer->setViewportSize(64, 64);
    ASSERT_TRUE(renderer->init());
    JV3DCamera& camera = renderer->camera();
    // A position and target unlike those used for screen space, so that a camera left unrestored
    // shows up in the comparisons below.
    camera.setPosition(glm::vec3(1, 2, 3));
    camera.setTarget(glm::vec3(0, 0, -5));
    const glm::mat4 projection = camera.projectionMatrix();
    auto ui = makeRenderable<JV3DUIText>(renderer);
    ASSERT_TRUE(ui->initTree());
    ASSERT_TRUE(ui->textEntity());
    EXPECT_EQ(ui->textEntity()->fontSize, 32.0f);
    ui->textEntity()->setText("ok");
    bool orthographicInside = false;
    // Drawn as a child of the text, it sees the camera as it stands in the middle of drawTree. It
    // writes to the caller's flag, which stays false if draw is not reached, so a skipped child
    // fails the test too.
    class Probe : public JV3DEmptyEntity {
    public:
        Probe(std::weak_ptr<JV3DRenderer> r, bool& seen) : JV3DEmptyEntity(std::move(r)), seen_(seen) {}
        void draw(JV3DCamera& c) override { seen_ = !c.isPerspective() && c.position() == glm::vec3(0, 0, 10); }
        bool& seen_;
    };
    ui->addChild(std::make_shared<Probe>(renderer, orthographicInside));
    ui->drawTree(camera);
    EXPECT_TRUE(orthographicInside);
    EXPECT_EQ(camera.position(), glm::vec3(1, 2, 3));
    EXPECT_EQ(camera.target(), glm::vec3(0, 0, -5));
    EXPECT_TRUE(camera.isPerspective());
    EXPECT_EQ(camera.projectionMatrix(), projection);
}

TEST(FpsOverlay, FirstTextOnTheThirtiethFrame) {
    jvguitest::EngineLogCapture log;
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    auto renderer = std::make_shared<JV3DRenderer>();
    renderer->setViewportSize(64, 64);
    renderer->enableFPSOverlay(true);
    auto overlay = renderer->fpsOverlay();
    ASSERT_TRUE(overlay);
    // A draw may return false here as long as no error state is set.
    for (int frame = 1; frame <= 29; ++frame) ASSERT_TRUE(renderer->draw() || renderer->errorState() == 0) << log.all();
    ASSERT_TRUE(overlay->textEntity());
    EXPECT_EQ(overlay->textEntity()->text, "");
    EXPECT_EQ(overlay->textEntity()->anchorMode, 2);
    EXPECT_EQ(overlay->textEntity()->fontSize, 12.0f);
    // With a viewport 64 high, y = 52 lies 12 below the top edge. Anchor mode 2 lets the text run
    // right from x = 8.
    EXPECT_EQ(overlay->transform().localMatrix()[3], glm::vec4(8, 52, 0, 1));
    renderer->draw();
    const std::string text = overlay->textEntity()->text;
    // Times come from the real clock here, so only the form is matched, exponents included. The
    // overlay does not count itself among the renderables.
    EXPECT_TRUE(std::regex_match(text, std::regex("fps:[0-9.e+]+ potential fps:[0-9.e+]+ update:[0-9.e+-]+ms "
                                                   "draw:[0-9.e+-]+ms renderables:0 particles:0 draws:[0-9]+")))
        << text;
    // The text is plain ASCII, so bytes equal characters, and spaces get a particle too.
    EXPECT_EQ(overlay->textEntity()->particleCount(), static_cast<int>(text.size()));
    EXPECT_EQ(renderer->errorState(), 0) << log.all();
}

// On a settable clock with frames 20 ms apart the overlay shows 50 frames a second from its
// first text on (a smoothing that started from 0 showed 100), and counts what was drawn.
TEST(FpsOverlay, ShowsTheRealFrameRateAndCounts) {
    std::atomic<int64_t> clockNs{5000000000LL};
    // Both functions read the same counter, which moves only between frames. Time measured within
    // a frame is therefore 0, hence the 0ms figures expected below.
    JV3DUtils::setClockSource({[&] { return clockNs.load(); }, [&] { return clockNs.load(); }});
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    {
        // The inner scope destroys the renderer while the context and the settable clock still
        // exist.
        auto renderer = std::make_shared<JV3DRenderer>();
        renderer->setViewportSize(64, 64);
        renderer->addRenderable(new JV3DQuadEntity(renderer));
        renderer->enableFPSOverlay(true);
        // 20 ms a frame is 1000 / 20 = 50. After the change to 40 ms the expected 33.33 is 1000 /
        // 30, from the mean of the two intervals; averaging the rates 50 and 25 would give 37.5.
        const struct {
            int frames;
            int64_t intervalMs;
            const char* text;
        } steps[] = {
            {30, 20, "fps:50 potential fps:0 update:0ms draw:0ms renderables:1 particles:0 draws:1"},
            {30, 20, "fps:50 potential fps:0 update:0ms draw:0ms renderables:1 particles:0 draws:1"},
            {30, 40, "fps:33.33 potential fps:0 update:0ms draw:0ms renderables:1 particles:0 draws:1"},
        };
        for (const auto& step : steps) {
            for (int i = 0; i < step.frames; ++i) {
                clockNs += step.intervalMs * 1000000;
                renderer->draw();
            }
            EXPECT_EQ(renderer->fpsOverlay()->textEntity()->text, step.text);
        }
        EXPECT_EQ(renderer->errorState(), 0);
    }
    // The lambdas hold a reference to the local counter, so the source must be reset before this
    // function returns.
    JV3DUtils::setClockSource({});
}

// "Hi" drawn white in screen space and read back from the framebuffer: every covered pixel lies
// inside the entity's bounds around its origin (a pixel of filtering aside), and the coverage
// reaches out to both sides of the bounds.
TEST(TextDraw, HiCoverageStaysInsideTheBounds) {
    jvguitest::GlTestContext gl(128, 128);
    ASSERT_TRUE(gl.isValid());
    auto renderer = std::make_shared<JV3DRenderer>();
    renderer->setViewportSize(128, 128);
    auto ui = std::static_pointer_cast<JV3DUIText>(renderer->addRenderable(new JV3DUIText(renderer)));
    ASSERT_TRUE(renderer->init());
    ui->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(64, 64, 0)));
    // Glyphs are black by default and would fall below the lightness threshold used to find
    // covered pixels.
    ui->textEntity()->setColor(glm::vec4(1, 1, 1, 1));
    ui->textEntity()->setText("Hi");
    renderer->draw();  // the glyphs are rasterised and uploaded with the first frame
    renderer->draw();
    const float* b = ui->textEntity()->bounds;  // left, top, right, bottom; y up
    ASSERT_LT(b[0], b[2]);
    ASSERT_GT(b[1], b[3]);
    const QImage image = gl.readBack(QStringLiteral("text-hi"));
    int covered = 0, minX = 1000, maxX = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < 40) continue;
            ++covered;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            // Takes the pixel's centre relative to the text's origin at (64, 64): column 64 gives
            // 0.5, and row 0 gives 63.5 upwards.
            const float bx = static_cast<float>(x) + 0.5f - 64.0f;
            const float by = 64.0f - (static_cast<float>(y) + 0.5f);  // rows are read top first
            EXPECT_TRUE(bx >= b[0] - 1 && bx <= b[2] + 1 && by >= b[3] - 1 && by <= b[1] + 1)
                << "pixel " << x << "," << y << " outside " << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
        }
    // Without this a blank image would pass, since the loop checks covered pixels only.
    EXPECT_GT(covered, 30);
    // With bounds of -9 to 9, say, some covered pixel must lie left of column 59.5 and another
    // right of 68.5.
    EXPECT_LT(minX - 64, b[0] / 2) << "the text does not reach its left bound";
    EXPECT_GT(maxX - 64, b[2] / 2) << "the text does not reach its right bound";
    EXPECT_EQ(renderer->errorState(), 0);
}

// Run by the test below under apitrace: a text whose glyphs lie alternately in two atlases of
// the renderer's glyph atlas (the first filled up in between), drawn in one frame.
TEST(TextChild, DISABLED_TwoAtlasTextForTrace) {
    jvguitest::GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.isValid());
    auto renderer = std::make_shared<JV3DRenderer>();
    renderer->setViewportSize(64, 64);
    ASSERT_TRUE(renderer->init());
    auto atlas = renderer->textAtlas();
    auto text = std::static_pointer_cast<JV3DTextEntity>(renderer->addRenderable(new JV3DTextEntity(renderer)));
    // Puts a and c into the first atlas while it is the only one; the later "abcd" finds them
    // there again.
    text->setText("ac");
    renderer->draw();
    // Fill the first atlas with another family's glyphs until a second one opens.
    for (int i = 0; atlas->atlases().size() < 2 && i < 100000; ++i)
        atlas->insertGlyph(std::to_string(i), "Filler", 0, 0, 12, blank(64, 64), 64, 64);
    // The loop's cap of 100000 makes an atlas that does not grow fail here instead of looping
    // forever.
    ASSERT_EQ(atlas->atlases().size(), 2u);
    text->setText("abcd");  // a, c in the first atlas; b, d in the second
    renderer->draw();
    gl.context()->functions()->glFinish();
    // Printed after the draws because an atlas gets its texture at upload. The parent searches for
    // this marker, so both formats must agree.
    std::printf("ATLAS_TEXTURES %u %u\n", atlas->atlases()[0]->texture(), atlas->atlases()[1]->texture());
}

// Glyphs sorted by atlas: in the text's draw each atlas texture is bound once, one batch each.
TEST(TextTrace, EachAtlasTextureIsBoundOncePerFrame) {
    const std::string trace = plat::statePath("text.trace");
    // The child's stdout is kept because the texture names arrive on it; only stderr is dropped.
    const jvtest::CommandResult child = jvtest::runCommand(
        jvtest::childTestCommand("TextChild.DISABLED_TwoAtlasTextForTrace", "apitrace trace -o '" + trace + "'") +
        " 2>/dev/null");
    unsigned first = 0, second = 0;
    const size_t at = child.output.find("ATLAS_TEXTURES ");
    ASSERT_NE(at, std::string::npos) << child.output;
    ASSERT_EQ(std::sscanf(child.output.c_str() + at, "ATLAS_TEXTURES %u %u", &first, &second), 2);
    ASSERT_NE(first, second);
    // The last frame's sprite draw: from its last depth-mask-off to the end.
    const std::string calls =
        jvtest::runCommand("apitrace dump '" + trace +
                           "' | tac | sed -n '1,/glDepthMask(flag = GL_FALSE)/p' | tac | sed -n"
                           " 's/.*glBindTexture(target = GL_TEXTURE_2D, texture = \\([1-9][0-9]*\\)).*/B\\1/p;"
                           " s/.*glDrawElements(mode = GL_TRIANGLES, count = \\([0-9]*\\).*/D\\1/p' | tr '\\n' ' '")
            .output;
    // Two glyphs of 6 indices make each D12. In text order a, b, c, d the textures would
    // alternate, giving four binds with D6 each. The dump is reversed to find the last
    // depth-mask-off first, then turned back; binds of texture 0 are filtered out.
    EXPECT_EQ(calls, "B" + std::to_string(first) + " D12 B" + std::to_string(second) + " D12 ") << calls;
}

}  // namespace
