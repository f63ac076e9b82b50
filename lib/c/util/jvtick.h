/* The millisecond tick counter that timeouts and stopwatches measure on (not installed).
 * Monotonic, unsigned 32-bit, wrapping after about 49.7 days: take differences modulo 2^32. */
#ifndef JVLIB_UTIL_JVTICK_H
#define JVLIB_UTIL_JVTICK_H

#include <stdint.h>

uint32_t jv_tick_count(void);

#endif
