// Render layers on a real OpenGL ES 2.0 context: the children drawn off screen, the passes
// ping-ponging between the layer's two framebuffers, read back from the output framebuffer.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DRenderLayer.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/engine/JVGL.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

class RenderLayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.isValid());
        renderer_->setViewportSize(64, 64);
        output_ = gl_.framebuffer()->handle();
        renderer_->pushFramebuffer(output_);
        f_ = gl_.context()->functions();
        f_->glClearColor(0, 0, 1, 1);
        f_->glClear(GL_COLOR_BUFFER_BIT);
    }

    // A green quad in front of the camera, covering the centre.
    std::shared_ptr<JV3DRenderable> greenChild(const std::shared_ptr<JV3DRenderLayer>& layer) {
        auto child = makeRenderable<JV3DQuadEntity>(renderer_);
        child->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -1)));
        static_cast<JV3DEntity*>(child.get())->setBackgroundColor(glm::vec4(0, 0.2f, 0, 1));  // what the quad draws
        return layer->addChild(child);
    }

    // A pass adding `tag` to what it reads, noting the framebuffer it writes.
    JV3DRenderPass* tagPass(glm::vec4 tag) {
        return new JV3DRenderPass("shaders/basic.vert", "shaders/tag.frag",
                                  [this, tag](JV3DRenderLayer&, JV3DRenderPass& pass) {
                                      GLint bound = 0;
                                      f_->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
                                      targets_.push_back(static_cast<GLuint>(bound));
                                      JVGL.uniform4fv(pass.program->locations[JV3DShaderProgram::U_FOREGROUND_COLOR], tag);
                                  });
    }

    jvguitest::GlTestContext gl_{64, 64};
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
    QOpenGLFunctions* f_ = nullptr;
    GLuint output_ = 0;
    std::vector<GLuint> targets_;
};

TEST_F(RenderLayer, ThreePassesReadABAndWriteBAThenTheOutput) {
    jvguitest::EngineLogCapture log;
    auto layer = makeRenderable<JV3DRenderLayer>(renderer_);
    EXPECT_EQ(layer->size(), std::make_pair(64, 64));
    layer->addPass(tagPass({0.2f, 0, 0, 0}));
    layer->addPass(tagPass({0, 0, 0.2f, 0}));
    layer->addPass(tagPass({0.2f, 0, 0, 0}));
    greenChild(layer);
    ASSERT_TRUE(layer->initTree()) << log.all();
    ASSERT_NE(layer->framebufferB(), 0u);

    layer->drawTree(renderer_->camera());
    EXPECT_EQ(targets_, (std::vector<GLuint>{layer->framebufferB(), layer->framebufferA(), output_}));
    EXPECT_EQ(renderer_->currentFramebuffer(), output_);
    EXPECT_EQ(renderer_->camera().viewportSize(), glm::uvec2(64, 64));
    EXPECT_EQ(renderer_->drawCalls, 4);  // the child and three passes

    // Scene green 0.2; each pass adds its tag to what the one before wrote: only the chain
    // A -> B -> A -> output gives red 0.4 and blue 0.2 together.
    const QImage image = gl_.readBack(QStringLiteral("render-layer-three-passes"));
    const QColor centre = image.pixelColor(32, 32);
    EXPECT_NEAR(centre.red(), 102, 1);
    EXPECT_NEAR(centre.green(), 51, 1);
    EXPECT_NEAR(centre.blue(), 51, 1);
    EXPECT_EQ(centre.alpha(), 255);
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glGetError"), std::string::npos) << line;
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glCheckFramebufferStatus"), std::string::npos) << line;
    layer->release();
}

TEST_F(RenderLayer, OnePassNeedsNoSecondFramebufferAndADisabledLayerDrawsNothing) {
    auto layer = makeRenderable<JV3DRenderLayer>(renderer_);
    layer->addPass(tagPass({0.2f, 0, 0, 0}));
    greenChild(layer);
    ASSERT_TRUE(layer->initTree());
    EXPECT_EQ(layer->framebufferB(), 0u);

    layer->setVisible(false);
    layer->drawTree(renderer_->camera());
    EXPECT_TRUE(targets_.empty());
    EXPECT_EQ(gl_.readBack().pixelColor(32, 32), QColor(0, 0, 255));

    layer->setVisible(true);
    layer->drawTree(renderer_->camera());
    EXPECT_EQ(targets_, std::vector<GLuint>{output_});
    const QColor centre = gl_.readBack().pixelColor(32, 32);
    EXPECT_NEAR(centre.red(), 51, 1);
    EXPECT_NEAR(centre.green(), 51, 1);

    // Sizes round down to even; the textures are re-allocated and the layer still draws.
    layer->setSize(801, 599);
    EXPECT_EQ(layer->size(), std::make_pair(800, 598));
    layer->setSize(64, 64);
    targets_.clear();
    layer->drawTree(renderer_->camera());
    EXPECT_EQ(targets_.size(), 1u);
    layer->release();
}

TEST_F(RenderLayer, AMissingPassShaderFailsTheInit) {
    jvguitest::EngineLogCapture log;
    auto layer = makeRenderable<JV3DRenderLayer>(renderer_);
    layer->addPass(new JV3DRenderPass("shaders/basic.vert", "shaders/none.frag", [](JV3DRenderLayer&, JV3DRenderPass&) {}));
    greenChild(layer);
    EXPECT_FALSE(layer->initTree());
    EXPECT_TRUE(log.has("2 JV3DRenderLayer: Failed to init render pass")) << log.all();
}

// Run by the test below under apitrace: a two-pass layer sized two pixels wider than the
// largest texture, then resized.
TEST(RenderLayerChild, DISABLED_OversizedForTrace) {
    jvguitest::GlTestContext gl(16, 16);  // its own 16 x 16 framebuffer shows in the trace too
    ASSERT_TRUE(gl.isValid());
    auto renderer = std::make_shared<JV3DRenderer>();
    auto layer = makeRenderable<JV3DRenderLayer>(renderer);
    layer->addPass(new JV3DRenderPass("shaders/basic.vert", "shaders/tag.frag", nullptr));
    layer->addPass(new JV3DRenderPass("shaders/basic.vert", "shaders/tag.frag", nullptr));
    layer->setSize(JVGL_s::getInteger(GL_MAX_TEXTURE_SIZE) + 2, 64);
    layer->initTree();
    layer->setSize(JVGL_s::getInteger(GL_MAX_TEXTURE_SIZE) + 3, 66);
    gl.context()->functions()->glFinish();
    layer->release();
}

// Colour textures are clamped to GL_MAX_TEXTURE_SIZE; depth renderbuffers keep the layer's
// size; both sides (A and B) alike, at init and on a resize.
TEST(RenderLayerTrace, TexturesAreClampedToTheMaximumAndRenderbuffersAreNot) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    const int max = JVGL_s::getInteger(GL_MAX_TEXTURE_SIZE);
    const std::string trace = plat::statePath("layer.trace");
    ASSERT_EQ(jvtest::runCommand(jvtest::childTestCommand("RenderLayerChild.DISABLED_OversizedForTrace",
                                                          "apitrace trace -o '" + trace + "'") +
                                 " > /dev/null 2>&1").exitCode, 0);
    const std::string sizes = jvtest::runCommand(
        "apitrace dump '" + trace + "' | sed -n"
        " 's/.*glTexImage2D(target = GL_TEXTURE_2D, level = 0, internalformat = GL_RGBA, width = \\([0-9]*\\), height = \\([0-9]*\\).*/T\\1x\\2/p;"
        " s/.*glRenderbufferStorage(target = GL_RENDERBUFFER, internalformat = GL_DEPTH_COMPONENT16, width = \\([0-9]*\\), height = \\([0-9]*\\).*/R\\1x\\2/p'"
        " | sort | uniq -c | awk '{print $2 \"*\" $1}' | tr '\\n' ' '").output;
    const std::string m = std::to_string(max);
    const std::string wide = std::to_string(max + 2);
    // Two sides at init, two on the resize (the odd width rounds down to the same even one).
    EXPECT_EQ(sizes, "R" + wide + "x64*2 R" + wide + "x66*2 T" + m + "x64*2 T" + m + "x66*2 T16x16*1 ") << sizes;
}

}  // namespace
