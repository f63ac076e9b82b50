/*
 * Runs the open and close cycle of a drop-down choice. The handlers that addOption() puts on an
 * option turn clicks and pointer moves into expand(), collapse() or a new selection; expand() and
 * collapse() set `expanded` first and end in layOut(), which reads that flag to animate the rows.
 * The order of `options` is shared state: index 0 is the selected row, the one kept on show when
 * collapsed. onMouseEvent() gets what is still unhandled, moves the highlight and closes the list
 * when the pointer is outside.
 */
#include "newInstaller/installerUI/toolkit/widgets/UIMultipleChoice.h"

#include <algorithm>

#include "newInstaller/installerUI/toolkit/Animation.h"
#include "newInstaller/installerUI/toolkit/UIEvent.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLScene.h"

namespace {

constexpr float kOverlaySeconds = 0.2f;
constexpr float kOverlayAlpha = 0.75f;
constexpr float kLayoutSeconds = 0.25f;

}  // namespace

UIMultipleChoice::UIMultipleChoice(OpenGLScene* owner) : overlay(new Renderable), scene(owner) {
    overlay->setColor(Color::black());
    overlay->setVisible(false);
    overlay->setAlpha(0);
    addSubview(overlay);  // first, so it lies below the options
}

// Only stored: the size follows at the next expand(), the row spacing at the next layOut().
void UIMultipleChoice::setExpandedHeight(float height) { expandedHeight = height; }

void UIMultipleChoice::setCollapsedHeight(float height) { collapsedHeight = height; }

void UIMultipleChoice::addOption(Renderable* option) {
    if (!option) return;
    options.push_back(option);
    if (options.size() == 1) {
        selected = option;
    } else {
        // Hidden as well as clear: a collapsed option must not take the clicks meant for the
        // selected one it lies on.
        option->setAlpha(0);
        option->setVisible(false);
    }
    // The handlers keep plain pointers to the choice and the option, so both must outlive the
    // events. The option gets no position here; the next layOut() gives it one.
    option->setOnClick([this, option](UIEvent* event, UIEventHandler*) { onOptionClick(event, option); });
    option->setOnMouseMove([this, option](UIEvent* event, UIEventHandler*) { onOptionHover(event, option); });
    addSubview(option);
}

void UIMultipleChoice::setOnSelectionChanged(SelectionCallback callback) { onSelectionChanged = std::move(callback); }

void UIMultipleChoice::setOnOptionHighlighted(HighlightCallback callback) { onOptionHighlighted = std::move(callback); }

Renderable* UIMultipleChoice::optionAt(float x, float y) {
    for (Renderable* option : options)
        if (option->isVisible() && option->containsPoint(x, y)) return option;
    return nullptr;
}

std::vector<Renderable*> UIMultipleChoice::getOptions() const { return options; }

void UIMultipleChoice::onOptionClick(UIEvent* event, Renderable* option) {
    // Only what the user sees can be chosen; the click goes on to the option below.
    if (!option->isVisible()) return;
    event->handled = true;
    // Expanded rows overlap: the row whose text is under the pointer is the one highlighted,
    // and that is the one chosen.
    if (auto* mouse = dynamic_cast<UIMouseEvent*>(event); mouse && expanded) {
        // With a collapsed height of 30 and the pointer at y 50, the row is looked up at y 65, as
        // onMouseEvent() does for the highlight. When no row is there, the clicked option stays
        // the choice.
        if (Renderable* under = optionAt(float(mouse->x), float(mouse->y + int(collapsedHeight * 0.5f))))
            option = under;
    }
    if (option == selected) {
        // The pointer's arrival opened the list: this click is the one meant to open it.
        if (openedByHover) openedByHover = false;
        else if (expanded) collapse();
        else expand();
        return;
    }
    selected = option;
    // The new order must stand before collapse(), whose layout keeps index 0 on show. On a list
    // already collapsed, collapse() returns at once and the layOut() after it applies the order.
    options.erase(std::find(options.begin(), options.end(), option));
    options.insert(options.begin(), option);
    collapse();
    layOut();
    if (onSelectionChanged) onSelectionChanged(option);
}

void UIMultipleChoice::onOptionHover(UIEvent* event, Renderable* option) {
    if (option != selected || !option->isVisible()) return;
    if (!expanded) {
        expand();
        // Set after expand() so that the first click on the selected row leaves the list open; the
        // second one closes it.
        openedByHover = true;
    }
    event->handled = true;
}

void UIMultipleChoice::expand() {
    if (expanded) return;
    expanded = true;
    setSize({getSize().x, expandedHeight});
    const Vec2 view = scene ? scene->getViewSize() : Vec2{0, 0};
    // A view of 800 by 600 gives a cover of 1600 by 1200 placed at -800, -600, which spans the
    // view wherever in it the choice stands. Without a scene the cover has no size.
    const Vec2 cover{view.x * 2, view.y * 2};
    overlay->setSize(cover);
    overlay->setPosition({-cover.x / 2, -cover.y / 2});
    overlay->addAnimation((new Animation(kOverlaySeconds, 0, overlay))->animateAlpha(kOverlayAlpha, true));
    layOut();
}

void UIMultipleChoice::collapse() {
    if (!expanded) return;
    expanded = false;
    openedByHover = false;
    setSize({getSize().x, collapsedHeight});
    overlay->addAnimation((new Animation(kOverlaySeconds, 0, overlay))->animateAlpha(0, true));
    // The listener hears of the end of the highlight before the pointer is dropped, so no row
    // stays marked in a closed list.
    if (highlighted) {
        if (onOptionHighlighted) onOptionHighlighted(this, highlighted, false);
        highlighted = nullptr;
    }
    layOut();
}

void UIMultipleChoice::layOut() {
    if (options.empty()) return;
    const float count = float(options.size());
    // Each row gives up 4 units of its share: a height of 200 with 5 options makes a step of (200
    // - 20) / 5 = 36, so the rows start at 0, 36, 72, 108 and 144.
    const float step = (expandedHeight - 4 * count) / count;
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto* animation = new Animation(kLayoutSeconds, 0, options[i]);
        if (!expanded && i > 0) animation->animatePosition({0, 0})->animateAlpha(0, true);
        else animation->animatePosition({0, float(i) * step})->animateAlpha(1, true);
        options[i]->addAnimation(animation);
    }
}

void UIMultipleChoice::onMouseEvent(UIMouseEvent* event) {
    Renderable::onMouseEvent(event);
    if (event->handled) return;
    if (onOptionHighlighted && event->type == UIMouseEvent::Move && expanded) {
        Renderable* option = optionAt(float(event->x), float(event->y + int(collapsedHeight * 0.5f)));
        if (option && option != highlighted) {
            // The old row is switched off before the new one is switched on. A pointer between
            // rows changes nothing.
            if (highlighted) onOptionHighlighted(this, highlighted, false);
            highlighted = option;
            onOptionHighlighted(this, option, true);
        }
    }
    if (containsPoint(float(event->x), float(event->y))) {
        if (expanded) event->handled = true;
    } else if (event->type == UIMouseEvent::Move || event->type == UIMouseEvent::LeftDown) {
        collapse();
    }
}
