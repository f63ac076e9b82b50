#pragma once
// An animation with a chain of next animations. Deleting one deletes its chain, each member
// once; a chain that loops back is cut before anything is deleted. GUI thread only.

class IAnimation {
public:
    IAnimation() = default;
    virtual ~IAnimation();
    IAnimation(const IAnimation&) = delete;
    IAnimation& operator=(const IAnimation&) = delete;

    // Takes the start values again and waits the delay again.
    virtual void start() = 0;
    virtual void update(float seconds) = 0;
    virtual bool isFinished() const = 0;
    virtual void setRemoveTargetWhenDone(bool remove);
    virtual bool removesTargetWhenDone() const;
    virtual int getTag() const;
    virtual void setTag(int tag);
    // Deletes the current chain, then takes `animation` (owned) as the next one.
    virtual void setNext(IAnimation* animation);
    virtual IAnimation* getNext() const;
    // Following next from here comes back here.
    virtual bool isLooping() const;
    // Forgets the next animation without deleting it.
    virtual void clearNext();
    virtual void deleteNext();

private:
    IAnimation* next = nullptr;
    bool removeTarget = false;
    int tag = 0;
};
