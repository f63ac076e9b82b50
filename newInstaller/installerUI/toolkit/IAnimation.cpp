/*
 * Keeps the ownership links between chained animations. Since a chain may loop, both walks
 * remember the members they have met and stop at a repeat, which also ends a loop entered from
 * outside.
 */
#include "newInstaller/installerUI/toolkit/IAnimation.h"

#include <algorithm>
#include <vector>

IAnimation::~IAnimation() { deleteNext(); }

void IAnimation::setRemoveTargetWhenDone(bool remove) { removeTarget = remove; }

bool IAnimation::removesTargetWhenDone() const { return removeTarget; }

int IAnimation::getTag() const { return tag; }

void IAnimation::setTag(int value) { tag = value; }

void IAnimation::setNext(IAnimation* animation) {
    deleteNext();
    next = animation;
}

IAnimation* IAnimation::getNext() const { return next; }

// With A to B to C and back to B, this is true for B and C but false for A.
bool IAnimation::isLooping() const {
    std::vector<const IAnimation*> seen;
    for (const IAnimation* step = next; step; step = step->next) {
        if (step == this) return true;
        // A loop that does not pass through here.
        if (std::find(seen.begin(), seen.end(), step) != seen.end()) return false;
        seen.push_back(step);
    }
    return false;
}

void IAnimation::clearNext() { next = nullptr; }

void IAnimation::deleteNext() {
    std::vector<IAnimation*> chain;
    // Collects each member once and leaves this one out, as its own destructor may be the caller.
    for (IAnimation* step = next; step && step != this; step = step->next) {
        if (std::find(chain.begin(), chain.end(), step) != chain.end()) break;
        chain.push_back(step);
    }
    next = nullptr;
    // Cut every link first, so no member's destructor walks the chain again.
    for (IAnimation* member : chain) member->next = nullptr;
    for (IAnimation* member : chain) delete member;
}
