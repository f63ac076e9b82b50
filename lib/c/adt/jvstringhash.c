/* Text-keyed map on jvhash: each entry owns a copy of its key and links itself into the
 * table through its own link. */
#include "jvlib/jvstringhash.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "jvlib/jvhash.h"
#include "lib/c/adt/jvhash_internal.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

/* Maps NUL-terminated text keys to caller pointers by giving the generic table its hash, compare
   and release callbacks. Adding copies the key into a new entry and stores its hash there; lookup
   and removal wrap the caller's key in a temporary entry and let the table find its equal. The
   record is also the userdata of the table's callbacks, which is how releasing an entry reaches
   the free callback. */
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
    char keystorage[];
};

/* Folds the key four bytes at a time, first byte highest, rotating the hash left by 5 bits before
   each XOR. "abc" gives 0x00616263; "abcd" fills its group, so one more, empty group rotates
   0x61626364 into 0x2c4c6c8c. An empty key hashes to 0. */
uint32_t jv_hashfunc_string(const char *string)
{
    JV_ASSERT(string != NULL);
    const unsigned char *s = (const unsigned char *)string;
    uint32_t h = 0;
    for (;;) {
        uint32_t group = 0;
        int n = 0;
        while (n < 4 && s[n] != 0) {
            group = (group << 8) | s[n];
            n++;
        }
        h = ((h << 5) | (h >> 27)) ^ group;
        if (n < 4) {
            return h;
        }
        s += 4;
    }
}

static uint32_t jv_stringhash_item_hash(const void *item, void *userdata)
{
    (void)userdata;
    return ((const jvstringhashitem *)item)->keyhash;
}

/* Orders keys by unsigned byte value; a key sorts before its own extensions, since the terminator
   is less than any other byte. */
static int jv_stringhash_item_compare(const void *tableitem, const void *searchitem, void *userdata)
{
    (void)userdata;
    const unsigned char *a = (const unsigned char *)((const jvstringhashitem *)tableitem)->key;
    const unsigned char *b = (const unsigned char *)((const jvstringhashitem *)searchitem)->key;
    while (*a == *b) {
        if (*a == 0) {
            return 0;
        }
        a++;
        b++;
    }
    return *a < *b ? -1 : 1;
}

/* The value goes to the free callback before the entry is freed; without a callback the value is
   left untouched. */
static void jv_stringhash_item_release(void *item, void *userdata)
{
    jvstringhash *stringhash = userdata;
    jvstringhashitem *entry = item;
    if (stringhash->freecallback != NULL) {
        stringhash->freecallback(entry->value, stringhash->userdata);
    }
    jv_free(entry);
}

jvstringhash *jv_stringhash_create(jvstringhash_free_callback freecallback, void *userdata)
{
    jvstringhash *stringhash = jv_malloc(sizeof(*stringhash));
    if (stringhash == NULL) {
        return NULL;
    }
    jv_hash_init(&stringhash->table, offsetof(jvstringhashitem, link), jv_stringhash_item_hash,
                 jv_stringhash_item_compare, jv_stringhash_item_release, stringhash);
    stringhash->hash = &stringhash->table;
    stringhash->freecallback = freecallback;
    stringhash->userdata = userdata;
    return stringhash;
}

jvstringhash *jv_stringhash_create_from(const jvstringhash *source)
{
    JV_ASSERT(source != NULL);
    return jv_stringhash_create(source->freecallback, source->userdata);
}

void jv_stringhash_destroy(jvstringhash *stringhash)
{
    JV_ASSERT(stringhash != NULL);
    /* The table goes first: it lies inside the record, and releasing an entry reads the free
       callback from there. */
    jv_hash_fini(stringhash->hash);
    jv_free(stringhash);
}

void jv_stringhash_clear(jvstringhash *stringhash)
{
    JV_ASSERT(stringhash != NULL);
    jv_hash_clear(stringhash->hash);
}

/* On -1 nothing was stored and the free callback has not run, so the value stays with the caller. */
int jv_stringhash_add(jvstringhash *stringhash, const char *key, void *value)
{
    JV_ASSERT(stringhash != NULL);
    JV_ASSERT(key != NULL);
    const size_t keysize = strlen(key) + 1;
    /* Keeps the sum below from wrapping into a block too small for the key. */
    if (keysize > SIZE_MAX - sizeof(jvstringhashitem)) {
        return -1;
    }
    jvstringhashitem *item = jv_malloc(sizeof(*item) + keysize);
    if (item == NULL) {
        return -1;
    }
    memcpy(item->keystorage, key, keysize);
    item->key = item->keystorage;
    item->keyhash = jv_hashfunc_string(key);
    item->value = value;
    item->link.next = NULL;
    item->link.prev = NULL;
    jv_hash_add(stringhash->hash, item);
    return 0;
}

static jvstringhashitem *find(jvstringhash *stringhash, const char *key)
{
    /* The hash and compare callbacks read only keyhash and key, so the caller's key is borrowed
       without a copy and never written. */
    jvstringhashitem search = {.key = (char *)key, .value = NULL, .keyhash = jv_hashfunc_string(key)};
    return jv_hash_lookup(stringhash->hash, &search);
}

int jv_stringhash_remove(jvstringhash *stringhash, const char *key)
{
    JV_ASSERT(stringhash != NULL);
    JV_ASSERT(key != NULL);
    jvstringhashitem *item = find(stringhash, key);
    if (item == NULL) {
        return -1;
    }
    jv_hash_remove(stringhash->hash, item);
    jv_stringhash_item_release(item, stringhash);
    return 0;
}

/* NULL means either a missing key or a stored NULL value. */
void *jv_stringhash_lookup(jvstringhash *stringhash, const char *key)
{
    JV_ASSERT(stringhash != NULL);
    JV_ASSERT(key != NULL);
    jvstringhashitem *item = find(stringhash, key);
    return item != NULL ? item->value : NULL;
}

/* Either output pointer may be NULL. At the end of an enumeration the outputs become NULL as well.
   The key is the entry's own copy, valid only while the entry exists. */
static jvstringhashitem *hand_out(jvstringhashitem *item, const char **key, void **value)
{
    if (key != NULL) {
        *key = item != NULL ? item->key : NULL;
    }
    if (value != NULL) {
        *value = item != NULL ? item->value : NULL;
    }
    return item;
}

jvstringhashitem *jv_stringhash_enumerate_start(jvstringhash *stringhash, const char **key, void **value)
{
    JV_ASSERT(stringhash != NULL);
    return hand_out(jv_hash_enumerate_start(stringhash->hash), key, value);
}

/* The cursor is the entry itself, so removing that entry also frees the cursor. */
jvstringhashitem *jv_stringhash_enumerate_next(jvstringhash *stringhash, const jvstringhashitem *cursor,
                                               const char **key, void **value)
{
    JV_ASSERT(stringhash != NULL);
    JV_ASSERT(cursor != NULL);
    return hand_out(jv_hash_enumerate_next(stringhash->hash, cursor), key, value);
}
