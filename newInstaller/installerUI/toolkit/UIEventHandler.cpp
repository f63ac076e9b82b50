/*
 * Each setter stores one callback and returns the handler, so calls chain. onMouseEvent compares
 * the pointer's place with the one kept from the event before, then offers the event to the leave,
 * click and move callbacks in that order, stopping once it is marked handled.
 */
#include "newInstaller/installerUI/toolkit/UIEventHandler.h"

#include <utility>

UIEventHandler* UIEventHandler::setOnClick(Callback callback) {
    onClick = std::move(callback);
    return this;
}

UIEventHandler* UIEventHandler::setOnMouseMove(Callback callback) {
    onMove = std::move(callback);
    return this;
}

UIEventHandler* UIEventHandler::setOnMouseLeave(Callback callback) {
    onLeave = std::move(callback);
    return this;
}

UIEventHandler* UIEventHandler::setKeyCode(int code) {
    key = code;
    return this;
}

void UIEventHandler::onMouseEvent(UIMouseEvent* event) {
    if (disabled) return;
    const bool now = containsPoint(static_cast<float>(event->x), static_cast<float>(event->y));
    if (inside && !now && onLeave) onLeave(event, this);
    // Updated before the handled check, so an event that another element has already taken still
    // keeps the next leave test right.
    inside = now;
    if (event->handled) return;
    // A press outside clears the flag: pressing elsewhere, dragging in and releasing here is no
    // click.
    if (event->type == UIMouseEvent::LeftDown) pressed = now;
    if (event->handled) return;
    // pressed is read before it is cleared below: the button went down in this element.
    if (event->type == UIMouseEvent::LeftUp && now && onClick && pressed) onClick(event, this);
    if (event->handled) return;
    if (event->type == UIMouseEvent::Move && now && onMove) onMove(event, this);
    if (event->handled) return;
    if (event->type == UIMouseEvent::LeftUp) pressed = false;
}

void UIEventHandler::onKeyboardEvent(UIKeyboardEvent* event) {
    // The disabled flag is the widget's own business here.
    if (onClick && event->type == UIKeyboardEvent::KeyDown && key != 0 && key == event->key) onClick(event, this);
}

void UIEventHandler::setDisabled(bool value) { disabled = value; }

bool UIEventHandler::isDisabled() const { return disabled; }
