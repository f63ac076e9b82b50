#pragma once
// Work items of HLX::TaskScheduler. A task is built on any thread, then owned by the
// scheduler, which calls run() (or onCancelled()) on one thread at a time.
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>

namespace HLX {

class Task {
public:
    // `name` is the key for uniqueness, lookup and removal (byte for byte); `owner` only
    // identifies who posted the task (removeTasksOfOwner); `reschedulable` lets Recalculate
    // move it; a unique task displaces or yields to a queued namesake.
    // Constructors inline: a post's caller makes its task, and an out-of-line call would move
    // the callable and the name once more through the arguments.
    Task(std::string name, bool unique, const void* owner, bool reschedulable)
        : name_(std::move(name)), owner_(owner), reschedulable_(reschedulable), unique_(unique) {}
    virtual ~Task();

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Straight from malloc: a caller makes a task for each post, and the global operator new
    // would add a call of its own around the same malloc. Failure is handled as there.
    static void* operator new(std::size_t size) {
        if (void* block = std::malloc(size)) return block;
        return allocateAfterFailure(size);
    }
    static void operator delete(void* block) noexcept { std::free(block); }
    // A task type aligned beyond malloc's guarantee keeps the global aligned forms.
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return ::operator new(size, alignment);
    }
    static void operator delete(void* block, std::align_val_t alignment) noexcept {
        ::operator delete(block, alignment);
    }

    virtual void run() = 0;
    // Called instead of run() when the loop stops with cancellation.
    virtual void onCancelled();

    const std::string& name() const { return name_; }
    const void* owner() const { return owner_; }
    bool isReschedulable() const { return reschedulable_; }
    bool isUnique() const { return unique_; }

private:
    // Calls the new-handler and retries, or throws std::bad_alloc when none is set.
    static void* allocateAfterFailure(std::size_t size);

    std::string name_;
    const void* owner_;
    bool reschedulable_;
    bool unique_;
};

// Runs a callable; never unique, always named "FuncTask".
class FuncTask : public Task {
public:
    static constexpr const char* kName = "FuncTask";

    explicit FuncTask(std::function<void()> function, const void* owner = nullptr, bool reschedulable = false)
        : Task(kName, false, owner, reschedulable), function_(std::move(function)) {}
    // Throws std::bad_function_call when the callable is empty.
    void run() override;

private:
    std::function<void()> function_;
};

// Runs a callable under a name of the caller's choice; always unique.
class UniqueFuncTask : public Task {
public:
    UniqueFuncTask(std::string name, std::function<void()> function, const void* owner = nullptr,
                   bool reschedulable = false)
        : Task(std::move(name), true, owner, reschedulable), function_(std::move(function)) {}
    // Throws std::bad_function_call when the callable is empty.
    void run() override;

private:
    std::function<void()> function_;
};

}  // namespace HLX
