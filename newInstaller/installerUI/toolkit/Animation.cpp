/*
 * Moves the properties of one element in a straight line from a start value to an end value. Each
 * animate call switches on one track, start takes the start values afresh, and update turns
 * elapsed time into a fraction t that every active track shares. A null target keeps the animation
 * finished, which is what lets update use the target unchecked.
 */
#include "newInstaller/installerUI/toolkit/Animation.h"

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"

namespace {

constexpr float kShortestEnd = 0.0001f;
constexpr float kFullTurn = 6.2831855f;

float lerp(float from, float to, float t) { return from + (to - from) * t; }

Vec2 lerp(Vec2 from, Vec2 to, float t) { return {lerp(from.x, to.x, t), lerp(from.y, to.y, t)}; }

}  // namespace

Animation::Animation(float duration, float delayTime, Renderable* element)
    : delay(delayTime), end(delayTime + duration), target(element) {
    if (end < kShortestEnd) end = kShortestEnd;
    if (!target) {
        HLXLogLine(JV::LogLevel::Debug, "Animation::Animation") << "You forgot to set renderable to Animation!";
        finished = true;
    }
}

void Animation::takeStartValues() {
    if (!target) return;
    // Replaces the value read when the track was set up, so a chained animation begins where the
    // previous one left the element.
    if (position.on) position.from = target->getPosition();
    if (rotation.on) rotation.from = target->getRotation();
    if (alpha.on) alpha.from = target->getAlpha();
    if (scale.on) scale.from = target->getScale();
    if (size.on) size.from = target->getSize();
}

void Animation::start() {
    elapsed = 0;
    // Without a target there is nothing to run.
    finished = target == nullptr;
    takeStartValues();
}

void Animation::update(float seconds) {
    elapsed += seconds;
    // Time runs during the delay too, so a step that passes its end is not lost: with delay 0.5
    // and elapsed 0.6, 0.1 s already counts.
    if (elapsed < delay || finished) return;
    // Keeps t at 1 or below after a long step. With delay 0.5 and duration 2, end is 2.5: elapsed
    // 1.5 gives t 0.5, and 2.7 is cut to 2.5.
    if (elapsed >= end) elapsed = end;
    // No span after the delay (duration 0, delay >= 0.0001): the end values at once.
    const float t = end > delay ? (elapsed - delay) / (end - delay) : 1.0f;
    if (position.on) target->setPosition(lerp(position.from, position.to, t));
    if (rotation.on) target->setRotation(lerp(rotation.from, rotation.to, t));
    if (alpha.on) {
        const float value = lerp(alpha.from, alpha.to, t);
        const bool shown = value > 0.001f;
        if (alphaTogglesVisibility && target->isVisible() != shown) target->setVisible(shown);
        target->setAlpha(value);
    }
    if (scale.on) target->setScale(lerp(scale.from, scale.to, t));
    if (size.on) target->setSize(lerp(size.from, size.to, t));
    if (elapsed >= end) finished = true;
}

bool Animation::isFinished() const { return finished; }

Animation* Animation::animatePosition(Vec2 to) {
    position = {true, target ? target->getPosition() : Vec2{}, to};
    return this;
}

Animation* Animation::animateRotation(float to) {
    rotation = {true, target ? target->getRotation() : 0.0f, to};
    return this;
}

// The first pass runs from the current rotation to a full turn, later ones from 0. The two
// animations point at each other, so deleting either deletes both; setNext drops a chain set
// earlier.
Animation* Animation::spin() {
    animateRotation(kFullTurn);
    auto* back = new Animation(0.0f, 0.0f, target);
    back->animateRotation(0.0f);
    setNext(back);
    back->setNext(this);
    return this;
}

Animation* Animation::animateScale(Vec2 to) {
    scale = {true, target ? target->getScale() : Vec2{}, to};
    return this;
}

Animation* Animation::animateSize(Vec2 to) {
    size = {true, target ? target->getSize() : Vec2{}, to};
    return this;
}

Animation* Animation::animateAlpha(float to, bool toggleVisibility) {
    alpha = {true, target ? target->getAlpha() : 0.0f, to};
    alphaTogglesVisibility = toggleVisibility;
    return this;
}
