#include "lib/c/util/jvtick.h"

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

