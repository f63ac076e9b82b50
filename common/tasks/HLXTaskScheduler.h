#pragma once
// HLX::TaskScheduler: a timed queue of named tasks that one loop thread works off, one task
// at a time, in due-time order (equal times in posting order). It is the service's event loop:
// every agent state change runs as one of its tasks.
//
// Any thread may post, look up, remove, recalculate and stop, also from inside a running task.
// run() works the queue off on the calling thread; runDueTasks() on its caller's thread.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/tasks/HLXTask.h"
#include "common/tasks/HLXTaskClock.h"

namespace HLX {

// A task taken from the queue together with a hold on the scheduler's execution mutex.
// Built and released on the thread that runs the task.
class LockedForExecutionTask {
public:
    // Locks `executionMutex` (recursively) for the lifetime of this object.
    LockedForExecutionTask(std::recursive_mutex* executionMutex, std::unique_ptr<Task> task);
    // Unlocks the mutex first, then destroys the task.
    virtual ~LockedForExecutionTask();

    LockedForExecutionTask(const LockedForExecutionTask&) = delete;
    LockedForExecutionTask& operator=(const LockedForExecutionTask&) = delete;

    Task* task() const { return task_.get(); }

private:
    std::recursive_mutex* executionMutex_;
    std::unique_ptr<Task> task_;
};

class TaskScheduler {
public:
    TaskScheduler();
    // For tests and tools that drive time themselves.
    explicit TaskScheduler(std::shared_ptr<TaskClock> clock);
    // Destroys the queued tasks without onCancelled(). No loop may be running.
    virtual ~TaskScheduler();

    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // Queues `task` to run after `delayMs` plus a random 0..jitterMs. A unique task yields to a
    // queued namesake due at the same time or sooner, else replaces it. Returns the due time
    // (wall-clock ticks) of the task that stays queued.
    virtual int64_t postTask(std::unique_ptr<Task> task, int64_t delayMs = 0, int64_t jitterMs = 0);
    // As postTask, but a unique task always replaces a queued namesake.
    virtual int64_t postTaskReplacing(std::unique_ptr<Task> task, int64_t delayMs = 0, int64_t jitterMs = 0);
    // Whether a task of that name is queued (the running task does not count).
    virtual bool containsTask(const std::string& name);
    // Removes queued tasks of that name, front first, at most `maxCount` (0 = all).
    virtual unsigned removeTasks(const std::string& name, unsigned maxCount = 0);
    // Removes every queued task of `owner`; from another thread, first waits for the running
    // task (whatever its owner) to finish. A null owner returns 0 at once.
    virtual unsigned removeTasksOfOwner(const void* owner);
    // Moves reschedulable tasks due within `intervalMs` (or overdue) to now + intervalMs.
    virtual void Recalculate(int64_t intervalMs);
    // The loop: runs tasks as they come due until stop().
    virtual void run();
    // Ends the loop after the running task; with `cancelRemaining` the queued tasks get
    // onCancelled() and are dropped. Does not wait.
    virtual void stop(bool cancelRemaining);
    // Runs every due task (only FuncTasks when asked) on the calling thread. True when any ran.
    virtual bool runDueTasks(bool onlyFuncTasks);
    virtual int64_t addTask(std::unique_ptr<Task> task, int64_t delayMs, bool replace, int64_t jitterMs);
    // Waits for the front task to come due and hands it over; empty when the loop is to end.
    virtual std::shared_ptr<LockedForExecutionTask> waitForNextTask();
    // Current wall-clock time in 100-ns ticks since 1970.
    virtual int64_t now();

private:
    // Queue order: monotonic due time, then posting order.
    struct EntryKey {
        int64_t due;
        uint64_t sequence;
        bool operator<(const EntryKey& other) const {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };
    // The queue is a binary min-heap of keys over slots that hold the tasks: a post costs a
    // few moves near the heap's bottom instead of a walk down a tree. Each slot knows its
    // place in the heap, so any entry can leave it; walks that need queue order sort what
    // they collect.
    using Slot = uint32_t;
    struct HeapItem {
        EntryKey key;
        Slot slot;
    };
    struct Entry {
        std::unique_ptr<Task> task;
        std::size_t heapIndex = 0;
    };

    // True when the new task is now the front one.
    bool insertLocked(const EntryKey& key, std::unique_ptr<Task> task);
    std::unique_ptr<Task> eraseLocked(Slot slot);
    // Queued entries in queue order: those whose due time is at most `dueLimit`, or all.
    std::vector<HeapItem> dueByLocked(int64_t dueLimit) const;
    std::vector<HeapItem> allLocked() const;
    // Keys of the queued tasks of that name, front first, at most maxCount (0 = all).
    std::vector<HeapItem> findLocked(const std::string& name, std::size_t maxCount);
    static void sortByKey(std::vector<HeapItem>& items);
    // The front queued task of that name, without building a list.
    bool frontOfNameLocked(const std::string& name, HeapItem& front);
    void placeLocked(std::size_t index, const HeapItem& item);
    // Moves the parents that `item` goes before down into the hole at `index` and puts the
    // item where that leaves it: where it came to rest. `newest`: the item's sequence is above
    // every queued one.
    std::size_t riseLocked(std::size_t index, const HeapItem& item, bool newest);
    // Where the item came to rest.
    std::size_t siftUpLocked(std::size_t index);
    void siftDownLocked(std::size_t index);
    std::shared_ptr<LockedForExecutionTask> handOverFrontLocked(std::unique_lock<std::mutex>& lock);
    void runGuarded(Task& task, const char* tag);

    std::shared_ptr<TaskClock> clock_;
    std::mutex listMutex_;
    std::recursive_mutex executionMutex_;
    std::condition_variable wakeCondition_;
    std::vector<HeapItem> heap_;
    std::vector<Entry> entries_;
    std::vector<Slot> freeSlots_;
    // Slots of the queued entries per task name, in queue order; FuncTasks are not indexed.
    std::unordered_map<std::string, std::map<EntryKey, Slot>> byName_;
    uint64_t nextSequence_ = 0;
    bool stopRequested_ = false;
    bool cancelRemaining_ = false;
    bool queueChanged_ = false;
    std::mutex randomMutex_;
    std::mt19937 randomEngine_;
};

}  // namespace HLX
