#pragma once
// Test helper shared by every test folder: a bounded wait for a condition that another thread
// or process brings about. The bound only ends a test that has already failed (a guard against
// a hang, not a timing assumption), so it is generous: a loaded two-core machine may stall a
// thread or a child for seconds. Any thread.
#include <chrono>
#include <thread>

namespace jvtest {

// Polls `condition` every `poll` until it holds; false when it still fails after `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace jvtest
