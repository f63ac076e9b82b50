/* The millisecond tick counter that timeouts and stopwatches measure on (not installed).
 * Monotonic, unsigned 32-bit, wrapping after about 49.7 days: take differences modulo 2^32. */
#ifndef JVLIB_UTIL_JVTICK_H
#define JVLIB_UTIL_JVTICK_H

#include <stdint.h>

uint32_t jv_tick_count(void);
/* The same counter as the kernel last stored it at its timer tick: behind the precise count
 * by at most one tick (clock_getres of CLOCK_MONOTONIC_COARSE), but a read costs a few
 * nanoseconds where the precise one costs 50 to 130 under a hypervisor. */
uint32_t jv_tick_count_coarse(void);

#endif
