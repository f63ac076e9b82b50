// The IP-change notifier on rtnetlink: address changes in a network namespace of the test's
// own reach the callback; cancelling waits for a running callback.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "platform/IpChangeNotifier.h"

namespace {

// Shared between the notifier's callback and the waiting test; both counts are touched only under
// the mutex.
struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int parameterCalls = 0;
    int initialCalls = 0;
};

// Counts the initial notification apart from real changes, so that it cannot pass for an address
// change.
void countCall(void* context, void*, int type) {
    auto* counter = static_cast<Counter*>(context);
    std::lock_guard<std::mutex> lock(counter->mutex);
    if (type == plat::MibInitialNotification) {
        ++counter->initialCalls;
    } else {
        ++counter->parameterCalls;
    }
    counter->changed.notify_all();
}

// Runs `body` in a child process inside a new network namespace; its exit code is the result.
int inOwnNetworkNamespace(int (*body)()) {
    // The fork keeps the namespace change out of the test process. The exit code names the failed
    // step: 10 to 16 from the body, 90 for the namespace, 99 for a child that did not exit
    // normally.
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(90);
        // Leaves without running the exit handlers and buffer flushes inherited from the parent.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

int addressChangesReachTheCallback() {
    Counter counter;
    plat::HANDLE handle = nullptr;
    if (plat::NotifyIpInterfaceChange(0, &countCall, &counter, true, &handle) != 0) return 10;
    // A new namespace starts with its loopback down and without addresses, so both commands cause
    // changes.
    if (std::system("ip link set lo up && ip addr add 10.0.0.1/32 dev lo") != 0) return 11;
    {
        std::unique_lock<std::mutex> lock(counter.mutex);
        // The bound only ends a failed run.
        if (!counter.changed.wait_for(lock, std::chrono::seconds(30), [&] { return counter.parameterCalls > 0; }))
            return 12;
        if (counter.initialCalls != 1) return 13;
    }
    // The lock is released before this call: cancelling waits for a running callback, which may
    // itself be waiting for the mutex.
    if (plat::CancelMibChangeNotify2(handle) != 0) return 14;
    // After the cancel nothing more arrives.
    int before = 0;
    {
        std::lock_guard<std::mutex> lock(counter.mutex);
        before = counter.parameterCalls;
    }
    if (std::system("ip addr add 10.0.0.2/32 dev lo") != 0) return 15;
    std::lock_guard<std::mutex> lock(counter.mutex);
    return counter.parameterCalls == before ? 0 : 16;
}

}  // namespace

TEST(IpChangeNotifier, AddressChangesInTheNamespaceReachTheCallback) {
    ASSERT_EQ(0, geteuid()) << "needs root for a network namespace";
    EXPECT_EQ(0, inOwnNetworkNamespace(&addressChangesReachTheCallback));
}

TEST(IpChangeNotifier, CancelWaitsForARunningCallback) {
    struct Blocking {
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<bool> finished{false};
    } state;
    std::promise<void> releaseSource;
    state.release = releaseSource.get_future().share();
    plat::HANDLE handle = nullptr;
    // The initial notification asked for here is enough to enter the callback; no address has to
    // change.
    ASSERT_EQ(0u, plat::NotifyIpInterfaceChange(
                      0,
                      [](void* context, void*, int) {
                          auto* s = static_cast<Blocking*>(context);
                          s->entered.set_value();
                          s->release.wait();
                          // Set last, so it is true only once the callback has got past its wait.
                          s->finished = true;
                      },
                      &state, true, &handle));
    // Cancelling starts only when the callback is known to be inside; otherwise there might be
    // nothing to wait for.
    state.entered.get_future().wait();
    std::atomic<bool> finishedWhenCancelReturned{false};
    // Cancelling blocks until the callback ends, and this thread gives the release, so the cancel
    // needs a thread of its own. The flag is copied right after it returns: false would mean it
    // came back too early.
    std::thread canceller([&] {
        plat::CancelMibChangeNotify2(handle);
        finishedWhenCancelReturned = state.finished.load();
    });
    releaseSource.set_value();
    canceller.join();
    EXPECT_TRUE(finishedWhenCancelReturned.load());
    EXPECT_EQ(static_cast<plat::DWORD>(plat::ERROR_INVALID_HANDLE), plat::CancelMibChangeNotify2(static_cast<plat::HANDLE>(nullptr)));
}
