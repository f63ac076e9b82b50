#pragma once
// The running agent as the service's other threads see it. The service thread publishes the
// agent once it has started and retires it before destroying it; the control handler, the
// power events and the IP-change thread enter through `withAgent`, and `retire` waits until
// every one of them has left, so none is still inside the agent while it is destroyed.
// Any thread may call withAgent/isPublished; publish and retire from the service thread.
#include <atomic>
#include <condition_variable>
#include <mutex>

class OstraAgent;

class RunningAgentGuard {
public:
    void publish(OstraAgent* agent);
    // Clears the agent and returns once no caller is inside `withAgent`.
    void retire();
    bool isPublished() const { return agent_.load(std::memory_order_acquire) != nullptr; }

    // Calls `use` with the agent while it is published; false when none is.
    template <typename Use>
    bool withAgent(Use&& use) {
        OstraAgent* agent = enter();
        if (!agent) return false;
        struct Leave {
            RunningAgentGuard* guard;
            ~Leave() { guard->leave(); }
        } leaveOnReturn{this};
        use(*agent);
        return true;
    }

private:
    OstraAgent* enter();
    void leave();

    std::atomic<OstraAgent*> agent_{nullptr};
    std::mutex mutex_;
    std::condition_variable drained_;
    int users_ = 0;
};
