#include "jvlib/jvtimer.h"

#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"
#include "lib/c/util/jvtick.h"

struct jvtimer {
    uint32_t start;
    uint32_t split;  /* the stored split point */
    uint32_t latest; /* the latest split point */
};

jvtimer *jv_timer_create(void)
{
    jvtimer *jvtimer = jv_malloc(sizeof(*jvtimer));
    if (jvtimer != NULL)
        jv_timer_start(jvtimer);
    return jvtimer;
}

void jv_timer_destroy(jvtimer *jvtimer)
{
    JV_ASSERT(jvtimer != NULL);
    jv_free(jvtimer);
}

void jv_timer_start(jvtimer *jvtimer)
{
    JV_ASSERT(jvtimer != NULL);
    uint32_t now = jv_tick_count();
    jvtimer->start = now;
    jvtimer->split = now;
    jvtimer->latest = now;
}

void jv_timer_split(jvtimer *jvtimer)
{
    JV_ASSERT(jvtimer != NULL);
    jvtimer->latest = jv_tick_count();
}

void jv_timer_storesplit(jvtimer *jvtimer)
{
    JV_ASSERT(jvtimer != NULL);
    jvtimer->split = jvtimer->latest;
}

static void interval(uint32_t from, uint32_t to, uint32_t units, uint32_t *seconds,
                     uint32_t *microseconds, double *rate)
{
    uint32_t d = to - from; /* modulo 2^32 */
    uint32_t s = d / 1000u;
    uint32_t us = (d % 1000u) * 1000u;
    if (seconds != NULL)
        *seconds = s;
    if (microseconds != NULL)
        *microseconds = us;
    if (rate != NULL)
        *rate = (double)units / ((double)s + (double)us / 1000000.0);
}

void jv_timer_getsplit(jvtimer *jvtimer, uint32_t units, uint32_t *seconds,
                       uint32_t *microseconds, double *rate)
{
    JV_ASSERT(jvtimer != NULL);
    interval(jvtimer->split, jvtimer->latest, units, seconds, microseconds, rate);
}

void jv_timer_gettotal(jvtimer *jvtimer, uint32_t units, uint32_t *seconds,
                       uint32_t *microseconds, double *rate)
{
    JV_ASSERT(jvtimer != NULL);
    interval(jvtimer->start, jvtimer->latest, units, seconds, microseconds, rate);
}
