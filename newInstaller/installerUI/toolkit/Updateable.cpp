/*
 * Drives timed objects from one list. The manager's update passes the time step to each registered
 * object's tick, which gathers time until the interval is reached and then calls the object's own
 * update. Callbacks may add, remove or delete objects during a pass, so the loops walk a copy and
 * look each pointer up in the live list before using it.
 */
#include "newInstaller/installerUI/toolkit/Updateable.h"

#include <algorithm>

namespace {

UpdateableManager* g_manager = nullptr;

}  // namespace

Updateable::~Updateable() {
    if (UpdateableManager* manager = UpdateableManager::existingInstance()) manager->remove(this);
}

// Works by filling the gathered time up to the interval, so any step of zero or more reaches it.
void Updateable::fireNow() { accumulated = interval; }

bool Updateable::isFinished() const { return false; }

bool Updateable::deletesWhenFinished() const { return deleteWhenFinished; }

void Updateable::tick(float seconds) {
    accumulated += seconds;
    // With interval 0.5 and steps of 0.2, the third tick calls update with about 0.6; the excess
    // 0.1 is dropped, not carried over. An interval of 0 updates on every tick of zero or more.
    if (interval <= accumulated) {
        update(accumulated);
        accumulated = 0;
    }
}

UpdateableManager& UpdateableManager::instance() {
    static UpdateableManager manager;
    return manager;
}

UpdateableManager* UpdateableManager::existingInstance() { return g_manager; }

UpdateableManager::UpdateableManager() { g_manager = this; }

UpdateableManager::~UpdateableManager() {
    // Objects deleted here unregister through existingInstance: it is null by now.
    g_manager = nullptr;
    std::vector<Updateable*> remaining;
    remaining.swap(objects);
    for (Updateable* object : remaining) {
        if (object->deletesWhenFinished()) delete object;
    }
}

void UpdateableManager::update(float seconds) {
    const std::vector<Updateable*> snapshot = objects;
    for (Updateable* object : snapshot) {
        if (!contains(object)) continue;
        object->tick(seconds);
        // Looked up again because the object's own tick may have removed or deleted it.
        if (contains(object) && object->isFinished()) {
            if (object->deletesWhenFinished()) {
                removeAndDelete(object);
            } else {
                remove(object);
            }
        }
    }
}

void UpdateableManager::add(Updateable* object) { objects.push_back(object); }

void UpdateableManager::removeAndDelete(Updateable* object) {
    if (!contains(object)) return;
    // Leaves the list before the delete, so the removal in the destructor finds nothing more to do
    // for a singly added object.
    remove(object);
    delete object;
}

void UpdateableManager::remove(Updateable* object) {
    const auto found = std::find(objects.begin(), objects.end(), object);
    if (found != objects.end()) objects.erase(found);
}

void UpdateableManager::removeAndDeleteGroup(int group) {
    const std::vector<Updateable*> snapshot = objects;
    for (Updateable* object : snapshot) {
        if (contains(object) && object->group == group) removeAndDelete(object);
    }
}

bool UpdateableManager::contains(Updateable* object) const {
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}
