/* Byte-limited map from text keys to copies of binary data. An item costs its key length +
 * data length + 24 bytes; when a new item would exceed the limit, the items stored longest
 * ago are dropped first (first in, first out: reading does not change the order; storing a
 * key again makes it the newest). Keys are compared exactly. No lock: the user serialises
 * access. */
#ifndef JVLIB_JVCACHE_H
#define JVLIB_JVCACHE_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvcache jvcache;

/* An empty cache with the given byte limit, or NULL. */
JV_EXPORT jvcache *jv_cache_create(uint32_t maxsize);
JV_EXPORT void jv_cache_destroy(jvcache *cache);
/* Sets the limit and drops the oldest items until the cache is within it. */
JV_EXPORT void jv_cache_set_memory_limit(jvcache *cache, uint32_t maxsize);
/* Stores copies of key and data (length 0 allowed), replacing an item with the same key.
 * 0; 34 when the item alone exceeds the limit; 12 when memory runs out; 208 on an internal
 * inconsistency. */
JV_EXPORT jv_error jv_cache_set(jvcache *cache, const char *key, const void *data, size_t datalen);
/* 0 with the cache's own copy (valid until the key is stored again, evicted or the cache is
 * destroyed) and its length; 207 with NULL and 0 on a miss. */
JV_EXPORT jv_error jv_cache_get(jvcache *cache, const char *key, const void **data, size_t *datalen);

JV_END_DECLS

#endif
