/* Count-down deadline on the monotonic millisecond tick counter. A blocking loop arms one
 * per operation and asks between steps how long it may still wait; each check counts down
 * from the previous one. Not locked: one thread at a time per object. */
#ifndef JVLIB_JVTIMEOUT_H
#define JVLIB_JVTIMEOUT_H

#include <stdint.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvtimeout jvtimeout;

/* A zeroed deadline (reads as already passed until armed), or NULL; nothing is logged. */
JV_EXPORT jvtimeout *jv_timeout_create(void);
JV_EXPORT void jv_timeout_destroy(jvtimeout *timeout);
/* Arms the deadline: seconds*1000 + microseconds rounded to the nearest millisecond from
 * now. Negative seconds mean no deadline. microseconds must be below 1000000. */
JV_EXPORT void jv_timeout_set(jvtimeout *timeout, int32_t seconds, uint32_t microseconds);
/* -1 without a deadline (writes -1 and 0); 0 while time is left (writes the time left);
 * 1 once the deadline has passed (writes 0 and 0). Both out pointers are optional. */
JV_EXPORT int jv_timeout_check(jvtimeout *timeout, int32_t *seconds, uint32_t *microseconds);
/* Arms again from the period last given and writes that period out (optional pointers). */
JV_EXPORT void jv_timeout_reset(jvtimeout *timeout, int32_t *seconds, uint32_t *microseconds);

JV_END_DECLS

#endif
