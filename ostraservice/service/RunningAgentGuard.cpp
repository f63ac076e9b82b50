/*
 * Counts the callers inside the agent under one mutex, the same one that guards changes to the
 * pointer, so a caller is either counted before the agent is cleared or finds none.
 */
#include "ostraservice/service/RunningAgentGuard.h"

void RunningAgentGuard::publish(OstraAgent* agent) {
    std::lock_guard<std::mutex> lock(mutex_);
    agent_.store(agent, std::memory_order_release);
}

void RunningAgentGuard::retire() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Cleared before the wait, so later callers get null and the count can only fall.
    agent_.store(nullptr, std::memory_order_release);
    drained_.wait(lock, [this] { return users_ == 0; });
}

OstraAgent* RunningAgentGuard::enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    OstraAgent* agent = agent_.load(std::memory_order_acquire);
    if (agent) ++users_;
    return agent;
}

void RunningAgentGuard::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--users_ == 0) drained_.notify_all();
}
