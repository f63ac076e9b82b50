#include "jvlib/jvtimeout.h"

#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"
#include "lib/c/util/jvtick.h"

#define JV_TIMEOUT_NONE 0xFFFFFFFFu

struct jvtimeout {
    uint32_t last;         /* tick of the last arm or check */
    uint32_t remaining;    /* ms left at `last`; JV_TIMEOUT_NONE: no deadline */
    int32_t seconds;       /* period as last given, for reset */
    uint32_t microseconds;
};

jvtimeout *jv_timeout_create(void)
{
    return jv_cmalloc(sizeof(jvtimeout));
}

void jv_timeout_destroy(jvtimeout *jvtimeout)
{
    JV_ASSERT(jvtimeout != NULL);
    jv_free(jvtimeout);
}

static void arm(jvtimeout *jvtimeout)
{
    if (jvtimeout->seconds < 0) {
        jvtimeout->remaining = JV_TIMEOUT_NONE;
        return;
    }
    jvtimeout->last = jv_tick_count();
    jvtimeout->remaining =
        (uint32_t)jvtimeout->seconds * 1000u + (jvtimeout->microseconds + 500u) / 1000u;
}

void jv_timeout_set(jvtimeout *jvtimeout, int32_t seconds, uint32_t microseconds)
{
    JV_ASSERT(jvtimeout != NULL);
    JV_ASSERT(microseconds < 1000000);
    jvtimeout->seconds = seconds;
    jvtimeout->microseconds = microseconds;
    arm(jvtimeout);
}

int jv_timeout_check(jvtimeout *jvtimeout, int32_t *seconds, uint32_t *microseconds)
{
    JV_ASSERT(jvtimeout != NULL);
    if (jvtimeout->remaining == JV_TIMEOUT_NONE) {
        if (seconds != NULL)
            *seconds = -1;
        if (microseconds != NULL)
            *microseconds = 0;
        return -1;
    }
    uint32_t now = jv_tick_count();
    uint32_t elapsed = now - jvtimeout->last; /* modulo 2^32: a wrap does no harm */
    int result;
    if (elapsed < jvtimeout->remaining) {
        jvtimeout->remaining -= elapsed;
        result = 0;
    } else {
        jvtimeout->remaining = 0;
        result = 1;
    }
    jvtimeout->last = now;
    if (seconds != NULL)
        *seconds = (int32_t)(jvtimeout->remaining / 1000u);
    if (microseconds != NULL)
        *microseconds = (jvtimeout->remaining % 1000u) * 1000u;
    return result;
}

void jv_timeout_reset(jvtimeout *jvtimeout, int32_t *seconds, uint32_t *microseconds)
{
    JV_ASSERT(jvtimeout != NULL);
    arm(jvtimeout);
    if (seconds != NULL)
        *seconds = jvtimeout->seconds;
    if (microseconds != NULL)
        *microseconds = jvtimeout->microseconds;
}
