// Glyph keys, text rasterising with Qt's fonts (Liberation Sans for "Arial"), the glyph atlas
// growing by whole atlases, and its textures made at upload on a real ES 2.0 context.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <algorithm>

#include "ostragui/engine/JV3DTextAtlas.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/testsupport/EngineBitmaps.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"

namespace {

TEST(TextAtlas, GlyphKeys) {
    EXPECT_EQ(JV3DTextAtlas::glyphKey("42", "Arial", 0, 1, 12.0f), "Arial_0_1_12_42");
    EXPECT_EQ(JV3DTextAtlas::glyphKey("42", "Arial", 0, 1, 12.5f), "Arial_0_1_12.5_42");
    EXPECT_EQ(JV3DTextAtlas::glyphKey("a b", "Liberation Sans", 1, 0, 1.0f / 3), "Liberation Sans_1_0_0.333333_a b");
}

TEST(TextAtlas, RenderTextSizesCoverageAndScaling) {
    QFont font(QStringLiteral("Arial"), 12);
    font.setPixelSize(12);
    const int fontHeight = QFontMetrics(font).height();

    std::vector<unsigned char> pixels;
    int w = -1, h = -1;
    ASSERT_TRUE(JV3DUtils::renderText(pixels, w, h, "", 128, 128, "Arial", 12.9f, false, false));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, fontHeight + 1);
    EXPECT_EQ(pixels.size(), static_cast<size_t>(h));

    JV3DTextBitmapOptions options;
    options.fontSize = 12.0f;
    const JV3DBitmap hi = JV3DUtils::renderTextBitmap("Hi", options);
    ASSERT_TRUE(hi.data);
    ASSERT_EQ(hi.data->size(), static_cast<size_t>(hi.width) * hi.height);
    int covered = 0, brightest = 0;
    for (unsigned char v : *hi.data) {
        covered += v != 0;
        brightest = std::max<int>(brightest, v);
    }
    EXPECT_GT(covered, 10);
    EXPECT_GE(brightest, 200);  // the stems of H and i are near white
    // Rows are bottom-up: the last row of the image (below the baseline) is the first here.
    int firstRow = 0;
    for (int x = 0; x < hi.width; ++x) firstRow += (*hi.data)[static_cast<size_t>(x)];
    EXPECT_EQ(firstRow, 0);

    // Too wide: scaled down to the maximum, keeping the aspect ratio.
    options.width = 8;
    const JV3DBitmap narrow = JV3DUtils::renderTextBitmap("Hi there", options);
    ASSERT_TRUE(narrow.data);
    EXPECT_EQ(narrow.width, 8);
    EXPECT_LT(narrow.height, fontHeight / 2);
}

TEST(TextAtlas, SingleChannelReadsPaddedRowsRight) {
    // Three RGB pixels make 9 bytes a row, padded to 12: the pixel size is 3, not 12 / 3.
    QImage image(3, 2, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setPixelColor(1, 1, QColor(30, 60, 90));
    std::vector<unsigned char> out;
    JV3DUtils::toSingleChannel(image, out, false);
    EXPECT_EQ(out, (std::vector<unsigned char>{255, 255, 255, 255, 60, 255}));
}

JV3DBitmap blank(int w, int h) { return jvguitest::filledBitmap(w, h, 200); }

TEST(TextAtlas, FullAtlasGrowsByAnotherOfTheSameSize) {
    jvguitest::EngineLogCapture log;
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    {
        JV3DTextAtlas atlas({}, 128, 128);
        atlas.atlases().front()->setMinFilter(GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_FALSE(atlas.insertGlyph("wide", "Arial", 0, 0, 12, blank(129, 10), 129, 10));
        EXPECT_TRUE(log.has("2 JV3DTextureAtlasManager: Texture does not fit in atlas")) << log.all();
        EXPECT_TRUE(log.has("2 JV3DTextAtlas: Failed to insert glyph wide")) << log.all();
        EXPECT_EQ(atlas.glyphs().count(JV3DTextAtlas::glyphKey("wide", "Arial", 0, 0, 12)), 0u);

        // 32 x 32 glyphs: 16 fill the first atlas, the 17th opens a second one.
        std::vector<std::shared_ptr<JV3DTextureAtlasNode>> nodes;
        for (int i = 0; i < 17; ++i) {
            nodes.push_back(atlas.insertGlyph(std::to_string(i), "Arial", 0, 0, 12, blank(32, 32), 32, 32));
            ASSERT_TRUE(nodes.back()) << i;
            EXPECT_EQ(atlas.atlases().size(), i < 16 ? 1u : 2u) << i;
        }
        const auto& second = atlas.atlases().back();
        EXPECT_TRUE(second->quiet());
        EXPECT_EQ(second->width(), 128);
        EXPECT_EQ(second->format(), static_cast<GLenum>(GL_LUMINANCE));
        EXPECT_EQ(second->minFilter(), static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
        EXPECT_EQ(atlas.findGlyph("0", "Arial", 0, 0, 12), nodes[0]);
        EXPECT_EQ(atlas.findGlyph("16", "Arial", 0, 0, 12), nodes[16]);
        EXPECT_EQ(nodes[16]->atlas, second.get());
        EXPECT_EQ(nodes[16]->tag, "16");
        // A miss is entered with id 0 and finds nothing.
        EXPECT_FALSE(atlas.findGlyph("missing", "Arial", 0, 0, 12));
        EXPECT_EQ(atlas.glyphs().at(JV3DTextAtlas::glyphKey("missing", "Arial", 0, 0, 12)), 0);

        ASSERT_TRUE(atlas.upload());
        EXPECT_NE(atlas.atlases()[0]->texture(), 0u);
        EXPECT_NE(atlas.atlases()[1]->texture(), 0u);
        EXPECT_NE(atlas.atlases()[0]->texture(), atlas.atlases()[1]->texture());
        EXPECT_FALSE(atlas.atlases()[0]->hasPending());
        EXPECT_FALSE(atlas.atlases()[1]->hasPending());
    }
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glGetError"), std::string::npos) << line;
}

TEST(TextAtlas, GlyphSizedBeyondItsBufferIsRefusedWithoutANewAtlas) {
    jvguitest::EngineLogCapture log;
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    JV3DTextAtlas atlas({}, 128, 128);
    // 10 x 10 pixels claimed as 20 x 20: the upload would read 300 bytes past the buffer.
    EXPECT_FALSE(atlas.insertGlyph("short", "Arial", 0, 0, 12, blank(10, 10), 20, 20));
    EXPECT_TRUE(log.has("2 JV3DTextureAtlasManager: Bitmap 20x20 has fewer bytes than its size needs")) << log.all();
    EXPECT_EQ(atlas.atlases().size(), 1u);
    EXPECT_FALSE(atlas.atlases().front()->hasPending());
    EXPECT_TRUE(atlas.insertGlyph("fits", "Arial", 0, 0, 12, blank(10, 10), 10, 10));
}

}  // namespace
