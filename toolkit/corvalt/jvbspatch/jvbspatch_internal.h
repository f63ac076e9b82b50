/* The patch applier's number decoding (library-internal). */
#ifndef JVLIB_JVBSPATCH_INTERNAL_H
#define JVLIB_JVBSPATCH_INTERNAL_H

#include <stdint.h>

/* An 8-byte number of the patch format: magnitude little-endian in bytes 0-7 with bit 7 of
 * byte 7 as the sign (not two's complement). */
int64_t jv_bspatch_offtin(const unsigned char bytes[8]);

#endif
