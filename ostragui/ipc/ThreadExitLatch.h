#pragma once
// Tells when a thread has run all of its exit handlers. QThread::wait() returns as soon as
// the thread has left run(); Qt drops the thread's own data (its event queue) later, in the
// thread's key destructors, and Qt makes its threads detached, so they cannot be joined.
// A worker ended at process exit could otherwise still be freeing that data while the
// process tears Qt down. Any thread; arm() from the watched thread, once.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

class ThreadExitLatch {
public:
    ThreadExitLatch();
    ~ThreadExitLatch();
    ThreadExitLatch(const ThreadExitLatch&) = delete;
    ThreadExitLatch& operator=(const ThreadExitLatch&) = delete;

    // From the thread to watch: its exit is noted after every key destructor of its first round.
    void arm();
    // Returns once an armed thread has run its exit handlers; at once when none was armed.
    void waitForExit();

private:
    static void onThreadKeyDestroyed(void* value);
    void noteExited();

    pthread_key_t key_{};
    bool keyMade_ = false;
    std::mutex mutex_;
    std::condition_variable exited_;
    bool armed_ = false;
    bool done_ = false;
};
