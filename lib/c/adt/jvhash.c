/* Incrementally resized intrusive hash table. While a growth or shrink runs, the table has
 * a main array and a target array; new items go to the target and each add/remove moves
 * one more item across, so the cost of a resize is spread over later operations. */
#include "jvlib/jvhash.h"

#include <stdint.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/adt/jvhash_internal.h"
#include "lib/c/util/jvassert.h"

/* Keeps caller-allocated items in chained slots, linked through a jvlistlink that sits linkoffset
   bytes into each item. Adding and removing check the fill level and may start a migration to a
   second array; later adds, removes and some lookups carry items across until the main array is
   empty and the target takes its place. Until then an item may be in either array, so searches and
   enumeration cover both. The table owns its items and releases them through destroycallback,
   except for those taken out with jv_hash_remove. */
static jvlistlink *link_of(const jvhash *hash, const void *item)
{
    return (jvlistlink *)((char *)item + hash->linkoffset);
}

static void *item_of(const jvhash *hash, const jvlistlink *link)
{
    return (char *)link - hash->linkoffset;
}

/* At most one of the two pointers is set, as a new migration starts only when there is no target.
   NULL means that no migration is running. */
static jvhasharray *target_of(const jvhash *hash)
{
    return hash->biggerarray != NULL ? hash->biggerarray : hash->smallerarray;
}

/* Hashes are not stored but computed again at each use, so whatever the callback reads in an item
   must stay unchanged while the item is in the table. */
static uint32_t item_hash(const jvhash *hash, const void *item)
{
    return hash->calchashcallback(item, hash->userdata);
}

/* The record and its slots in one allocation (small tables are made for every JSON
 * object, so this halves their allocations). */
static jvhasharray *jv_hash_array_create(uint32_t slotcount)
{
    JV_ASSERT(slotcount >= JV_HASH_MIN_SLOTS);
    const size_t bytes = (size_t)slotcount * sizeof(jvhashslot);
    /* Dividing back detects a wrapped product: with a 32-bit size_t and 8-byte slots, 536870912
       slots would give 0 bytes. */
    if (bytes / sizeof(jvhashslot) != slotcount || bytes > SIZE_MAX - sizeof(jvhasharray)) {
        JV_LOG(7, "not enough memory for hash array slots (%lu bytes)", (unsigned long)bytes);
        return NULL;
    }
    jvhasharray *array = jv_cmalloc(sizeof(jvhasharray) + bytes);
    if (array == NULL) {
        JV_LOG(7, "not enough memory for hash array slots (%lu bytes)", (unsigned long)bytes);
        return NULL;
    }
    /* The slots start right behind the record, so freeing the record frees them too. */
    array->slots = (jvhashslot *)(array + 1);
    array->slotcount = slotcount;
    return array;
}

static void jv_hash_array_destroy(jvhash *hash, jvhasharray *array)
{
    /* firstarray is part of the jvhash record and must not be freed by itself. */
    if (array != &hash->firstarray) {
        jv_free(array);
    }
}

/* The record's own array of minimum size, emptied; only while neither array uses it. */
static jvhasharray *first_array(jvhash *hash)
{
    memset(hash->firstslots, 0, sizeof(hash->firstslots));
    hash->firstarray.slotcount = JV_HASH_MIN_SLOTS;
    hash->firstarray.slots = hash->firstslots;
    hash->firstarray.entries = 0;
    hash->firstarray.scanfrom = 0;
    return &hash->firstarray;
}

/* The slot depends on the array's size, so it must be worked out for each array: hash 17 is in
   slot 2 of 5 but in slot 17 of 21. */
static jvhashslot *slot_for(const jvhasharray *array, uint32_t h)
{
    return &array->slots[h % array->slotcount];
}

/* Appends at the end of the item's slot. */
static void jv_hash_array_insert(jvhasharray *array, uint32_t h, jvlistlink *link)
{
    jv_list_add_tail(slot_for(array, h), link);
    array->entries++;
}

/* Lowers only the array's count. A caller that takes the item out of the table lowers
   hash->entries as well; a migration leaves that total alone. */
static void array_unlink(jvhasharray *array, jvhashslot *slot, jvlistlink *link)
{
    jv_list_remove(slot, link);
    array->entries--;
}

/* Is this very link in its slot of the array? */
static int jv_hash_array_contains(const jvhasharray *array, uint32_t h, const jvlistlink *link)
{
    /* Compares addresses, not contents, so an equal but different item does not count. */
    for (const jvlistlink *l = slot_for(array, h)->head; l != NULL; l = l->next) {
        if (l == link) {
            return 1;
        }
    }
    return 0;
}

/* First link of the slot whose item equals the search item. */
static jvlistlink *jv_hash_array_find(const jvhash *hash, const jvhasharray *array, uint32_t h,
                                      const void *searchitem)
{
    /* The search item is only passed to the callbacks; its link is not read, so it need not be in
       a table. */
    for (jvlistlink *l = slot_for(array, h)->head; l != NULL; l = l->next) {
        if (hash->comparecallback(item_of(hash, l), searchitem, hash->userdata) == 0) {
            return l;
        }
    }
    return NULL;
}

/* Unlinks and releases the first item equal to the given one, if any. */
static void jv_hash_array_take_equal(jvhash *hash, jvhasharray *array, uint32_t h, const void *item)
{
    jvlistlink *link = jv_hash_array_find(hash, array, h, item);
    if (link != NULL) {
        /* Unlinked and uncounted before the callback, which may free the item and with it the
           link. */
        array_unlink(array, slot_for(array, h), link);
        hash->entries--;
        hash->destroycallback(item_of(hash, link), hash->userdata);
    }
}

static void jv_hash_array_release_all(jvhash *hash, jvhasharray *array)
{
    for (uint32_t i = 0; i < array->slotcount; i++) {
        jvhashslot *slot = &array->slots[i];
        /* Starts again from the head each time because the callback may have freed the previous
           link. */
        while (slot->head != NULL) {
            jvlistlink *link = slot->head;
            array_unlink(array, slot, link);
            hash->entries--;
            hash->destroycallback(item_of(hash, link), hash->userdata);
        }
    }
}

static jvlistlink *jv_hash_array_slot_first(const jvhasharray *array, uint32_t index)
{
    return array->slots[index].head;
}

/* First link in the first non-empty slot at or after index, or NULL. */
static jvlistlink *jv_hash_array_first_from(const jvhasharray *array, uint32_t index)
{
    for (uint32_t i = index; i < array->slotcount; i++) {
        jvlistlink *link = jv_hash_array_slot_first(array, i);
        if (link != NULL) {
            return link;
        }
    }
    return NULL;
}

static jvlistlink *jv_hash_array_first(const jvhasharray *array)
{
    return jv_hash_array_first_from(array, 0);
}

/* Ends a migration once the main array is empty: the target becomes the main array and both target
   pointers are cleared. Does nothing while items remain or when no migration runs. */
static void jv_hash_finish_migration(jvhash *hash)
{
    if (hash->hasharray->entries != 0) {
        return;
    }
    jvhasharray *target = target_of(hash);
    if (target == NULL) {
        return;
    }
    if (target == hash->biggerarray) {
        JV_LOG(13, "replacing the main hash array with the bigger one");
    } else {
        JV_LOG(13, "replacing the main hash array with the smaller one");
    }
    /* Must come before the reassignment below, which drops the last pointer to the old array. */
    jv_hash_array_destroy(hash, hash->hasharray);
    hash->hasharray = target;
    hash->biggerarray = NULL;
    hash->smallerarray = NULL;
}

/* Moves the first item of the main array (lowest non-empty slot) to the target. */
static void jv_hash_migrate_one(jvhash *hash)
{
    jvhasharray *main = hash->hasharray;
    jvhasharray *target = target_of(hash);
    JV_ASSERT(target != NULL);
    if (main->entries > 0) {
        uint32_t i = main->scanfrom;
        /* Needs no bound: entries is above 0, and a main array gains no items during a migration,
           so a filled slot exists at or after scanfrom. */
        while (main->slots[i].head == NULL) {
            i++;
        }
        main->scanfrom = i;
        jvlistlink *link = main->slots[i].head;
        uint32_t h = item_hash(hash, item_of(hash, link));
        array_unlink(main, &main->slots[i], link);
        /* Taking from the head and appending at the tail keeps the order of items that share a
           slot in both arrays. */
        jv_hash_array_insert(target, h, link);
    }
    /* Also called when the main array was already empty, because the calling add or remove may
       have taken its last item. */
    jv_hash_finish_migration(hash);
}

/* Allocates the target of n slots; on failure the table stays stable (the next add or
 * remove tries again). */
static void start_migration(jvhash *hash, uint32_t n, int bigger)
{
    jvhasharray *main = hash->hasharray;
    JV_LOG(13, bigger ? "start growing hashtable to %lu slots" : "start shrinking hashtable to %lu slots",
           (unsigned long)n);
    /* The embedded array is free for this: n is the minimum only when shrinking, and then the main
       array is a larger, allocated one. Shrinking to 5 slots thus cannot fail. */
    jvhasharray *target = n == hash->minslotcount ? first_array(hash) : jv_hash_array_create(n);
    if (target == NULL) {
        JV_LOG(7,
               bigger ? "not enough memory to grow the hashtable from %lu to %lu slots"
                      : "not enough memory to shrink the hashtable from %lu to %lu slots",
               (unsigned long)main->slotcount, (unsigned long)n);
        return;
    }
    /* Clearing the table in the middle of a growth can leave an old scanfrom in the embedded
       array, and items in lower slots would then be missed. */
    main->scanfrom = 0;
    if (bigger) {
        hash->biggerarray = target;
    } else {
        hash->smallerarray = target;
    }
}

void jv_hash_init(jvhash *hash, size_t linkoffset, jvhash_calchash_callback calchash,
                  jvhash_compare_callback compare, jvhash_destroy_callback destroy, void *userdata)
{
    JV_ASSERT(calchash != NULL);
    JV_ASSERT(compare != NULL);
    JV_ASSERT(destroy != NULL);
    memset(hash, 0, sizeof(*hash));
    hash->minslotcount = JV_HASH_MIN_SLOTS;
    JV_LOG(13, "create an initial hash array of size %lu", (unsigned long)hash->minslotcount);
    /* hasharray now points into the record itself, so an initialized jvhash must not be moved or
       copied bytewise. */
    hash->hasharray = first_array(hash);
    hash->calchashcallback = calchash;
    hash->comparecallback = compare;
    hash->destroycallback = destroy;
    hash->linkoffset = linkoffset;
    hash->userdata = userdata;
}

jvhash *jv_hash_create(size_t linkoffset, jvhash_calchash_callback calchash, jvhash_compare_callback compare,
                       jvhash_destroy_callback destroy, void *userdata)
{
    jvhash *hash = jv_malloc(sizeof(*hash));
    if (hash == NULL) {
        JV_LOG(7, "not enough memory for jvhash structure");
        return NULL;
    }
    jv_hash_init(hash, linkoffset, calchash, compare, destroy, userdata);
    return hash;
}

/* Takes over the callbacks, link offset and userdata pointer but no items; the new table starts
   empty at minimum size. */
jvhash *jv_hash_create_from(const jvhash *source)
{
    JV_ASSERT(source != NULL);
    jvhash *hash = jv_malloc(sizeof(*hash));
    if (hash == NULL) {
        JV_LOG(7, "not enough memory for duplicating hashtable");
        return NULL;
    }
    jv_hash_init(hash, source->linkoffset, source->calchashcallback, source->comparecallback,
                 source->destroycallback, source->userdata);
    return hash;
}

/* Empties both arrays and frees the target, but leaves the main array in place for the caller to
   free or reuse. */
static void release_everything(jvhash *hash)
{
    if (hash->biggerarray != NULL) {
        jv_hash_array_release_all(hash, hash->biggerarray);
    }
    if (hash->smallerarray != NULL) {
        jv_hash_array_release_all(hash, hash->smallerarray);
    }
    jv_hash_array_release_all(hash, hash->hasharray);
    /* Freed only after the callbacks have run for the items of both arrays. */
    if (hash->biggerarray != NULL) {
        jv_hash_array_destroy(hash, hash->biggerarray);
    }
    if (hash->smallerarray != NULL) {
        jv_hash_array_destroy(hash, hash->smallerarray);
    }
    hash->biggerarray = NULL;
    hash->smallerarray = NULL;
}

void jv_hash_clear(jvhash *hash)
{
    JV_ASSERT(hash != NULL);
    release_everything(hash);
    /* If the embedded array is the main one, it is already empty and stays in use. Otherwise it is
       unused by now, even if it was the target of a shrink. */
    if (hash->hasharray != &hash->firstarray) {
        jv_hash_array_destroy(hash, hash->hasharray);
        hash->hasharray = first_array(hash);
    }
}

/* Leaves no main array behind, so the record needs jv_hash_init before it can be used again. */
void jv_hash_fini(jvhash *hash)
{
    JV_ASSERT(hash != NULL);
    release_everything(hash);
    JV_ASSERT(hash->entries == 0);
    jv_hash_array_destroy(hash, hash->hasharray);
    hash->hasharray = NULL;
}

void jv_hash_destroy(jvhash *hash)
{
    jv_hash_fini(hash);
    jv_free(hash);
}

/* Takes ownership of the item and first releases an equal one. The item must not be in the table
   already, as it would be found as its own equal and released before being linked. */
void jv_hash_add(jvhash *hash, void *item)
{
    JV_ASSERT(hash != NULL);
    JV_ASSERT(item != NULL);
    uint32_t h = item_hash(hash, item);
    jvhasharray *main = hash->hasharray;
    jvhasharray *target = target_of(hash);

    jv_hash_array_take_equal(hash, main, h, item);
    /* During a migration the equal item may be in either array. */
    if (target != NULL) {
        jv_hash_array_take_equal(hash, target, h, item);
    }

    jvhasharray *inuse = target != NULL ? target : main;
    jv_hash_array_insert(inuse, h, link_of(hash, item));
    /* Grows at about 90 percent: 5 slots at 5 items, 21 slots at 19 (21 - 2). A target is not
       tested; after growth starts with 5 items, five more adds finish the move with 10 items in 21
       slots. */
    if (inuse == main && main->entries >= main->slotcount - main->slotcount / 10) {
        /* Keeps 4 * slotcount + 1 within 32 bits; a table at that size stays as it is and its slot
           lists get longer. */
        if (main->slotcount <= (UINT32_MAX - 1) / 4) {
            start_migration(hash, 4 * main->slotcount + 1, 1);
        }
    }
    hash->entries++;
    /* target was read before a growth could start above, so the add that starts a migration moves
       nothing itself. */
    if (inuse == target) {
        jv_hash_migrate_one(hash);
    }
}

/* Takes out this very item, not an equal one, and does not call destroycallback, so the item
   passes back to the caller. An item that is not in the table is ignored. */
void jv_hash_remove(jvhash *hash, void *item)
{
    JV_ASSERT(hash != NULL);
    JV_ASSERT(item != NULL);
    uint32_t h = item_hash(hash, item);
    jvlistlink *link = link_of(hash, item);
    jvhasharray *target = target_of(hash);
    jvhasharray *found = NULL;
    if (target != NULL && jv_hash_array_contains(target, h, link)) {
        found = target;
    } else if (jv_hash_array_contains(hash->hasharray, h, link)) {
        found = hash->hasharray;
    } else {
        return;
    }
    array_unlink(found, slot_for(found, h), link);
    hash->entries--;

    if (target != NULL) {
        jv_hash_migrate_one(hash);
        /* No shrink is considered during a migration, which keeps it to one target at a time. */
        return;
    }
    jvhasharray *main = hash->hasharray;
    /* Shrinks at about 10 percent: 21 slots at 2 items. The distance from the growth limit keeps a
       few adds and removes from switching sizes back and forth. */
    if (main->entries <= main->slotcount / 10 && main->slotcount > hash->minslotcount) {
        /* Reverses the growth step 4n + 1, so sizes run 5, 21, 85, 341 in both directions. */
        uint32_t n = (main->slotcount - 1) / 4;
        if (n < hash->minslotcount) {
            n = hash->minslotcount;
        }
        start_migration(hash, n, 0);
    }
}

/* Can change the table: a hit in the main array during a migration moves the item to the target.
   Such a lookup in the middle of an enumeration can make the enumeration miss that item. */
void *jv_hash_lookup(jvhash *hash, const void *searchitem)
{
    JV_ASSERT(hash != NULL);
    JV_ASSERT(searchitem != NULL);
    uint32_t h = item_hash(hash, searchitem);
    jvhasharray *main = hash->hasharray;
    jvhasharray *target = target_of(hash);
    /* The target is searched first, as new and recently found items are there. */
    jvlistlink *link = jv_hash_array_find(hash, target != NULL ? target : main, h, searchitem);
    if (link != NULL) {
        return item_of(hash, link);
    }
    if (target == NULL) {
        return NULL;
    }
    link = jv_hash_array_find(hash, main, h, searchitem);
    if (link == NULL) {
        return NULL;
    }
    /* Found in the old array: move it on, so hot items leave the old array first. */
    array_unlink(main, slot_for(main, h), link);
    jv_hash_array_insert(target, h, link);
    /* The moved item may have been the last one in the main array. */
    jv_hash_finish_migration(hash);
    return item_of(hash, link);
}

/* Begins with the target, if there is one, and uses the main array only when the target has no
   items; NULL means an empty table. */
void *jv_hash_enumerate_start(jvhash *hash)
{
    JV_ASSERT(hash != NULL);
    jvhasharray *target = target_of(hash);
    jvlistlink *link = NULL;
    if (target != NULL) {
        link = jv_hash_array_first(target);
    }
    if (link == NULL) {
        link = jv_hash_array_first(hash->hasharray);
    }
    return link != NULL ? item_of(hash, link) : NULL;
}

/* No position is kept between calls; it is worked out from the item, which must therefore still be
   in the table. To remove items on the way, fetch the next one first. */
void *jv_hash_enumerate_next(jvhash *hash, const void *item)
{
    JV_ASSERT(hash != NULL);
    JV_ASSERT(item != NULL);
    jvlistlink *link = link_of(hash, item);
    if (link->next != NULL) {
        return item_of(hash, link->next);
    }
    uint32_t h = item_hash(hash, item);
    jvhasharray *target = target_of(hash);
    jvhasharray *main = hash->hasharray;
    jvlistlink *following;
    /* The item is the last of its slot here, so comparing it with the slot's tail tells which
       array holds it. */
    if (target != NULL && slot_for(target, h)->tail == link) {
        /* After the last item of slot 17 in 21 slots the search goes on at 18; after slot 20 it
           starts at 21 and finds nothing. */
        following = jv_hash_array_first_from(target, h % target->slotcount + 1);
        if (following == NULL) {
            following = jv_hash_array_first(main);
        }
    } else if (slot_for(main, h)->tail == link) {
        following = jv_hash_array_first_from(main, h % main->slotcount + 1);
    } else {
        JV_LOG(6, "invalid hash item");
        return NULL;
    }
    return following != NULL ? item_of(hash, following) : NULL;
}

/* Output pointers may be NULL for values the caller does not want. An array that does not exist
   reports 0 entries and 0 slots. */
void jv_hash_get_statistics(const jvhash *hash, uint32_t *mainentries, uint32_t *mainslots,
                            uint32_t *biggerentries, uint32_t *biggerslots, uint32_t *smallerentries,
                            uint32_t *smallerslots)
{
    JV_ASSERT(hash != NULL);
    const jvhasharray *arrays[3] = {hash->hasharray, hash->biggerarray, hash->smallerarray};
    uint32_t *entries[3] = {mainentries, biggerentries, smallerentries};
    uint32_t *slots[3] = {mainslots, biggerslots, smallerslots};
    for (int i = 0; i < 3; i++) {
        if (entries[i] != NULL) {
            *entries[i] = arrays[i] != NULL ? (uint32_t)arrays[i]->entries : 0;
        }
        if (slots[i] != NULL) {
            *slots[i] = arrays[i] != NULL ? arrays[i]->slotcount : 0;
        }
    }
}
