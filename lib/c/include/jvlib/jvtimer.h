/* Stopwatch with split points on the monotonic millisecond tick counter. Intervals end at
 * the latest split, not at now: split first, then read. Resolution one millisecond.
 * Not locked: one thread at a time per object. */
#ifndef JVLIB_JVTIMER_H
#define JVLIB_JVTIMER_H

#include <stdint.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvtimer jvtimer;

/* A stopwatch with start, stored split and latest split at now, or NULL (nothing logged). */
JV_EXPORT jvtimer *jv_timer_create(void);
JV_EXPORT void jv_timer_destroy(jvtimer *timer);
/* Sets all three points to now. */
JV_EXPORT void jv_timer_start(jvtimer *timer);
/* Sets the latest split to now. */
JV_EXPORT void jv_timer_split(jvtimer *timer);
/* Copies the latest split into the stored split. */
JV_EXPORT void jv_timer_storesplit(jvtimer *timer);
/* Interval from the stored split to the latest split; with a rate pointer also
 * units / interval-in-seconds. Every out pointer is optional. */
JV_EXPORT void jv_timer_getsplit(jvtimer *timer, uint32_t units, uint32_t *seconds,
                                 uint32_t *microseconds, double *rate);
/* Interval from the start to the latest split, as jv_timer_getsplit. */
JV_EXPORT void jv_timer_gettotal(jvtimer *timer, uint32_t units, uint32_t *seconds,
                                 uint32_t *microseconds, double *rate);

JV_END_DECLS

#endif
