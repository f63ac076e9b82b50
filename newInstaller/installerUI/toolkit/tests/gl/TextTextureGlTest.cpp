// Text textures read back from GL: coverage alpha, the text colour, power-of-two sizes, the
// texture limit; fonts by face, style and size; a label rebuilds only after a change.
#include <GL/gl.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "newInstaller/installerUI/toolkit/gl/OpenGLFont.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLFontManager.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTexture.h"
#include "newInstaller/installerUI/toolkit/tests/gl/GlSceneFixture.h"
#include "newInstaller/installerUI/toolkit/widgets/UILabel.h"
#include "platform/testsupport/SelfProgram.h"

namespace gltest {
namespace {

struct TexturePixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // GL's order: the bottom row first
    // In a texture 300 wide, at(2, 1) starts at byte (300 + 2) * 4 = 1208. There is no range
    // check, so x and row must stay below width and height.
    const unsigned char* at(int x, int row) const { return rgba.data() + (std::size_t(row) * width + x) * 4; }
};

// Needs the GL context current and leaves the texture bound. The size is asked of GL, not of the
// OpenGLTexture, so the tests see what was really uploaded.
TexturePixels readTexture(unsigned name) {
    TexturePixels pixels;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &pixels.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &pixels.height);
    pixels.rgba.resize(std::size_t(pixels.width) * pixels.height * 4);
    // With alignment 1 GL pads no row ends, the layout that at() and the resize above count on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
    return pixels;
}

// The alpha channel as a picture (ink dark), top row first, for a look by eye.
void keepAlpha(const TexturePixels& pixels, const QString& name) {
    QImage image(pixels.width, pixels.height, QImage::Format_Grayscale8);
    for (int row = 0; row < pixels.height; ++row)
        for (int x = 0; x < pixels.width; ++x)
            image.scanLine(pixels.height - 1 - row)[x] = static_cast<uchar>(255 - pixels.at(x, row)[3]);
    jvguitest::keepScreenshot(image, name);
}

class TextTexture : public SceneTest {
protected:
    // "Hello" in a 300 x 50 label: the texture's size, every pixel in the text colour, full
    // glyph pixels alpha 255, the background 0, partial coverage below 253 and ink only in the
    // box's part (t from 1 - 50 / H to 1, s below 300 / W).
    void hello(Color color, int expectedWidth, int expectedHeight, const QString& keepAs) {
        open();
        auto* label = new UILabel;
        label->setText(u"Hello");
        label->setSize({300, 50});
        label->setTextColor(color.r, color.g, color.b, color.a);
        scene->addSubview(label);
        // The label builds its texture inside draw(), so one frame must run before there is
        // anything to read.
        frame();
        ASSERT_NE(label->getTextTexture(), nullptr);
        ASSERT_TRUE(makeCurrent());
        const TexturePixels pixels = readTexture(label->getTextTexture()->getTextureName());
        doneCurrent();
        keepAlpha(pixels, keepAs);
        EXPECT_EQ(pixels.width, expectedWidth);
        EXPECT_EQ(pixels.height, expectedHeight);
        // Cut, not rounded, and the texture must match exactly: 0.2f gives 51 and 0.6f gives 153.
        const int r8 = int(color.r * 255);
        const int g8 = int(color.g * 255);
        const int b8 = int(color.b * 255);
        int full = 0;
        int partial = 0;
        int clear = 0;
        bool colourKept = true;
        bool inkInBox = true;
        bool partialBelow253 = true;
        for (int row = 0; row < pixels.height; ++row) {
            for (int x = 0; x < pixels.width; ++x) {
                const unsigned char* p = pixels.at(x, row);
                // Checked for clear pixels too: the colour fills the whole texture and alpha alone
                // carries the glyph shapes.
                colourKept = colourKept && p[0] == r8 && p[1] == g8 && p[2] == b8;
                if (p[3] == 255) ++full;
                else if (p[3] == 0) ++clear;
                else ++partial, partialBelow253 = partialBelow253 && p[3] < 253;
                // t is the row's centre. For a 50-pixel box in 64 rows the bound is 1 - 50 / 64 =
                // 0.21875, so rows 0 to 13 must be empty (row 13 has t = 0.211, row 14 has 0.227).
                // In a 50-row texture the bound is 0 and excludes nothing.
                const double t = (row + 0.5) / pixels.height;
                if (p[3] != 0 && (t < 1.0 - 50.0 / pixels.height || x >= 300)) inkInBox = false;
            }
        }
        EXPECT_TRUE(colourKept);
        EXPECT_GT(full, 20);
        EXPECT_GT(partial, 0);
        EXPECT_TRUE(partialBelow253);
        EXPECT_GT(clear, pixels.width * pixels.height * 3 / 4);
        EXPECT_TRUE(inkInBox);
        // The screen shows the label where it stands: some text-coloured pixel at the top left.
        const QImage screen = jvguitest::grabScreen();
        jvguitest::keepScreenshot(screen.copy(100, 100, 320, 200), keepAs + "-screen");
        bool seen = false;
        // The scene's corner is at (100, 100) on the screen, so this scans the label's 300 x 50
        // box up to the first match.
        for (int y = 100; y < 150 && !seen; ++y)
            for (int x = 100; x < 400 && !seen; ++x)
                seen = jvguitest::near(jvguitest::probe(screen, x, y), QColor(r8, g8, b8), 1);
        EXPECT_TRUE(seen);
    }
};

TEST_F(TextTexture, HelloInTheTextColourAnyColourItsAlphaIgnored) {
    // The last colour has alpha 0.3, yet hello() still asks for more than 20 pixels of alpha 255,
    // so the text colour's alpha must not reach the texture.
    const Color colours[] = {{1, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0.2f, 0.6f, 1, 0.3f}};
    int index = 0;
    for (const Color& colour : colours) {
        SCOPED_TRACE(index);
        hello(colour, 300, 50, QStringLiteral("hello-alpha-%1").arg(index++));
        // Closes this round's scene before the next hello() opens one. GoogleTest calls TearDown()
        // again after the body, so it must stand running twice in a row.
        TearDown();
    }
}

// Mesa reads its extension override once per process: a child process without the extension.
TEST_F(TextTexture, WithoutNonPowerOfTwoTexturesTheBoxSitsAtTheTopOfA512x64Texture) {
    EXPECT_TRUE(jvtest::childTestPasses("TextTextureChild.DISABLED_PowerOfTwo",
                                        "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two"));
}

class TextTextureChild : public TextTexture {};

// DISABLED_ keeps this out of an ordinary run, which lacks the override set for the child process.
// Rounded up to powers of two, 300 becomes 512 and 50 becomes 64.
TEST_F(TextTextureChild, DISABLED_PowerOfTwo) { hello({1, 0, 0, 1}, 512, 64, QStringLiteral("hello-pot")); }

TEST_F(SceneTest, TextWiderThanTheTextureLimitIsCutWithAWarning) {
    open();
    LogCapture log;
    ASSERT_TRUE(makeCurrent());
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    OpenGLFont* font = OpenGLFontManager::instance().getFont(12, false, false, false, false, "");
    OpenGLTexture* texture = font->generateTextureForString(u"wide", limit + 100, 20, textflags::SingleLine, Color::red());
    ASSERT_NE(texture, nullptr);
    // The largest power of two not above the limit: a limit of 10000 would give 8192. Only the
    // width is cut; the height stays 20, which is no power of two.
    int largest = 1;
    while (largest * 2 <= limit) largest *= 2;
    EXPECT_EQ(texture->getWidth(), largest);
    EXPECT_EQ(texture->getHeight(), 20);
    // An empty box gives null instead of a texture; UILabel::draw() skips the text on null.
    EXPECT_EQ(font->generateTextureForString(u"none", 0, 20, 0, Color::red()), nullptr);
    doneCurrent();
    EXPECT_EQ(log.count(JV::LogLevel::Warning, "OpenGLFont::generateTextureForString: Text box larger than the texture "
                                               "limit, cut to " + std::to_string(largest) + "x20"),
              1)
        << log.all();
}

TEST_F(SceneTest, FontsCachedByFaceAndStyleAtTheScreensDpi) {
    OpenGLFontManager& fonts = OpenGLFontManager::instance();
    OpenGLFont* defaultFace = fonts.getFont(12, false, false, false, false, "");
    // The same pointer, not just an equal font: an empty face name and "Segoe UI" share one cache
    // entry.
    EXPECT_EQ(defaultFace, fonts.getFont(12, false, false, false, false, "Segoe UI"));
    EXPECT_EQ(defaultFace->getFace(), "Segoe UI");
    EXPECT_NE(defaultFace, fonts.getFont(12, true, false, false, false, ""));
    EXPECT_NE(defaultFace, fonts.getFont(13, false, false, false, false, ""));
    EXPECT_NE(defaultFace, fonts.getFont(12, false, false, false, false, "Liberation Serif"));
    // The size sits in the low 16 bits and the style flags above them: 13 * 65536 + 12 = 851980.
    EXPECT_EQ(OpenGLFontManager::styleKey(12, true, false, true, true), (1 + 4 + 8) * 65536 + 12);
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    EXPECT_EQ(defaultFace->qfont().pixelSize(), int(std::lround(12 * std::lround(dpi) / 72.0)));
    // No "Segoe UI" here: fontconfig's substitute draws it.
    EXPECT_FALSE(QFontInfo(defaultFace->qfont()).family().isEmpty());
}

TEST_F(SceneTest, LabelRebuildsItsTextureOnlyAfterAChange) {
    open();
    auto* label = new UILabel;
    label->setText(u"Same");
    label->setSize({120, 30});
    scene->addSubview(label);
    frame();
    OpenGLTexture* first = label->getTextTexture();
    ASSERT_NE(first, nullptr);
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool rebuilds;
    };
    // The order matters, as each row acts on what the earlier ones left. The first four repeat
    // current values, for colour and alignment the label's defaults; placed after a row that
    // changes them they would cause a rebuild.
    const Change changes[] = {
        {"same text", [&] { label->setText(u"Same"); }, false},
        {"same colour", [&] { label->setTextColor(1, 1, 1, 1); }, false},
        {"same alignment", [&] { label->setAlignment(0, 0); }, false},
        {"same size", [&] { label->setSize({120, 30}); }, false},
        {"other text", [&] { label->setText(u"Other"); }, true},
        {"other colour", [&] { label->setTextColor(1, 0, 0, 1); }, true},
        {"centred", [&] { label->setAlignment(2, 1); }, true},
        {"multiline", [&] { label->setMultiline(true); }, true},
        {"font", [&] { label->setFontSize(14); }, true},
        {"box", [&] { label->setSize({140, 30}); }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        // Read before the frame, since draw() clears the flag.
        EXPECT_EQ(label->isDirty(), change.rebuilds);
        frame();
        EXPECT_FALSE(label->isDirty());
        EXPECT_NE(label->getTextTexture(), nullptr);
    }
    // A zero-sized label draws no text and measures nothing.
    label->setSize({0, 0});
    // The new size marks the label dirty, so this frame releases the old texture and gets null in
    // its place.
    frame();
    EXPECT_EQ(label->getTextTexture(), nullptr);
    EXPECT_EQ(label->getTextRect(), TextRect{});
}

}  // namespace
}  // namespace gltest
