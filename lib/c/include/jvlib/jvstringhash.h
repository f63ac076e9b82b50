/* Map from text keys to caller values on the incremental hash table (jvhash.h). Keys are
 * copied and compared exactly (case-sensitive, byte by byte); values are stored as given
 * (NULL allowed) and handed to the optional free callback whenever an entry is released
 * (replaced, removed, cleared, destroyed). Enumeration follows the table's order (not
 * insertion or key order); no add, remove or lookup between the calls of one enumeration.
 * One thread at a time; no locks. */
#ifndef JVLIB_JVSTRINGHASH_H
#define JVLIB_JVSTRINGHASH_H

#include <stdint.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvstringhash jvstringhash;
/* An entry; serves as the enumeration cursor. */
typedef struct jvstringhashitem jvstringhashitem;

typedef void (*jvstringhash_free_callback)(void *value, void *userdata);

/* An empty map, or NULL. */
JV_EXPORT jvstringhash *jv_stringhash_create(jvstringhash_free_callback freecallback, void *userdata);
/* An empty map with the same free callback and user data. */
JV_EXPORT jvstringhash *jv_stringhash_create_from(const jvstringhash *stringhash);
JV_EXPORT void jv_stringhash_destroy(jvstringhash *stringhash);
JV_EXPORT void jv_stringhash_clear(jvstringhash *stringhash);
/* 0, or -1 when memory runs out (then nothing changes). An entry with the same key is
 * released first. */
JV_EXPORT int jv_stringhash_add(jvstringhash *stringhash, const char *key, void *value);
/* 0, or -1 when the key is absent. */
JV_EXPORT int jv_stringhash_remove(jvstringhash *stringhash, const char *key);
/* The value, or NULL for an absent key (and for a stored NULL). */
JV_EXPORT void *jv_stringhash_lookup(jvstringhash *stringhash, const char *key);
/* Cursor of the first/next entry, or NULL at the end (key and value outs then NULL). The key
 * handed out is the entry's own copy. Both outs are optional. */
JV_EXPORT jvstringhashitem *jv_stringhash_enumerate_start(jvstringhash *stringhash, const char **key,
                                                          void **value);
JV_EXPORT jvstringhashitem *jv_stringhash_enumerate_next(jvstringhash *stringhash,
                                                         const jvstringhashitem *cursor, const char **key,
                                                         void **value);

/* The library's string hash: 4 bytes a round, big-endian group, h = rotl(h, 5) ^ group,
 * ending after the round that meets the terminator (so a length that is a multiple of 4
 * takes one more rotation). "abcd" gives 0x2C4C6C8C. */
JV_EXPORT uint32_t jv_hashfunc_string(const char *string);

JV_END_DECLS

#endif
