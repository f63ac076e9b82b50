/* The string hash's record and entry, for a module of the library that keeps an entry
 * inside one of its own allocations and walks the table itself (the JSON objects: one
 * allocation per member, rendering without a call per member); not installed. */
#ifndef JVLIB_ADT_JVSTRINGHASH_INTERNAL_H
#define JVLIB_ADT_JVSTRINGHASH_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvlist.h"
#include "lib/c/adt/jvhash_internal.h"
#include "jvlib/jvstringhash.h"

struct jvstringhash {
    jvhash *hash; /* the table below */
    jvstringhash_free_callback freecallback;
    void *userdata;
    jvhash table;
};

/* The key copy follows the entry in the same allocation. */
struct jvstringhashitem {
    char *key;
    void *value;
    jvlistlink link;
    /* jv_hashfunc_string(key), computed once: the table asks again on every migration step
     * and at every slot end of an enumeration. */
    uint32_t keyhash;
    /* The entry lives in its value's allocation: releasing it only calls the free
     * callback, which frees that allocation, entry included. */
    uint8_t embedded;
    char keystorage[];
};

/* Bytes for an entry with a key of keylength bytes and its terminator. */
static inline size_t jv_stringhash_item_size(size_t keylength)
{
    return sizeof(struct jvstringhashitem) + keylength + 1;
}

/* Adds an entry in caller storage (pointer-aligned, jv_stringhash_item_size bytes) whose
 * keystorage already holds the NUL-terminated key. An entry with an equal key is released
 * first. The string hash must have a free callback: it releases the storage. */
void jv_stringhash_add_embedded(jvstringhash *stringhash, jvstringhashitem *item, void *value);

#endif
