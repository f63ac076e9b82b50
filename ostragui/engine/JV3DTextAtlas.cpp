/*
 * Draws strings into one-byte-per-pixel bitmaps with QPainter and packs them into a growing list
 * of equal-sized atlases. A caller that gets null from findGlyph renders the string and hands it
 * to insertGlyph, which files the node's id under a key of font, style, size and text. New
 * pictures are tried in the last atlas only, while lookups by id go through the whole list. Pixels
 * reach GL in upload, which gives each atlas its own texture. releaseTextures empties the atlas
 * list that addBitmap and upload work on, so it comes last.
 */
#include "ostragui/engine/JV3DTextAtlas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

#include <sstream>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"

namespace JV3DUtils {

bool renderText(std::vector<unsigned char>& destination, int& width, int& height, const std::string& text,
                int maxWidth, int maxHeight, const std::string& fontFamily, float fontSize, bool italic, bool bold) {
    QFont font(QString::fromStdString(fontFamily), static_cast<int>(fontSize), bold ? 75 : 50, italic);
    // Replaces the point size given to the constructor: the font size counts in pixels, with any
    // fraction cut off.
    font.setPixelSize(static_cast<int>(fontSize));
    const QFontMetrics metrics(font);
    const QString string = QString::fromStdString(text);
    const int textWidth = metrics.horizontalAdvance(string);
    const int textHeight = metrics.height();
    if (textHeight == 0) {
        width = height = 0;
        JV3DLogError("JV3DUtils", "bad font %s", text.c_str());
        return false;
    }
    // The extra pixel keeps the image from being empty when the text has no advance width.
    QImage image(textWidth + 1, textHeight + 1, QImage::Format_RGB888);
    if (image.isNull()) {
        JV3DLogError("JV3DUtils", "unable to create image %s", text.c_str());
        return false;
    }
    image.fill(Qt::black);
    {
        // The block ends the painter before the image is scaled and reassigned below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setRenderHint(QPainter::HighQualityAntialiasing, true);
        painter.setBrush(Qt::black);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, textWidth, textHeight), Qt::AlignCenter, string);
    }
    // Both steps only shrink and keep the proportions, and the second sees the result of the
    // first. With limits of 100x20, a 200x50 image becomes 100x25 and then 80x20.
    if (maxWidth < image.width()) image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    if (maxHeight < image.height()) image = image.scaledToHeight(maxHeight, Qt::SmoothTransformation);
    width = image.width();
    height = image.height();
    if (width == 0 || height == 0) {
        JV3DLogError("JV3DUtils", "No size for image %s", text.c_str());
        return false;
    }
    toSingleChannel(image, destination, true);
    return true;
}

// The pixels are attached only on success, so a null data pointer is the sign of failure, whatever
// width and height hold.
JV3DBitmap renderTextBitmap(const std::string& text, const JV3DTextBitmapOptions& options) {
    auto pixels = std::make_shared<std::vector<unsigned char>>();
    JV3DBitmap bitmap;
    if (renderText(*pixels, bitmap.width, bitmap.height, text, options.width, options.height, options.fontFamily,
                   options.fontSize, options.italic, options.bold))
        bitmap.data = pixels;
    return bitmap;
}

}  // namespace JV3DUtils

namespace {
const char* const kManagerTag = "JV3DTextureAtlasManager";
}

JV3DTextureAtlasManager::JV3DTextureAtlasManager(std::weak_ptr<JV3DRenderer> owner, int width, int height,
                                                 GLenum format)
    : owner_(std::move(owner)) {
    // The first atlas is the pattern for later ones: addBitmap copies its size, format and filter.
    atlases_.push_back(std::make_shared<JV3DTextureAtlas>(width, height, format));
}

JV3DTextureAtlasManager::~JV3DTextureAtlasManager() { releaseTextures(); }

std::shared_ptr<JV3DTextureAtlasNode> JV3DTextureAtlasManager::addBitmap(const JV3DBitmap& bitmap, int width,
                                                                         int height) {
    // Atlases share one size, so a picture too big for the first fits in none. Refusing it here
    // avoids opening a new atlas in vain.
    const JV3DTextureAtlas& first = *atlases_.front();
    if (first.width() < width || first.height() < height) {
        JV3DLogError(kManagerTag, "Texture does not fit in atlas");
        return nullptr;
    }
    // The copy takes the caller's size but still shares the pixel buffer.
    JV3DBitmap sized = bitmap;
    sized.width = width;
    sized.height = height;
    // Checked here too, so a short buffer does not open another atlas either.
    if (!JV3DTextureAtlas::holdsPixels(sized, first.components())) {
        JV3DLogError(kManagerTag, "Bitmap %dx%d has fewer bytes than its size needs", width, height);
        return nullptr;
    }
    // Size and byte count have passed, so null here means that the last atlas is full. Room left
    // in earlier atlases is not tried again.
    if (auto node = atlases_.back()->addBitmap(sized)) return node;
    JV3DLogDebug(kManagerTag, "no more space in atlas, allocating new");
    auto added = std::make_shared<JV3DTextureAtlas>(first.width(), first.height(), first.format());
    // Filling up is ordinary for an added atlas, so it does not log it.
    added->setQuiet(true);
    // Must be set before the atlas's first upload, which is when the filter is passed to GL.
    added->setMinFilter(first.minFilter());
    atlases_.push_back(added);
    return added->addBitmap(sized);
}

std::shared_ptr<JV3DTextureAtlasNode> JV3DTextureAtlasManager::findNode(int id) const {
    // Node ids come from one counter shared by the atlases, so the first hit is the only one.
    for (const auto& atlas : atlases_)
        if (auto node = atlas->findNode(id)) return node;
    return nullptr;
}

// Stops at the first texture that can't be made; atlases not reached keep their nodes pending for
// a later call.
bool JV3DTextureAtlasManager::upload() {
    for (const auto& atlas : atlases_) {
        if (!atlas->texture()) {
            JV3DLogDebug(kManagerTag, "creating texture for atlas");
            const GLuint texture = JVGL.createTexture();
            if (!texture) {
                JV3DLogError(kManagerTag, "Failed to create texture for atlas");
                return false;
            }
            // This map is what releaseTextures deletes from; the atlas itself only remembers the
            // name.
            textures_[atlas] = texture;
            atlas->setTexture(GL_TEXTURE_2D, texture);
        }
        if (atlas->texture() && atlas->hasPending()) atlas->upload();
    }
    return true;
}

// Nodes point to their atlas with a raw pointer, so a node kept beyond this call must not have its
// atlas read.
void JV3DTextureAtlasManager::releaseTextures() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    for (auto& entry : textures_) {
        if (entry.second && context) context->functions()->glDeleteTextures(1, &entry.second);
        entry.second = 0;
    }
    textures_.clear();
    atlases_.clear();
}

JV3DTextAtlas::JV3DTextAtlas(std::weak_ptr<JV3DRenderer> owner, int width, int height)
    : JV3DTextureAtlasManager(std::move(owner), width, height, GL_LUMINANCE) {}

std::string JV3DTextAtlas::glyphKey(const std::string& text, const std::string& fontFamily, unsigned italic,
                                    unsigned bold, float fontSize) {
    std::ostringstream key;
    // Bold "A" in Arial at size 16 gives "Arial_0_1_16_A".
    key << fontFamily << "_" << italic << "_" << bold << "_" << fontSize << "_" << text;
    return key.str();
}

// Filing the same key again replaces the earlier id, though the earlier node stays in its atlas.
std::shared_ptr<JV3DTextureAtlasNode> JV3DTextAtlas::insertGlyph(const std::string& text, const std::string& fontFamily,
                                                                 unsigned italic, unsigned bold, float fontSize,
                                                                 const JV3DBitmap& bitmap, int width, int height) {
    auto node = addBitmap(bitmap, width, height);
    if (node) {
        glyphs_[glyphKey(text, fontFamily, italic, bold, fontSize)] = node->id;
        node->tag = text;
    } else {
        JV3DLogError("JV3DTextAtlas", "Failed to insert glyph %s", text.c_str());
    }
    return node;
}

std::shared_ptr<JV3DTextureAtlasNode> JV3DTextAtlas::findGlyph(const std::string& text, const std::string& fontFamily,
                                                               unsigned italic, unsigned bold, float fontSize) {
    // Looking up an unknown key adds it with the value 0. Real ids start at 1, so 0 means not
    // found, and insertGlyph later overwrites it.
    const int id = glyphs_[glyphKey(text, fontFamily, italic, bold, fontSize)];
    return id ? findNode(id) : nullptr;
}
