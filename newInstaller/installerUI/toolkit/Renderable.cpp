/*
 * Places, draws and hit-tests one element of the tree. Position, size, scale, rotation and alpha
 * are stored relative to the superview, and the accumulated getters walk up to the root on each
 * call, so a change to a parent shows in its whole subtree with nothing to refresh. Drawing and
 * hit testing both start from the same frame origin and scaled size. Setters return the element so
 * that calls chain.
 */
#include "newInstaller/installerUI/toolkit/Renderable.h"

#include <cmath>

#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/NotificationCenter.h"

Renderable::~Renderable() {
    // Pending notifications for a deleted element are dropped, never delivered.
    if (NotificationCenter* center = NotificationCenter::existingInstance()) center->removeObservers(this);
}

void Renderable::render(float width, float height) {
    // An invisible element hides its whole subtree.
    if (!visible) return;
    ISuperview::render(width, height);
}

void Renderable::dispatchMouseEvent(UIMouseEvent* event) {
    // Children come first for the mouse, so a button on a panel gets the click before the panel
    // does; the keyboard goes the other way, element before children.
    ISuperview::dispatchMouseEvent(event);
    if (!event->handled) onMouseEvent(event);
}

void Renderable::dispatchKeyboardEvent(UIKeyboardEvent* event) {
    onKeyboardEvent(event);
    if (!event->handled) ISuperview::dispatchKeyboardEvent(event);
}

Renderable* Renderable::hitTest(float x, float y) {
    // A child may lie outside its parent's frame, so children are asked before, and regardless of,
    // the element's own bounds.
    if (Renderable* hit = ISuperview::hitTest(x, y)) return hit;
    return containsPoint(x, y) ? this : nullptr;
}

Renderable* Renderable::hitTestVisible(float x, float y) {
    if (Renderable* hit = ISuperview::hitTestVisible(x, y)) return hit;
    return visible && containsPoint(x, y) ? this : nullptr;
}

void Renderable::draw() {
    DrawingContext* context = drawingContext();
    if (!visible || !context) return;
    const float accumulatedAlpha = getAccumulatedAlpha();
    bool fill = true;
    if (!texture.empty() && context->bindTexture(texture)) {
        // White, so the element's colour plays no part while a texture is bound.
        context->setColor(1, 1, 1, accumulatedAlpha);
    } else {
        // Also reached when the named texture cannot be bound: the element then falls back to its
        // plain colour.
        context->disableTexturing();
        if (color == Color::transparent() || accumulatedAlpha < 0.001f) {
            // Only the fill is skipped; the border is still drawn below.
            fill = false;
        } else {
            context->setColor(color.r, color.g, color.b, accumulatedAlpha);
        }
    }
    if (fill) {
        const bool ownBlend = blendSource != kBlendSourceAlpha || blendDestination != kBlendOneMinusSourceAlpha;
        if (ownBlend) context->setBlendFunc(blendSource, blendDestination);
        context->drawUnitQuad();
        // Put back at once, since other elements set a blend function only when theirs differs
        // from this default.
        if (ownBlend) context->setBlendFunc(kBlendSourceAlpha, kBlendOneMinusSourceAlpha);
    }
    drawBorder();
}

// Maps the unit square to clip space, from pixels with y down to -1..1 with y up. In an 800 by 600
// view, origin (200, 150) becomes (-0.5, 0.5) and size 400 by 300 becomes scale (1, 1). The
// rightmost factors apply first: they move the square's centre to zero, turn it and move it back.
// The angle is negated because y points up here.
Mat4 Renderable::applyTransform(float width, float height) const {
    const Vec2 origin = getFrameOrigin();
    const Vec2 scaled = getScaledSize();
    const float degrees = getAccumulatedRotation() / 3.1415927f * 180.0f;
    return Mat4::translation(origin.x / width * 2 - 1, 1 - origin.y / height * 2, 0) *
           Mat4::scaling(scaled.x / width * 2, scaled.y / height * 2, 1) * Mat4::translation(0.5f, -0.5f, 0) *
           Mat4::rotationZ(-degrees) * Mat4::translation(-0.5f, 0.5f, 0);
}

// Kept apart from the subtree's update, as both bases have a method of that name.
void Renderable::updateAnimations(float seconds) { Animateable::update(seconds); }

Renderable* Renderable::setVisible(bool value) {
    visible = value;
    return this;
}

bool Renderable::isVisible() const { return visible; }

Renderable* Renderable::setPosition(Vec2 value) {
    position = value;
    return this;
}

Vec2 Renderable::getPosition() const { return position; }

// Gives the top left corner of the scaled frame before the element's own turn, in root pixels.
// Scaling keeps the centre in place: without a parent, position 100, size 50 and scale 2 give 100
// + 25 - 50 = 75.
Vec2 Renderable::getFrameOrigin() const {
    const Vec2 own = getScaledSize();
    const Renderable* parent = getSuperview();
    if (!parent) {
        return {position.x + size.x / 2 - own.x / 2, position.y + size.y / 2 - own.y / 2};
    }
    const Vec2 origin = parent->getFrameOrigin();
    const Vec2 parentSize = parent->getScaledSize();
    const Vec2 k = parent->getAccumulatedScale();
    const float r = parent->getAccumulatedRotation();
    // The element's centre, measured from the parent's centre, because the parent turns about that
    // point. With a 200 by 100 parent at the origin turned by a quarter, a 20 by 20 child at (150,
    // 40) has offset (60, 0), which turns to (0, 60); its centre is then (100, 110) and its origin
    // (90, 100).
    const float cx = k.x * (position.x + size.x / 2) - parentSize.x / 2;
    const float cy = k.y * (position.y + size.y / 2) - parentSize.y / 2;
    const float turnedX = std::cos(r) * cx - std::sin(r) * cy;
    const float turnedY = std::sin(r) * cx + std::cos(r) * cy;
    return {origin.x + parentSize.x / 2 + turnedX - own.x / 2, origin.y + parentSize.y / 2 + turnedY - own.y / 2};
}

Vec2 Renderable::getCenter() const {
    const Vec2 origin = getFrameOrigin();
    const Vec2 scaled = getScaledSize();
    return {origin.x + scaled.x / 2, origin.y + scaled.y / 2};
}

Renderable* Renderable::setSize(Vec2 value) {
    size = value;
    return this;
}

Vec2 Renderable::getSize() const { return size; }

Vec2 Renderable::getScaledSize() const {
    const Vec2 k = getAccumulatedScale();
    return {size.x * k.x, size.y * k.y};
}

Renderable* Renderable::setScale(Vec2 value) {
    scale = value;
    return this;
}

Vec2 Renderable::getScale() const { return scale; }

Vec2 Renderable::getAccumulatedScale() const {
    const Renderable* parent = getSuperview();
    if (!parent) return scale;
    const Vec2 k = parent->getAccumulatedScale();
    return {scale.x * k.x, scale.y * k.y};
}

Renderable* Renderable::setRotation(float radians) {
    rotation = radians;
    return this;
}

float Renderable::getRotation() const { return rotation; }

float Renderable::getAccumulatedRotation() const {
    const Renderable* parent = getSuperview();
    return parent ? rotation + parent->getAccumulatedRotation() : rotation;
}

Renderable* Renderable::setTexture(const std::u16string& fileName) {
    texture = fileName;
    return this;
}

std::u16string Renderable::getTexture() const { return texture; }

Renderable* Renderable::setColor(Color value) {
    color = value;
    return this;
}

Color Renderable::getColor() const { return color; }

Renderable* Renderable::setAlpha(float value) {
    alpha = value;
    return this;
}

float Renderable::getAlpha() const { return alpha; }

// Alphas multiply down the tree: 0.5 inside a parent of 0.5 draws at 0.25.
float Renderable::getAccumulatedAlpha() const {
    const Renderable* parent = getSuperview();
    return parent ? alpha * parent->getAccumulatedAlpha() : alpha;
}

Renderable* Renderable::setTag(int value) {
    tag = value;
    return this;
}

int Renderable::getTag() const { return tag; }

Renderable* Renderable::setBorder(float width, Color value) {
    borderWidth = width;
    borderColor = value;
    return this;
}

Renderable* Renderable::setBlendFunc(int source, int destination) {
    blendSource = source;
    blendDestination = destination;
    return this;
}

void Renderable::updateCursor() { requestCursor(CursorShape::Arrow); }

void Renderable::drawBorder() {
    DrawingContext* context = drawingContext();
    // Written as a negation so that a NaN width is rejected along with zero and negative ones.
    if (!context || !(borderWidth > 0) || borderColor == Color::transparent()) return;
    context->disableTexturing();
    // The border colour's own alpha counts as well: 0.8 on an element at 0.5 gives 0.4.
    context->setColor(borderColor.r, borderColor.g, borderColor.b, getAccumulatedAlpha() * borderColor.a);
    context->drawUnitSquareOutline(borderWidth);
}

bool Renderable::containsPoint(float x, float y) {
    const Vec2 origin = getFrameOrigin();
    const Vec2 scaled = getScaledSize();
    // An element scaled down to less than about a pixel in either direction cannot be hit.
    if (!(scaled.x > 0.99f) || !(scaled.y > 0.99f)) return false;
    // Both edges belong to the frame: origin 10 and width 20 accept x from 10 to 30.
    return origin.x <= x && x <= origin.x + scaled.x && origin.y <= y && y <= origin.y + scaled.y;
}
