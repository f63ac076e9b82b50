/*
 * Renders text into GL textures by way of a Qt image. generateTextureForString chooses a texture
 * size the driver accepts, paints the text on a magenta background, turns each pixel's distance
 * from that background into alpha, and uploads the result. The texture then passes to the texture
 * manager. measureText uses the same font and wrapping flags, so a caller can size the box
 * beforehand.
 */
#include "newInstaller/installerUI/toolkit/gl/OpenGLFont.h"

#include <GL/gl.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTexture.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTextureManager.h"

namespace {

// The smallest power of two not below the value: 100 gives 128, 128 stays 128, and 0 gives 1.
int nextPowerOfTwo(int value) {
    int power = 1;
    while (power < value) power *= 2;
    return power;
}

bool hasNonPowerOfTwoTextures() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString returns null when no context is current; that counts as not supported and leads
    // to power-of-two sizes.
    return extensions && std::strstr(extensions, "GL_ARB_texture_non_power_of_two") != nullptr;
}

// How much of the pixel the glyph covers, read against the magenta background.
int coverageAlpha(int red, int green, int blue, int r8, int g8, int b8) {
    // Within 3 steps of the text colour on each channel counts as fully covered.
    if (std::abs(red - r8) < 4 && std::abs(green - g8) < 4 && std::abs(blue - b8) < 4) return 255;
    double coverage = 0;
    // Magenta has no green, so green rises from 0 to g8 with coverage: for g8 = 200 a pixel with
    // green 100 is half covered, alpha 127. Text without green is measured by how far red, or else
    // blue, has fallen from 255.
    if (g8 != 0) coverage = double(green) / g8;
    else if (r8 != 255) coverage = double(red - 255) / (r8 - 255);
    else if (b8 != 255) coverage = double(blue - 255) / (b8 - 255);
    // The cap keeps partly covered pixels at 252 or less; 255 is left to the exact match above.
    return int(255 * std::min(std::fabs(coverage), 0.99));
}

}  // namespace

OpenGLFont::OpenGLFont(const std::string& faceName, int points, bool bold, bool italic, bool underline,
                       bool strikeout)
    : bold(bold), italic(italic), underline(underline), strikeout(strikeout), face(faceName), size(points) {
    font.setFamily(QString::fromStdString(face));
    const int height = pixelHeight(points);
    // Qt accepts only pixel sizes above zero; otherwise the error is logged and the font keeps
    // Qt's default size.
    if (height > 0) font.setPixelSize(height);
    else HLXLogLine(JV::LogLevel::Error, "OpenGLFont::createFont") << "Failed to load font: " << face;
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeout);
}

int OpenGLFont::pixelHeight(int points) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // 12 points at 96 dpi are 16 pixels, and 10 points are 13.33, rounded to 13. Without a screen
    // 96 dpi is assumed.
    return int(std::lround(points * std::lround(dpi) / 72.0));
}

int OpenGLFont::qtFlags(unsigned flags) {
    int qt = Qt::AlignLeft;
    // Right wins when both Right and Center are set; Left is 0 and so is simply the absence of
    // both.
    if (flags & textflags::Right) qt = Qt::AlignRight;
    else if (flags & textflags::Center) qt = Qt::AlignHCenter;
    qt |= (flags & textflags::VCenter) ? Qt::AlignVCenter : Qt::AlignTop;
    if (flags & textflags::WordBreak) qt |= Qt::TextWordWrap;
    if (flags & textflags::SingleLine) qt |= Qt::TextSingleLine;
    return qt;
}

TextRect OpenGLFont::measureText(const std::u16string& text, int width, int height, unsigned flags) const {
    if (width <= 0 || height <= 0) return {};
    // As a measuring layout does: the extent from the box's top-left corner.
    const int layout = (qtFlags(flags) & ~int(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) | Qt::AlignLeft |
                       Qt::AlignTop;
    const QRect bounds =
        QFontMetrics(font).boundingRect(QRect(0, 0, width, height), layout, QString::fromStdU16String(text));
    // Only the extent is kept: an offset of Qt's bounding rectangle from the corner is dropped.
    return {0, 0, bounds.width(), bounds.height()};
}

OpenGLTexture* OpenGLFont::generateTextureForString(const std::u16string& text, int width, int height,
                                                    unsigned flags, Color color) const {
    if (width <= 0 || height <= 0) return nullptr;
    int textureWidth = width;
    int textureHeight = height;
    // Drivers without the extension need power-of-two sides, so a 100x30 box gets a 128x32 texture
    // and fills only part of it.
    if (!hasNonPowerOfTwoTextures()) {
        textureWidth = nextPowerOfTwo(width);
        textureHeight = nextPowerOfTwo(height);
    }
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (limit > 0 && (textureWidth > limit || textureHeight > limit)) {
        int largest = 1;
        while (largest * 2 <= limit) largest *= 2;
        textureWidth = std::min(textureWidth, largest);
        textureHeight = std::min(textureHeight, largest);
        // The box shrinks with the texture, so the text is laid out in the space that exists. With
        // a limit of 2048, a 3000x40 box becomes 2048 wide.
        width = std::min(width, textureWidth);
        height = std::min(height, textureHeight);
        HLXLogLine(JV::LogLevel::Warning, "OpenGLFont::generateTextureForString")
            << "Text box larger than the texture limit, cut to " << textureWidth << "x" << textureHeight;
    }

    // The pen and the coverage test must share these truncated values, or solid glyph pixels might
    // not match the text colour.
    const int r8 = int(color.r * 255);
    const int g8 = int(color.g * 255);
    const int b8 = int(color.b * 255);
    QImage image(textureWidth, textureHeight, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    {
        // The block ends the painter before the image's scan lines are read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(r8, g8, b8));
        painter.drawText(QRect(0, 0, width, height), qtFlags(flags), QString::fromStdU16String(text));
    }

    // GL's first row is the bottom one: the box lands at the top of the texture.
    std::vector<unsigned char> pixels(std::size_t(textureWidth) * textureHeight * 4);
    for (int row = 0; row < textureHeight; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(textureHeight - 1 - row));
        unsigned char* out = pixels.data() + std::size_t(row) * textureWidth * 4;
        for (int x = 0; x < textureWidth; ++x, out += 4) {
            // Every texel gets the plain text colour and only alpha varies, so no magenta shows at
            // glyph edges, even under linear filtering.
            out[0] = static_cast<unsigned char>(r8);
            out[1] = static_cast<unsigned char>(g8);
            out[2] = static_cast<unsigned char>(b8);
            out[3] = static_cast<unsigned char>(coverageAlpha(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), r8, g8, b8));
        }
    }

    glEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Unpack settings are context state that other code may have changed; these values describe
    // tightly packed rows starting at the first byte.
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    while (glGetError() != GL_NO_ERROR) {
    }  // only the upload's own error is reported
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth, textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // A failed upload is logged only; the texture object is still registered and returned.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        HLXLogLine(JV::LogLevel::Error, "OpenGLFont::generateTextureForString")
            << "Failed to load image data. GLError: " << int(error);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    auto* texture = new OpenGLTexture;
    texture->adoptGLTexture(name);
    // The manager owns the texture from here on, so the caller must not delete it.
    OpenGLTextureManager::instance().addTextTexture(texture);
    return texture;
}
