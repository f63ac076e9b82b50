/*
 * Advances the animations an element owns and replaces each finished one with its successor.
 * Ownership lies in the list: whatever leaves it is deleted here, unless a loop still reaches it
 * through its next links. Both update and removeAllAnimations empty the member list before they
 * touch an animation, so calls made meanwhile meet a separate list.
 */
#include "newInstaller/installerUI/toolkit/Animateable.h"

#include <algorithm>
#include <utility>

#include "newInstaller/installerUI/toolkit/IAnimation.h"

Animateable::~Animateable() { removeAllAnimations(); }

void Animateable::update(float seconds) {
    std::vector<IAnimation*> current;
    current.swap(animations);
    std::vector<IAnimation*> kept;
    for (IAnimation* animation : current) {
        animation->update(seconds);
        if (!animation->isFinished()) {
            kept.push_back(animation);
            continue;
        }
        // The mark is set even when a next animation follows, and nothing here clears it again.
        if (animation->removesTargetWhenDone()) markedForRemoval = true;
        IAnimation* next = animation->getNext();
        if (next) {
            kept.push_back(next);
            // The successor takes its start values now, after the last step of this one, and first
            // advances on the following update.
            next->start();
            if (animation->isLooping()) continue;
            // The finished one leaves; its chain lives on in the list.
            animation->clearNext();
        }
        delete animation;
    }
    // Animations added while updating (by a callback) follow the kept ones.
    kept.insert(kept.end(), animations.begin(), animations.end());
    animations = std::move(kept);
}

void Animateable::addAnimation(IAnimation* animation) {
    if (!animation) return;
    animations.push_back(animation);
    // Listed before it starts, so start already finds it among the element's animations.
    animation->start();
}

bool Animateable::removeAnimation(IAnimation* animation) {
    const auto found = std::find(animations.begin(), animations.end(), animation);
    if (found == animations.end()) return false;
    animations.erase(found);
    delete animation;
    return true;
}

void Animateable::removeAllAnimations() {
    std::vector<IAnimation*> current;
    current.swap(animations);
    for (IAnimation* animation : current) delete animation;
}

bool Animateable::hasAnimations() const { return !animations.empty(); }

bool Animateable::isMarkedForRemoval() const { return markedForRemoval; }

IAnimation* Animateable::findAnimationByTag(int tag) const {
    for (IAnimation* animation : animations) {
        if (animation->getTag() == tag) return animation;
    }
    return nullptr;
}
