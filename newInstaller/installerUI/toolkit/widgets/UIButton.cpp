/*
 * Keeps a button's image and title in step with its state. setState() does the work: it picks the
 * state's image and title, or Normal's, then creates, updates or removes the label and shrinks its
 * font. The image and title setters store their value and run setState() again on the current
 * state. Mouse events choose a new state and then go on to Renderable, except while the button is
 * disabled or hidden.
 */
#include "newInstaller/installerUI/toolkit/widgets/UIButton.h"

#include "newInstaller/installerUI/toolkit/DrawingContext.h"
#include "newInstaller/installerUI/toolkit/UIEvent.h"
#include "newInstaller/installerUI/toolkit/widgets/UILabel.h"

namespace {

// Room the title leaves free across the button, in pixels.
constexpr int kTitleMargin = 30;
constexpr int kSmallestFontSize = 4;

}  // namespace

// Adds white for a state that has no colour yet, so the returned reference is valid for any
// number.
Color& UIButton::titleColorFor(int which) {
    auto found = titleColors.find(which);
    if (found == titleColors.end()) found = titleColors.emplace(which, Color::white()).first;
    return found->second;
}

Renderable* UIButton::hitTestVisible(float x, float y) {
    Renderable* hit = hitTest(x, y);
    // setLabelPosition() can move the label beyond the button's edge; a hit on that part counts as
    // none.
    if (hit && hit == label) return containsPoint(x, y) ? this : nullptr;
    return hit;
}

Renderable* UIButton::setSize(Vec2 size) {
    if (label) label->setSize(size);
    return Renderable::setSize(size);
}

void UIButton::updateCursor() { requestCursor(CursorShape::Hand); }

UILabel* UIButton::getLabel() const { return label; }

void UIButton::setLabelPosition(Vec2 position) {
    if (label) label->setPosition(position);
}

int UIButton::getState() const { return state; }

void UIButton::setState(int value) {
    state = value;
    std::u16string image = imageNames[state];
    if (image.empty()) image = imageNames[Normal];
    // With no image for the state or for Normal, the present texture stays.
    if (!image.empty()) setTexture(image);

    std::u16string title = titles[state];
    Color color = titleColorFor(state);
    if (title.empty()) {
        title = titles[Normal];
        color = titleColorFor(Normal);
    }
    if (title.empty()) {
        if (label) removeSubview(label);
        label = nullptr;
        return;
    }
    if (!label) {
        label = new UILabel;
        label->setFont(fontSize, bold, italic, underline, strikeout, fontFace);
        label->setAlignment(2, 1);
        addSubview(label);
    }
    label->setText(title);
    label->setTextColor(color.r, color.g, color.b, color.a);
    // The label fills the button, so its centred alignment centres the title there.
    label->setSize(getSize());
    const TextRect extent = label->getTextRect();
    // Measured right after the label is set up, without waiting for a draw. A button 200 wide
    // allows 170; a wider title drops the label and calls setState() again one point smaller.
    if (extent.right - extent.left > int(getSize().x) - kTitleMargin) {
        --fontSize;
        if (fontSize > kSmallestFontSize) {
            removeSubview(label);
            label = nullptr;
            setState(value);
        }
    }
}

void UIButton::setTextureForState(const std::u16string& imageName, int which) {
    imageNames[which] = imageName;
    setState(state);
}

void UIButton::setTitleForState(const std::u16string& title, Color color, int which) {
    titles[which] = title;
    titleColors[which] = color;
    setState(state);
}

std::u16string UIButton::getTitleForState(int which) {
    const std::u16string title = titles[which];
    return title.empty() ? titles[Normal] : title;
}

void UIButton::setFont(int size, bool isBold, bool isItalic, bool isUnderline, bool isStrikeout,
                       const std::string& face) {
    fontSize = size;
    bold = isBold;
    italic = isItalic;
    underline = isUnderline;
    strikeout = isStrikeout;
    fontFace = face;
    if (label) label->setFont(size, bold, italic, underline, strikeout, face);
    else setState(state);
}

void UIButton::onMouseEvent(UIMouseEvent* event) {
    if (state == Disabled || !isVisible()) return;
    // An event outside the button leads to Normal, whatever its type.
    int target = Normal;
    if (containsPoint(float(event->x), float(event->y))) {
        switch (event->type) {
        case UIMouseEvent::Move:
            // Only from Normal, so a move during a press keeps Pressed.
            if (state == Normal) setState(Hover);
            Renderable::onMouseEvent(event);
            return;
        case UIMouseEvent::LeftDown:
            target = Pressed;
            break;
        case UIMouseEvent::LeftUp:
            target = Hover;
            break;
        default:
            Renderable::onMouseEvent(event);
            return;
        }
    }
    // The state changes before Renderable sees the event, so a state set by a handler there is not
    // overwritten here.
    if (state != target) setState(target);
    Renderable::onMouseEvent(event);
}

void UIButton::onKeyboardEvent(UIKeyboardEvent* event) {
    if (state == Disabled) return;
    Renderable::onKeyboardEvent(event);
}
