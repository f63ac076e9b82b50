#include "lib/c/util/jvtick.h"

#include <stdatomic.h>
#include <time.h>

static uint32_t tick_of(clockid_t clock)
{
    struct timespec now;
    /* A monotonic clock cannot fail with a valid pointer; a zero reading would only stall time. */
    if (clock_gettime(clock, &now) != 0)
        return 0;
    uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    return (uint32_t)ms;
}

uint32_t jv_tick_count(void)
{
    return tick_of(CLOCK_MONOTONIC);
}

uint32_t jv_tick_count_coarse(void)
{
    return tick_of(CLOCK_MONOTONIC_COARSE);
}

uint32_t jv_tick_coarse_lag_ms(void)
{
    static _Atomic uint32_t lag_ms;
    uint32_t lag = atomic_load_explicit(&lag_ms, memory_order_relaxed);
    if (lag != 0)
        return lag;
    struct timespec resolution;
    /* One tick of the coarse clock plus the millisecond both counters truncate away. */
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0)
        resolution.tv_sec = 0, resolution.tv_nsec = 10000000;
    uint64_t ns = (uint64_t)resolution.tv_sec * 1000000000u + (uint64_t)resolution.tv_nsec;
    lag = (uint32_t)((ns + 999999u) / 1000000u) + 1u;
    atomic_store_explicit(&lag_ms, lag, memory_order_relaxed);
    return lag;
}
