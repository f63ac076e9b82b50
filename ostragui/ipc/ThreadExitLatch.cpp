#include "ostragui/ipc/ThreadExitLatch.h"

namespace {

// The key's value in the watched thread: the latch, and whether the first round has passed.
struct Arming {
    ThreadExitLatch* latch;
    bool secondRound;
};

}  // namespace

ThreadExitLatch::ThreadExitLatch() { keyMade_ = pthread_key_create(&key_, &ThreadExitLatch::onThreadKeyDestroyed) == 0; }

ThreadExitLatch::~ThreadExitLatch() {
    if (keyMade_) pthread_key_delete(key_);
}

void ThreadExitLatch::arm() {
    if (!keyMade_) return;
    auto* arming = new Arming{this, false};
    if (pthread_setspecific(key_, arming) != 0) {
        delete arming;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
}

void ThreadExitLatch::waitForExit() {
    std::unique_lock<std::mutex> lock(mutex_);
    exited_.wait(lock, [this] { return !armed_ || done_; });
}

void ThreadExitLatch::onThreadKeyDestroyed(void* value) {
    auto* arming = static_cast<Arming*>(value);
    // Key destructors run in rounds while any key still holds a value; Qt's clears its key in
    // the first round. Set again, this one runs in the next round, after Qt's whatever the
    // order of the keys.
    if (!arming->secondRound) {
        arming->secondRound = true;
        if (pthread_setspecific(arming->latch->key_, arming) == 0) return;
    }
    ThreadExitLatch* latch = arming->latch;
    delete arming;
    latch->noteExited();
}

void ThreadExitLatch::noteExited() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    exited_.notify_all();
}
