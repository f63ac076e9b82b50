#include "lib/c/util/jvtick.h"

#include <time.h>

uint32_t jv_tick_count(void)
{
    struct timespec now;
    /* CLOCK_MONOTONIC cannot fail with a valid pointer; a zero reading would only stall time. */
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    return (uint32_t)ms;
}
