/* The hash table's record, for modules of the library that embed a table in their own
 * allocation (the string hash); not installed. */
#ifndef JVLIB_ADT_JVHASH_INTERNAL_H
#define JVLIB_ADT_JVHASH_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvhash.h"

enum { JV_HASH_MIN_SLOTS = 5 };

/* A slot is a list of links: {first link, last link}. */
typedef jvlist jvhashslot;

typedef struct jvhasharray {
    uint32_t slotcount;
    jvhashslot *slots;
    size_t entries;
    /* Lowest slot that may still hold items while this array is being emptied by a
     * migration (it only loses items then), so migration steps do not rescan empty slots. */
    uint32_t scanfrom;
} jvhasharray;

struct jvhash {
    uint32_t minslotcount;
    jvhasharray *hasharray;
    jvhasharray *biggerarray;
    jvhasharray *smallerarray;
    size_t entries;
    jvhash_calchash_callback calchashcallback;
    jvhash_compare_callback comparecallback;
    jvhash_destroy_callback destroycallback;
    size_t linkoffset;
    void *userdata;
    /* The array of minimum size lives in the record: a table starts, and returns by
     * shrinking or clearing, without an allocation of its own. */
    jvhasharray firstarray;
    jvhashslot firstslots[JV_HASH_MIN_SLOTS];
};

/* The arrays in enumeration order: the target of a running resize (or NULL), then the
 * main array. Within an array, slots from 0 and insertion order within a slot. */
static inline const jvhasharray *jv_hash_enumeration_array(const jvhash *hash, int index)
{
    if (index == 0) {
        return hash->biggerarray != NULL ? hash->biggerarray : hash->smallerarray;
    }
    return hash->hasharray;
}

/* Makes an empty table in caller-provided storage; cannot fail. */
void jv_hash_init(jvhash *hash, size_t linkoffset, jvhash_calchash_callback calchash,
                  jvhash_compare_callback compare, jvhash_destroy_callback destroy, void *userdata);
/* Releases every item and the arrays, not the record. */
void jv_hash_fini(jvhash *hash);

#endif
