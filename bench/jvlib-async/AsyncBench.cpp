// 100,000 timeouts of rising delay (0 to 9 ms) on the library's event loop: registered and
// fired through jv_async_poll/jv_async_process (target: the whole round under 1 s), and
// registered then completed at destruction, against a std::multimap keyed by due time
// (equal keys keep insertion order, as the loop must) filled and drained in the same run.
// Then 1,000, 10,000 and 100,000 timeouts of random delay beside libevent's timers in the same
// run: registered and destroyed (1 to 60 s, none fires; the loop's creation untimed), and all
// fired (0 to 9 ms).
#include <benchmark/benchmark.h>
#include <event2/event.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "jvlib/jvasync.h"

namespace {

constexpr int kTimeouts = 100000;

void count_call(jv_error, void *argument)
{
    ++*static_cast<int *>(argument);
}

void BM_JvAsyncRegisterAndFire(benchmark::State &state)
{
    for (auto _ : state) {
        int fired = 0;
        jvasync *loop = jv_async_create();
        for (int i = 0; i < kTimeouts; i++)
            jv_async_register_timeout_ms(loop, uint32_t(i / 10000), count_call, &fired);
        while (fired < kTimeouts) {
            jv_async_poll(loop);
            jv_async_process(loop);
        }
        jv_async_destroy(loop);
        if (fired != kTimeouts)
            state.SkipWithError("timeouts lost");
    }
    state.SetItemsProcessed(state.iterations() * kTimeouts);
}
BENCHMARK(BM_JvAsyncRegisterAndFire)->Unit(benchmark::kMillisecond);

void BM_JvAsyncRegister(benchmark::State &state)
{
    for (auto _ : state) {
        int completed = 0;
        jvasync *loop = jv_async_create();
        for (int i = 0; i < kTimeouts; i++)
            jv_async_register_timeout_ms(loop, uint32_t(60000 + i), count_call, &completed);
        jv_async_destroy(loop); // completes each one with 125, earliest first
        if (completed != kTimeouts)
            state.SkipWithError("timeouts lost");
    }
    state.SetItemsProcessed(state.iterations() * kTimeouts);
}
BENCHMARK(BM_JvAsyncRegister)->Unit(benchmark::kMillisecond);

void BM_MultimapRegister(benchmark::State &state)
{
    for (auto _ : state) {
        int completed = 0;
        std::multimap<uint64_t, int *> due;
        uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
        for (int i = 0; i < kTimeouts; i++)
            due.emplace_hint(due.end(), now + uint64_t(60000 + i) * 1000, &completed);
        for (auto &entry : due)
            count_call(125, entry.second);
        due.clear();
        if (completed != kTimeouts)
            state.SkipWithError("timeouts lost");
    }
    state.SetItemsProcessed(state.iterations() * kTimeouts);
}
BENCHMARK(BM_MultimapRegister)->Unit(benchmark::kMillisecond);

// The same random delays for both loops.
std::vector<uint32_t> random_delays(size_t count, uint32_t low, uint32_t high)
{
    std::mt19937 rng(146);
    std::uniform_int_distribution<uint32_t> pick(low, high);
    std::vector<uint32_t> delays(count);
    for (auto &d : delays) d = pick(rng);
    return delays;
}

void BM_JvAsyncRandomRegisterDestroy(benchmark::State &state)
{
    const auto delays = random_delays(size_t(state.range(0)), 1000, 60000);
    for (auto _ : state) {
        int completed = 0;
        // The loop's thread start is not the timeouts' cost (its stop, in destroy, is timed).
        state.PauseTiming();
        jvasync *loop = jv_async_create();
        state.ResumeTiming();
        for (uint32_t d : delays) jv_async_register_timeout_ms(loop, d, count_call, &completed);
        jv_async_destroy(loop);
        if (completed != int(delays.size())) state.SkipWithError("timeouts lost");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JvAsyncRandomRegisterDestroy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What a loop costs without timeouts: its thread's start and stop.
void BM_JvAsyncCreateDestroy(benchmark::State &state)
{
    for (auto _ : state) jv_async_destroy(jv_async_create());
}
BENCHMARK(BM_JvAsyncCreateDestroy)->Unit(benchmark::kMicrosecond);

void libevent_count(evutil_socket_t, short, void *argument)
{
    ++*static_cast<int *>(argument);
}

void BM_LibeventRandomRegisterDestroy(benchmark::State &state)
{
    const auto delays = random_delays(size_t(state.range(0)), 1000, 60000);
    std::vector<event *> events(delays.size());
    for (auto _ : state) {
        int completed = 0;
        state.PauseTiming();
        event_base *base = event_base_new();
        state.ResumeTiming();
        for (size_t i = 0; i < delays.size(); i++) {
            events[i] = evtimer_new(base, libevent_count, &completed);
            timeval tv{time_t(delays[i] / 1000), suseconds_t(delays[i] % 1000 * 1000)};
            evtimer_add(events[i], &tv);
        }
        // libevent runs no callback for a pending timer it frees: count each free instead.
        for (event *ev : events) {
            event_free(ev);
            completed++;
        }
        event_base_free(base);
        if (completed != int(delays.size())) state.SkipWithError("timeouts lost");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LibeventRandomRegisterDestroy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_JvAsyncRandomFire(benchmark::State &state)
{
    const auto delays = random_delays(size_t(state.range(0)), 0, 9);
    for (auto _ : state) {
        int fired = 0;
        jvasync *loop = jv_async_create();
        for (uint32_t d : delays) jv_async_register_timeout_ms(loop, d, count_call, &fired);
        while (fired < int(delays.size())) {
            jv_async_poll(loop);
            jv_async_process(loop);
        }
        jv_async_destroy(loop);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JvAsyncRandomFire)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int libevent_fired;

void libevent_fire(evutil_socket_t, short, void *argument)
{
    // The callback owns its event, as the library's timeout item is freed once it fired.
    libevent_fired++;
    event_free(static_cast<event *>(argument));
}

void BM_LibeventRandomFire(benchmark::State &state)
{
    const auto delays = random_delays(size_t(state.range(0)), 0, 9);
    for (auto _ : state) {
        libevent_fired = 0;
        event_base *base = event_base_new();
        for (uint32_t d : delays) {
            event *ev = evtimer_new(base, libevent_fire, event_self_cbarg());
            timeval tv{0, suseconds_t(d * 1000)};
            evtimer_add(ev, &tv);
        }
        event_base_dispatch(base); // returns once no timer is left
        event_base_free(base);
        if (libevent_fired != int(delays.size())) state.SkipWithError("timers lost");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LibeventRandomFire)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::vector<RatioReporter::Pair> pairs = {
        {"BM_JvAsyncRegister", "BM_MultimapRegister", "register + complete 100,000 timeouts"}};
    for (const char *n : {"1000", "10000", "100000"}) {
        pairs.push_back({std::string("BM_JvAsyncRandomRegisterDestroy/") + n,
                         std::string("BM_LibeventRandomRegisterDestroy/") + n,
                         std::string(n) + " random timeouts registered and destroyed, against libevent"});
        pairs.push_back({std::string("BM_JvAsyncRandomFire/") + n, std::string("BM_LibeventRandomFire/") + n,
                         std::string(n) + " random 0-9 ms timeouts all fired, against libevent"});
    }
    RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
