/* The reputation client's cache key and rating parser, for its tests and fuzz target. */
#ifndef JVLIB_JVRAVIX_INTERNAL_H
#define JVLIB_JVRAVIX_INTERNAL_H

#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"
#include "jvlib/jvsha256.h"

JV_BEGIN_DECLS

/* 64 lowercase hexadecimal characters of SHA-256(namespace NUL key NUL), or NULL. */
char *jvravix_cache_key(jvsha256 *sha256, const char *name_space, const char *key);

/* A rating text "V" or "V;MIN/MAX" (decimal, leading blanks and a sign allowed): 0 or 207;
 * the three outputs are always written. */
jv_error jvravix_parse_rating(const char *category, const char *rating, int32_t *value, int32_t *minimum,
                              int32_t *maximum);

JV_END_DECLS

#endif
