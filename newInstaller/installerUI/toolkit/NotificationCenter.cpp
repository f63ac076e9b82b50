/*
 * Queues notifications from any thread and calls the matching observers on the next update.
 * Posting takes only the queue lock, so it never waits for callbacks to finish. Delivery follows
 * the order of posting and, within one notification, the order of registration. The first
 * getInstance call creates the center and hooks it into the UpdateableManager, which then drives
 * delivery.
 */
#include "newInstaller/installerUI/toolkit/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <utility>

namespace {

std::atomic<NotificationCenter*> g_center{nullptr};

}  // namespace

NotificationCenter& NotificationCenter::getInstance() {
    static NotificationCenter center;
    return center;
}

// Lets destructors that run late skip the center instead of creating it or reaching a destroyed
// one.
NotificationCenter* NotificationCenter::existingInstance() { return g_center.load(); }

NotificationCenter::NotificationCenter() {
    UpdateableManager::instance().add(this);
    g_center = this;
}

NotificationCenter::~NotificationCenter() { g_center = nullptr; }

void NotificationCenter::update(float) {
    std::vector<Notification> delivering;
    {
        std::lock_guard<std::mutex> guard(queueLock);
        // Swapped out so the queue lock is released before callbacks run; a callback that posts
        // would otherwise block on it.
        delivering.swap(queue);
    }
    std::lock_guard<std::recursive_mutex> guard(observersLock);
    // A copy, because callbacks may change the list during the walk. An observer added meanwhile
    // gets nothing from this batch.
    const std::vector<Observer> snapshot = observers;
    for (Notification& notification : delivering) {
        for (const Observer& observer : snapshot) {
            // Checked by id, not owner: ids are not reused, while a new object may get the address
            // of a deleted one.
            if (!isRegistered(observer.id)) continue;
            if (observer.name.size() != notification.name.size() || observer.name != notification.name) continue;
            // All observers receive the same object, so this is set again before each call.
            notification.userData = observer.userData;
            if (observer.callback) observer.callback(&notification);
        }
    }
}

void NotificationCenter::enqueue(Notification notification) {
    notification.timePosted = static_cast<int64_t>(std::time(nullptr));
    std::lock_guard<std::mutex> guard(queueLock);
    queue.push_back(std::move(notification));
}

void NotificationCenter::postNotification(const std::string& name, int value) {
    Notification notification;
    notification.name = name;
    notification.intValue = value;
    notification.kind = Notification::Int;
    enqueue(std::move(notification));
}

void NotificationCenter::postNotification(const std::string& name, const std::u16string& text) {
    Notification notification;
    notification.name = name;
    notification.text = text;
    notification.kind = Notification::Text;
    enqueue(std::move(notification));
}

// Arrives as kind Int with value 0, just like an explicit post of 0.
void NotificationCenter::postNotification(const std::string& name) { postNotification(name, 0); }

// False as soon as update has taken the queue, even while callbacks are still running.
bool NotificationCenter::isNotificationPending(const std::string& name) {
    // Under the queue lock: another thread may be posting.
    std::lock_guard<std::mutex> guard(queueLock);
    return std::any_of(queue.begin(), queue.end(), [&](const Notification& n) { return n.name == name; });
}

void NotificationCenter::addObserver(const void* owner, Callback callback, const std::string& name,
                                     uintptr_t userData) {
    std::lock_guard<std::recursive_mutex> guard(observersLock);
    // No check for duplicates: registering twice under one name means two calls per notification.
    observers.push_back(Observer{nextObserverId++, name, owner, std::move(callback), userData});
}

// Called from another thread, this waits until a running delivery ends; within a callback the
// recursive lock lets it through.
void NotificationCenter::removeObservers(const void* owner) {
    std::lock_guard<std::recursive_mutex> guard(observersLock);
    observers.erase(std::remove_if(observers.begin(), observers.end(),
                                   [owner](const Observer& observer) { return observer.owner == owner; }),
                    observers.end());
}

bool NotificationCenter::isRegistered(uint64_t id) const {
    return std::any_of(observers.begin(), observers.end(), [id](const Observer& o) { return o.id == id; });
}
