// Threads, condition objects and the reader-writer lock, driven from real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "jvlib/jvcond.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvrwlock.h"
#include "jvlib/jvthread.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/ThreadState.h"

namespace {

using namespace std::chrono_literals;

using jvtest::eventually;

TEST(JvThread, JoinHandsBackTheFunctionResult)
{
    static int value = 42;
    jvthread *thread = jv_thread_create();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(jv_thread_start(thread, [](void *arg) -> void * { return arg; }, &value), 0);
    void *result = nullptr;
    EXPECT_EQ(jv_thread_join(thread, &result), 0);
    EXPECT_EQ(result, &value);
    jv_thread_destroy(thread);
}

// Both ways of ending a thread object wait for a thread that is still busy.
TEST(JvThread, JoinWithoutResultPointerAndDestroyWaitForTheThread)
{
    enum class End { JoinWithoutResult, DestroyWhileRunning };
    for (End end : {End::JoinWithoutResult, End::DestroyWhileRunning}) {
        SCOPED_TRACE(end == End::JoinWithoutResult ? "join(nullptr)" : "destroy");
        std::atomic<bool> done{false};
        jvthread *thread = jv_thread_create();
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(jv_thread_start(
                      thread,
                      [](void *arg) -> void * {
                          std::this_thread::sleep_for(20ms);
                          static_cast<std::atomic<bool> *>(arg)->store(true);
                          return nullptr;
                      },
                      &done),
                  0);
        if (end == End::JoinWithoutResult) {
            EXPECT_EQ(jv_thread_join(thread, nullptr), 0);
            EXPECT_TRUE(done.load());
        }
        jv_thread_destroy(thread);
        EXPECT_TRUE(done.load());
    }
}

TEST(JvThreadDeathTest, StartingTwiceOrJoiningTwiceIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto nothing = [](void *) -> void * { return nullptr; };
    EXPECT_DEATH(
        {
            jvthread *thread = jv_thread_create();
            jv_thread_start(thread, nothing, nullptr);
            jv_thread_join(thread, nullptr);
            jv_thread_start(thread, nothing, nullptr);
        },
        "Assertion `jvthread->state == JV_THREAD_STATE_NONE' failed");
    EXPECT_DEATH(
        {
            jvthread *thread = jv_thread_create();
            jv_thread_start(thread, nothing, nullptr);
            jv_thread_join(thread, nullptr);
            jv_thread_join(thread, nullptr);
        },
        "Assertion `jvthread->state == JV_THREAD_STATE_RUNNING' failed");
    EXPECT_DEATH(jv_thread_join(nullptr, nullptr), "Assertion `jvthread != NULL' failed");
}

// After a thread start the logger is threaded: a statement on another thread waits while
// this thread holds the logger's global mutex.
TEST(JvThread, StartSwitchesTheLoggerToThreadedMode)
{
    jvthread *first = jv_thread_create();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(jv_thread_start(first, [](void *) -> void * { return nullptr; }, nullptr), 0);
    ASSERT_EQ(jv_thread_join(first, nullptr), 0);
    jv_thread_destroy(first);

    std::atomic<bool> logged{false};
    std::atomic<pid_t> other_tid{0};
    jv_log_macro_mutex_lock();
    std::thread other([&] {
        other_tid = jvtest::currentThreadId();
        jv_log_macro_mutex_lock();
        logged = true;
        jv_log_macro_mutex_unlock();
    });
    ASSERT_TRUE(eventually([&] { return other_tid.load() != 0; }));
    EXPECT_TRUE(jvtest::waitUntilBlocked(other_tid, 60s)); // it waits for this thread's lock
    EXPECT_FALSE(logged.load());
    jv_log_macro_mutex_unlock();
    other.join();
    EXPECT_TRUE(logged.load());
}

TEST(JvCond, WaitReturnsWhenSignalledAndBroadcastWakesEveryWaiter)
{
    jvcond *cond = jv_cond_create();
    ASSERT_NE(cond, nullptr);
    int generation = 0;
    int woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++) {
        waiters.emplace_back([&] {
            jv_cond_lock(cond);
            while (generation == 0)
                jv_cond_wait(cond);
            woken++;
            jv_cond_unlock(cond);
        });
    }
    std::this_thread::sleep_for(20ms);
    jv_cond_lock(cond);
    generation = 1;
    jv_cond_broadcast(cond);
    jv_cond_unlock(cond);
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(woken, 4);

    // One producer, one consumer, signal per item: nothing is lost.
    int items = 0;
    int consumed = 0;
    std::thread consumer([&] {
        jv_cond_lock(cond);
        while (consumed < 1000) {
            while (items == 0)
                jv_cond_wait(cond);
            items--;
            consumed++;
        }
        jv_cond_unlock(cond);
    });
    for (int i = 0; i < 1000; i++) {
        jv_cond_lock(cond);
        items++;
        jv_cond_signal(cond);
        jv_cond_unlock(cond);
    }
    consumer.join();
    EXPECT_EQ(consumed, 1000);
    EXPECT_EQ(items, 0);
    jv_cond_destroy(cond);
}

TEST(JvRwlock, ReaderArrivingWhileWriterWaitsBlocksUntilTheWriterIsDone)
{
    jvrwlock *lock = jv_rwlock_create();
    ASSERT_NE(lock, nullptr);
    std::atomic<int> step{0};
    std::atomic<bool> writer_in{false}, writer_out{false}, reader2_in{false};

    // Each arrival is made sure of (the thread sleeps in the lock's wait) instead of slept for.
    std::atomic<pid_t> writer_tid{0}, reader2_tid{0};
    ASSERT_EQ(jv_rwlock_rdlock(lock), 0); // reader 1: this thread
    std::thread writer([&] {
        writer_tid = jvtest::currentThreadId();
        jv_rwlock_wrlock(lock);
        writer_in = true;
        while (step.load() < 1)
            std::this_thread::sleep_for(1ms);
        writer_out = true;
        jv_rwlock_unlock(lock);
    });
    ASSERT_TRUE(eventually([&] { return writer_tid.load() != 0; }));
    ASSERT_TRUE(jvtest::waitUntilBlocked(writer_tid)); // the writer waits for reader 1
    EXPECT_FALSE(writer_in.load());
    std::thread reader2([&] {
        reader2_tid = jvtest::currentThreadId();
        jv_rwlock_rdlock(lock);
        reader2_in = true;
        EXPECT_TRUE(writer_out.load());
        jv_rwlock_unlock(lock);
    });
    ASSERT_TRUE(eventually([&] { return reader2_tid.load() != 0; }));
    ASSERT_TRUE(jvtest::waitUntilBlocked(reader2_tid));
    EXPECT_FALSE(reader2_in.load()); // kept out although only a reader holds the lock
    EXPECT_EQ(jv_rwlock_unlock(lock), 0);
    EXPECT_TRUE(eventually([&] { return writer_in.load(); }));
    EXPECT_FALSE(reader2_in.load()); // the writer holds the lock until step 1
    step = 1;
    writer.join();
    reader2.join();
    EXPECT_TRUE(reader2_in.load());
    jv_rwlock_destroy(lock);
}

TEST(JvRwlock, WritersReleaseLetsEveryBlockedReaderInTogether)
{
    jvrwlock *lock = jv_rwlock_create();
    ASSERT_NE(lock, nullptr);
    constexpr int kReaders = 6;
    std::atomic<int> inside{0};
    std::atomic<bool> all_met{true};
    ASSERT_EQ(jv_rwlock_wrlock(lock), 0);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; i++) {
        readers.emplace_back([&] {
            jv_rwlock_rdlock(lock);
            inside++;
            // Every reader stays until all are inside at once.
            if (!eventually([&] { return inside.load() == kReaders; }))
                all_met = false;
            jv_rwlock_unlock(lock);
        });
    }
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(inside.load(), 0);
    EXPECT_EQ(jv_rwlock_unlock(lock), 0);
    for (auto &t : readers)
        t.join();
    EXPECT_TRUE(all_met.load());
    jv_rwlock_destroy(lock);
}

TEST(JvRwlock, WritersExcludeEveryoneReadersShare)
{
    jvrwlock *lock = jv_rwlock_create();
    ASSERT_NE(lock, nullptr);
    std::atomic<int> readers_inside{0}, writers_inside{0};
    std::atomic<int> max_readers{0};
    std::atomic<bool> violated{false};
    std::atomic<int> taken{0};
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; w++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                jv_rwlock_wrlock(lock);
                if (++writers_inside != 1 || readers_inside.load() != 0)
                    violated = true;
                taken++;
                writers_inside--;
                jv_rwlock_unlock(lock);
            }
        });
    }
    for (int r = 0; r < 4; r++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                jv_rwlock_rdlock(lock);
                int now = ++readers_inside;
                int seen = max_readers.load();
                while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {
                }
                if (writers_inside.load() != 0)
                    violated = true;
                taken++;
                std::this_thread::yield();
                readers_inside--;
                jv_rwlock_unlock(lock);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_FALSE(violated.load());
    EXPECT_EQ(taken.load(), 6 * kRounds);
    EXPECT_EQ(readers_inside.load(), 0);
    EXPECT_EQ(writers_inside.load(), 0);
    // After all that the lock is free: a writer gets in at once.
    EXPECT_EQ(jv_rwlock_wrlock(lock), 0);
    EXPECT_EQ(jv_rwlock_unlock(lock), 0);
    jv_rwlock_destroy(lock);
}

} // namespace
