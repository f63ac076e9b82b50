/* Current time (seconds since 1970-01-01 00:00 UTC), local broken-down time and sleep. */
#ifndef JVLIB_JVTIME_H
#define JVLIB_JVTIME_H

#include <stdint.h>
#include <time.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Also stored through out when it is not NULL. */
JV_EXPORT int64_t jv_time(int64_t *out);
/* NULL when the conversion fails. */
JV_EXPORT struct tm *jv_localtime_r(const int64_t *time, struct tm *out);
/* microseconds must be below 1000000; they count in whole milliseconds. */
JV_EXPORT void jv_sleep(unsigned long seconds, unsigned long microseconds);

JV_END_DECLS

#endif
