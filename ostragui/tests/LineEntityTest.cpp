// Line particles: the fast inverse square root against python3's, thickness by camera
// distance, and a matrix left alone while nothing moved. Stepped by the renderer's update.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DLineEntity.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "platform/testsupport/RunCommand.h"

namespace {

TEST(LineMath, InverseSqrtWithinTwoTenthsOfAPercentOfPython) {
    const auto table = jvtest::runCommand(
        "python3 -c \"import math\nfor x in [1e-4, 0.01, 0.5, 1, 2, 3, 10, 99.5, 12345, 1e6, 3.4e9]:"
        " print(repr(x), repr(1 / math.sqrt(x)))\"");
    ASSERT_EQ(table.exitCode, 0) << table.output;
    std::istringstream in(table.output);
    double x = 0, expected = 0;
    int rows = 0;
    while (in >> x >> expected) {
        const double got = JV3DLineMath::inverseSqrt(static_cast<float>(x));
        EXPECT_NEAR(got / expected, 1.0, 0.002) << "x = " << x;
        ++rows;
    }
    EXPECT_EQ(rows, 11);
}

TEST(LineEntity, ThicknessFollowsTheCameraDistanceAndStillLinesAreLeftAlone) {
    struct Case {
        float distance;
        float thicknessPerWidth;
    };
    for (const Case& c : {Case{1000, 25}, Case{10, 1}, Case{100, 5}, Case{5000, 25}}) {
        auto renderer = std::make_shared<JV3DRenderer>();
        auto sprites = makeRenderable<JV3DSpriteRenderer>(renderer);
        JV3DTransformNode from, to;
        from.setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(-3, 0, -c.distance)));
        to.setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(3, 0, -c.distance)));
        auto line = sprites->addParticle<JV3DLineEntity>(0);
        line->setStart(&from);
        line->setEnd(&to);
        line->setWidth(0.2f);
        renderer->update(0, 0);

        const glm::mat4 m = line->transform.localMatrix();
        EXPECT_NEAR(glm::length(glm::vec3(m[0])), 6.0f, 6.0f * 0.002f) << c.distance;
        EXPECT_NEAR(glm::length(glm::vec3(m[1])), 0.2f * c.thicknessPerWidth, 0.2f * c.thicknessPerWidth * 0.002f)
            << c.distance;
        EXPECT_EQ(glm::vec3(m[3]), glm::vec3(0, 0, -c.distance));
        // The quad's x axis lies along the segment.
        EXPECT_NEAR(std::fabs(glm::normalize(glm::vec3(m[0])).x), 1.0f, 1e-5f);

        // Nothing moved: the matrix is not rebuilt (a marker survives); the camera moves: it is.
        const glm::mat4 marker(2.0f);
        line->transform.setLocalMatrix(marker);
        renderer->update(0, 0);
        EXPECT_EQ(line->transform.localMatrix(), marker);
        renderer->camera().setPosition(glm::vec3(0, 0, 1));
        renderer->update(0, 0);
        EXPECT_NE(line->transform.localMatrix(), marker);
        EXPECT_EQ(renderer->animationCount(), 1u);  // endless while the line lives

        sprites->removeParticle(line.get());
        line.reset();
        renderer->update(0, 0);
        EXPECT_EQ(renderer->animationCount(), 0u);
    }
}

}  // namespace
