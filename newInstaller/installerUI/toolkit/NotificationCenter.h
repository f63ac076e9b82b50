#pragma once
// Named notifications: any thread posts by name; on the next update (the GUI thread's idle
// turn) each is delivered to every observer registered under that name, then dropped.
// Two locks: a recursive one for the observers (held through delivery, so a callback may add
// or remove observers) and one for the queue (posts made during delivery wait for the next
// update). An observer removed during delivery receives nothing more of it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "newInstaller/installerUI/toolkit/Updateable.h"

struct Notification {
    enum Kind { Int = 1, Text = 2 };

    std::string name;
    int intValue = 0;      // kind 1
    std::u16string text;   // kind 2 (a copy of the posted string)
    int kind = Int;
    int64_t timePosted = 0;  // seconds since 1970
    uintptr_t userData = 0;  // the receiving observer's, set at delivery
};

class NotificationCenter : public Updateable {
public:
    using Callback = std::function<void(Notification* notification)>;

    // Made on first use and registered with the UpdateableManager.
    static NotificationCenter& getInstance();
    // The instance when it has been made and still lives, else null (never makes one).
    static NotificationCenter* existingInstance();

    ~NotificationCenter() override;

    // Delivery.
    void update(float seconds) override;
    virtual void postNotification(const std::string& name, int value);
    virtual void postNotification(const std::string& name, const std::u16string& text);
    virtual void postNotification(const std::string& name);
    virtual bool isNotificationPending(const std::string& name);
    virtual void addObserver(const void* owner, Callback callback, const std::string& name, uintptr_t userData);
    virtual void removeObservers(const void* owner);

private:
    struct Observer {
        uint64_t id;
        std::string name;
        const void* owner;
        Callback callback;
        uintptr_t userData;
    };

    NotificationCenter();
    void enqueue(Notification notification);
    bool isRegistered(uint64_t id) const;

    std::recursive_mutex observersLock;
    std::vector<Observer> observers;
    uint64_t nextObserverId = 1;
    std::mutex queueLock;
    std::vector<Notification> queue;
};
