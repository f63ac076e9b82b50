// Sprite renderers on a real OpenGL ES 2.0 context: dense per-slot arrays through insert,
// remove, move and sort; particles read back at their places; batches counted by apitrace.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <cstdlib>
#include <iterator>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DSpriteRenderer.h"
#include "ostragui/engine/JVGL.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using Sprites = std::shared_ptr<JV3DSpriteRenderer>;

// With the GUI's own shaders: each particle drawn in its background colour, premultiplied.
Sprites makeSprites(const std::shared_ptr<JV3DRenderer>& renderer) { return makeRenderable<JV3DSpriteRenderer>(renderer); }

glm::mat4 placed(float x, float scale) {
    return glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)), glm::vec3(scale));
}

void expectInStep(const JV3DSpriteRenderer& s) {
    const size_t n = s.particles.size();
    EXPECT_EQ(s.worldMatrices->size(), n);
    EXPECT_EQ(s.foregroundColors.size(), n);
    EXPECT_EQ(s.backgroundColors.size(), n);
    EXPECT_EQ(s.uvs->size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(s.particles[i]->slot(), static_cast<int>(i));
}

TEST(SpriteSlots, InsertRemoveMoveAndSortKeepTheArraysInStep) {
    auto renderer = std::make_shared<JV3DRenderer>();
    auto a = makeSprites(renderer);
    auto b = makeSprites(renderer);
    auto first = a->addParticle<JV3DParticle>(0);
    auto last = a->addParticle<JV3DParticle>(99);  // past the end: appended
    auto middle = a->addParticle<JV3DParticle>(1);
    EXPECT_EQ(a->particles, (std::vector<std::shared_ptr<JV3DParticle>>{first, middle, last}));
    EXPECT_EQ((*a->worldMatrices)[1], glm::mat4(1.0f));
    EXPECT_EQ(a->foregroundColors[1], glm::vec4(0.0f));
    expectInStep(*a);

    JV3DTextureAtlas atlas(64, 64, GL_RGBA);
    auto node = atlas.allocateNode(16, 16);
    last->setTextureNode(node);
    last->transform.setLocalMatrix(placed(0.5f, 2.0f));
    last->transform.updateWorldTransform();
    a->foregroundColors[2] = glm::vec4(1, 0, 0, 1);
    a->backgroundColors[2] = glm::vec4(0, 1, 0, 1);
    EXPECT_EQ((*a->uvs)[2].corners[3], node->uv.corners[3]);

    // Moved to another renderer: matrix, colours and rectangle come along.
    EXPECT_EQ(b->insertParticle(last, 0), last);
    EXPECT_EQ(last->getRenderer(), b);
    expectInStep(*a);
    expectInStep(*b);
    EXPECT_EQ(a->particles.size(), 2u);
    EXPECT_EQ((*b->worldMatrices)[0], placed(0.5f, 2.0f));
    EXPECT_EQ(b->foregroundColors[0], glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(b->backgroundColors[0], glm::vec4(0, 1, 0, 1));
    EXPECT_EQ((*b->uvs)[0].corners[0], node->uv.corners[0]);

    // Sorting moves every array with its particle.
    a->foregroundColors[0] = glm::vec4(0.1f);
    a->foregroundColors[1] = glm::vec4(0.2f);
    a->sortParticles([&](const JV3DParticle& x, const JV3DParticle&) -> int64_t { return &x == middle.get() ? -1 : 1; });
    EXPECT_EQ(a->particles[0], middle);
    EXPECT_EQ(a->foregroundColors[0], glm::vec4(0.2f));
    expectInStep(*a);

    EXPECT_TRUE(a->removeParticle(middle.get()));
    EXPECT_FALSE(a->removeParticle(middle.get()));
    EXPECT_EQ(middle->slot(), -1);
    EXPECT_EQ(a->foregroundColors[0], glm::vec4(0.1f));
    expectInStep(*a);

    // A particle whose renderer is gone arrives as a new one; a bad slot is logged, not thrown.
    jvguitest::EngineLogCapture log;
    auto orphan = makeSprites(renderer);
    auto lost = orphan->addParticle<JV3DParticle>(0);
    orphan->foregroundColors[0] = glm::vec4(1.0f);
    orphan.reset();
    a->insertParticle(lost, 0);
    EXPECT_EQ(a->foregroundColors[0], glm::vec4(0.0f));
    expectInStep(*a);
    a->setParticle(lost, 7);
    EXPECT_TRUE(log.has("2 JV3DSpriteRenderer: Particle slot 7 out of range")) << log.all();
}

class SpriteDraw : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.isValid());
        f_ = gl_.context()->functions();
        f_->glClearColor(0, 0, 1, 1);
        f_->glClear(GL_COLOR_BUFFER_BIT);
        // The renderer's frame blends premultiplied colours this way.
        f_->glEnable(GL_BLEND);
        f_->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    jvguitest::GlTestContext gl_{64, 64};
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
    QOpenGLFunctions* f_ = nullptr;
};

TEST_F(SpriteDraw, RemovingSlotZeroLeavesTheOthersWhereTheyWere) {
    jvguitest::EngineLogCapture log;
    auto sprites = makeSprites(renderer_);
    // The last one half transparent: the shader premultiplies it, the blend keeps half the blue.
    const glm::vec4 colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 0.5f}};
    const float xs[] = {-0.6f, 0.0f, 0.6f};
    for (int i = 0; i < 3; ++i) {
        auto p = sprites->addParticle<JV3DParticle>(i);
        p->transform.setLocalMatrix(placed(xs[i], 0.4f));
        sprites->backgroundColors[static_cast<size_t>(i)] = colours[i];
    }
    ASSERT_TRUE(sprites->initTree()) << log.all();
    ASSERT_TRUE(sprites->removeParticle(sprites->particles[0].get()));
    sprites->drawTree(renderer_->camera());
    EXPECT_EQ(renderer_->drawCalls, 1);
    const QImage image = gl_.readBack(QStringLiteral("sprites-slot-0-removed"));
    EXPECT_EQ(image.pixelColor(13, 32), QColor(0, 0, 255));  // where slot 0 was
    EXPECT_EQ(image.pixelColor(32, 32), QColor(0, 255, 0));
    const QColor last = image.pixelColor(51, 32);
    EXPECT_NEAR(last.red(), 128, 1);
    EXPECT_NEAR(last.green(), 128, 1);
    EXPECT_NEAR(last.blue(), 128, 1);
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glGetError"), std::string::npos) << line;
    sprites->release();
}

// Run by the test below under apitrace: $JV_TEST_SPRITES particles, the atlas texture
// changing at slot $JV_TEST_CHANGE (none when 0).
TEST(SpriteChild, DISABLED_DrawForTrace) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    auto renderer = std::make_shared<JV3DRenderer>();
    auto sprites = makeSprites(renderer);
    const int count = std::atoi(std::getenv("JV_TEST_SPRITES"));
    const int change = std::atoi(std::getenv("JV_TEST_CHANGE"));
    JV3DTextureAtlas one(64, 64, GL_RGBA), two(64, 64, GL_RGBA);
    ASSERT_TRUE(sprites->initTree());
    sprites->deleteOwnTexture();
    one.setTexture(GL_TEXTURE_2D, JVGL.createTexture());
    two.setTexture(GL_TEXTURE_2D, JVGL.createTexture());
    for (int i = 0; i < count; ++i) {
        auto p = sprites->addParticle<JV3DParticle>(i);
        p->setTextureNode((change && i >= change ? two : one).allocateNode(2, 2));
    }
    one.upload();
    two.upload();
    sprites->drawTree(renderer->camera());
    gl.context()->functions()->glFinish();
}

// Records the child above under apitrace; the trace's path, or "" when recording failed.
std::string recordTrace(int sprites, int change) {
    const std::string trace = plat::statePath("sprites" + std::to_string(sprites) + "_" + std::to_string(change) + ".trace");
    const std::string command = jvtest::childTestCommand("SpriteChild.DISABLED_DrawForTrace",
                                                         "JV_TEST_SPRITES=" + std::to_string(sprites) + " JV_TEST_CHANGE=" +
                                                             std::to_string(change) + " apitrace trace -o '" + trace + "'") +
                                " > /dev/null 2>&1";
    return jvtest::runCommand(command).exitCode == 0 ? trace : std::string();
}

// The trace's calls turned into tokens by a sed script, space-separated.
std::string tokensOf(const std::string& trace, const std::string& sedScript) {
    if (trace.empty()) return "trace failed";
    return jvtest::runCommand("apitrace dump '" + trace + "' | sed -n " + sedScript + " | tr '\\n' ' '").output;
}

// The draw calls' index counts and the atlas textures bound before them, as "B<n> D<count>".
std::string traceOf(int sprites, int change) {
    return tokensOf(recordTrace(sprites, change),
                    "'/glDepthMask(flag = GL_FALSE)/,$p'"
                    " | sed -n 's/.*glDrawElements(mode = GL_TRIANGLES, count = \\([0-9]*\\).*/D\\1/p;"
                    " s/.*glBindTexture(target = GL_TEXTURE_2D, texture = \\([1-9][0-9]*\\)).*/B\\1/p'");
}

TEST(SpriteTrace, BatchesOfTwentyFourEndWhereTheTextureChanges) {
    // One texture for all: 24 + 1 instances, bound once.
    const std::string same = traceOf(25, 0);
    std::istringstream s1(same);
    std::vector<std::string> t1{std::istream_iterator<std::string>(s1), {}};
    ASSERT_EQ(t1.size(), 3u) << same;
    EXPECT_EQ(t1[0][0], 'B') << same;
    EXPECT_EQ(t1[1], "D144");
    EXPECT_EQ(t1[2], "D6");

    // A change at slot 4 of 10: 4 then 6 instances, another texture bound between.
    const std::string changed = traceOf(10, 4);
    std::istringstream s2(changed);
    std::vector<std::string> t2{std::istream_iterator<std::string>(s2), {}};
    ASSERT_EQ(t2.size(), 4u) << changed;
    EXPECT_EQ(t2[1], "D24");
    EXPECT_EQ(t2[3], "D36");
    EXPECT_EQ(t2[0][0], 'B');
    EXPECT_EQ(t2[2][0], 'B');
    EXPECT_NE(t2[0], t2[2]) << changed;
}

}  // namespace

namespace {

// Per batch the uv buffer is specified again for exactly its instances (4 vertices of two
// floats each: 32 bytes an instance); depth writes and culling are off around the particles'
// draws and on again after.
TEST(SpriteTrace, UvBufferSizedPerBatchAndDepthWritesAndCullingOffWhileDrawing) {
    // From the particles' draw on (the buffer's first allocation at init comes before).
    const std::string script =
        "'/glDepthMask(flag = GL_FALSE)/,$p' | sed -n 's/.*glDepthMask(flag = GL_FALSE).*/M0/p; s/.*glDepthMask(flag = GL_TRUE).*/M1/p;"
        " s/.*glDisable(cap = GL_CULL_FACE).*/C0/p; s/.*glEnable(cap = GL_CULL_FACE).*/C1/p;"
        " s/.*glBufferData(target = GL_ARRAY_BUFFER, size = \\([0-9]*\\), .*GL_DYNAMIC_DRAW).*/U\\1/p;"
        " s/.*glDrawElements(mode = GL_TRIANGLES, count = \\([0-9]*\\).*/D\\1/p'";
    EXPECT_EQ(tokensOf(recordTrace(10, 4), script), "M0 C0 U128 D24 U192 D36 M1 C1 ");
    EXPECT_EQ(tokensOf(recordTrace(25, 0), script), "M0 C0 U768 D144 U32 D6 M1 C1 ");
}

}  // namespace
