#include "common/tasks/HLXTaskScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/ThreadState.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kTicksPerMs = HLX::kTicksPerMillisecond;

using jvtest::eventually;

// Thread-safe record of what happened to tasks, in order.
class Journal {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    std::size_t count(const std::string& event) const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::size_t n = 0;
        for (const std::string& e : events_) n += e == event;
        return n;
    }
    bool waitFor(const std::string& event, std::size_t times = 1) const {
        return eventually([&] { return count(event) >= times; });
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A task that writes "run X", "cancel X" and "destroy X" into a journal.
class JournalTask : public HLX::Task {
public:
    JournalTask(Journal& journal, std::string label, std::string name, bool unique, const void* owner = nullptr,
                bool reschedulable = false)
        : Task(std::move(name), unique, owner, reschedulable), journal_(journal), label_(std::move(label)) {}
    ~JournalTask() override { journal_.add("destroy " + label_); }
    void run() override { journal_.add("run " + label_); }
    void onCancelled() override { journal_.add("cancel " + label_); }

private:
    Journal& journal_;
    std::string label_;
};

// A gate a task can wait at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

class TaskSchedulerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (loop_.joinable()) stopLoop();
        jv::logging::setLogCallback(&jv::logging::writeToConsole);
        jv::logging::setLogLevel(5);
    }

    void startLoop() {
        loop_ = std::thread([this] {
            loopThread_ = jvtest::currentThreadId();
            scheduler.run();
            journal.add("loop ended");
        });
    }
    // The loop's kernel thread id once it runs (0 before).
    pid_t loopThread() const { return loopThread_.load(); }
    void stopLoop(bool cancel = false) {
        scheduler.stop(cancel);
        loop_.join();
    }

    std::unique_ptr<JournalTask> task(const std::string& label, const std::string& name, bool unique,
                                      const void* owner = nullptr, bool reschedulable = false) {
        return std::make_unique<JournalTask>(journal, label, name, unique, owner, reschedulable);
    }
    std::unique_ptr<JournalTask> unique(const std::string& label, const std::string& name) {
        return task(label, name, true);
    }
    std::unique_ptr<HLX::FuncTask> note(const std::string& event) {
        return std::make_unique<HLX::FuncTask>([this, event] { journal.add(event); });
    }

    std::vector<std::string> logLines() {
        std::lock_guard<std::mutex> guard(logMutex_);
        return logLines_;
    }
    void captureLog() {
        jv::logging::setLogLevel(6);
        jv::logging::setLogCallback([this](JV::LogLevel, const std::string& message) {
            std::lock_guard<std::mutex> guard(logMutex_);
            logLines_.push_back(message);
        });
    }

    std::vector<std::string> runs() const {
        std::vector<std::string> out;
        for (const std::string& e : journal.events())
            if (e.rfind("run ", 0) == 0) out.push_back(e.substr(4));
        return out;
    }

    Journal journal;
    std::shared_ptr<HLX::ManualTaskClock> clock = std::make_shared<HLX::ManualTaskClock>();
    HLX::TaskScheduler scheduler{clock};

private:
    std::thread loop_;
    std::atomic<pid_t> loopThread_{0};
    std::mutex logMutex_;
    std::vector<std::string> logLines_;
};

}  // namespace

TEST_F(TaskSchedulerTest, RunsInDueOrderThenPostingOrder) {
    const int64_t start = clock->wallTicks();
    startLoop();
    EXPECT_EQ(scheduler.postTask(task("A", "A", false), 30), start + 30 * kTicksPerMs);
    EXPECT_EQ(scheduler.postTask(task("B", "B", false), 10), start + 10 * kTicksPerMs);
    EXPECT_EQ(scheduler.postTask(task("C", "C", false), 10), start + 10 * kTicksPerMs);
    clock->advance(30);
    ASSERT_TRUE(journal.waitFor("destroy A"));
    EXPECT_EQ(runs(), (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(TaskSchedulerTest, UniqueTaskAgainstQueuedNamesake) {
    struct Case {
        int64_t queuedDelay, newDelay;
        bool replace;
        bool newStays;
    };
    const Case cases[] = {
        {10, 20, false, false},  // postTask: the sooner queued one stays
        {10, 10, false, false},  // postTask: tie keeps the queued one
        {20, 10, false, true},   // postTask: the sooner new one replaces
        {10, 20, true, true},    // postTaskReplacing: always the new one
        {10, 10, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.queuedDelay << " vs " << c.newDelay << " replace " << c.replace);
        journal.clear();
        const int64_t start = clock->wallTicks();
        scheduler.postTask(unique("old", "job"), c.queuedDelay);
        const int64_t due = c.replace ? scheduler.postTaskReplacing(unique("new", "job"), c.newDelay)
                                      : scheduler.postTask(unique("new", "job"), c.newDelay);
        const std::string gone = c.newStays ? "old" : "new";
        const std::string stays = c.newStays ? "new" : "old";
        EXPECT_EQ(due, start + (c.newStays ? c.newDelay : c.queuedDelay) * kTicksPerMs);
        EXPECT_EQ(journal.events(), (std::vector<std::string>{"destroy " + gone}));
        clock->advance(20);
        EXPECT_TRUE(scheduler.runDueTasks(false));
        EXPECT_EQ(journal.events(), (std::vector<std::string>{"destroy " + gone, "run " + stays, "destroy " + stays}));
        EXPECT_FALSE(scheduler.containsTask("job"));
    }
}

TEST_F(TaskSchedulerTest, OnlyUniqueTasksDisplaceNamesakes) {
    // Not unique: never displaces, whatever is queued under the name.
    scheduler.postTask(unique("u", "X"), 5);
    scheduler.postTask(task("plain", "X", false), 1);
    scheduler.postTask(std::make_unique<HLX::FuncTask>([this] { journal.add("run f1"); }), 5);
    scheduler.postTask(std::make_unique<HLX::FuncTask>([this] { journal.add("run f2"); }), 5);
    // Unique: the queued task's own flags do not matter, so a unique "FuncTask" meets the
    // first queued FuncTask (f1) and, being sooner, replaces it.
    scheduler.postTask(unique("uf", HLX::FuncTask::kName), 2);
    clock->advance(5);
    EXPECT_TRUE(scheduler.runDueTasks(false));
    EXPECT_EQ(runs(), (std::vector<std::string>{"plain", "uf", "u", "f2"}));
}

TEST_F(TaskSchedulerTest, TenPostsOfOneUniqueNameRunOnce) {
    startLoop();
    std::atomic<int> refreshes{0};
    for (int i = 0; i < 10; ++i)
        scheduler.postTask(std::make_unique<HLX::UniqueFuncTask>("refresh", [&] { ++refreshes; }), 5);
    for (int i = 0; i < 10; ++i)
        scheduler.postTaskReplacing(std::make_unique<HLX::UniqueFuncTask>("reload", [&] { ++refreshes; }), 5);
    scheduler.postTask(note("done"), 5);
    clock->advance(5);
    ASSERT_TRUE(journal.waitFor("done"));
    EXPECT_EQ(refreshes.load(), 2);
}

TEST_F(TaskSchedulerTest, RunningTaskIsNotQueuedSoANamesakeIsQueued) {
    Gate started, release;
    startLoop();
    scheduler.postTask(std::make_unique<HLX::UniqueFuncTask>("job", [&] {
        started.open();
        release.wait();
        journal.add("run first");
    }));
    started.wait();
    EXPECT_FALSE(scheduler.containsTask("job"));
    scheduler.postTask(unique("second", "job"));
    EXPECT_TRUE(scheduler.containsTask("job"));
    release.open();
    ASSERT_TRUE(journal.waitFor("run second"));
    EXPECT_EQ(runs(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(TaskSchedulerTest, JitterSpreadsOverTheWholeRangeAndZeroDrawsNothing) {
    const int64_t start = clock->wallTicks();
    EXPECT_EQ(scheduler.postTask(note("x"), 7, 0), start + 7 * kTicksPerMs);
    std::set<int64_t> extras;
    for (int i = 0; i < 300; ++i) {
        const int64_t due = scheduler.postTask(note("x"), 7, 2);
        ASSERT_EQ((due - start) % kTicksPerMs, 0);
        extras.insert((due - start) / kTicksPerMs - 7);
    }
    EXPECT_EQ(extras, (std::set<int64_t>{0, 1, 2}));
}

TEST_F(TaskSchedulerTest, OverdueTasksRunAtOnceInQueueOrder) {
    scheduler.postTask(task("late5", "a", false), -5);
    scheduler.postTask(task("late10", "b", false), -10);
    scheduler.postTask(task("now", "c", false), 0);
    startLoop();
    ASSERT_TRUE(journal.waitFor("destroy now"));
    EXPECT_EQ(runs(), (std::vector<std::string>{"late10", "late5", "now"}));
}

TEST_F(TaskSchedulerTest, RemoveTasksByNameWithAndWithoutMaximum) {
    for (const char* label : {"n1", "n2", "n3", "n4"}) scheduler.postTask(task(label, "n", false), 10);
    scheduler.postTask(task("m", "m", false), 5);
    EXPECT_EQ(scheduler.removeTasks("n", 2), 2u);
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"destroy n1", "destroy n2"}));
    EXPECT_EQ(scheduler.removeTasks("absent"), 0u);
    EXPECT_EQ(scheduler.removeTasks("n", 0), 2u);
    EXPECT_FALSE(scheduler.containsTask("n"));
    EXPECT_TRUE(scheduler.containsTask("m"));
    clock->advance(10);
    scheduler.runDueTasks(false);
    EXPECT_EQ(runs(), (std::vector<std::string>{"m"}));
    EXPECT_EQ(journal.count("cancel n1") + journal.count("cancel n3"), 0u);
}

TEST_F(TaskSchedulerTest, FuncTasksAreFoundByTheirSharedName) {
    EXPECT_FALSE(scheduler.containsTask(HLX::FuncTask::kName));
    scheduler.postTask(note("f-late"), 20);
    scheduler.postTask(note("f-early"), 10);
    scheduler.postTask(unique("u", "U"), 5);
    EXPECT_TRUE(scheduler.containsTask(HLX::FuncTask::kName));
    EXPECT_EQ(scheduler.removeTasks(HLX::FuncTask::kName, 1), 1u);  // the front one: f-early
    clock->advance(20);
    scheduler.runDueTasks(false);
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"run u", "f-late", "destroy u"}));  // runs all, then destroys
    EXPECT_FALSE(scheduler.containsTask(HLX::FuncTask::kName));
}

TEST_F(TaskSchedulerTest, RemoveTasksOfOwnerWaitsForTheRunningTask) {
    int ownerA = 0, ownerB = 0;
    Gate started, release;
    startLoop();
    scheduler.postTask(std::make_unique<HLX::FuncTask>([&] {
        started.open();
        release.wait();
        journal.add("long task finished");
    }, &ownerB));
    started.wait();
    scheduler.postTask(task("a1", "a", false, &ownerA), 100);
    scheduler.postTask(task("b1", "b", false, &ownerB), 100);
    scheduler.postTask(task("a2", "a", false, &ownerA), 100);

    EXPECT_EQ(scheduler.removeTasksOfOwner(nullptr), 0u);  // no wait for a null owner
    auto removal = std::async(std::launch::async, [&] {
        const unsigned removed = scheduler.removeTasksOfOwner(&ownerA);
        journal.add("removal returned");
        return removed;
    });
    EXPECT_EQ(removal.wait_for(50ms), std::future_status::timeout);
    release.open();
    EXPECT_EQ(removal.get(), 2u);
    const std::vector<std::string> events = journal.events();
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("long task finished"), at("removal returned"));
    EXPECT_TRUE(scheduler.containsTask("b"));
    EXPECT_FALSE(scheduler.containsTask("a"));
}

TEST_F(TaskSchedulerTest, RemoveTasksOfOwnerFromInsideARunningTaskDoesNotWait) {
    int owner = 0;
    startLoop();
    scheduler.postTask(task("o1", "o", false, &owner), 50);
    scheduler.postTask(std::make_unique<HLX::FuncTask>([&] {
        journal.add("removed " + std::to_string(scheduler.removeTasksOfOwner(&owner)));
        scheduler.postTask(note("posted from a task"));
        journal.add(std::string("ran due inside: ") + (scheduler.runDueTasks(false) ? "yes" : "no"));
    }, &owner));
    ASSERT_TRUE(journal.waitFor("ran due inside: yes"));
    // The task posted from inside ran in the nested runDueTasks, before the outer task ended.
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"destroy o1", "removed 1", "posted from a task",
                                                          "ran due inside: yes"}));
}

TEST_F(TaskSchedulerTest, HandOverKeepsTasksVisibleToRemovalByOwner) {
    // Real clock; a second thread competes for the execution mutex with runDueTasks, so the
    // loop's hand-over also takes its slow path. Once removeTasksOfOwner has returned, no task
    // of that owner may start.
    HLX::TaskScheduler real;
    int owner = 0;
    std::atomic<bool> removed{false};
    std::atomic<int> violations{0};
    std::atomic<bool> stopCompetitor{false};
    std::thread loop([&] { real.run(); });
    std::thread competitor([&] {
        while (!stopCompetitor) real.runDueTasks(false);
    });
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 20; ++i)
            real.postTask(std::make_unique<HLX::FuncTask>([&] {
                if (removed) ++violations;
            }, &owner));
        if (round % 2) std::this_thread::yield();
        real.removeTasksOfOwner(&owner);
        removed = true;
        std::promise<void> barrier;
        real.postTask(std::make_unique<HLX::FuncTask>([&] { barrier.set_value(); }));
        ASSERT_EQ(barrier.get_future().wait_for(30s), std::future_status::ready);
        removed = false;
    }
    stopCompetitor = true;
    competitor.join();
    real.stop(false);
    loop.join();
    EXPECT_EQ(violations.load(), 0);
}

TEST_F(TaskSchedulerTest, StopWithoutCancellationKeepsTheQueue) {
    startLoop();
    scheduler.postTask(task("kept", "k", false), 100);
    stopLoop(false);
    EXPECT_TRUE(scheduler.containsTask("k"));
    EXPECT_EQ(journal.count("cancel kept"), 0u);
    clock->advance(100);
    startLoop();
    ASSERT_TRUE(journal.waitFor("run kept"));
}

TEST_F(TaskSchedulerTest, StopWithCancellationCancelsEachQueuedTaskOnce) {
    startLoop();
    scheduler.postTask(task("two", "2", false), 200);
    scheduler.postTask(task("one", "1", false), 100);
    stopLoop(true);
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"cancel one", "cancel two", "destroy one",
                                                          "destroy two", "loop ended"}));
    EXPECT_FALSE(scheduler.containsTask("1"));
    // The flags are cleared: the scheduler runs again.
    startLoop();
    scheduler.postTask(note("again"));
    ASSERT_TRUE(journal.waitFor("again"));
}

TEST_F(TaskSchedulerTest, StopBeforeRunIsPendingAndTakesNoDueTask) {
    scheduler.postTask(task("due", "d", false));
    scheduler.stop(false);
    scheduler.run();  // returns at once on this thread
    EXPECT_EQ(journal.count("run due"), 0u);
    EXPECT_TRUE(scheduler.containsTask("d"));
}

TEST_F(TaskSchedulerTest, IdleLoopWakesForAPostedTask) {
    startLoop();
    ASSERT_TRUE(eventually([&] { return loopThread() != 0; }));
    ASSERT_TRUE(jvtest::waitUntilBlocked(loopThread())) << "the idle loop never waited";
    std::promise<std::thread::id> ranOn;
    scheduler.postTask(std::make_unique<HLX::FuncTask>([&] { ranOn.set_value(std::this_thread::get_id()); }));
    auto future = ranOn.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST_F(TaskSchedulerTest, RecalculateMovesNearTasksLogsThemAndKeepsTheQueueSorted) {
    captureLog();
    const int64_t start = clock->wallTicks();
    scheduler.postTask(task("A", "A", false, nullptr, true), 10000);
    scheduler.postTask(task("B", "B", false, nullptr, false), 20000);
    scheduler.postTask(task("C", "C", false, nullptr, true), 40000);
    scheduler.postTask(task("D", "D", false, nullptr, false), 5000);
    scheduler.postTask(task("E", "E", false, nullptr, true), -1000);
    scheduler.Recalculate(30000);
    const std::string prefix = "HLX::TaskScheduler::Recalculate: Rescheduled task:";
    const std::string newTime = std::to_string(start + 30000 * kTicksPerMs);
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              prefix + "E, old time:" + std::to_string(start - 1000 * kTicksPerMs) + ", new time:" + newTime,
                              prefix + "A, old time:" + std::to_string(start + 10000 * kTicksPerMs) + ", new time:" + newTime,
                          }));

    // The loop reads only the front: B must still run at 20 s although A was ahead of it.
    startLoop();
    clock->advance(20000);
    ASSERT_TRUE(journal.waitFor("destroy B"));
    EXPECT_EQ(runs(), (std::vector<std::string>{"D", "B"}));
    clock->advance(10000);
    ASSERT_TRUE(journal.waitFor("destroy E"));
    clock->advance(10000);
    ASSERT_TRUE(journal.waitFor("destroy C"));
    EXPECT_EQ(runs(), (std::vector<std::string>{"D", "B", "A", "E", "C"}));
}

TEST_F(TaskSchedulerTest, ChangingTheWallClockDoesNotMovePendingTasks) {
    startLoop();
    const int64_t start = clock->wallTicks();
    EXPECT_EQ(scheduler.postTask(task("A", "A", false), 10000), start + 10000 * kTicksPerMs);

    // The system time jumps an hour ahead: A is not due yet.
    const int64_t hour = 3600LL * 1000 * kTicksPerMs;
    clock->setWallTicks(start + hour);
    EXPECT_EQ(scheduler.now(), start + hour);
    EXPECT_EQ(scheduler.postTask(note("probe")), start + hour);
    ASSERT_TRUE(journal.waitFor("probe"));
    EXPECT_EQ(journal.count("run A"), 0u);
    // A unique namesake posted with the same delay sees A's due time in the new wall time.
    EXPECT_EQ(scheduler.postTask(unique("A2", "A"), 10000), start + hour + 10000 * kTicksPerMs);

    // The time jumps two hours back: A still runs 10 s after it was posted.
    clock->setWallTicks(start - hour);
    clock->advance(9999);
    scheduler.postTask(note("probe 2"));
    ASSERT_TRUE(journal.waitFor("probe 2"));
    EXPECT_EQ(journal.count("run A"), 0u);
    clock->advance(1);
    ASSERT_TRUE(journal.waitFor("run A"));
}

namespace {
class ThrowingTask : public HLX::Task {
public:
    ThrowingTask() : Task("thrower", false, nullptr, false) {}
    void run() override { throw std::runtime_error("boom"); }
};
}  // namespace

TEST_F(TaskSchedulerTest, ExceptionFromATaskIsLoggedAndTheLoopGoesOn) {
    captureLog();
    startLoop();
    scheduler.postTask(std::make_unique<ThrowingTask>());
    scheduler.postTask(std::make_unique<HLX::FuncTask>(std::function<void()>()));  // bad_function_call
    scheduler.postTask(note("after"));
    ASSERT_TRUE(journal.waitFor("after"));
    clock->advance(10);
    scheduler.postTask(note("later"), 5);
    clock->advance(5);
    ASSERT_TRUE(journal.waitFor("later"));
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "HLX::TaskScheduler::run: Task thrower threw: boom");
    EXPECT_EQ(lines[1].rfind("HLX::TaskScheduler::run: Task FuncTask threw: ", 0), 0u) << lines[1];

    // runDueTasks goes on with the rest of what it took.
    stopLoop();
    scheduler.postTask(std::make_unique<ThrowingTask>());
    scheduler.postTask(note("after in runDueTasks"));
    EXPECT_TRUE(scheduler.runDueTasks(false));
    EXPECT_EQ(journal.count("after in runDueTasks"), 1u);
    EXPECT_EQ(logLines().back(), "HLX::TaskScheduler::runDueTasks: Task thrower threw: boom");
}

TEST_F(TaskSchedulerTest, RunDueTasksRunsDueWorkOnTheCallingThread) {
    std::thread::id ranOn;
    scheduler.postTask(std::make_unique<HLX::FuncTask>([&] { ranOn = std::this_thread::get_id(); }));
    scheduler.postTask(unique("U", "U"));
    scheduler.postTask(note("future"), 50);
    EXPECT_TRUE(scheduler.runDueTasks(true));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(scheduler.containsTask("U"));
    EXPECT_FALSE(scheduler.runDueTasks(true));
    EXPECT_TRUE(scheduler.runDueTasks(false));
    EXPECT_EQ(runs(), (std::vector<std::string>{"U"}));
    EXPECT_FALSE(scheduler.runDueTasks(false));
    clock->advance(50);
    EXPECT_TRUE(scheduler.runDueTasks(false));
    EXPECT_EQ(journal.count("future"), 1u);
}

// What is promised: while the handed-out task is held, a removal of its owner's tasks waits
// (it removes nothing); once it is released the removal finishes and both tasks are gone.
// Which of the two is destroyed first is not promised: the hold ends before the task is
// destroyed, so the waiting removal may destroy "queued" first.
TEST_F(TaskSchedulerTest, WaitForNextTaskHoldsTheExecutionMutex) {
    int owner = 0;
    scheduler.postTask(task("first", "f", false, &owner));
    scheduler.postTask(task("queued", "q", false, &owner), 10);
    std::shared_ptr<HLX::LockedForExecutionTask> handed = scheduler.waitForNextTask();
    ASSERT_TRUE(handed && handed->task());
    EXPECT_EQ(handed->task()->name(), "f");
    std::atomic<pid_t> remover{0};
    auto removal = std::async(std::launch::async, [&] {
        remover = jvtest::currentThreadId();
        return scheduler.removeTasksOfOwner(&owner);
    });
    EXPECT_TRUE(eventually([&] { return remover.load() != 0; }));
    ASSERT_TRUE(jvtest::waitUntilBlocked(remover.load())) << "the removal never waited";
    EXPECT_EQ(removal.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(journal.count("destroy queued"), 0u) << "removed while the task was held";
    EXPECT_TRUE(scheduler.containsTask("q"));
    handed.reset();  // unlocks, then destroys the task
    EXPECT_EQ(removal.get(), 1u);
    std::vector<std::string> events = journal.events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"destroy first", "destroy queued"}));
}

// Thousands of random posts, replacements, removals by name and owner, recalculations and
// partial run-offs against a plain sorted list that follows the rules step by step: every task
// runs in the list's order, and no removed or displaced task runs.
TEST_F(TaskSchedulerTest, RandomOperationsRunInTheOrderOfASortedModel) {
    struct Model {
        std::string label, name;
        const void* owner;
        bool reschedulable;
        int64_t due;
        uint64_t sequence;
    };
    std::vector<Model> model;  // kept sorted by (due, sequence)
    const auto sortModel = [&] {
        std::stable_sort(model.begin(), model.end(), [](const Model& a, const Model& b) {
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        });
    };
    const int owners[3] = {};
    const char* names[] = {"FuncTask", "a", "b", "c", "d", "e"};
    std::mt19937 random(2024);
    std::vector<std::string> expected;
    int64_t nowMs = 0;
    uint64_t sequence = 0;
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = random() % 100;
        const std::string name = names[random() % 6];
        if (op < 70) {
            const bool unique = name != "FuncTask" && random() % 2 == 0;
            const bool replace = random() % 4 == 0;
            const void* owner = &owners[random() % 3];
            const bool reschedulable = random() % 3 == 0;
            const int64_t delay = random() % 200;  // many equal due times
            const std::string label = std::to_string(step);
            auto found = model.end();
            if (unique)
                found = std::find_if(model.begin(), model.end(), [&](const Model& m) { return m.name == name; });
            const bool yields = found != model.end() && !replace && nowMs + delay >= found->due;
            if (!yields) {
                if (found != model.end()) model.erase(found);
                model.push_back({label, name, owner, reschedulable, nowMs + delay, sequence++});
                sortModel();
            }
            auto posted = task(label, name, unique, owner, reschedulable);
            if (replace)
                scheduler.postTaskReplacing(std::move(posted), delay);
            else
                scheduler.postTask(std::move(posted), delay);
        } else if (op < 78) {
            const unsigned maximum = random() % 3;
            unsigned removed = 0;
            for (auto m = model.begin(); m != model.end() && (maximum == 0 || removed < maximum);) {
                if (m->name == name) {
                    m = model.erase(m);
                    ++removed;
                } else {
                    ++m;
                }
            }
            ASSERT_EQ(scheduler.removeTasks(name, maximum), removed) << step;
        } else if (op < 82) {
            const void* owner = &owners[random() % 3];
            const auto before = model.size();
            model.erase(std::remove_if(model.begin(), model.end(), [&](const Model& m) { return m.owner == owner; }),
                        model.end());
            ASSERT_EQ(scheduler.removeTasksOfOwner(owner), before - model.size()) << step;
        } else if (op < 85) {
            const int64_t interval = random() % 150;
            for (Model& m : model)
                if (m.reschedulable && m.due < nowMs + interval) m.due = nowMs + interval;
            sortModel();
            scheduler.Recalculate(interval);
        } else {
            const int64_t advance = random() % 40;
            clock->advance(advance);
            nowMs += advance;
            std::size_t due = 0;
            while (due < model.size() && model[due].due <= nowMs) expected.push_back(model[due++].label);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(due));
            EXPECT_EQ(scheduler.runDueTasks(false), due > 0) << step;
        }
        ASSERT_EQ(scheduler.containsTask("a"),
                  std::any_of(model.begin(), model.end(), [](const Model& m) { return m.name == "a"; }))
            << step;
    }
    clock->advance(1000);
    for (const Model& m : model) expected.push_back(m.label);
    scheduler.runDueTasks(false);
    EXPECT_EQ(runs(), expected);
}

TEST(TaskSchedulerLifetimeTest, DestructionDropsQueuedTasksWithoutCancelling) {
    Journal journal;
    {
        HLX::TaskScheduler scheduler;
        scheduler.postTask(std::make_unique<JournalTask>(journal, "q", "q", false), 100000);
    }
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"destroy q"}));
}

namespace {

int64_t ticksOf(std::chrono::steady_clock::time_point point) {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(point.time_since_epoch()).count();
}
int64_t ticksOf(std::chrono::system_clock::time_point point) {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(point.time_since_epoch()).count();
}
int64_t steadyTicks() { return ticksOf(std::chrono::steady_clock::now()); }
int64_t systemTicks() { return ticksOf(std::chrono::system_clock::now()); }

}  // namespace

// The system clock's readings of both clocks at one moment: the exact one lies between reads
// of its own clock taken just before and just after, the not-earlier one at or after, the
// not-later one at or before, each within the kept pad, and all three show the same distance
// between the clocks; this also once the distance kept for a kernel tick has been read again
// (the reads go on over several ticks). The control: the kernel's tick-time copy alone (the
// not-later read) is before a read taken just before it, so the not-earlier check can fail.
TEST(TaskSchedulerLifetimeTest, SystemClocksReadTogetherAgreeWithEachClock) {
    const std::shared_ptr<HLX::TaskClock> clock = HLX::systemTaskClock();
    const int64_t pad = HLX::systemClockNotEarlierPadTicks();
    ASSERT_GT(pad, 0);
    int copyBeforeNow = 0;
    const auto start = std::chrono::steady_clock::now();
    int i = 0;
    for (; i < 10000 || std::chrono::steady_clock::now() - start < 30ms; i++) {
        const int64_t wallBefore = systemTicks();
        const int64_t monotonicBefore = steadyTicks();
        int64_t wall = 0, monotonic = 0, wallLate = 0, monotonicLate = 0, wallEarly = 0, monotonicEarly = 0;
        clock->bothTicks(wall, monotonic);
        clock->bothTicksNotEarlier(wallLate, monotonicLate);
        clock->bothTicksNotLater(wallEarly, monotonicEarly);
        const int64_t monotonicAfter = steadyTicks();
        const int64_t wallAfter = systemTicks();
        ASSERT_LE(monotonicBefore, monotonic) << i;
        ASSERT_LE(monotonic, monotonicAfter) << i;
        // One 100-ns tick of rounding either way.
        ASSERT_LE(wallBefore - 1, wall) << i;
        ASSERT_LE(wall, wallAfter + 1) << i;
        ASSERT_LE(monotonicBefore, monotonicLate) << i;
        ASSERT_LE(monotonicLate, monotonicAfter + pad) << i;
        ASSERT_LE(monotonicEarly, monotonicAfter) << i;
        ASSERT_LE(monotonicBefore - pad, monotonicEarly) << i;
        ASSERT_EQ(wallLate - monotonicLate, wall - monotonic) << i;
        ASSERT_EQ(wallEarly - monotonicEarly, wall - monotonic) << i;
        copyBeforeNow += monotonicEarly < monotonicBefore;
    }
    EXPECT_GT(copyBeforeNow, 0) << "of " << i;
}

// A post on the real clocks returns now plus its delay: exactly for short delays, up to the
// pad later for long ones, and up to the pad earlier for none.
TEST(TaskSchedulerLifetimeTest, PostsOnTheSystemClockReturnNowPlusTheirDelay) {
    struct Case {
        int64_t delayMs;
        int64_t earliestBeyond, latestBeyond;  // 100-ns ticks around now + delay
    };
    const int64_t pad = HLX::systemClockNotEarlierPadTicks();
    const Case cases[] = {{0, -pad - 1, 1}, {-5, -pad - 1, 1}, {1, -1, 1}, {999, -1, 1}, {1000, -1, pad + 1},
                          {60000, -1, pad + 1}};
    HLX::TaskScheduler scheduler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        const int64_t before = systemTicks();
        const int64_t due = scheduler.postTask(std::make_unique<HLX::FuncTask>([] {}), c.delayMs);
        const int64_t after = systemTicks();
        EXPECT_LE(before + c.delayMs * kTicksPerMs + c.earliestBeyond, due);
        EXPECT_LE(due, after + c.delayMs * kTicksPerMs + c.latestBeyond);
    }
}

namespace {

// What became of tasks posted one per delay, in order, from one thread to a running loop on
// `clock`: per task, the 100-ns ticks of the monotonic clock from just before its post to its
// run, and the order in which they ran.
struct PostedRuns {
    std::vector<int64_t> elapsed;
    std::vector<std::size_t> order;
};

PostedRuns postAndRun(std::shared_ptr<HLX::TaskClock> clock, const std::vector<int64_t>& delaysMs) {
    HLX::TaskScheduler scheduler(std::move(clock));
    std::mutex mutex;
    PostedRuns result;
    result.elapsed.assign(delaysMs.size(), 0);
    std::vector<int64_t> posted(delaysMs.size());
    std::thread loop([&] { scheduler.run(); });
    for (std::size_t i = 0; i < delaysMs.size(); ++i) {
        posted[i] = steadyTicks();
        scheduler.postTask(std::make_unique<HLX::FuncTask>([&, i] {
                               const int64_t ran = steadyTicks();
                               std::lock_guard<std::mutex> guard(mutex);
                               result.elapsed[i] = ran - posted[i];
                               result.order.push_back(i);
                           }),
                           delaysMs[i]);
    }
    const bool allRan = eventually([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return result.order.size() == delaysMs.size();
    });
    scheduler.stop(false);
    loop.join();
    EXPECT_TRUE(allRan);
    return result;
}

// The tasks that ran before their delay had passed since just before their post.
std::vector<std::size_t> earlyRuns(const PostedRuns& runs, const std::vector<int64_t>& delaysMs) {
    std::vector<std::size_t> early;
    for (std::size_t i = 0; i < delaysMs.size(); ++i)
        if (runs.elapsed[i] < delaysMs[i] * kTicksPerMs) early.push_back(i);
    return early;
}

// The system clock, but its not-earlier read is its tick-time copy lagging two hours and
// without a pad.
class LaggingCopyClock : public HLX::TaskClock {
public:
    int64_t wallTicks() const override { return system_->wallTicks(); }
    int64_t monotonicTicks() const override { return system_->monotonicTicks(); }
    void bothTicks(int64_t& wall, int64_t& monotonic) const override { system_->bothTicks(wall, monotonic); }
    void bothTicksNotLater(int64_t& wall, int64_t& monotonic) const override {
        system_->bothTicksNotLater(wall, monotonic);
    }
    void bothTicksNotEarlier(int64_t& wall, int64_t& monotonic) const override {
        system_->bothTicksNotLater(wall, monotonic);
        wall -= kLag;
        monotonic -= kLag;
    }
    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   int64_t deadline) override {
        return system_->waitUntil(condition, lock, deadline);
    }

private:
    static constexpr int64_t kLag = 2 * 3600 * 1000 * kTicksPerMs;
    std::shared_ptr<HLX::TaskClock> system_ = HLX::systemTaskClock();
};

}  // namespace

namespace {

// The system clock, keeping the deadline of every wait the loop starts.
class WaitRecordingClock : public HLX::TaskClock {
public:
    int64_t wallTicks() const override { return system_->wallTicks(); }
    int64_t monotonicTicks() const override { return system_->monotonicTicks(); }
    void bothTicks(int64_t& wall, int64_t& monotonic) const override { system_->bothTicks(wall, monotonic); }
    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   int64_t deadline) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            deadlines_.push_back(deadline);
        }
        return system_->waitUntil(condition, lock, deadline);
    }
    std::vector<int64_t> deadlines() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return deadlines_;
    }

private:
    std::shared_ptr<HLX::TaskClock> system_ = HLX::systemTaskClock();
    mutable std::mutex mutex_;
    std::vector<int64_t> deadlines_;
};

}  // namespace

// A waiting loop sleeps until its front task is due: posts behind the front leave it asleep,
// and a post ahead of it wakes it to wait for the new front instead.
TEST(TaskSchedulerLifetimeTest, OnlyAPostAheadOfTheFrontWakesTheWaitingLoop) {
    constexpr int64_t kHourMs = 3600 * 1000;
    auto clock = std::make_shared<WaitRecordingClock>();
    HLX::TaskScheduler scheduler(clock);
    std::atomic<pid_t> loopThread{0};
    std::thread loop([&] {
        loopThread = jvtest::currentThreadId();
        scheduler.run();
    });
    scheduler.postTask(std::make_unique<HLX::FuncTask>([] {}), 2 * kHourMs);
    ASSERT_TRUE(eventually([&] { return loopThread.load() != 0 && clock->deadlines().size() == 1; }));
    ASSERT_TRUE(jvtest::waitUntilBlocked(loopThread.load()));
    for (int64_t i = 0; i < 20; ++i) {
        scheduler.postTask(std::make_unique<HLX::FuncTask>([] {}), 3 * kHourMs + i);
        ASSERT_TRUE(jvtest::waitUntilBlocked(loopThread.load()));
    }
    EXPECT_EQ(clock->deadlines().size(), 1u) << "posts behind the front woke the loop";

    scheduler.postTask(std::make_unique<HLX::FuncTask>([] {}), kHourMs);
    EXPECT_TRUE(eventually([&] { return clock->deadlines().size() == 2; }));
    const std::vector<int64_t> deadlines = clock->deadlines();
    ASSERT_EQ(deadlines.size(), 2u);
    EXPECT_LT(deadlines[1], deadlines[0]);
    scheduler.stop(false);
    loop.join();
}

// On the system clock no task runs before its delay, counted from just before its post, and
// tasks of one delay posted from one thread run in posting order. The control: on a clock whose
// copy lags without a pad, every task of an hour's delay runs at once, and the check sees it.
TEST(TaskSchedulerLifetimeTest, NoTaskRunsBeforeItsDelayOnTheSystemClock) {
    const std::vector<int64_t> kinds = {0, 3, 1000, 1200};
    std::vector<int64_t> delays;
    for (int round = 0; round < 4; ++round) delays.insert(delays.end(), kinds.begin(), kinds.end());
    const PostedRuns runs = postAndRun(HLX::systemTaskClock(), delays);
    EXPECT_EQ(earlyRuns(runs, delays), std::vector<std::size_t>{});
    for (const int64_t kind : kinds) {
        SCOPED_TRACE(kind);
        std::vector<std::size_t> posted, ran;
        for (std::size_t i = 0; i < delays.size(); ++i)
            if (delays[i] == kind) posted.push_back(i);
        for (const std::size_t i : runs.order)
            if (delays[i] == kind) ran.push_back(i);
        EXPECT_EQ(ran, posted);
    }

    const std::vector<int64_t> hours = {3600 * 1000, 3600 * 1000 + 200};
    const PostedRuns lagging = postAndRun(std::make_shared<LaggingCopyClock>(), hours);
    EXPECT_EQ(earlyRuns(lagging, hours), (std::vector<std::size_t>{0, 1}));
}

// The scheduler counts a delay from the reading its length calls for: none (or a due time in
// the past) from a moment not later than now, one under a second from now, longer ones from a
// moment not earlier than now; the manual clock's readings are all exact.
TEST(TaskSchedulerLifetimeTest, EachDelayCountsFromTheReadingItsLengthCallsFor) {
    class SkewedClock : public HLX::ManualTaskClock {
    public:
        void bothTicksNotLater(int64_t& wall, int64_t& monotonic) const override {
            bothTicks(wall, monotonic);
            wall -= kTicksPerMs;
            monotonic -= kTicksPerMs;
        }
        void bothTicksNotEarlier(int64_t& wall, int64_t& monotonic) const override {
            bothTicks(wall, monotonic);
            wall += kTicksPerMs;
            monotonic += kTicksPerMs;
        }
    };
    struct Case {
        int64_t delayMs, skewedFromNowMs;
    };
    const Case cases[] = {{-5, -1}, {0, -1}, {1, 0}, {999, 0}, {1000, 1}, {60000, 1}};
    auto skewed = std::make_shared<SkewedClock>();
    auto manual = std::make_shared<HLX::ManualTaskClock>();
    HLX::TaskScheduler onSkewed(skewed), onManual(manual);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        EXPECT_EQ(onSkewed.postTask(std::make_unique<HLX::FuncTask>([] {}), c.delayMs),
                  skewed->wallTicks() + (c.delayMs + c.skewedFromNowMs) * kTicksPerMs);
        EXPECT_EQ(onManual.postTask(std::make_unique<HLX::FuncTask>([] {}), c.delayMs),
                  manual->wallTicks() + c.delayMs * kTicksPerMs);
    }
    // The task that stays in the queue keeps its time on the wall clock too.
    EXPECT_EQ(onSkewed.postTask(std::make_unique<HLX::UniqueFuncTask>("u", [] {}), 1000),
              skewed->wallTicks() + 1001 * kTicksPerMs);
    skewed->advance(500);
    EXPECT_EQ(onSkewed.postTask(std::make_unique<HLX::UniqueFuncTask>("u", [] {}), 999),
              skewed->wallTicks() + 501 * kTicksPerMs);
}
