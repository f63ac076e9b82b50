// The latch against real detached POSIX threads (as Qt makes them): it lets its waiter go only
// after every key destructor of the thread has run, keys made before and after its own.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ostragui/ipc/ThreadExitLatch.h"

namespace {

std::atomic<int> destructorsDone{0};

void slowDestructor(void*) {
    // Slow, so a latch that let its waiter go at its own destructor would be seen doing so.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    destructorsDone.fetch_add(1);
}

struct Watched {
    ThreadExitLatch* latch;
    pthread_key_t before;
    pthread_key_t after;
    std::atomic<bool> armed{false};
};

void* watchedThread(void* arg) {
    auto* watched = static_cast<Watched*>(arg);
    pthread_setspecific(watched->before, watched);
    watched->latch->arm();
    watched->armed.store(true);
    pthread_setspecific(watched->after, watched);
    return nullptr;
}

}  // namespace

TEST(ThreadExitLatch, LetsGoOnlyAfterEveryKeyDestructorOfTheThread) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        destructorsDone.store(0);
        Watched watched;
        ASSERT_EQ(0, pthread_key_create(&watched.before, &slowDestructor));
        ThreadExitLatch latch;
        ASSERT_EQ(0, pthread_key_create(&watched.after, &slowDestructor));
        watched.latch = &latch;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        ASSERT_EQ(0, pthread_create(&thread, &attr, &watchedThread, &watched));
        pthread_attr_destroy(&attr);
        // Waited for as the manager does after QThread::wait(): once the thread has armed.
        while (!watched.armed.load()) std::this_thread::yield();
        latch.waitForExit();
        EXPECT_EQ(2, destructorsDone.load());
        pthread_key_delete(watched.before);
        pthread_key_delete(watched.after);
    }
}
