// Texture atlas uploads on a real OpenGL ES 2.0 context: node pixels land at their places
// (read back through a framebuffer), buffers are dropped after upload, and apitrace counts
// the storage, sub-image and mipmap calls.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "ostragui/engine/JV3DTextureAtlas.h"
#include "ostragui/engine/JVGL.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

JV3DBitmap solid(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    JV3DBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.data = std::make_shared<std::vector<unsigned char>>();
    for (int i = 0; i < width * height; ++i) bitmap.data->insert(bitmap.data->end(), {r, g, b, 255});
    return bitmap;
}

// The texture's pixels at (x, y), through a framebuffer it is attached to.
std::vector<unsigned char> texel(QOpenGLFunctions* f, GLuint texture, int x, int y) {
    GLint previous = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    f->glGenFramebuffers(1, &fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<unsigned char> pixel(4, 0);
    f->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    f->glDeleteFramebuffers(1, &fbo);
    return pixel;
}

TEST(TextureAtlasUpload, NodesLandAtTheirPlacesAndBuffersAreDropped) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    QOpenGLFunctions* f = gl.context()->functions();
    jvguitest::EngineLogCapture log;

    JV3DTextureAtlas atlas(32, 32, GL_RGBA);
    const GLuint texture = JVGL.createTexture();
    atlas.setTexture(GL_TEXTURE_2D, texture);
    const JV3DBitmap red = solid(4, 4, 255, 0, 0);
    const JV3DBitmap green = solid(6, 2, 0, 255, 0);
    auto redNode = atlas.addBitmap(red);
    auto greenNode = atlas.addBitmap(green);
    auto emptyNode = atlas.allocateNode(2, 2);
    emptyNode->tag = "icon";
    atlas.markPending(emptyNode.get());
    EXPECT_EQ(red.data.use_count(), 2);

    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    atlas.upload();
    GLint alignment = 0;
    f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    EXPECT_TRUE(atlas.uploaded());
    EXPECT_FALSE(atlas.hasPending());
    EXPECT_FALSE(redNode->data);
    EXPECT_EQ(red.data.use_count(), 1);  // shared, never copied, and let go after upload
    EXPECT_TRUE(log.has("2 JV3DTextureAtlas: texture node with tag icon missing data")) << log.all();

    EXPECT_EQ(texel(f, texture, 1, 1), (std::vector<unsigned char>{255, 0, 0, 255}));
    EXPECT_EQ(texel(f, texture, greenNode->x + 5, greenNode->y + 1), (std::vector<unsigned char>{0, 255, 0, 255}));
    EXPECT_EQ(texel(f, texture, 20, 20), (std::vector<unsigned char>{0, 0, 0, 0}));

    // A second texture name: its storage is made again, older nodes are not resent.
    const GLuint other = JVGL.createTexture();
    atlas.setTexture(GL_TEXTURE_2D, other);
    EXPECT_FALSE(atlas.uploaded());
    auto blue = atlas.addBitmap(solid(2, 2, 0, 0, 255));
    atlas.upload();
    EXPECT_EQ(texel(f, other, blue->x, blue->y), (std::vector<unsigned char>{0, 0, 255, 255}));
    EXPECT_EQ(texel(f, other, 1, 1), (std::vector<unsigned char>{0, 0, 0, 0}));
    for (const auto& line : log.lines) EXPECT_EQ(line.find("glGetError"), std::string::npos) << line;
}

// Run by the test below under apitrace: three uploads of a mipmapped atlas, the first and
// third with nothing pending, the second with two nodes.
TEST(TextureAtlasUploadChild, DISABLED_UploadsForTrace) {
    jvguitest::GlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    JV3DTextureAtlas atlas(64, 64, GL_LUMINANCE);
    atlas.setMinFilter(GL_LINEAR_MIPMAP_LINEAR);
    atlas.setTexture(GL_TEXTURE_2D, JVGL.createTexture());
    atlas.upload();
    atlas.allocateNode(8, 8)->allocateData();
    atlas.allocateNode(8, 8)->allocateData();
    atlas.upload();
    atlas.upload();
    gl.context()->functions()->glFinish();
}

TEST(TextureAtlasUpload, ApitraceCountsStorageSubImagesAndMipmaps) {
    const std::string trace = plat::statePath("atlas.trace");
    const std::string command = jvtest::childTestCommand("TextureAtlasUploadChild.DISABLED_UploadsForTrace",
                                                         "apitrace trace -o '" + trace + "'") +
                                " > /dev/null 2>&1";
    ASSERT_EQ(jvtest::runCommand(command).exitCode, 0);
    const auto count = [&](const std::string& call) {
        return jvtest::runCommand("apitrace dump '" + trace + "' | grep -c '" + call + "'").output;
    };
    // The test framebuffer's own RGBA texture is not the atlas's.
    EXPECT_EQ(count("glTexImage2D(.*GL_LUMINANCE"), "1\n");
    EXPECT_EQ(count("glTexSubImage2D("), "2\n");
    // First upload (storage made) and the one with pending nodes; not the idle third.
    EXPECT_EQ(count("glGenerateMipmap("), "2\n");
    const auto alignment = jvtest::runCommand("apitrace dump '" + trace + "' | grep -c 'glPixelStorei(pname = GL_UNPACK_ALIGNMENT, param = 1)'");
    EXPECT_EQ(alignment.output, "3\n");
}

}  // namespace
