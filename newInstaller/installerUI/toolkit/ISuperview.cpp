/*
 * Keeps an ordered, owning list of child elements and passes updates, drawing, input and searches
 * down the tree. Drawing runs from first to last, while input, tag search and hit tests run from
 * last to first, so the element drawn on top answers first. Every path that lists an element also
 * sets its superview, which elements follow upwards to work out their place on screen.
 */
#include "newInstaller/installerUI/toolkit/ISuperview.h"

#include <algorithm>
#include <cstddef>

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"

ISuperview::~ISuperview() { removeAllSubviews(); }

void ISuperview::update(float seconds) {
    std::vector<Renderable*> removed;
    // By index: a child's update may add subviews to this list.
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        Renderable* child = subviews[i];
        // Animations go first, so the child's own update already sees this step's values.
        child->updateAnimations(seconds);
        child->update(seconds);
        if (child->isMarkedForRemoval()) removed.push_back(child);
    }
    // Deleting inside the loop would shift the indexes and skip the next child.
    for (Renderable* child : removed) removeSubview(child);
}

void ISuperview::render(float width, float height) {
    DrawingContext* context = drawingContext();
    for (Renderable* child : subviews) {
        // The matrix is loaded, not multiplied onto the parent's, because applyTransform already
        // includes all ancestors.
        if (context) context->loadModelView(child->applyTransform(width, height));
        child->draw();
        child->render(width, height);
    }
}

Renderable* ISuperview::getSuperview() const { return superview; }

void ISuperview::addSubview(Renderable* element) {
    if (!element) return;
    if (std::find(subviews.begin(), subviews.end(), element) != subviews.end()) {
        HLXLogLine(JV::LogLevel::Error, "ISuperview::addSubview") << "Renderable added twice!";
        return;
    }
    // Null when the parent is the scene, so walks up the superviews end at its direct children.
    static_cast<ISuperview*>(element)->superview = asRenderable();
    subviews.push_back(element);
}

bool ISuperview::detach(Renderable* element) {
    const auto found = std::find(subviews.begin(), subviews.end(), element);
    if (found == subviews.end()) return false;
    subviews.erase(found);
    return true;
}

void ISuperview::removeSubview(Renderable* element) {
    // An element that is not listed here, null included, is left alone.
    if (detach(element)) delete element;
}

void ISuperview::removeAllSubviews() {
    // Moved out first: a child's destructor never sees a half-emptied list.
    std::vector<Renderable*> children;
    children.swap(subviews);
    for (Renderable* child : children) delete child;
}

void ISuperview::bringSubviewToFront(Renderable* element) {
    // Taken out first, or addSubview would refuse it as a duplicate.
    detach(element);
    ISuperview::addSubview(element);
}

void ISuperview::insertSubviewBelow(Renderable* element, Renderable* sibling) {
    if (!element) return;
    detach(element);
    // Searched only after detach, since erasing moves the list. With a, b, c, placing c below a
    // gives c, a, b; a sibling that is not listed puts the element last.
    const auto found = std::find(subviews.begin(), subviews.end(), sibling);
    if (found == subviews.end()) {
        ISuperview::addSubview(element);
        return;
    }
    static_cast<ISuperview*>(element)->superview = asRenderable();
    subviews.insert(found, element);
}

// Depth first, the element itself before its children; among equal tags in different children the
// one drawn later wins.
Renderable* ISuperview::viewWithTag(int tag) {
    Renderable* self = asRenderable();
    if (self && self->getTag() == tag) return self;
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (Renderable* match = (*it)->viewWithTag(tag)) return match;
    }
    return nullptr;
}

void ISuperview::dispatchMouseEvent(UIMouseEvent* event) {
    // By index, re-checked each step: a callback may remove children.
    for (std::size_t i = subviews.size(); i-- > 0;) {
        // If the callback for index 4 of five children removes three, indexes 3 and 2 are passed
        // over and the walk goes on at 1.
        if (i >= subviews.size()) continue;
        subviews[i]->dispatchMouseEvent(event);
        if (event->handled) return;
    }
}

void ISuperview::dispatchKeyboardEvent(UIKeyboardEvent* event) {
    // By index, re-checked each step: a callback may remove children.
    for (std::size_t i = subviews.size(); i-- > 0;) {
        if (i >= subviews.size()) continue;
        subviews[i]->dispatchKeyboardEvent(event);
        if (event->handled) return;
    }
}

Renderable* ISuperview::hitTest(float x, float y) {
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (Renderable* hit = (*it)->hitTest(x, y)) return hit;
    }
    return nullptr;
}

Renderable* ISuperview::hitTestVisible(float x, float y) {
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (Renderable* hit = (*it)->hitTestVisible(x, y)) return hit;
    }
    return nullptr;
}
