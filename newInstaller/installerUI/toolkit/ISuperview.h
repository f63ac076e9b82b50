#pragma once
// The child list both elements (Renderable) and the scene keep. A superview owns its
// subviews: removing one deletes it, destroying the superview deletes the subtree. The first
// subview is drawn first; the last is drawn last and gets mouse input first. GUI thread only.
#include <vector>

class Renderable;
class UIMouseEvent;
class UIKeyboardEvent;

class ISuperview {
public:
    ISuperview() = default;
    virtual ~ISuperview();
    ISuperview(const ISuperview&) = delete;
    ISuperview& operator=(const ISuperview&) = delete;

    // Advances each child's animations, then its subtree; children whose animation removes
    // them are deleted after the walk.
    virtual void update(float seconds);
    // Per child: identity model-view, its transform, draw, its own children.
    virtual void render(float width, float height);
    virtual Renderable* getSuperview() const;
    // Appends and adopts `element`; one already listed logs "Renderable added twice!".
    virtual void addSubview(Renderable* element);
    virtual void removeSubview(Renderable* element);
    virtual void removeAllSubviews();
    virtual void bringSubviewToFront(Renderable* element);
    virtual void insertSubviewBelow(Renderable* element, Renderable* sibling);
    virtual Renderable* viewWithTag(int tag);
    virtual void dispatchMouseEvent(UIMouseEvent* event);
    virtual void dispatchKeyboardEvent(UIKeyboardEvent* event);
    // The element under the point, children last to first; visibility is not considered.
    virtual Renderable* hitTest(float x, float y);
    // As hitTest, but an invisible element does not answer itself (its children still do).
    virtual Renderable* hitTestVisible(float x, float y);
    // The element itself; null for the scene.
    virtual Renderable* asRenderable() = 0;

    const std::vector<Renderable*>& getSubviews() const { return subviews; }

protected:
    // Takes the element out of the list without deleting it; false when it is not listed.
    bool detach(Renderable* element);

    std::vector<Renderable*> subviews;
    Renderable* superview = nullptr;
};
