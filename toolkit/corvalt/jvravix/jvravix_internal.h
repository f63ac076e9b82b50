/* The reputation client's cache key, for its tests. */
#ifndef JVLIB_JVRAVIX_INTERNAL_H
#define JVLIB_JVRAVIX_INTERNAL_H

#include "jvlib/jvexport.h"
#include "jvlib/jvsha256.h"

JV_BEGIN_DECLS

/* 64 lowercase hexadecimal characters of SHA-256(namespace NUL key NUL), or NULL. */
char *jvravix_cache_key(jvsha256 *sha256, const char *name_space, const char *key);

JV_END_DECLS

#endif
