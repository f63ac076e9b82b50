/* Intrusive chained hash table that grows and shrinks incrementally. Items carry their own
 * jvlistlink at a fixed offset. Array sizes run 5, 21, 85, 341, ... (4n + 1): a growth
 * starts when the main array holds slotcount - slotcount/10 items, a shrink when it holds
 * slotcount/10 or fewer; while a resize runs, every add and remove moves one item from the
 * old array to the new one, and a lookup that finds its item in the old array moves it,
 * so no operation rehashes the whole table.
 *
 * Enumeration order: while migrating the new array's slots, then the old array's; slot by
 * slot from 0, insertion order within a slot. No add, remove or lookup between the calls
 * of one enumeration. The table owns its arrays, the caller its items: the table hands an
 * item to the destroy callback when an equal item replaces it and on clear/destroy;
 * jv_hash_remove only unlinks. One thread at a time; no locks. */
#ifndef JVLIB_JVHASH_H
#define JVLIB_JVHASH_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvexport.h"
#include "jvlib/jvlist.h"

JV_BEGIN_DECLS

typedef struct jvhash jvhash;

typedef uint32_t (*jvhash_calchash_callback)(const void *item, void *userdata);
/* 0 when the table item equals the search item. */
typedef int (*jvhash_compare_callback)(const void *tableitem, const void *searchitem, void *userdata);
typedef void (*jvhash_destroy_callback)(void *item, void *userdata);

JV_EXPORT jvhash *jv_hash_create(size_t linkoffset, jvhash_calchash_callback calchash,
                                 jvhash_compare_callback compare, jvhash_destroy_callback destroy,
                                 void *userdata);
/* An empty table with the same link offset, callbacks and user data. */
JV_EXPORT jvhash *jv_hash_create_from(const jvhash *hash);
JV_EXPORT void jv_hash_destroy(jvhash *hash);
/* Releases every item and returns to the minimum size. */
JV_EXPORT void jv_hash_clear(jvhash *hash);
/* Links the item; an equal item already in the table is unlinked and released first. */
JV_EXPORT void jv_hash_add(jvhash *hash, void *item);
/* Unlinks that very item (by identity) without releasing it; unknown items are ignored. */
JV_EXPORT void jv_hash_remove(jvhash *hash, void *item);
/* The item equal to the search item (which needs only what the callbacks read), or NULL. */
JV_EXPORT void *jv_hash_lookup(jvhash *hash, const void *searchitem);
JV_EXPORT void *jv_hash_enumerate_start(jvhash *hash);
JV_EXPORT void *jv_hash_enumerate_next(jvhash *hash, const void *item);

/* Entries and slot counts of the main, bigger and smaller arrays (0 for an absent array);
 * every out-pointer is optional. */
JV_EXPORT void jv_hash_get_statistics(const jvhash *hash, uint32_t *mainentries, uint32_t *mainslots,
                                      uint32_t *biggerentries, uint32_t *biggerslots,
                                      uint32_t *smallerentries, uint32_t *smallerslots);

JV_END_DECLS

#endif
