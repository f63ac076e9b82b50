#include "common/tasks/HLXTaskScheduler.h"

#include <exception>
#include <limits>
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
bool isIndexed(const std::string& name) { return name != FuncTask::kName; }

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

void TaskScheduler::insertLocked(const EntryKey& key, std::unique_ptr<Task> task) {
    if (isIndexed(task->name())) byName_[task->name()].insert(key);
    queue_.emplace(key, std::move(task));
}

std::unique_ptr<Task> TaskScheduler::eraseLocked(Queue::iterator entry) {
    std::unique_ptr<Task> task = std::move(entry->second);
    if (isIndexed(task->name())) {
        const auto names = byName_.find(task->name());
        names->second.erase(entry->first);
        if (names->second.empty()) byName_.erase(names);
    }
    queue_.erase(entry);
    return task;
}

std::vector<TaskScheduler::EntryKey> TaskScheduler::findLocked(const std::string& name, std::size_t maxCount) {
    std::vector<EntryKey> keys;
    const auto full = [&] { return maxCount != 0 && keys.size() == maxCount; };
    if (isIndexed(name)) {
        const auto names = byName_.find(name);
        if (names == byName_.end()) return keys;
        for (auto key = names->second.begin(); key != names->second.end() && !full(); ++key) keys.push_back(*key);
    } else {
        for (auto entry = queue_.begin(); entry != queue_.end() && !full(); ++entry)
            if (entry->second->name() == name) keys.push_back(entry->first);
    }
    return keys;
}

int64_t TaskScheduler::addTask(std::unique_ptr<Task> task, int64_t delayMs, bool replace, int64_t jitterMs) {
    if (!task) {
        HLXLogLine(JV::LogLevel::Error, "HLX::TaskScheduler::addTask") << "Null task not queued";
        return 0;
    }
    if (jitterMs > 0) {
        std::uniform_int_distribution<int64_t> extra(0, jitterMs);
        std::lock_guard<std::mutex> guard(randomMutex_);
        delayMs = addSaturating(delayMs, extra(randomEngine_));
    } else if (jitterMs < 0) {
        HLXLogLine(JV::LogLevel::Warning, "HLX::TaskScheduler::addTask")
            << "Negative jitter ignored:" << jitterMs << ", task:" << task->name();
    }
    const int64_t wallNow = now();
    const int64_t monotonicNow = clock_->monotonicTicks();
    const int64_t delayTicks = millisecondsToTicks(delayMs);
    const int64_t due = addSaturating(monotonicNow, delayTicks);

    std::unique_ptr<Task> dropped;  // destroyed after the mutex is released
    int64_t result = addSaturating(wallNow, delayTicks);
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        if (task->isUnique()) {
            const std::vector<EntryKey> found = findLocked(task->name(), 1);
            if (!found.empty()) {
                const EntryKey queued = found.front();
                if (!replace && due >= queued.due) {
                    dropped = std::move(task);
                    result = toWall(queued.due, monotonicNow, wallNow);
                } else {
                    dropped = eraseLocked(queue_.find(queued));
                }
            }
        }
        if (task) insertLocked(EntryKey{due, nextSequence_++}, std::move(task));
        queueChanged_ = true;
    }
    wakeCondition_.notify_one();
    return result;
}

bool TaskScheduler::containsTask(const std::string& name) {
    std::lock_guard<std::mutex> guard(listMutex_);
    return !findLocked(name, 1).empty();
}

unsigned TaskScheduler::removeTasks(const std::string& name, unsigned maxCount) {
    std::vector<std::unique_ptr<Task>> removed;
    {
        std::lock_guard<std::mutex> guard(listMutex_);
        const std::vector<EntryKey> keys = findLocked(name, maxCount);
        if (keys.empty()) return 0;
        for (const EntryKey& key : keys) removed.push_back(eraseLocked(queue_.find(key)));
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
            for (auto entry = queue_.begin(); entry != queue_.end();) {
                if (entry->second->owner() == owner)
                    removed.push_back(eraseLocked(entry++));
                else
                    ++entry;
            }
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
        std::vector<Queue::node_type> nodes;
        for (auto entry = queue_.begin(); entry != queue_.end() && entry->first.due < newDue;) {
            if (!entry->second->isReschedulable()) {
                ++entry;
                continue;
            }
            moved.push_back({entry->second->name(), toWall(entry->first.due, monotonicNow, wallNow)});
            if (isIndexed(entry->second->name())) byName_.find(entry->second->name())->second.erase(entry->first);
            nodes.push_back(queue_.extract(entry++));
        }
        for (Queue::node_type& node : nodes) {
            node.key().due = newDue;
            if (isIndexed(node.mapped()->name())) byName_[node.mapped()->name()].insert(node.key());
            queue_.insert(std::move(node));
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
        if (stopRequested_ || queue_.empty() || queue_.begin()->first.due > clock_->monotonicTicks()) {
            executionMutex_.unlock();
            return nullptr;
        }
    }
    std::shared_ptr<LockedForExecutionTask> handed;
    try {
        handed = std::make_shared<LockedForExecutionTask>(&executionMutex_, eraseLocked(queue_.begin()));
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
        if (queue_.empty()) {
            wakeCondition_.wait(lock, [this] { return stopRequested_ || queueChanged_; });
        } else {
            const int64_t due = queue_.begin()->first.due;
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
            cancelled.reserve(queue_.size());
            for (auto& entry : queue_) cancelled.push_back(std::move(entry.second));
            queue_.clear();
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
        for (auto entry = queue_.begin(); entry != queue_.end() && entry->first.due <= monotonicNow;) {
            if (onlyFuncTasks && entry->second->name() != FuncTask::kName)
                ++entry;
            else
                due.push_back(eraseLocked(entry++));
        }
        if (!due.empty()) queueChanged_ = true;
    }
    if (due.empty()) return false;
    wakeCondition_.notify_one();
    for (const std::unique_ptr<Task>& task : due) runGuarded(*task, "HLX::TaskScheduler::runDueTasks");
    return true;
}

}  // namespace HLX
