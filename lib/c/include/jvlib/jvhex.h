/* Lower-case hexadecimal. Results are new allocations released with jv_free; decoded
 * buffers carry one extra 0 byte after the reported length. */
#ifndef JVLIB_JVHEX_H
#define JVLIB_JVHEX_H

#include <stddef.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

JV_EXPORT char *jv_bin2hex(const void *data, size_t length);
/* Either case accepted. 214 for an odd length, 34 for a non-digit, 12 for memory
 * shortage; on failure *out is NULL and *out_length 0. */
JV_EXPORT jv_error jv_hex2bin(const char *text, unsigned char **out, size_t *out_length);

JV_END_DECLS

#endif
