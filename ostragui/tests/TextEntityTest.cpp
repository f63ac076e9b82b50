// Text entities on a real ES 2.0 context with the renderer's glyph atlas: layout, anchors,
// cached glyphs and multi-byte characters.
#include <gtest/gtest.h>

#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DTextAtlas.h"
#include "ostragui/engine/JV3DTextEntity.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"

namespace {

class TextEntity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.isValid());
        ASSERT_TRUE(renderer_->init());
        ASSERT_TRUE(renderer_->textAtlas());
    }
    std::shared_ptr<JV3DTextEntity> make() {
        auto text = makeRenderable<JV3DTextEntity>(renderer_);
        EXPECT_TRUE(text->initTree()) << log_.all();
        return text;
    }
    size_t nodeCount() {
        size_t n = 0;
        for (const auto& entry : renderer_->textAtlas()->glyphs()) n += entry.second != 0;
        return n;
    }
    jvguitest::EngineLogCapture log_;
    jvguitest::GlTestContext gl_{64, 64};
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
};

JV3DBitmap blank(int w, int h) {
    JV3DBitmap b;
    b.width = w;
    b.height = h;
    b.data = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(w) * h, 255);
    return b;
}

TEST_F(TextEntity, LayoutOfPreparedGlyphsWithIntegerHalfBounds) {
    auto atlas = renderer_->textAtlas();
    ASSERT_TRUE(atlas->insertGlyph("a", "Arial", 0, 0, 16.0f, blank(9, 18), 9, 18));
    ASSERT_TRUE(atlas->insertGlyph("b", "Arial", 0, 0, 16.0f, blank(10, 20), 10, 20));
    auto text = make();
    EXPECT_EQ(text->ownTexture(), 0u);
    text->setText("ab");
    ASSERT_EQ(text->particleCount(), 2);
    EXPECT_EQ(text->particles[0]->transform.localMatrix()[3].x, 0.0f);
    EXPECT_EQ(text->particles[1]->transform.localMatrix()[3].x, 9.0f);
    EXPECT_EQ(text->particles[1]->transform.localMatrix()[0].x, 10.0f);
    EXPECT_EQ(text->particles[1]->transform.localMatrix()[1].y, 20.0f);
    EXPECT_EQ(text->glyphRoot.localMatrix()[3].x, -9.5f);
    EXPECT_EQ(std::vector<float>(text->bounds, text->bounds + 4), (std::vector<float>{-9, 10, 9, -10}));
    EXPECT_EQ(text->foregroundColors[1], glm::vec4(0, 0, 0, 1));
    text->setColor(glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(text->foregroundColors[0], glm::vec4(1, 0, 0, 1));

    struct Anchor {
        int mode;
        float root;
        std::vector<float> bounds;
    };
    for (const Anchor& a : {Anchor{0, -19, {-19, 10, 0, -10}}, Anchor{2, 0, {0, 10, 19, -10}}}) {
        text->anchorMode = a.mode;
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
    const int firstId = text->particles[0]->textureNode->id;
    text->setText("Hi");
    EXPECT_EQ(nodeCount(), afterFirst);  // nothing rasterised again
    EXPECT_EQ(text->particles[0]->textureNode->id, firstId);
    // Each glyph fits the 2 x fontSize box.
    for (const auto& p : text->particles) {
        EXPECT_LE(p->textureNode->width, 32);
        EXPECT_LE(p->textureNode->height, 32);
    }

    text->setText("\xC3\xA9\xE2\x82\xAC");  // é€
    EXPECT_EQ(text->particleCount(), 2);
    EXPECT_EQ(nodeCount(), afterFirst + 2);
    EXPECT_EQ(text->particles[1]->textureNode->tag, "\xE2\x82\xAC");
}

}  // namespace
