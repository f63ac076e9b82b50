/* First-in first-out byte-limited cache: a list in storing order (newest at the head) and
 * a string hash from key to item. The index's free callback unlinks and frees an item, so
 * replacing, evicting and destroying all release through one path. */
#include "jvlib/jvcache.h"

#include <string.h>

#include "jvlib/jvlist.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvstringhash.h"
#include "lib/c/util/jvassert.h"

/* Stores private copies of keys and data under a byte budget, where each item costs its key length
   plus its data length plus 24. jv_cache_set checks the size, copies the input, drops an old item
   of the same key, evicts from the list's tail and then enters the new item in index and list.
   jv_cache_get leaves the list order alone, so reading an item does not postpone its eviction.
   List, index and usesize must agree between calls. */
enum { JV_CACHE_ITEM_OVERHEAD = 24 };

struct jvcache {
    jvlist *itemlist;
    jvstringhash *index;
    uint32_t maxsize;
    /* Sum of item_size over the listed items: jv_cache_set adds to it, jv_cache_item_release
       subtracts. */
    uint32_t usesize;
};

typedef struct jvcacheitem {
    jvlistlink link; /* first field: the list's items are their links */
    char *key;
    size_t keylen;
    void *data;
    size_t datalen;
} jvcacheitem;

/* The cast loses nothing because jv_cache_set refuses items whose sum would pass UINT32_MAX. A
   2-byte key with 10 bytes of data counts as 36. */
static uint32_t item_size(const jvcacheitem *item)
{
    return (uint32_t)(item->keylen + item->datalen + JV_CACHE_ITEM_OVERHEAD);
}

/* Touches no cache state, so jv_cache_set can also use it for an item that is not yet listed or
   counted. */
static void jv_cache_item_free(jvcacheitem *item)
{
    jv_free(item->key);
    jv_free(item->data);
    jv_free(item);
}

static void jv_cache_item_release(void *value, void *userdata)
{
    jvcache *cache = userdata;
    jvcacheitem *item = value;
    jv_list_remove(cache->itemlist, item);
    /* Taken before the item is freed, and equal to what jv_cache_set added, since the lengths do
       not change after storing. */
    uint32_t size = item_size(item);
    if (cache->usesize < size) {
        JV_LOG(8, "Internal inconsistency, usesize %lu less than itemsize %lu", (unsigned long)cache->usesize,
               (unsigned long)size);
        cache->usesize = 0;
    } else {
        cache->usesize -= size;
    }
    jv_cache_item_free(item);
}

/* Drops the oldest items while the cache uses more than target bytes. */
static void jv_cache_evict(jvcache *cache, uint32_t target)
{
    /* The loop body never lowers usesize on the normal path; the removal below does, through
       jv_cache_item_release. */
    while (cache->usesize > target) {
        jvcacheitem *oldest = (jvcacheitem *)cache->itemlist->tail;
        if (oldest == NULL) {
            JV_LOG(8, "Internal inconsistency: cache empty but usesize is %lu", (unsigned long)cache->usesize);
            cache->usesize = 0;
            return;
        }
        if (jv_stringhash_remove(cache->index, oldest->key) != 0) {
            JV_LOG(6, "INTERNAL ERROR: unable to clean up a hash item with key '%s'", oldest->key);
            /* Another pass would meet the same tail and the same usesize, so the loop has to end
               here. */
            return;
        }
    }
}

jvcache *jv_cache_create(uint32_t maxsize)
{
    /* usesize is not set in this function; it relies on jv_cmalloc returning zeroed memory. */
    jvcache *cache = jv_cmalloc(sizeof(*cache));
    if (cache == NULL) {
        JV_LOG(7, "not enough memory for cache context");
        return NULL;
    }
    cache->itemlist = jv_list_create();
    if (cache->itemlist == NULL) {
        JV_LOG(7, "not enough memory for cache item list");
        jv_free(cache);
        return NULL;
    }
    cache->index = jv_stringhash_create(jv_cache_item_release, cache);
    if (cache->index == NULL) {
        JV_LOG(7, "not enough memory for a hashtable");
        jv_list_destroy(cache->itemlist);
        jv_free(cache);
        return NULL;
    }
    cache->maxsize = maxsize;
    return cache;
}

void jv_cache_destroy(jvcache *cache)
{
    JV_ASSERT(cache != NULL);
    /* The index goes first because its callback still unlinks items from itemlist and updates
       usesize. */
    jv_stringhash_destroy(cache->index);
    JV_ASSERT(cache->itemlist->head == NULL);
    jv_list_destroy(cache->itemlist);
    if (cache->usesize != 0) {
        JV_LOG(8, "jvcache usesize %lu should be zero", (unsigned long)cache->usesize);
    }
    jv_free(cache);
}

void jv_cache_set_memory_limit(jvcache *cache, uint32_t maxsize)
{
    JV_ASSERT(cache != NULL);
    cache->maxsize = maxsize;
    /* A limit of 0 empties the cache, as even an item with empty key and data counts 24 bytes. */
    jv_cache_evict(cache, maxsize);
}

jv_error jv_cache_set(jvcache *cache, const char *key, const void *data, size_t datalen)
{
    JV_ASSERT(cache != NULL);
    JV_ASSERT(key != NULL);
    JV_ASSERT(data != NULL);
    size_t keylen = strlen(key);
    if (keylen > UINT32_MAX - JV_CACHE_ITEM_OVERHEAD) {
        JV_LOG(6, "cache item key too large");
        return 34;
    }
    /* The check above keeps this subtraction from wrapping, and both together let the size fit in
       32 bits. */
    if (datalen > UINT32_MAX - JV_CACHE_ITEM_OVERHEAD - keylen) {
        JV_LOG(6, "cache item data too large");
        return 34;
    }
    uint32_t size = (uint32_t)(datalen + keylen + JV_CACHE_ITEM_OVERHEAD);
    if (size > cache->maxsize) {
        JV_LOG(6, "cache item size exceeds the maximum cache size limit (%lu > %lu bytes)", (unsigned long)size,
               (unsigned long)cache->maxsize);
        return 34;
    }

    jvcacheitem *item = jv_cmalloc(sizeof(*item));
    if (item == NULL) {
        JV_LOG(7, "not enough memory for cache item");
        return 12;
    }
    item->key = jv_strdup(key);
    if (item->key == NULL) {
        JV_LOG(7, "not enough memory for the key of the cache item");
        jv_cache_item_free(item);
        return 12;
    }
    item->keylen = keylen;
    /* Copied before the old item is removed, so data may point at what jv_cache_get returned for
       this very key. */
    item->data = jv_memdup(data, datalen);
    if (item->data == NULL) {
        JV_LOG(7, "not enough memory for cache item data");
        jv_cache_item_free(item);
        return 12;
    }
    item->datalen = datalen;

    /* Removing the old item before evicting frees its bytes first. With a limit of 100, 90 in use
       and an old item of 40, a new item of 45 then needs no eviction: 50 is within the target of
       55. */
    if (jv_stringhash_lookup(cache->index, key) != NULL && jv_stringhash_remove(cache->index, key) != 0) {
        JV_LOG(7, "removing old item failed");
    }
    /* Cannot wrap, since size was checked against maxsize. */
    jv_cache_evict(cache, cache->maxsize - size);
    if (jv_stringhash_add(cache->index, key, item) != 0) {
        JV_LOG(7, "not enough memory to add cache item to hashtable");
        jv_cache_item_free(item);
        return 12;
    }
    /* Listed and counted only once the index has accepted it; the failure path above can therefore
       free it directly. */
    jv_list_add_head(cache->itemlist, item);
    cache->usesize += size;
    if (cache->usesize > cache->maxsize) {
        JV_LOG(6, "INTERNAL ERROR: usesize %lu exceeds the maxsize %lu", (unsigned long)cache->usesize,
               (unsigned long)cache->maxsize);
        return 208;
    }
    return 0;
}

/* Hands out the stored pointer, not a copy: it stays valid only until the item is replaced or
   evicted or the cache is destroyed. A missing key gives NULL, length 0 and 207. */
jv_error jv_cache_get(jvcache *cache, const char *key, const void **data, size_t *datalen)
{
    JV_ASSERT(cache != NULL);
    JV_ASSERT(key != NULL);
    JV_ASSERT(data != NULL);
    JV_ASSERT(datalen != NULL);
    jvcacheitem *item = jv_stringhash_lookup(cache->index, key);
    if (item == NULL) {
        *data = NULL;
        *datalen = 0;
        return 207;
    }
    *data = item->data;
    *datalen = item->datalen;
    return 0;
}
