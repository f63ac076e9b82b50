#include "common/tasks/HLXTaskScheduler.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/logging/HLXLogLine.h"

namespace HLX {
namespace {

constexpr int64_t kMaxWaitTicks = int64_t{10} * 24 * 3600 * 1000 * kTicksPerMillisecond;  // 10 days

// Delays and due times saturate instead of overflowing: a huge delay means "never".
int64_t addSaturating(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

int64_t millisecondsToTicks(int64_t milliseconds) {
    int64_t ticks;
    if (__builtin_mul_overflow(milliseconds, kTicksPerMillisecond, &ticks))
        return milliseconds > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return ticks;
}

// Every FuncTask shares one name that nobody looks up in practice; keeping it out of the name
// index saves a tree insertion per anonymous post. Lookups of that name walk the queue.
constexpr std::string_view kFuncTaskName{FuncTask::kName};
bool isIndexed(const std::string& name) { return std::string_view(name) != kFuncTaskName; }

// A monotonic due time expressed on the wall clock, both clocks read at the same moment.
int64_t toWall(int64_t due, int64_t monotonicNow, int64_t wallNow) {
    return addSaturating(wallNow, addSaturating(due, -monotonicNow));
}

}  // namespace

LockedForExecutionTask::LockedForExecutionTask(std::recursive_mutex* executionMutex, std::unique_ptr<Task> task)
    : executionMutex_(executionMutex), task_(std::move(task)) {
    executionMutex_->lock();
}

LockedForExecutionTask::~LockedForExecutionTask() {
    executionMutex_->unlock();
    task_.reset();
}

TaskScheduler::TaskScheduler() : TaskScheduler(systemTaskClock()) {}

TaskScheduler::TaskScheduler(std::shared_ptr<TaskClock> clock)
    : clock_(clock ? std::move(clock) : systemTaskClock()), randomEngine_(std::random_device{}()) {}

TaskScheduler::~TaskScheduler() = default;

int64_t TaskScheduler::postTask(std::unique_ptr<Task> task, int64_t delayMs, int64_t jitterMs) {
    return addTask(std::move(task), delayMs, false, jitterMs);
}

int64_t TaskScheduler::postTaskReplacing(std::unique_ptr<Task> task, int64_t delayMs, int64_t jitterMs) {
    return addTask(std::move(task), delayMs, true, jitterMs);
}

int64_t TaskScheduler::now() { return clock_->wallTicks(); }

void TaskScheduler::sortByKey(std::vector<HeapItem>& items) {
    std::sort(items.begin(), items.end(), [](const HeapItem& a, const HeapItem& b) { return a.key < b.key; });
}

// The heap's steps run at every level a post moves. Inline: built position-independent, an
// exported member would otherwise be called out of line each time.
inline void TaskScheduler::placeLocked(std::size_t index, const HeapItem& item) {
    heap_[index] = item;
    entries_[item.slot].heapIndex = index;
}

inline std::size_t TaskScheduler::riseLocked(std::size_t index, const HeapItem& item, bool newest) {
    while (index > 0) {
        const std::size_t parent = (index - 1) / 2;
        const EntryKey& above = heap_[parent].key;
        if (!(newest ? item.key.due < above.due : item.key < above)) break;
        placeLocked(index, heap_[parent]);
        index = parent;
    }
    placeLocked(index, item);
    return index;
}

inline std::size_t TaskScheduler::siftUpLocked(std::size_t index) {
    const HeapItem item = heap_[index];
    return riseLocked(index, item, false);
}

inline void TaskScheduler::siftDownLocked(std::size_t index) {
    const HeapItem item = heap_[index];
    const std::size_t size = heap_.size();
    for (;;) {
        std::size_t child = 2 * index + 1;
        if (child >= size) break;
        if (child + 1 < size && heap_[child + 1].key < heap_[child].key) ++child;
        if (!(heap_[child].key < item.key)) break;
        placeLocked(index, heap_[child]);
        index = child;
    }
    placeLocked(index, item);
}

bool TaskScheduler::insertLocked(const EntryKey& key, std::unique_ptr<Task> task) {
    // Room first, so that nothing can throw once the task is in a slot.
    if (heap_.size() == heap_.capacity()) heap_.reserve(heap_.empty() ? 16 : 2 * heap_.size());
    Slot slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
    } else {
        if (entries_.size() >= std::numeric_limits<Slot>::max()) throw std::length_error("task queue full");
        entries_.emplace_back();
        slot = static_cast<Slot>(entries_.size() - 1);
        freeSlots_.push_back(slot);
    }
    if (isIndexed(task->name())) byName_[task->name()].emplace(key, slot);
    freeSlots_.pop_back();
    entries_[slot].task = std::move(task);
    // The entry is written once, where it comes to rest, not first at the end and read back
    // from there; as its sequence is above every queued one, due times alone decide its way up.
    heap_.emplace_back();
    return riseLocked(heap_.size() - 1, HeapItem{key, slot}, true) == 0;
}

std::unique_ptr<Task> TaskScheduler::eraseLocked(Slot slot) {
    Entry& entry = entries_[slot];
    std::unique_ptr<Task> task = std::move(entry.task);
    const std::size_t index = entry.heapIndex;
    if (isIndexed(task->name())) {
        const auto names = byName_.find(task->name());
        names->second.erase(heap_[index].key);
        if (names->second.empty()) byName_.erase(names);
    }
    const HeapItem last = heap_.back();
    heap_.pop_back();
    if (index < heap_.size()) {
        placeLocked(index, last);
        if (index > 0 && last.key < heap_[(index - 1) / 2].key)
            siftUpLocked(index);
        else
            siftDownLocked(index);
    }
    freeSlots_.push_back(slot);
    if (heap_.empty()) {
        entries_.clear();
        freeSlots_.clear();
    }
    return task;
}

std::vector<TaskScheduler::HeapItem> TaskScheduler::dueByLocked(int64_t dueLimit) const {
    // A parent is never due later than its children, so the walk skips whole subtrees.
    std::vector<HeapItem> found;
    std::vector<std::size_t> pending;
    if (!heap_.empty()) pending.push_back(0);
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        if (heap_[index].key.due > dueLimit) continue;
        found.push_back(heap_[index]);
        for (std::size_t child = 2 * index + 1; child <= 2 * index + 2 && child < heap_.size(); ++child)
            pending.push_back(child);
    }
    sortByKey(found);
    return found;
}

std::vector<TaskScheduler::HeapItem> TaskScheduler::allLocked() const {
    std::vector<HeapItem> all(heap_);
    sortByKey(all);
    return all;
}

std::vector<TaskScheduler::HeapItem> TaskScheduler::findLocked(const std::string& name, std::size_t maxCount) {
    std::vector<HeapItem> found;
    const auto full = [&] { return maxCount != 0 && found.size() == maxCount; };
    if (isIndexed(name)) {
        const auto names = byName_.find(name);
        if (names == byName_.end()) return found;
        for (auto key = names->second.begin(); key != names->second.end() && !full(); ++key)
            found.push_back(HeapItem{key->first, key->second});
    } else {
        for (const HeapItem& item : heap_)
            if (entries_[item.slot].task->name() == name) found.push_back(item);
        sortByKey(found);
        if (maxCount != 0 && found.size() > maxCount) found.resize(maxCount);
    }
    return found;
}

bool TaskScheduler::frontOfNameLocked(const std::string& name, HeapItem& front) {
    if (isIndexed(name)) {
        const auto names = byName_.find(name);
        if (names == byName_.end()) return false;
        front = HeapItem{names->second.begin()->first, names->second.begin()->second};
        return true;
    }
    const std::vector<HeapItem> found = findLocked(name, 1);
    if (found.empty()) return false;
    front = found.front();
    return true;
}

int64_t TaskScheduler::addTask(std::unique_ptr<Task> task, int64_t delayMs, bool replace, int64_t jitterMs) {
    if (!task) {
        HLXLogLine(JV::LogLevel::Error, "HLX::TaskScheduler::addTask") << "Null task not queued";
        return 0;
    }
    // Read before the clock and the lock: a task made a while ago may have left the caches,
    // and its fetch then overlaps the clock read instead of following the lock.
    const bool unique = task->isUnique();
    if (jitterMs > 0) {
        std::uniform_int_distribution<int64_t> extra(0, jitterMs);
        std::lock_guard<std::mutex> guard(randomMutex_);
        delayMs = addSaturating(delayMs, extra(randomEngine_));
    } else if (jitterMs < 0) {
        HLXLogLine(JV::LogLevel::Warning, "HLX::TaskScheduler::addTask")
            << "Negative jitter ignored:" << jitterMs << ", task:" << task->name();
    }
    // How exactly now is read depends on the delay, as the granularity of the kernel's own
    // timers does, and never so that a task runs before its delay: a task without delay is
    // due at once from any earlier moment; one of a second or more may run a little late
    // (the system clock's cheap read is ahead by at most 32 ms, 3 % of a second); shorter
    // delays count from an exact read.
    const int64_t delayTicks = millisecondsToTicks(delayMs);
    int64_t wallNow = 0;
    int64_t monotonicNow = 0;
    if (delayTicks <= 0)
        clock_->bothTicksNotLater(wallNow, monotonicNow);
    else if (delayTicks >= kTicksPerSecond)
        clock_->bothTicksNotEarlier(wallNow, monotonicNow);
    else
        clock_->bothTicks(wallNow, monotonicNow);
    const int64_t due = addSaturating(monotonicNow, delayTicks);

    std::unique_ptr<Task> dropped;  // destroyed after the mutex is released
    int64_t result = addSaturating(wallNow, delayTicks);
    // A waiting loop sleeps until the front task is due: only a new front, or a task taken
    // out (it may have been the front), changes that. Any other post leaves it asleep.
    bool frontMayChange = false;
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        if (unique) {
            HeapItem queued;
            if (frontOfNameLocked(task->name(), queued)) {
                if (!replace && due >= queued.key.due) {
                    dropped = std::move(task);
                    result = toWall(queued.key.due, monotonicNow, wallNow);
                } else {
                    dropped = eraseLocked(queued.slot);
                    frontMayChange = true;
                }
            }
        }
        if (task && insertLocked(EntryKey{due, nextSequence_++}, std::move(task))) frontMayChange = true;
        if (frontMayChange) queueChanged_ = true;
    }
    if (frontMayChange) wakeCondition_.notify_one();
    return result;
}

bool TaskScheduler::containsTask(const std::string& name) {
    std::lock_guard<std::mutex> guard(listMutex_);
    HeapItem queued;
    return frontOfNameLocked(name, queued);
}

unsigned TaskScheduler::removeTasks(const std::string& name, unsigned maxCount) {
    std::vector<std::unique_ptr<Task>> removed;
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        const std::vector<HeapItem> found = findLocked(name, maxCount);
        if (found.empty()) return 0;
        for (const HeapItem& item : found) removed.push_back(eraseLocked(item.slot));
        queueChanged_ = true;
    }
    wakeCondition_.notify_one();
    return static_cast<unsigned>(removed.size());
}

unsigned TaskScheduler::removeTasksOfOwner(const void* owner) {
    if (!owner) return 0;
    std::vector<std::unique_ptr<Task>> removed;
    {
        // Execution first: from another thread this waits for the running task to finish.
        std::lock_guard<std::recursive_mutex> execution(executionMutex_);
        {
            std::lock_guard<std::mutex> guard(listMutex_);
            std::vector<HeapItem> found;
            for (const HeapItem& item : heap_)
                if (entries_[item.slot].task->owner() == owner) found.push_back(item);
            sortByKey(found);
            for (const HeapItem& item : found) removed.push_back(eraseLocked(item.slot));
            if (!removed.empty()) queueChanged_ = true;
        }
    }
    if (!removed.empty()) wakeCondition_.notify_one();
    return static_cast<unsigned>(removed.size());
}

void TaskScheduler::Recalculate(int64_t intervalMs) {
    struct Moved {
        std::string name;
        int64_t oldTime;
    };
    std::vector<Moved> moved;
    int64_t newTime = 0;
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        const int64_t wallNow = now();
        const int64_t monotonicNow = clock_->monotonicTicks();
        const int64_t intervalTicks = millisecondsToTicks(intervalMs);
        const int64_t newDue = addSaturating(monotonicNow, intervalTicks);
        newTime = addSaturating(wallNow, intervalTicks);
        // Entries due before newDue form the front of the queue. They are taken out and put
        // back under their new time, so the queue stays sorted and the loop, which only looks
        // at the front, does not wait behind a moved task.
        if (newDue != std::numeric_limits<int64_t>::min()) {
            for (const HeapItem& item : dueByLocked(newDue - 1)) {
                const Task& task = *entries_[item.slot].task;
                if (!task.isReschedulable()) continue;
                moved.push_back({task.name(), toWall(item.key.due, monotonicNow, wallNow)});
                const EntryKey key{newDue, item.key.sequence};
                if (isIndexed(task.name())) {
                    auto& names = byName_.find(task.name())->second;
                    names.erase(item.key);
                    names.emplace(key, item.slot);
                }
                // Later than before: the entry can only move down.
                const std::size_t index = entries_[item.slot].heapIndex;
                heap_[index].key = key;
                siftDownLocked(index);
            }
        }
        queueChanged_ = true;
    }
    wakeCondition_.notify_one();
    for (const Moved& entry : moved) {
        HLXLogLine(JV::LogLevel::Verbose, "HLX::TaskScheduler::Recalculate")
            << "Rescheduled task:" << entry.name << ", old time:" << entry.oldTime << ", new time:" << newTime;
    }
}

std::shared_ptr<LockedForExecutionTask> TaskScheduler::handOverFrontLocked(std::unique_lock<std::mutex>& lock) {
    // The execution mutex ranks before the list mutex. Try it without waiting; when another
    // thread holds it, let go of the list, take execution, take the list again and look
    // afresh. The front task leaves the queue only while both are held, so it is covered by
    // one of them at every moment.
    if (!executionMutex_.try_lock()) {
        lock.unlock();
        executionMutex_.lock();
        lock.lock();
        if (stopRequested_ || heap_.empty() || heap_.front().key.due > clock_->monotonicTicks()) {
            executionMutex_.unlock();
            return nullptr;
        }
    }
    std::shared_ptr<LockedForExecutionTask> handed;
    try {
        handed = std::make_shared<LockedForExecutionTask>(&executionMutex_, eraseLocked(heap_.front().slot));
    } catch (...) {
        executionMutex_.unlock();
        throw;
    }
    executionMutex_.unlock();  // the handed object keeps its own hold
    return handed;
}

std::shared_ptr<LockedForExecutionTask> TaskScheduler::waitForNextTask() {
    std::unique_lock<std::mutex> lock(listMutex_);
    for (;;) {
        queueChanged_ = false;
        bool reached = false;
        if (heap_.empty()) {
            wakeCondition_.wait(lock, [this] { return stopRequested_ || queueChanged_; });
        } else {
            const int64_t due = heap_.front().key.due;
            // Flags before the clock, at every wake-up.
            while (!stopRequested_ && !queueChanged_) {
                const int64_t monotonicNow = clock_->monotonicTicks();
                const int64_t remaining = addSaturating(due, -monotonicNow);
                if (remaining <= 0) {
                    reached = true;
                    break;
                }
                if (remaining > kMaxWaitTicks) {
                    clock_->waitUntil(wakeCondition_, lock, monotonicNow + kMaxWaitTicks);
                    continue;
                }
                if (clock_->waitUntil(wakeCondition_, lock, due)) {
                    reached = !stopRequested_ && !queueChanged_;
                    break;
                }
            }
        }
        if (reached) {
            if (std::shared_ptr<LockedForExecutionTask> handed = handOverFrontLocked(lock)) return handed;
        }
        if (stopRequested_) return nullptr;
    }
}

void TaskScheduler::runGuarded(Task& task, const char* tag) {
    // One failing task must not end the loop that every other part of the service runs on.
    try {
        task.run();
    } catch (const std::exception& error) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Task " << task.name() << " threw: " << error.what();
    } catch (...) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Task " << task.name() << " threw an unknown exception";
    }
}

void TaskScheduler::run() {
    for (;;) {
        std::shared_ptr<LockedForExecutionTask> next = waitForNextTask();
        if (!next || !next->task()) break;
        runGuarded(*next->task(), "HLX::TaskScheduler::run");
        next.reset();  // unlocks the execution mutex, then destroys the task
    }

    std::vector<std::unique_ptr<Task>> cancelled;
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        if (cancelRemaining_) {
            cancelled.reserve(heap_.size());
            for (const HeapItem& item : allLocked()) cancelled.push_back(std::move(entries_[item.slot].task));
            heap_.clear();
            entries_.clear();
            freeSlots_.clear();
            byName_.clear();
        }
    }
    for (const std::unique_ptr<Task>& task : cancelled) {
        try {
            task->onCancelled();
        } catch (const std::exception& error) {
            HLXLogLine(JV::LogLevel::Error, "HLX::TaskScheduler::run")
                << "Task " << task->name() << " threw on cancel: " << error.what();
        } catch (...) {
            HLXLogLine(JV::LogLevel::Error, "HLX::TaskScheduler::run")
                << "Task " << task->name() << " threw an unknown exception on cancel";
        }
    }
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        stopRequested_ = false;
        cancelRemaining_ = false;
        queueChanged_ = true;
    }
}

void TaskScheduler::stop(bool cancelRemaining) {
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        stopRequested_ = true;
        cancelRemaining_ = cancelRemaining;
    }
    wakeCondition_.notify_one();
}

bool TaskScheduler::runDueTasks(bool onlyFuncTasks) {
    std::lock_guard<std::recursive_mutex> execution(executionMutex_);
    std::vector<std::unique_ptr<Task>> due;
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        const int64_t monotonicNow = clock_->monotonicTicks();
        for (const HeapItem& item : dueByLocked(monotonicNow))
            if (!onlyFuncTasks || std::string_view(entries_[item.slot].task->name()) == kFuncTaskName)
                due.push_back(eraseLocked(item.slot));
        if (!due.empty()) queueChanged_ = true;
    }
    if (due.empty()) return false;
    wakeCondition_.notify_one();
    for (const std::unique_ptr<Task>& task : due) runGuarded(*task, "HLX::TaskScheduler::runDueTasks");
    return true;
}

}  // namespace HLX
