#pragma once
// An object that wants a time step on every idle turn of the message loop. tick adds the
// step to its accumulated time and calls update once the interval has passed. Destroying it
// unregisters it from the UpdateableManager. GUI thread only.
#include <vector>

class Updateable {
public:
    Updateable() = default;
    virtual ~Updateable();
    Updateable(const Updateable&) = delete;
    Updateable& operator=(const Updateable&) = delete;

    virtual void update(float seconds) = 0;
    // The next tick calls update.
    virtual void fireNow();
    virtual bool isFinished() const;
    virtual bool deletesWhenFinished() const;
    virtual void tick(float seconds);

    float interval = 0;
    int group = -1;
    bool deleteWhenFinished = false;

private:
    float accumulated = 0;
};

// The registered updateables: one process-wide instance, made on first use.
class UpdateableManager {
public:
    static UpdateableManager& instance();
    // The instance when it exists and is not being destroyed, else null (never makes one).
    static UpdateableManager* existingInstance();

    virtual ~UpdateableManager();

    // Ticks a copy of the list; objects added meanwhile tick from the next update. A finished
    // object leaves, deleted when it asks to be.
    virtual void update(float seconds);
    // No duplicate check.
    virtual void add(Updateable* object);
    virtual void removeAndDelete(Updateable* object);
    // The first occurrence.
    virtual void remove(Updateable* object);
    virtual void removeAndDeleteGroup(int group);
    virtual bool contains(Updateable* object) const;

private:
    UpdateableManager();
    UpdateableManager(const UpdateableManager&) = delete;
    UpdateableManager& operator=(const UpdateableManager&) = delete;

    std::vector<Updateable*> objects;
};
