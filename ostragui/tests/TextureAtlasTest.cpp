// Texture atlas packing, the centred copy and UV insets (no GL needed), and node ids made on
// two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ostragui/engine/JV3DTextureAtlas.h"
#include "ostragui/testsupport/EngineLogCapture.h"

namespace {

JV3DBitmap bitmapOf(int width, int height, int components) {
    JV3DBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.data = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(width) * height * components);
    // Each pixel holds its own row and column so a misplaced byte shows.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            (*bitmap.data)[static_cast<size_t>(row) * width + col] = static_cast<unsigned char>((row * 20 + col) % 255 + 1);
    return bitmap;
}

TEST(TextureAtlas, ShelfPackingTable) {
    struct Case {
        int width, height, x, y;
    };
    JV3DTextureAtlas atlas(256, 256, GL_LUMINANCE);
    // A third node opens a new row below the tallest of the first row; a node as wide as the
    // atlas fits; the last row's leftover height decides when the atlas is full.
    const Case cases[] = {{100, 20, 0, 0}, {100, 30, 100, 0}, {100, 10, 0, 30},
                          {256, 16, 0, 40}, {50, 100, 0, 56}, {50, 100, 50, 56}, {200, 100, 0, 156}};
    for (const Case& c : cases) {
        auto node = atlas.allocateNode(c.width, c.height);
        ASSERT_TRUE(node) << c.width << "x" << c.height;
        EXPECT_EQ(node->x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(node->y, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(node->stride, c.width);
        EXPECT_EQ(atlas.findNode(node->id), node);
    }

    jvguitest::EngineLogCapture log;
    EXPECT_FALSE(atlas.allocateNode(257, 1));
    EXPECT_TRUE(log.has("2 JV3DTextureAtlas: Requested texture node wider than atlas 257 > 256")) << log.all();

    // 256 - 156 = 100 left under the last row, which is full: nothing taller fits.
    log.lines.clear();
    EXPECT_FALSE(atlas.addBitmap(bitmapOf(100, 1, 1)));
    EXPECT_TRUE(log.has("3 JV3DTextureAtlas: No more room in atlas")) << log.all();
    EXPECT_TRUE(log.has("2 JV3DTextureAtlas: Failed to allocate texture node")) << log.all();

    log.lines.clear();
    atlas.setQuiet(true);
    EXPECT_FALSE(atlas.addBitmap(bitmapOf(100, 1, 1)));
    EXPECT_TRUE(log.lines.empty()) << log.all();
    EXPECT_FALSE(atlas.findNode(0));
}

TEST(TextureAtlas, AddedBitmapSharesItsPixels) {
    JV3DTextureAtlas atlas(64, 64, GL_LUMINANCE);
    const JV3DBitmap bitmap = bitmapOf(3, 2, 1);
    auto node = atlas.addBitmap(bitmap);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->data, bitmap.data);
    EXPECT_TRUE(atlas.hasPending());
    EXPECT_EQ(node->size(), std::make_pair(3, 2));
}

// The upload reads width x height x components bytes from the buffer: a shorter one (or none)
// is refused before a node is made, instead of being overread on the render thread.
TEST(TextureAtlas, BitmapsShorterThanTheirSizeAreRefused) {
    struct Case {
        GLenum format;
        int width, height;
        long bytes;  // -1: no buffer
        bool accepted;
    };
    const Case cases[] = {
        {GL_LUMINANCE, 4, 4, 16, true}, {GL_LUMINANCE, 4, 4, 15, false}, {GL_RGBA, 4, 4, 64, true},
        {GL_RGBA, 4, 4, 16, false},     {GL_RGBA, 4, 4, -1, false},     {GL_LUMINANCE, -2, -2, 4, false},
        // A failed load: nothing to read, an empty node as before.
        {GL_LUMINANCE, 0, 0, -1, true},
    };
    for (const Case& c : cases) {
        JV3DTextureAtlas atlas(64, 64, c.format);
        JV3DBitmap bitmap;
        bitmap.width = c.width;
        bitmap.height = c.height;
        if (c.bytes >= 0) bitmap.data = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(c.bytes));
        jvguitest::EngineLogCapture log;
        auto node = atlas.addBitmap(bitmap);
        EXPECT_EQ(static_cast<bool>(node), c.accepted) << c.width << "x" << c.height << " " << c.bytes;
        EXPECT_EQ(atlas.hasPending(), c.accepted);
        if (!c.accepted) EXPECT_NE(log.all().find("2 JV3DTextureAtlas: Bitmap "), std::string::npos) << log.all();
    }
}

TEST(TextureAtlas, CentredCopyTable) {
    struct Case {
        int bitmapSide;
        int firstX, firstY;  // where the bitmap's first pixel lands in the node
        int copied;          // rows and columns copied
    };
    for (const Case& c : {Case{10, 3, 3, 10}, Case{20, 0, 0, 16}, Case{16, 0, 0, 16}, Case{1, 8, 8, 1}}) {
        JV3DTextureAtlas atlas(64, 64, GL_LUMINANCE);
        auto node = atlas.allocateNode(16, 16);
        ASSERT_TRUE(node);
        node->allocateData();
        EXPECT_TRUE(atlas.hasPending());
        const JV3DBitmap bitmap = bitmapOf(c.bitmapSide, c.bitmapSide, 1);
        ASSERT_TRUE(node->copyBitmap(bitmap));
        const auto& out = *node->data;
        int written = 0;
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col < 16; ++col) {
                const unsigned char got = out[static_cast<size_t>(row) * 16 + col];
                const int sr = row - c.firstY;
                const int sc = col - c.firstX;
                const bool inside = sr >= 0 && sc >= 0 && sr < c.copied && sc < c.copied;
                const unsigned char want =
                    inside ? (*bitmap.data)[static_cast<size_t>(sr) * c.bitmapSide + sc] : 0;
                EXPECT_EQ(got, want) << "bitmap " << c.bitmapSide << " at " << col << "," << row;
                written += got != 0;
            }
        }
        EXPECT_EQ(written, c.copied * c.copied);
    }
    JV3DTextureAtlas atlas(64, 64, GL_LUMINANCE);
    EXPECT_FALSE(atlas.allocateNode(4, 4)->copyBitmap(JV3DBitmap{}));
}

TEST(TextureAtlas, UvCornersAreInsetByAQuarterTexelOfTheWidth) {
    JV3DTextureAtlas square(256, 256, GL_RGBA);
    auto whole = square.allocateNode(256, 256);
    const float e = 0.25f / 256;
    EXPECT_FLOAT_EQ(whole->uv.corners[0].x, e);
    EXPECT_FLOAT_EQ(whole->uv.corners[0].y, e);
    EXPECT_FLOAT_EQ(whole->uv.corners[1].x, e);
    EXPECT_FLOAT_EQ(whole->uv.corners[1].y, 1 - e);
    EXPECT_FLOAT_EQ(whole->uv.corners[2].x, 1 - e);
    EXPECT_FLOAT_EQ(whole->uv.corners[2].y, e);
    EXPECT_FLOAT_EQ(whole->uv.corners[3].x, 1 - e);
    EXPECT_FLOAT_EQ(whole->uv.corners[3].y, 1 - e);

    // A wide atlas: the vertical inset is also a quarter of a horizontal texel.
    JV3DTextureAtlas wide(512, 128, GL_RGBA);
    wide.allocateNode(64, 32);
    auto node = wide.allocateNode(64, 32);
    const float ew = 0.25f / 512;
    EXPECT_FLOAT_EQ(node->uv.corners[0].x, 64.0f / 512 + ew);
    EXPECT_FLOAT_EQ(node->uv.corners[3].x, 128.0f / 512 - ew);
    EXPECT_FLOAT_EQ(node->uv.corners[0].y, ew);
    EXPECT_FLOAT_EQ(node->uv.corners[3].y, 32.0f / 128 - ew);
    EXPECT_EQ(wide.components(), 4);
}

TEST(TextureAtlas, NodeIdsFromTwoThreadsNeverRepeat) {
    JV3DTextureAtlas first(1024, 1024, GL_LUMINANCE);
    JV3DTextureAtlas second(1024, 1024, GL_LUMINANCE);
    std::vector<int> a, b;
    auto fill = [](JV3DTextureAtlas& atlas, std::vector<int>& ids) {
        for (int i = 0; i < 4000; ++i) ids.push_back(atlas.allocateNode(4, 4)->id);
    };
    std::thread other(fill, std::ref(second), std::ref(b));
    fill(first, a);
    other.join();
    std::vector<int> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (int id : all) EXPECT_EQ(first.findNode(id) != nullptr, std::count(a.begin(), a.end(), id) == 1);
}

}  // namespace
