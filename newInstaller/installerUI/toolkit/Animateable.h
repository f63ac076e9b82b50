#pragma once
// The animations an element owns, advanced on every update: a finished one gives way to its
// started next animation (a loop keeps its members alive through the next links), or leaves
// and is deleted. An animation that removes its target marks the element for removal; its
// superview deletes it in the same update. GUI thread only.
#include <vector>

class IAnimation;

class Animateable {
public:
    Animateable() = default;
    virtual ~Animateable();
    Animateable(const Animateable&) = delete;
    Animateable& operator=(const Animateable&) = delete;

    virtual void update(float seconds);
    // Takes ownership and starts it (its start values are those of now).
    virtual void addAnimation(IAnimation* animation);
    // True (and deleted) when it was listed.
    virtual bool removeAnimation(IAnimation* animation);
    virtual void removeAllAnimations();
    virtual bool hasAnimations() const;
    virtual bool isMarkedForRemoval() const;
    virtual IAnimation* findAnimationByTag(int tag) const;

private:
    bool markedForRemoval = false;
    std::vector<IAnimation*> animations;
};
