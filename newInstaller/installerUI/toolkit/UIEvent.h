#pragma once
// Input events as the window hands them to the element tree. An event lives on the sender's
// stack for one dispatch; a callback sets `handled` to stop further delivery.

class UIEvent {
public:
    enum Kind { Mouse = 0, Keyboard = 1 };
    UIEvent(int kind, int type) : kind(kind), type(type) {}
    virtual ~UIEvent() = default;

    bool handled = false;
    int kind;
    int type;
};

class UIMouseEvent : public UIEvent {
public:
    // Types; the window also sends 3 and 4 for the wheel.
    enum Type { Move = 0, LeftDown = 1, LeftUp = 2, WheelUp = 3, WheelDown = 4 };
    UIMouseEvent(int type, int x, int y) : UIEvent(Mouse, type), x(x), y(y) {}

    int x;  // client pixels
    int y;
};

class UIKeyboardEvent : public UIEvent {
public:
    enum Type { Character = 0, KeyDown = 1, KeyUp = 2 };
    UIKeyboardEvent(int type, int key) : UIEvent(Keyboard, type), key(key) {}

    int key;  // the virtual-key or character code of the message
};
