#pragma once
// The input part of every element: turns mouse and keyboard events into click, move and
// leave callbacks. A click needs the left button to go down and come up inside the same
// element. The toolkit marks no event handled; callbacks do that themselves. GUI thread only.
#include <functional>

#include "newInstaller/installerUI/toolkit/UIEvent.h"

class UIEventHandler {
public:
    using Callback = std::function<void(UIEvent* event, UIEventHandler* handler)>;

    virtual ~UIEventHandler() = default;

    virtual UIEventHandler* setOnClick(Callback callback);
    virtual UIEventHandler* setOnMouseMove(Callback callback);
    virtual UIEventHandler* setOnMouseLeave(Callback callback);
    // A key code (0 = none) whose key-down also triggers the click callback.
    virtual UIEventHandler* setKeyCode(int key);
    virtual void onMouseEvent(UIMouseEvent* event);
    virtual void onKeyboardEvent(UIKeyboardEvent* event);
    virtual bool containsPoint(float x, float y) = 0;
    virtual void setDisabled(bool disabled);
    virtual bool isDisabled() const;

private:
    Callback onClick;
    Callback onMove;
    Callback onLeave;
    int key = 0;
    bool pressed = false;
    bool inside = false;
    bool disabled = false;
};
