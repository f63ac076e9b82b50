// WaitForMultipleObjects: which object a wait-any returns and what it consumes, that a
// waiter sleeps in the kernel until a signal (from this process or another), and named
// mutexes closed while owned.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/KernelObjects.h"
#include "platform/StateRoot.h"
#include "platform/tests/TestProcess.h"
#include "platform/testsupport/ThreadState.h"

using namespace plat;

namespace {

using plattest::kPatienceMs;

using plattest::childProgram;

// The handles of one case, closed at its end.
struct Objects {
    // Each handle added here is closed by the destructor, so a case must not close one itself.
    std::vector<HANDLE> handles;
    ~Objects() {
        for (HANDLE h : handles) CloseHandle(h);
    }
    // Records the handle and hands it back, so a case can create objects inside an initializer
    // list. A null handle is reported with EXPECT because ASSERT returns without a value, which a
    // function returning HANDLE cannot do.
    HANDLE add(HANDLE h) {
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return h;
    }
    // The second argument chooses the reset mode: TRUE here stays set through a wait, FALSE in
    // autoReset is cleared by the wait it satisfies.
    HANDLE manual(bool set) { return add(CreateEventW(nullptr, TRUE, set, nullptr)); }
    HANDLE autoReset(bool set) { return add(CreateEventW(nullptr, FALSE, set, nullptr)); }
    // The maximum is fixed at 4, so count has to lie between 0 and 4.
    HANDLE semaphore(LONG count) { return add(CreateSemaphoreW(nullptr, count, 4, nullptr)); }
    HANDLE mutex() { return add(CreateMutexW(nullptr, FALSE, nullptr)); }
};

// Whether an object is signalled now, for another thread (a mutex this thread owns would
// say yes here). Consumes what a wait consumes.
bool signalledElsewhere(HANDLE h) {
    // launch::async forces a new thread. A deferred call would run inside get() on the calling
    // thread, and a mutex that thread owns would then look free.
    return std::async(std::launch::async, [h] {
               const DWORD r = WaitForSingleObject(h, 0);
               // A mutex has to be given back before this thread ends, or the next wait would find
               // it abandoned. A consumed event or semaphore count is not put back, so asking
               // twice can give two answers.
               if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(h);  // fails for others
               return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
           }).get();
}

// A thread that takes a mutex, holds it until let go, then ends without releasing it.
class Owner {
public:
    // Returns only after the new thread has reported its wait, so the caller can rely on the mutex
    // being owned. The wait has a zero timeout, so the mutex must be free at this moment.
    explicit Owner(HANDLE mutex) {
        std::promise<DWORD> taken;
        auto result = taken.get_future();
        // A promise can only be moved, hence the init captures, and set_value changes it, hence
        // mutable.
        thread_ = std::thread([mutex, taken = std::move(taken), go = go_.get_future()]() mutable {
            taken.set_value(WaitForSingleObject(mutex, 0));
            go.wait();
        });
        EXPECT_EQ(result.get(), WAIT_OBJECT_0);
    }
    // Lets the thread run out and joins it, so the mutex is already abandoned when this returns. A
    // second call finds nothing to join and leaves before set_value, which would throw if
    // repeated; that is why the destructor can call it again.
    void end() {
        if (!thread_.joinable()) return;
        go_.set_value();
        thread_.join();
    }
    ~Owner() { end(); }

private:
    std::promise<void> go_;
    std::thread thread_;
};

// Runs a wait on another thread; the caller learns when it sleeps and what it returned.
class Waiter {
public:
    // Waits until the thread has published its id, which blocked() needs. That proves only that
    // the thread runs, not that it sleeps yet.
    explicit Waiter(std::function<DWORD()> wait) {
        std::promise<pid_t> tid;
        auto id = tid.get_future();
        done_ = result_.get_future();
        // The thread keeps a pointer to this object and writes result_ through it, so the object
        // must stay in place until the join.
        thread_ = std::thread([wait = std::move(wait), tid = std::move(tid), this]() mutable {
            tid.set_value(jvtest::currentThreadId());
            result_.set_value(wait());
        });
        tid_ = id.get();
    }
    // Joins without waking the wait. A test that waits with INFINITE must therefore send its
    // signal before the Waiter leaves scope.
    ~Waiter() {
        if (thread_.joinable()) thread_.join();
    }
    // Call this before signalling. Otherwise the wait might find the object already set and return
    // at once, and the wake-up would go untested.
    bool blocked() const { return jvtest::waitUntilBlocked(tid_, std::chrono::seconds(30)); }
    // Call it once: get() empties the future, and joining a joined thread throws. Afterwards the
    // destructor has nothing left to do.
    DWORD result() {
        const DWORD r = done_.get();
        thread_.join();
        return r;
    }

private:
    std::promise<DWORD> result_;
    std::future<DWORD> done_;
    std::thread thread_;
    pid_t tid_ = 0;
};

}  // namespace

// Each case makes fresh objects, waits once without sleeping, then asks from another thread what
// is still signalled. The result carries the index, so WAIT_OBJECT_0 + 1 means the second handle.
TEST(KernelObjectWaits, WaitAnyReturnsTheLowestSignalledIndexAndConsumesOnlyIt) {
    struct Case {
        const char* name;
        std::function<std::vector<HANDLE>(Objects&)> make;
        DWORD expected;
        // Indexed together with the handles, so it needs one entry for each handle that make
        // returns. A mutex taken by the wait reads false, since the test's thread owns it by then.
        std::vector<bool> signalledAfter;  // per object, as another thread finds it
    };
    const std::vector<Case> cases = {
        {"none set", [](Objects& o) { return std::vector<HANDLE>{o.manual(false), o.autoReset(false)}; }, WAIT_TIMEOUT,
         {false, false}},
        {"the second set", [](Objects& o) { return std::vector<HANDLE>{o.manual(false), o.manual(true)}; },
         WAIT_OBJECT_0 + 1, {false, true}},
        {"both set: the first, manual stays", [](Objects& o) { return std::vector<HANDLE>{o.manual(true), o.manual(true)}; },
         WAIT_OBJECT_0, {true, true}},
        {"auto-reset taken, the later one kept",
         [](Objects& o) { return std::vector<HANDLE>{o.manual(false), o.autoReset(true), o.autoReset(true)}; },
         WAIT_OBJECT_0 + 1, {false, false, true}},
        {"semaphore counts down once",
         [](Objects& o) { return std::vector<HANDLE>{o.autoReset(false), o.semaphore(2)}; }, WAIT_OBJECT_0 + 1,
         {false, true}},
        {"a free mutex is taken", [](Objects& o) { return std::vector<HANDLE>{o.autoReset(false), o.mutex()}; },
         WAIT_OBJECT_0 + 1, {false, false}},
        {"an abandoned mutex",
         [](Objects& o) {
             // The owner's thread is gone before the wait starts, so the mutex is abandoned
             // already. The set event behind it must keep its signal, as the wait stops at index
             // 1.
             const HANDLE m = o.mutex();
             Owner(m).end();
             return std::vector<HANDLE>{o.manual(false), m, o.manual(true)};
         },
         WAIT_ABANDONED_0 + 1, {false, false, true}},
    };
    for (const Case& c : cases) {
        Objects objects;
        const std::vector<HANDLE> handles = c.make(objects);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 0), c.expected)
            << c.name;
        for (std::size_t i = 0; i < handles.size(); ++i)
            EXPECT_EQ(signalledElsewhere(handles[i]), c.signalledAfter[i]) << c.name << ", object " << i;
        // This has to follow the checks above: released earlier, the mutex would look free to the
        // other thread.
        for (HANDLE h : handles) ReleaseMutex(h);  // the mutex taken (only mutexes accept it)
    }
}

TEST(KernelObjectWaits, RefusedCallsConsumeNothing) {
    Objects o;
    // Both objects are ready and both lose something to a wait, so a call that took one before
    // failing would show in the checks at the end.
    const HANDLE both[] = {o.autoReset(true), o.semaphore(1)};
    // The valid, signalled handle stands first on purpose. The call must notice the unknown one at
    // index 1 before it consumes the event at index 0.
    const HANDLE bogus[] = {both[0], reinterpret_cast<HANDLE>(std::uintptr_t{0x7777770})};
    struct Case {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    };
    for (const Case& c : {Case{"wait-all is not supported", 2, both, TRUE, ERROR_NOT_SUPPORTED},
                          Case{"no handles", 0, both, FALSE, ERROR_INVALID_PARAMETER},
                          Case{"too many", MAXIMUM_WAIT_OBJECTS + 1, both, FALSE, ERROR_INVALID_PARAMETER},
                          Case{"an unknown handle", 2, bogus, FALSE, ERROR_INVALID_HANDLE}}) {
        // Clears the code left by the row before, so it cannot pass for the result of this one.
        SetLastError(ERROR_SUCCESS);
        // INFINITE shows that a refusal comes at once instead of sleeping. The "too many" row
        // passes an array of only two handles, so its count has to be refused before the array is
        // read that far.
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, INFINITE), WAIT_FAILED) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_TRUE(signalledElsewhere(both[0])) << "the auto-reset event is still set";
    EXPECT_TRUE(signalledElsewhere(both[1])) << "the semaphore still counts one";
}

// The waiter sleeps in the kernel (a futex wait, not a timed poll) until the signal, then
// returns the index signalled.
TEST(KernelObjectWaits, ASleepingWaiterWakesForTheObjectSignalled) {
    struct Case {
        const char* name;
        std::function<std::vector<HANDLE>(Objects&)> make;
        // Runs on the test's thread once the waiter sleeps. The mutex row depends on that, because
        // only the owning thread may release.
        std::function<void(const std::vector<HANDLE>&)> signal;
        DWORD expected;
    };
    const std::vector<Case> cases = {
        {"manual-reset event",
         [](Objects& o) { return std::vector<HANDLE>{o.manual(false), o.manual(false)}; },
         [](const std::vector<HANDLE>& h) { SetEvent(h[1]); }, WAIT_OBJECT_0 + 1},
        {"auto-reset event",
         [](Objects& o) { return std::vector<HANDLE>{o.autoReset(false), o.autoReset(false)}; },
         [](const std::vector<HANDLE>& h) { SetEvent(h[0]); }, WAIT_OBJECT_0},
        {"semaphore",
         [](Objects& o) { return std::vector<HANDLE>{o.manual(false), o.semaphore(0)}; },
         [](const std::vector<HANDLE>& h) { ReleaseSemaphore(h[1], 1, nullptr); }, WAIT_OBJECT_0 + 1},
        {"mutex released by its owner",
         [](Objects& o) {
             // Taken on the test's thread, the same one that later calls signal, so the release
             // there comes from the owner.
             const HANDLE m = o.mutex();
             EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
             return std::vector<HANDLE>{o.manual(false), m};
         },
         [](const std::vector<HANDLE>& h) { EXPECT_TRUE(ReleaseMutex(h[1])); }, WAIT_OBJECT_0 + 1},
    };
    for (const Case& c : cases) {
        Objects objects;
        const std::vector<HANDLE> handles = c.make(objects);
        // The release happens on the waiting thread, which owns the mutex after a successful wait.
        // Handles of other kinds refuse it, and that result is ignored.
        Waiter waiter([&] {
            const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
            for (HANDLE h : handles) ReleaseMutex(h);
            return r;
        });
        EXPECT_TRUE(waiter.blocked()) << c.name << ": the waiter never slept in the kernel";
        c.signal(handles);
        EXPECT_EQ(waiter.result(), c.expected) << c.name;
        // Only the auto-reset row expects index 0, so this checks that the wait cleared the event
        // it returned for.
        if (c.expected == WAIT_OBJECT_0) EXPECT_FALSE(signalledElsewhere(handles[0])) << c.name << ": consumed";
    }
}

// Here the waiter is already asleep when the owner ends, so the end of the thread itself has to
// wake it. The mutex is at index 1, which gives WAIT_ABANDONED_0 + 1.
TEST(KernelObjectWaits, AMutexWhoseOwnerEndsIsAbandonedToAWaiterOnSeveral) {
    Objects o;
    const std::vector<HANDLE> handles = {o.manual(false), o.mutex()};
    Owner owner(handles[1]);
    Waiter waiter([&] {
        const DWORD r = WaitForMultipleObjects(2, handles.data(), FALSE, INFINITE);
        ReleaseMutex(handles[1]);
        return r;
    });
    EXPECT_TRUE(waiter.blocked());
    owner.end();
    EXPECT_EQ(waiter.result(), WAIT_ABANDONED_0 + 1);
}

// Each set of an auto-reset event goes to one waiter, whether it waits on that event alone
// or on several.
TEST(KernelObjectWaits, AnAutoResetSetWakesOneOfSeveralKindsOfWaiter) {
    Objects o;
    const std::vector<HANDLE> handles = {o.manual(false), o.autoReset(false)};
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock. It counts waits that returned for whatever reason, a timeout included, so
    // the results are checked separately at the end.
    int woken = 0;
    auto counted = [&](DWORD r) {
        std::lock_guard<std::mutex> guard(lock);
        ++woken;
        changed.notify_all();
        return r;
    };
    // The finite timeout lets both threads end by themselves if an ASSERT below leaves the test
    // before the event is set.
    Waiter several([&] { return counted(WaitForMultipleObjects(2, handles.data(), FALSE, kPatienceMs)); });
    Waiter single([&] { return counted(WaitForSingleObject(handles[1], kPatienceMs)); });
    // Both must be asleep before the first set, so that it has two waiters to choose from.
    ASSERT_TRUE(several.blocked());
    ASSERT_TRUE(single.blocked());
    // Either waiter may win the first round. The other one is left for the second, so woken goes
    // 1, then 2, whatever the order.
    for (int round = 1; round <= 2; ++round) {
        SetEvent(handles[1]);
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return woken >= round; });
        // The set went to the waiter woken; the other one has nothing to take.
        EXPECT_EQ(woken, round);
        EXPECT_FALSE(signalledElsewhere(handles[1])) << "round " << round;
    }
    EXPECT_EQ(several.result(), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(single.result(), WAIT_OBJECT_0);
}

TEST(KernelObjectWaits, TimeOutAndASignalFromAnotherProcess) {
    Objects o;
    // Named, so that the child process can reach the second event by its name alone.
    const std::vector<HANDLE> handles = {o.add(CreateEventW(nullptr, TRUE, FALSE, u"Local\\WaitFirst")),
                                         o.add(CreateEventW(nullptr, FALSE, FALSE, u"Local\\WaitSecond"))};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, handles.data(), FALSE, 100), WAIT_TIMEOUT);
    // A loaded machine may stretch the wait, so only the lower bound is checked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    Waiter waiter([&] { return WaitForMultipleObjects(2, handles.data(), FALSE, kPatienceMs); });
    EXPECT_TRUE(waiter.blocked());
    EXPECT_EQ(plattest::run({childProgram(), "set-event", "Local\\WaitSecond"}).out, "1\n");
    EXPECT_EQ(waiter.result(), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(signalledElsewhere(handles[1])) << "consumed";
}

// A named mutex goes with its last handle even while a thread still owns it: the name is
// free for a new object, and the old one no longer stands in its way.
TEST(KernelObjectWaits, ANamedMutexClosedWhileOwnedGoesWithItsLastHandle) {
    // The mutex is closed without a release in each round. An ASSERT in here leaves only the
    // lambda, and the part after join() still runs.
    std::thread([] {
        for (int round = 0; round < 3; ++round) {
            HANDLE m = CreateMutexW(nullptr, TRUE, u"Local\\ClosedOwned");
            ASSERT_NE(m, nullptr);
            // If the object of the round before had survived, the code would be
            // ERROR_ALREADY_EXISTS and this thread would get the old mutex back.
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "round " << round << ": a new object";
            EXPECT_FALSE(signalledElsewhere(m)) << "owned by this thread";
            EXPECT_TRUE(CloseHandle(m));
        }
        // The child prints 2, ERROR_FILE_NOT_FOUND, when no object has the name.
        EXPECT_EQ(plattest::run({childProgram(), "open-mutex", "Local\\ClosedOwned"}).out, "2\n");
        HANDLE again = CreateMutexW(nullptr, FALSE, u"Local\\ClosedOwned");
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        EXPECT_TRUE(signalledElsewhere(again)) << "a fresh mutex, free";
        // The check above released the mutex before its thread ended, so this wait gets
        // WAIT_OBJECT_0 and not WAIT_ABANDONED.
        EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(again));
        CloseHandle(again);
    }).join();

    // Another process holding a handle keeps the object; the owner's end abandons it there.
    HANDLE kept = CreateMutexW(nullptr, FALSE, u"Local\\ClosedOwnedKept");
    ASSERT_NE(kept, nullptr);
    int out = -1;
    // The handle opened above keeps the object alive, whatever the child does with its own.
    const pid_t pid = plattest::start({childProgram(), "hold-mutex-closed", "Local\\ClosedOwnedKept"}, &out);
    ASSERT_GT(pid, 0);
    // Reading the line makes sure the child owns the mutex before the next wait looks at it.
    EXPECT_EQ(plattest::readLine(out), "held");
    EXPECT_EQ(WaitForSingleObject(kept, 0), WAIT_TIMEOUT);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    // SIGKILL left the child no chance to release, so ownership passes on as abandoned. The wait
    // still takes the mutex, hence the release that follows.
    EXPECT_EQ(WaitForSingleObject(kept, kPatienceMs), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(kept));
    CloseHandle(kept);
    EXPECT_EQ(plattest::run({childProgram(), "open-mutex", "Local\\ClosedOwnedKept"}).out, "2\n");
}
