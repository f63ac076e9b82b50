// Throughput of the task scheduler's loop, and the cost of posting while many tasks wait,
// beside starting a libuv timer while as many timers wait (ratios printed at the end).
#include <benchmark/benchmark.h>
#include <time.h>
#include <uv.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/support/PairedBlocks.h"
#include "bench/support/RatioReporter.h"
#include "common/tasks/HLXTaskScheduler.h"

namespace {

constexpr int64_t kHourMs = 3600 * 1000;

// Posts N tasks, then runs the loop on the same thread until the last one stops it.
void BM_PostThenRun(benchmark::State& state) {
    const int64_t count = state.range(0);
    for (auto _ : state) {
        HLX::TaskScheduler scheduler;
        int64_t ran = 0;
        for (int64_t i = 0; i < count; ++i) scheduler.postTask(std::make_unique<HLX::FuncTask>([&ran] { ++ran; }));
        scheduler.postTask(std::make_unique<HLX::FuncTask>([&scheduler] { scheduler.stop(false); }));
        scheduler.run();
        if (ran != count) state.SkipWithError("not every task ran");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PostThenRun)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Each task posts the next, as agent work does; the loop runs on the posting thread.
void BM_SelfPostingChain(benchmark::State& state) {
    const int64_t count = state.range(0);
    for (auto _ : state) {
        HLX::TaskScheduler scheduler;
        int64_t ran = 0;
        std::function<void()> step = [&] {
            if (++ran == count)
                scheduler.stop(false);
            else
                scheduler.postTask(std::make_unique<HLX::FuncTask>(step));
        };
        scheduler.postTask(std::make_unique<HLX::FuncTask>(step));
        scheduler.run();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SelfPostingChain)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::vector<int64_t> randomDelays(std::size_t count, int64_t maxMs) {
    std::mt19937 engine(12345);
    std::uniform_int_distribution<int64_t> delay(0, maxMs);
    std::vector<int64_t> out(count);
    for (int64_t& d : out) d = delay(engine);
    return out;
}

void fill(HLX::TaskScheduler& scheduler, int64_t waiting) {
    const std::vector<int64_t> delays = randomDelays(static_cast<std::size_t>(waiting), kHourMs);
    for (int64_t d : delays) scheduler.postTask(std::make_unique<HLX::FuncTask>([] {}), kHourMs + d);
}

// One post of a plain task at a random time while `waiting` tasks wait (none come due).
void BM_PostWhileWaiting(benchmark::State& state) {
    HLX::TaskScheduler scheduler;
    fill(scheduler, state.range(0));
    const std::vector<int64_t> delays = randomDelays(4096, 2 * kHourMs);
    int marker = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        scheduler.postTask(std::make_unique<HLX::FuncTask>([] {}, &marker), kHourMs + delays[i]);
        if (++i == delays.size()) {
            state.PauseTiming();
            scheduler.removeTasksOfOwner(&marker);  // back to `waiting` tasks
            i = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostWhileWaiting)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// The post alone: the tasks are made beforehand, as libuv's timers below are initialised
// beforehand, so both sides time just the call that queues. The post above adds the caller's
// making of the task.
void BM_PostMadeTaskWhileWaiting(benchmark::State& state) {
    HLX::TaskScheduler scheduler;
    fill(scheduler, state.range(0));
    const std::vector<int64_t> delays = randomDelays(4096, 2 * kHourMs);
    int marker = 0;
    std::vector<std::unique_ptr<HLX::Task>> tasks(delays.size());
    const auto make = [&] {
        for (auto& task : tasks) task = std::make_unique<HLX::FuncTask>([] {}, &marker);
    };
    make();
    std::size_t i = 0;
    for (auto _ : state) {
        scheduler.postTask(std::move(tasks[i]), kHourMs + delays[i]);
        if (++i == delays.size()) {
            state.PauseTiming();
            scheduler.removeTasksOfOwner(&marker);  // back to `waiting` tasks
            make();
            i = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMadeTaskWhileWaiting)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// One post of a unique task whose namesake is queued (it replaces or yields), while
// `waiting` tasks wait.
void BM_PostUniqueWhileWaiting(benchmark::State& state) {
    HLX::TaskScheduler scheduler;
    fill(scheduler, state.range(0));
    const std::vector<int64_t> delays = randomDelays(4096, 2 * kHourMs);
    std::vector<std::string> names;
    for (int n = 0; n < 1024; ++n) names.push_back("unique-" + std::to_string(n));
    std::size_t i = 0;
    for (auto _ : state) {
        scheduler.postTask(std::make_unique<HLX::UniqueFuncTask>(names[i % names.size()], [] {}),
                           kHourMs + delays[i % delays.size()]);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostUniqueWhileWaiting)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000);

// What a post pays because any thread may post, and libuv's start does not: the queue's lock
// taken and released, the wake-up of a loop that waits on nothing, and the tick-time clock read
// for the due time (libuv's start takes its loop's cached time). Printed beside the posts so
// that the part of their gap this accounts for shows in the same run.
void BM_ThreadSafePostFloor(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    timespec now{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        benchmark::DoNotOptimize(now);
        {
            std::lock_guard<std::mutex> guard(mutex);
            benchmark::ClobberMemory();
        }
        wake.notify_one();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadSafePostFloor);

void noTimerCallback(uv_timer_t*) {}

void freeClosedTimer(uv_handle_t* handle) { std::free(handle); }

// A libuv loop with `waiting` idle timers started at random times (never run) and 4096 more
// to start, each at its own random time.
class LibuvTimers {
public:
    explicit LibuvTimers(int64_t waiting)
        : delays_(randomDelays(4096, 2 * kHourMs)), posted_(delays_.size()), made_(delays_.size(), nullptr) {
        uv_loop_init(&loop_);
        const std::vector<int64_t> fillDelays = randomDelays(static_cast<std::size_t>(waiting), kHourMs);
        waiting_ = std::vector<uv_timer_t>(fillDelays.size());
        for (std::size_t k = 0; k < waiting_.size(); ++k) {
            uv_timer_init(&loop_, &waiting_[k]);
            uv_timer_start(&waiting_[k], noTimerCallback, static_cast<uint64_t>(kHourMs + fillDelays[k]), 0);
        }
        for (uv_timer_t& timer : posted_) uv_timer_init(&loop_, &timer);
    }
    ~LibuvTimers() {
        closeMade();
        for (uv_timer_t& timer : posted_) uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
        for (uv_timer_t& timer : waiting_) uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
        uv_run(&loop_, UV_RUN_DEFAULT);
        uv_loop_close(&loop_);
    }
    LibuvTimers(const LibuvTimers&) = delete;
    LibuvTimers& operator=(const LibuvTimers&) = delete;

    std::size_t count() const { return posted_.size(); }
    // The delays the timers to start are started with (ms beyond an hour).
    const std::vector<int64_t>& delays() const { return delays_; }
    void start(std::size_t i) {
        uv_timer_start(&posted_[i], noTimerCallback, static_cast<uint64_t>(kHourMs + delays_[i]), 0);
    }
    // The timer made the way a caller makes one per event: its own allocation, then the
    // start. It is closed and freed by restore().
    void makeAndStart(std::size_t i) {
        auto* timer = static_cast<uv_timer_t*>(std::malloc(sizeof(uv_timer_t)));
        if (timer == nullptr) std::abort();
        uv_timer_init(&loop_, timer);
        uv_timer_start(timer, noTimerCallback, static_cast<uint64_t>(kHourMs + delays_[i]), 0);
        made_[i] = timer;
    }
    // Back to the waiting timers alone (the made ones closed and freed); `readWholeQueue` also
    // reads every waiting timer.
    void restore(bool readWholeQueue) {
        for (uv_timer_t& timer : posted_) uv_timer_stop(&timer);
        closeMade();
        if (readWholeQueue)
            for (const uv_timer_t& timer : waiting_) benchmark::DoNotOptimize(uv_timer_get_due_in(&timer));
    }

private:
    // libuv frees a handle's memory only after its close: the close callbacks run in the loop.
    void closeMade() {
        bool closed = false;
        for (uv_timer_t*& timer : made_) {
            if (timer == nullptr) continue;
            uv_close(reinterpret_cast<uv_handle_t*>(timer), freeClosedTimer);
            timer = nullptr;
            closed = true;
        }
        if (closed) uv_run(&loop_, UV_RUN_NOWAIT);
    }

    uv_loop_t loop_;
    std::vector<int64_t> delays_;
    std::vector<uv_timer_t> waiting_;
    std::vector<uv_timer_t> posted_;
    std::vector<uv_timer_t*> made_;
};

// The yardstick: one uv_timer_start of an idle timer at a random time while `waiting` timers
// wait on the same loop (never run). The untimed restore stops the posted timers; with the
// second argument 1 it also reads every waiting timer, as the scheduler's restore above reads
// every queued task to find the posted ones by owner, so that both sides then post from the same
// state of the caches (at a million waiting, neither queue stays in them).
void BM_LibuvTimerStartWhileWaiting(benchmark::State& state) {
    const bool readsWholeQueue = state.range(1) != 0;
    LibuvTimers timers(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        timers.start(i);
        if (++i == timers.count()) {
            state.PauseTiming();
            timers.restore(readsWholeQueue);
            i = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibuvTimerStartWhileWaiting)->ArgsProduct({{0, 1000, 10000, 100000, 1000000}, {0, 1}});

// What each side's timed block does per item.
enum class Making {
    None,        // a task made beforehand posted, against a timer initialised beforehand started
    OursOnly,    // a task made and posted, against a timer initialised beforehand started
    BothSides,   // a task made and posted, against a timer allocated, initialised and started
};

// The post and libuv's start side by side, in blocks of 64 that take turns (PairedBlocks),
// with `waiting` tasks and as many timers waiting; the second argument as in
// BM_LibuvTimerStartWhileWaiting. The untimed restore frees the tasks our blocks made and
// closes and frees the timers libuv's blocks made. The ratio counter is the median pair's,
// libuv's time / ours: on a host whose load moves a run's speed by half, separate benchmarks
// of one run can still each catch a different moment of it.
void postAgainstLibuvStartPaired(benchmark::State& state, Making making) {
    const bool makesTask = making != Making::None;
    constexpr std::size_t kBlock = 64;
    const bool readsWholeQueue = state.range(1) != 0;
    HLX::TaskScheduler scheduler;
    fill(scheduler, state.range(0));
    LibuvTimers timers(state.range(0));
    const std::vector<int64_t>& delays = timers.delays();  // both sides post at the same times
    int marker = 0;
    std::vector<std::unique_ptr<HLX::Task>> tasks(delays.size());
    const auto restore = [&] {
        scheduler.removeTasksOfOwner(&marker);  // reads every queued task
        if (!makesTask)
            for (auto& task : tasks) task = std::make_unique<HLX::FuncTask>([] {}, &marker);
        timers.restore(readsWholeQueue);
    };
    restore();
    PairedBlocks pairs;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t first = next;
        pairs.measure(
            [&] {
                if (makesTask) {
                    for (std::size_t i = first; i < first + kBlock; ++i)
                        scheduler.postTask(std::make_unique<HLX::FuncTask>([] {}, &marker), kHourMs + delays[i]);
                } else {
                    for (std::size_t i = first; i < first + kBlock; ++i)
                        scheduler.postTask(std::move(tasks[i]), kHourMs + delays[i]);
                }
            },
            [&] {
                if (making == Making::BothSides) {
                    for (std::size_t i = first; i < first + kBlock; ++i) timers.makeAndStart(i);
                } else {
                    for (std::size_t i = first; i < first + kBlock; ++i) timers.start(i);
                }
            });
        next += kBlock;
        if (next == delays.size()) {
            state.PauseTiming();
            restore();
            next = 0;
            state.ResumeTiming();
        }
    }
    pairs.report(state, kBlock);
}

void BM_PostAgainstLibuvStartPaired(benchmark::State& state) { postAgainstLibuvStartPaired(state, Making::None); }
BENCHMARK(BM_PostAgainstLibuvStartPaired)->ArgsProduct({{0, 1000, 10000, 100000, 1000000}, {0, 1}});

// As above, the task made in the timed block: the post as callers make it.
void BM_MakeAndPostAgainstLibuvStartPaired(benchmark::State& state) {
    postAgainstLibuvStartPaired(state, Making::OursOnly);
}
BENCHMARK(BM_MakeAndPostAgainstLibuvStartPaired)->ArgsProduct({{0, 1000, 10000, 100000, 1000000}, {0, 1}});

// Like for like: both sides make what they queue, as their callers do once per event. Ours makes
// the task and posts it; libuv's side allocates a uv_timer_t, initialises it on the loop and
// starts it.
void BM_MakeAndPostAgainstLibuvMakeAndStartPaired(benchmark::State& state) {
    postAgainstLibuvStartPaired(state, Making::BothSides);
}
BENCHMARK(BM_MakeAndPostAgainstLibuvMakeAndStartPaired)
    ->ArgsProduct({{0, 1000, 10000, 100000, 1000000}, {0, 1}});

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<RatioReporter::Pair> pairs;
    for (const char* waiting : {"0", "1000", "10000", "100000"}) {
        const std::string w(waiting);
        pairs.push_back({"BM_PostWhileWaiting/" + w, "BM_LibuvTimerStartWhileWaiting/" + w + "/0",
                         "post with " + w + " waiting"});
        pairs.push_back({"BM_PostUniqueWhileWaiting/" + w, "BM_LibuvTimerStartWhileWaiting/" + w + "/0",
                         "unique post with " + w + " waiting"});
    }
    pairs.push_back({"BM_PostWhileWaiting/1000000", "BM_LibuvTimerStartWhileWaiting/1000000/0",
                     "post with 1000000 waiting"});
    for (const char* waiting : {"0", "1000", "10000", "100000", "1000000"}) {
        const std::string w(waiting);
        pairs.push_back({"BM_PostMadeTaskWhileWaiting/" + w, "BM_LibuvTimerStartWhileWaiting/" + w + "/0",
                         "post of a made task with " + w + " waiting"});
        pairs.push_back({"BM_PostMadeTaskWhileWaiting/" + w, "BM_LibuvTimerStartWhileWaiting/" + w + "/1",
                         "post of a made task with " + w + " waiting, both restores reading the whole queue"});
    }
    pairs.push_back({"BM_ThreadSafePostFloor", "BM_LibuvTimerStartWhileWaiting/0/0",
                     "lock, wake-up check and clock read of a post, against a start with 0 waiting"});
    // Processor time: both sides are one thread, and on a loaded machine the wait for a core
    // swamps a post's few dozen nanoseconds.
    RatioReporter reporter(pairs, RatioReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
