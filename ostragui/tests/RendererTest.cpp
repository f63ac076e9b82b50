// The renderer's frame loop on a real OpenGL ES 2.0 context: viewport sizes, the first-draw
// initialisation, error states, blending read back against python3, and the camera against
// glm's own project/unProject.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <fstream>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DRenderable.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JVGL.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Each test gets its own GL context and its own renderer, so error states, cached programs and log
// counts don't carry over from one test to the next.
class Renderer : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test issues GL calls without a
    // valid context.
    void SetUp() override { ASSERT_TRUE(gl_.isValid()); }
    // Reads the viewport from GL itself, so a test can compare what the renderer really set with
    // what its camera reports.
    glm::ivec4 glViewport() {
        GLint v[4] = {};
        gl_.context()->functions()->glGetIntegerv(GL_VIEWPORT, v);
        return {v[0], v[1], v[2], v[3]};
    }
    // Declared before renderer_, so it is destroyed after it: the fixture gives up its renderer
    // while the context still exists.
    jvguitest::GlTestContext gl_{64, 64};
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
};

// Both sides are raised to at least 64, cut to the GL limit and rounded down to an even number:
// 10x10 gives 64x64, 1001x777 gives 1000x776. The camera and GL must agree on the result.
TEST_F(Renderer, ViewportSizesAreClampedAndEven) {
    GLint maxWidth = 0, maxHeight = 0;
    JVGL_s::getIntegerv2(GL_MAX_VIEWPORT_DIMS, maxWidth, maxHeight);
    // The 1001 case is about rounding to even, so the driver's limit has to lie above it;
    // otherwise clamping would decide the result.
    ASSERT_GE(maxWidth, 1002);
    const std::tuple<int, int, unsigned, unsigned> cases[] = {
        {10, 10, 64, 64}, {1001, 777, 1000, 776}, {65, 99, 64, 98}, {maxWidth + 10, 64, unsigned(maxWidth) / 2 * 2, 64}};
    for (const auto& [w, h, ew, eh] : cases) {
        renderer_->setViewportSize(w, h);
        EXPECT_EQ(renderer_->camera().viewportSize(), glm::uvec2(ew, eh)) << w << "x" << h;
        EXPECT_EQ(glViewport(), glm::ivec4(0, 0, ew, eh));
    }
    // The same result again issues no glViewport: a viewport set behind its back stays.
    renderer_->setViewportSize(64, 64);
    // Goes straight to GL, so the renderer doesn't learn of the 7x7 viewport.
    gl_.context()->functions()->glViewport(0, 0, 7, 7);
    // 65 rounds down to 64, the size already in force, so the renderer must leave GL alone. The
    // comparison is made on the adjusted size, not on the requested one.
    renderer_->setViewportSize(65, 65);
    EXPECT_EQ(glViewport(), glm::ivec4(0, 0, 7, 7));
}

TEST_F(Renderer, FirstDrawLogsTheGlLinesOnceAndAgainAfterClear) {
    jvguitest::EngineLogCapture log;
    renderer_->setViewportSize(64, 64);
    renderer_->draw();
    renderer_->draw();
    // Counts the lines that begin with the version text; rfind with position 0 is a starts-with
    // test. The capture is never emptied, so the count runs on across clear().
    auto versions = [&] {
        int n = 0;
        for (const auto& line : log.lines)
            if (line.rfind("4 JV3DRenderer: GL_VERSION:OpenGL ES", 0) == 0) ++n;
        return n;
    };
    EXPECT_EQ(versions(), 1) << log.all();
    const char* const order[] = {"GL_VERSION:", "GL_SHADING_LANGUAGE_VERSION:", "GL_MAX_VERTEX_ATTRIBS:",
                                 "GL_MAX_FRAGMENT_UNIFORM_VECTORS:", "GL_MAX_VERTEX_UNIFORM_VECTORS:",
                                 "GL_MAX_TEXTURE_SIZE:", "GL_MAX_VIEWPORT_DIMS:", "Pixel scaling ratio:1.000000"};
    // Fatal, because the loop below indexes the first eight lines.
    ASSERT_GE(log.lines.size(), 8u);
    // The order is fixed from index 0, so setViewportSize() above must not have logged anything
    // before the first draw.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(log.lines[i].rfind(std::string("4 JV3DRenderer: ") + order[i], 0), 0u) << log.lines[i];
    // clear() also drops the initialised state, so the next draw logs the block a second time and
    // the total becomes 2.
    renderer_->clear();
    renderer_->draw();
    EXPECT_EQ(versions(), 2);
}

// Lets a test choose when initialisation starts to work: init() fails until succeed is set.
class FailingInit : public JV3DEmptyEntity {
public:
    using JV3DEmptyEntity::JV3DEmptyEntity;
    bool init() override { return succeed; }
    bool succeed = false;
};

// Walks one renderer through both failures: 3 when initialisation fails in draw(), 2 when a
// renderable fails in update(). Only clear() leads back to 0.
TEST_F(Renderer, ErrorStatesAreFinalUntilClear) {
    jvguitest::EngineLogCapture log;
    auto* quad = new JV3DQuadEntity(renderer_);
    quad->vertexShaderFile = "shaders/none.vert";
    renderer_->addRenderable(quad);
    EXPECT_FALSE(renderer_->draw());
    EXPECT_TRUE(log.has("2 JV3DRenderer: Failed to initialize")) << log.all();
    EXPECT_TRUE(log.has("2 JV3DRenderer: Failed to init on draw()")) << log.all();
    EXPECT_EQ(renderer_->errorState(), 3);
    // Gives update() an animation to run; it must still return false while the error state stands.
    renderer_->createCallbackAnimation([](JV3DAnimationCallbackArgs_t&) {});
    EXPECT_FALSE(renderer_->update(0, 0));
    EXPECT_FALSE(renderer_->draw());

    renderer_->clear();
    EXPECT_EQ(renderer_->errorState(), 0);
    auto* late = new FailingInit(renderer_);
    renderer_->addRenderable(late);
    // Set after adding but before the draw, which is where init() runs, so this parent initialises
    // and only its child can fail.
    late->succeed = true;
    renderer_->draw();  // initialises; then a child that fails to initialise
    // The child's own succeed is still false. It joins after the first draw, so its init() is left
    // to update(), and the state becomes 2 instead of 3.
    auto child = late->addChild(makeRenderable<FailingInit>(renderer_));
    EXPECT_FALSE(renderer_->update(0.016f, 0));
    EXPECT_TRUE(log.has("2 JV3DRenderer: Failed to init renderable on update")) << log.all();
    EXPECT_EQ(renderer_->errorState(), 2);

    renderer_->clear();
    // After two failures and two clears the same renderer must draw normally; one quad makes one
    // draw call.
    auto* fine = new JV3DQuadEntity(renderer_);
    renderer_->addRenderable(fine);
    renderer_->setViewportSize(64, 64);
    renderer_->draw();
    EXPECT_EQ(renderer_->errorState(), 0);
    EXPECT_EQ(renderer_->drawCalls, 1);
}

TEST_F(Renderer, RedQuadAndPremultipliedBlend) {
    renderer_->setViewportSize(64, 64);
    renderer_->camera().setOrthographic();  // 64 x 64 world units over the viewport
    renderer_->camera().setPosition(glm::vec3(0, 0, 10));
    renderer_->camera().setTarget(glm::vec3(0, 0, 0));
    // The quad's shader draws its background colour, premultiplied by its alpha.
    auto add = [&](float z, const glm::vec4& colour) {
        auto* quad = new JV3DQuadEntity(renderer_);
        // The right-hand factor applies first: scale by 32, then move to (32, 32, z). Swapped, the
        // offset would be scaled too and land at 32 * 32 = 1024, far outside the view.
        quad->transform().setLocalMatrix(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(32, 32, z)),
                                                    glm::vec3(32, 32, 1)));
        quad->setBackgroundColor(colour);
        renderer_->addRenderable(quad);
    };
    add(0, glm::vec4(1, 0, 0, 1));
    renderer_->draw();
    EXPECT_EQ(gl_.readBack(QStringLiteral("red-quad")).pixelColor(32, 32), QColor(255, 0, 0, 255));

    // Half-transparent blue over it: the shader premultiplies, the blend adds the rest of red.
    add(1, glm::vec4(0, 0, 1, 0.5f));
    renderer_->draw();
    const QColor blended = gl_.readBack(QStringLiteral("blended-quad")).pixelColor(32, 32);
    // Source plus destination times (1 - source alpha). The premultiplied source is (0, 0, 0.5,
    // 0.5), so red is 255 * 0.5 = 127.5, which rounds to 128, green 0, blue 128 and alpha 127.5 +
    // 127.5 = 255.
    const auto python = jvtest::runCommand(
        "python3 -c \"import sys\n"
        "d=(255,0,0,255); c=(0,0,1,0.5); s=tuple(v*c[3] for v in c[:3])+(c[3],)\n"
        "sys.stdout.write(' '.join(str(round(sv*255 + dv*(1-s[3]))) for sv,dv in zip(s,d)))\"");
    EXPECT_EQ(python.exitCode, 0);
    const std::string got = std::to_string(blended.red()) + " " + std::to_string(blended.green()) + " " +
                            std::to_string(blended.blue()) + " " + std::to_string(blended.alpha());
    // One unit of rounding either way in the 8-bit framebuffer.
    std::istringstream expected(python.output);
    int e[4];
    expected >> e[0] >> e[1] >> e[2] >> e[3];
    EXPECT_NEAR(blended.red(), e[0], 1) << got << " vs " << python.output;
    EXPECT_NEAR(blended.green(), e[1], 1) << got;
    EXPECT_NEAR(blended.blue(), e[2], 1) << got;
    EXPECT_NEAR(blended.alpha(), e[3], 1) << got;
}

TEST_F(Renderer, CameraAgainstGlmAndHitTests) {
    renderer_->setViewportSize(640, 480);
    JV3DCamera& camera = renderer_->camera();
    camera.setPosition(glm::vec3(0, 0, 300));
    camera.setTarget(glm::vec3(0, 0, 0));
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 300), glm::vec3(0), glm::vec3(0, 1, 0));
    // 60 degrees in radians, with clip planes at 0.1 and 1000. The test never sets these on the
    // camera, so they must equal the camera's defaults.
    const glm::mat4 projection = glm::perspective(60.0f * 0.017453292f, 640.0f / 480.0f, 0.1f, 1000.0f);
    const glm::vec4 viewport(0, 0, 640, 480);
    for (const glm::vec3& world : {glm::vec3(0), glm::vec3(50, -20, 10), glm::vec3(-100, 80, -50)}) {
        const glm::vec3 screen = camera.projectToScreen(world);
        // Exact equality, so the camera has to do the same float arithmetic as glm::project.
        EXPECT_EQ(screen, glm::project(world, view, projection, viewport));
        // Back through glm's unProject and forward again through the camera: the same window point.
        const glm::vec3 again = camera.projectToScreen(glm::unProject(screen, view, projection, viewport));
        // Divided by the viewport size, the tolerance is a share of the screen: 1e-4 of 640 is
        // 0.064 pixels.
        EXPECT_NEAR(again.x / 640.0f, screen.x / 640.0f, 1e-4f);
        EXPECT_NEAR(again.y / 480.0f, screen.y / 480.0f, 1e-4f);
    }
    const glm::vec3 ray = camera.screenPointToRay(100, 50);
    // Screen y runs down from the top and GL window y up from the bottom, so 50 becomes 480 - 50 =
    // 430. The difference is not normalised: the camera's ray must match in length as well as
    // direction.
    const glm::vec3 expected = glm::unProject(glm::vec3(100, 430, 0.1f), view, projection, viewport) -
                               glm::unProject(glm::vec3(100, 430, 1000.0f), view, projection, viewport);
    EXPECT_NEAR(glm::length(ray - expected), 0, 1e-4f);

    // The centre pixel looks straight at the origin. The corner ray crosses the plane z = 0 about
    // 289 units away from it, far beyond 5.
    EXPECT_TRUE(renderer_->hitTest(320, 240, glm::vec3(0), 5));
    EXPECT_FALSE(renderer_->hitTest(0, 0, glm::vec3(0), 5));
    // Looking along the plane: the ray is parallel to it, no hit.
    camera.setPosition(glm::vec3(0, 300, 0));
    camera.setTarget(glm::vec3(0, 0, 0));
    camera.viewMatrix();
    // The ray passes within 1000 units of the point, inside the 2000 allowed, so the miss comes
    // from the parallel plane and not from the distance.
    EXPECT_FALSE(renderer_->hitTest(320, 240, glm::vec3(0, 0, -1000), 2000));
}

}  // namespace
