#pragma once
// The node of the installer's element tree: a rectangle with position, size, scale, rotation,
// colour, alpha, an optional image and a border, holding child elements; it carries its
// animations (Animateable) and its input handling (UIEventHandler). Setters return the
// element so that calls chain. GUI thread only.
#include <string>

#include "newInstaller/installerUI/toolkit/Animateable.h"
#include "newInstaller/installerUI/toolkit/ISuperview.h"
#include "newInstaller/installerUI/toolkit/UIEventHandler.h"
#include "newInstaller/installerUI/toolkit/UITypes.h"

class Renderable : public ISuperview, public Animateable, public UIEventHandler {
public:
    static constexpr int kBlendSourceAlpha = 770;
    static constexpr int kBlendOneMinusSourceAlpha = 771;

    Renderable() = default;
    // Also drops the notification observers this element registered.
    ~Renderable() override;

    // update is the subtree's frame step; the animations advance in updateAnimations.
    using ISuperview::update;
    void render(float width, float height) override;
    void dispatchMouseEvent(UIMouseEvent* event) override;
    void dispatchKeyboardEvent(UIKeyboardEvent* event) override;
    Renderable* hitTest(float x, float y) override;
    Renderable* hitTestVisible(float x, float y) override;
    Renderable* asRenderable() override { return this; }

    virtual void draw();
    // The normalised-device-coordinate matrix that maps the unit square (0, 0)-(1, -1) onto
    // the element in a scene of width x height pixels; no side effects.
    virtual Mat4 applyTransform(float width, float height) const;
    // Advances the animations (Animateable::update).
    virtual void updateAnimations(float seconds);
    virtual Renderable* setVisible(bool visible);
    virtual bool isVisible() const;
    virtual Renderable* setPosition(Vec2 position);
    virtual Vec2 getPosition() const;
    // Top-left corner of the scaled rectangle in scene pixels.
    virtual Vec2 getFrameOrigin() const;
    virtual Vec2 getCenter() const;
    virtual Renderable* setSize(Vec2 size);
    virtual Vec2 getSize() const;
    virtual Vec2 getScaledSize() const;
    virtual Renderable* setScale(Vec2 scale);
    virtual Vec2 getScale() const;
    virtual Vec2 getAccumulatedScale() const;
    virtual Renderable* setRotation(float radians);
    virtual float getRotation() const;
    virtual float getAccumulatedRotation() const;
    virtual Renderable* setTexture(const std::u16string& fileName);
    virtual std::u16string getTexture() const;
    virtual Renderable* setColor(Color color);
    virtual Color getColor() const;
    virtual Renderable* setAlpha(float alpha);
    virtual float getAlpha() const;
    virtual float getAccumulatedAlpha() const;
    virtual Renderable* setTag(int tag);
    virtual int getTag() const;
    virtual Renderable* setBorder(float width, Color color);
    virtual Renderable* setBlendFunc(int source, int destination);
    int getBlendSource() const { return blendSource; }
    int getBlendDestination() const { return blendDestination; }
    // Asks the window layer for the arrow cursor; a button asks for the hand.
    virtual void updateCursor();
    virtual void drawBorder();

    bool containsPoint(float x, float y) override;

private:
    int blendSource = kBlendSourceAlpha;
    int blendDestination = kBlendOneMinusSourceAlpha;
    bool visible = true;
    Vec2 position{0, 0};
    Vec2 size{50, 50};
    Vec2 scale{1, 1};
    float rotation = 0;
    std::u16string texture;
    Color color = Color::white();
    float alpha = 1;
    int tag = 0;
    float borderWidth = 0;
    Color borderColor = Color::white();
};
