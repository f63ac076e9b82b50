/*
 * Draws text as one textured quad and builds the texture only when needed. Setters mark the label
 * dirty; the next visible draw() then releases the old texture, generates a new one and measures
 * the text. getTextRect() can measure earlier, without a draw. The label holds one texture at a
 * time and gives it back to OpenGLTextureManager on a rebuild and on destruction.
 */
#include "newInstaller/installerUI/toolkit/widgets/UILabel.h"

#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/gl/GLDrawingContext.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLFontManager.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTexture.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTextureManager.h"

UILabel::UILabel() {
    setFont(12, false, false, false, false, std::string());
    // This is the element's own colour; the text has textColor.
    setColor(Color::transparent());
}

UILabel::~UILabel() { releaseTextTexture(); }

void UILabel::releaseTextTexture() {
    if (textTexture) OpenGLTextureManager::instance().release(textTexture);
    textTexture = nullptr;
}

// Other numbers than 1 and 2 mean left, and a vertical value other than 1 adds no flag. A button's
// (2, 1) gives Center, VCenter and SingleLine.
unsigned UILabel::textFlags() const {
    unsigned flags = textflags::Left;
    if (horizontalAlignment == 1) flags = textflags::Right;
    else if (horizontalAlignment == 2) flags = textflags::Center;
    if (verticalAlignment == 1) flags |= textflags::VCenter;
    flags |= multiline ? textflags::WordBreak : textflags::SingleLine;
    return flags;
}

void UILabel::draw() {
    if (!isVisible()) return;
    Renderable::draw();
    const int width = int(getSize().x);
    const int height = int(getSize().y);
    if (dirty) {
        releaseTextTexture();
        textTexture = font->generateTextureForString(text, width, height, textFlags(), textColor);
        textRect = font->measureText(text, width, height, textFlags());
        dirty = false;
    }
    DrawingContext* context = drawingContext();
    if (!textTexture || !context) return;
    context->setBlendFunc(getBlendSource(), getBlendDestination());
    GLDrawingContext::bindGLTexture(textTexture->getTextureName());
    // White leaves the texture's own text colour unchanged; only the accumulated alpha fades it.
    context->setColor(1, 1, 1, getAccumulatedAlpha());
    // The box lies at the texture's top left, and the texture may be larger: 300 x 50 in 512 x 64
    // gives s = 0.586 and t = 0.219, an exact fit gives 1 and 0.
    const float s = textTexture->getWidth() == 0 ? 1.0f : float(width) / float(textTexture->getWidth());
    const float t = textTexture->getHeight() == 0 ? 0.0f : 1.0f - float(height) / float(textTexture->getHeight());
    GLDrawingContext::drawUnitQuadPart(s, t);
    context->setBlendFunc(kBlendSourceAlpha, kBlendOneMinusSourceAlpha);
}

Renderable* UILabel::setSize(Vec2 size) {
    const Vec2 old = getSize();
    if (old.x != size.x || old.y != size.y) dirty = true;
    return Renderable::setSize(size);
}

void UILabel::setText(const std::u16string& value) {
    if (value == text) return;
    text = value;
    dirty = true;
}

std::u16string UILabel::getText() const { return text; }

void UILabel::setTextColor(float r, float g, float b, float a) {
    const Color value{r, g, b, a};
    if (value == textColor) return;
    textColor = value;
    dirty = true;
}

Color UILabel::getTextColor() const { return textColor; }

// Also resets the style flags and returns to the default face.
void UILabel::setFontSize(int size) { setFont(size, false, false, false, false, std::string()); }

void UILabel::setFont(int size, bool bold, bool italic, bool underline, bool strikeout, const std::string& face) {
    font = OpenGLFontManager::instance().getFont(size, bold, italic, underline, strikeout, face);
    // Set without comparing, so even the same font causes a rebuild.
    dirty = true;
}

void UILabel::setAlignment(int horizontal, int vertical) {
    if (horizontal == horizontalAlignment && vertical == verticalAlignment) return;
    horizontalAlignment = horizontal;
    verticalAlignment = vertical;
    dirty = true;
}

void UILabel::setMultiline(bool value) {
    if (value == multiline) return;
    multiline = value;
    dirty = true;
}

TextRect UILabel::getTextRect() {
    // Leaves the dirty flag set, because the texture still has to be rebuilt by draw().
    if (dirty) textRect = font->measureText(text, int(getSize().x), int(getSize().y), textFlags());
    return textRect;
}
