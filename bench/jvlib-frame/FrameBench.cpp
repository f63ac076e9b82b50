// jvliball logger statements: the cost of a JV_LOG at a level no sink takes (the library's
// level-13 traces with the defaults) against one the callback sink takes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "jvlib/jvlog.h"

namespace {

int ignore(const char *, size_t, int, int64_t, void *)
{
    return 0;
}

// Defaults: standard error up to 8, so level 13 reaches no sink.
void BM_StatementNoSinkTakes(benchmark::State &state)
{
    jv_log_uninit();
    jv_log_init();
    const char *name = "bucket";
    size_t size = 4096;
    int grown = 0;
    for (auto _ : state) {
        JV_LOG(13, "%s: %zu entries, grown %d times", name, size, grown);
        benchmark::DoNotOptimize(grown++);
    }
    jv_log_uninit();
}
BENCHMARK(BM_StatementNoSinkTakes);

// The same statement taken by a callback that does nothing: the formatting cost for scale.
void BM_StatementToCallback(benchmark::State &state)
{
    jv_log_uninit();
    jv_log_callback_set(nullptr, ignore, nullptr);
    jv_log_callback_set_level(nullptr, 13);
    jv_log_callback_enable(nullptr);
    const char *name = "bucket";
    size_t size = 4096;
    int grown = 0;
    for (auto _ : state) {
        JV_LOG(13, "%s: %zu entries, grown %d times", name, size, grown);
        benchmark::DoNotOptimize(grown++);
    }
    jv_log_uninit();
}
BENCHMARK(BM_StatementToCallback);

}  // namespace

BENCHMARK_MAIN();
