#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "async/jvasync_internal.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

/* Heap position of an item taken out of the heap while its cancellation is still to complete. */
#define NOT_IN_HEAP SIZE_MAX

struct jvasync_timeout_item {
    jvasyncop operation; /* the handle callers hold: one allocation per timeout */
    size_t index;        /* position in the heap, or NOT_IN_HEAP */
    jvasync_timeout_callback callback;
    void *argument;
    struct jvasync_timeout *timeout;
};

/* Due times, the wait and the firing all read the precise monotonic clock in microseconds: a
 * coarse or millisecond clock would let a timeout fire before its delay has passed (the
 * kernel's coarse clock can lag by more than its stated tick under a hypervisor). */
static uint64_t monotonic_us(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u;
}

static uint64_t now_us(const struct jvasync_timeout *timeout)
{
    return monotonic_us() - timeout->start;
}

struct jvasync_timeout *jv_async_timeout_create(void)
{
    struct jvasync_timeout *timeout = jv_cmalloc(sizeof(*timeout));
    if (timeout == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvasync timeout context");
        return NULL;
    }
    timeout->capacity = 16;
    timeout->heap = jv_malloc(timeout->capacity * sizeof(*timeout->heap));
    if (timeout->heap == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvasync timeout list");
        jv_free(timeout);
        return NULL;
    }
    timeout->start = monotonic_us();
    jv_async_pool_init(&timeout->items, sizeof(struct jvasync_timeout_item));
    return timeout;
}

static int earlier(const struct jvasync_timeout_entry *a, const struct jvasync_timeout_entry *b)
{
    return a->due < b->due || (a->due == b->due && a->number < b->number);
}

static void place(struct jvasync_timeout *timeout, size_t index, const struct jvasync_timeout_entry *entry)
{
    timeout->heap[index] = *entry;
    entry->item->index = index;
}

static void sift_up(struct jvasync_timeout *timeout, size_t index, struct jvasync_timeout_entry entry)
{
    while (index > 0) {
        size_t parent = (index - 1) / 2;
        if (!earlier(&entry, &timeout->heap[parent]))
            break;
        place(timeout, index, &timeout->heap[parent]);
        index = parent;
    }
    place(timeout, index, &entry);
}

static void sift_down(struct jvasync_timeout *timeout, size_t index, struct jvasync_timeout_entry entry)
{
    const size_t count = timeout->count;
    for (;;) {
        size_t child = 2 * index + 1;
        if (child >= count)
            break;
        if (child + 1 < count && earlier(&timeout->heap[child + 1], &timeout->heap[child]))
            child++;
        if (!earlier(&timeout->heap[child], &entry))
            break;
        place(timeout, index, &timeout->heap[child]);
        index = child;
    }
    place(timeout, index, &entry);
}

/* Takes the item out of the heap wherever it sits. */
static void heap_remove(struct jvasync_timeout *timeout, struct jvasync_timeout_item *item)
{
    const size_t index = item->index;
    JV_ASSERT(index < timeout->count && timeout->heap[index].item == item);
    item->index = NOT_IN_HEAP;
    const struct jvasync_timeout_entry last = timeout->heap[--timeout->count];
    if (last.item == item)
        return;
    if (index > 0 && earlier(&last, &timeout->heap[(index - 1) / 2]))
        sift_up(timeout, index, last);
    else
        sift_down(timeout, index, last);
}

/* Heap sort of a min-heap's entries in place: the earliest ends last. The items are not
 * touched (their positions no longer matter). */
static void sort_descending(struct jvasync_timeout_entry *entries, size_t count)
{
    for (size_t end = count; end > 1;) {
        --end;
        const struct jvasync_timeout_entry moved = entries[end];
        entries[end] = entries[0];
        size_t index = 0;
        for (;;) {
            size_t child = 2 * index + 1;
            if (child >= end)
                break;
            if (child + 1 < end && earlier(&entries[child + 1], &entries[child]))
                child++;
            if (!earlier(&entries[child], &moved))
                break;
            entries[index] = entries[child];
            index = child;
        }
        entries[index] = moved;
    }
}

/* Completion of a cancelled timeout. */
static void timeout_complete(void *argument)
{
    struct jvasync_timeout_item *item = argument;
    if (item->index != NOT_IN_HEAP)
        heap_remove(item->timeout, item);
    item->callback(ECANCELED, item->argument);
    jv_async_pool_give(&item->timeout->items, item);
}

/* Due order of the heap's entries for the destruction, as positions in the low 32 bits of
 * the returned keys (jv_free them): a radix sort on the due times, then registration order
 * within each run of equal due times. NULL when the due times span 2^32 microseconds or more,
 * a run of equal ones is long, or memory is short: the caller sorts otherwise. */
#define LONGEST_EQUAL_RUN 256
static uint64_t *radix_order(const struct jvasync_timeout_entry *entries, size_t count)
{
    if (count > UINT32_MAX)
        return NULL;
    uint64_t low = entries[0].due, high = entries[0].due;
    for (size_t i = 1; i < count; i++) {
        if (entries[i].due < low)
            low = entries[i].due;
        if (entries[i].due > high)
            high = entries[i].due;
    }
    if (high - low > UINT32_MAX)
        return NULL;
    uint64_t *keys = jv_malloc(2 * count * sizeof(*keys));
    if (keys == NULL)
        return NULL;
    uint64_t *other = keys + count;
    for (size_t i = 0; i < count; i++)
        keys[i] = (entries[i].due - low) << 32 | i;
    const unsigned bits = high == low ? 0 : 64 - (unsigned)__builtin_clzll(high - low);
    for (unsigned shift = 32; shift < 32 + bits; shift += 8) {
        size_t counts[257] = {0};
        for (size_t i = 0; i < count; i++)
            counts[((keys[i] >> shift) & 0xff) + 1]++;
        for (unsigned d = 1; d < 257; d++)
            counts[d] += counts[d - 1];
        for (size_t i = 0; i < count; i++)
            other[counts[(keys[i] >> shift) & 0xff]++] = keys[i];
        uint64_t *swap = keys;
        keys = other;
        other = swap;
    }
    /* The passes swapped the halves: keep the sorted ones at the block's start. */
    if (keys > other) {
        for (size_t i = 0; i < count; i++)
            other[i] = keys[i];
        keys = other;
    }
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && keys[end] >> 32 == keys[start] >> 32)
            end++;
        if (end - start > LONGEST_EQUAL_RUN) {
            jv_free(keys);
            return NULL;
        }
        for (size_t i = start + 1; i < end; i++) {
            const uint64_t key = keys[i];
            const uint64_t number = entries[(uint32_t)key].number;
            size_t j = i;
            while (j > start && entries[(uint32_t)keys[j - 1]].number > number) {
                keys[j] = keys[j - 1];
                j--;
            }
            keys[j] = key;
        }
        start = end;
    }
    return keys;
}

void jv_async_timeout_destroy(jvasync *jvasync)
{
    struct jvasync_timeout *timeout = jvasync->timeout;
    if (timeout == NULL)
        return;
    /* Cancelled timeouts that firing already took out of the heap (only while a process
     * call runs, so normally none). */
    if (jvasync->operations != NULL) {
        jvlistlink *link = jvasync->operations->tocancelops->head;
        while (link != NULL) {
            jvasyncop *operation = (jvasyncop *)link;
            link = link->next;
            struct jvasync_timeout_item *item = operation->argument;
            if (operation->complete == timeout_complete && item->index == NOT_IN_HEAP) {
                jv_async_operation_unlink(jvasync->operations, &item->operation);
                item->callback(ECANCELED, item->argument);
            }
        }
    }
    /* Every handle left in the operation lists is a pending timeout's, completed below: the
     * lists are emptied at once rather than unlinked item by item, the heap's own entries are
     * put in due order, so each timeout is visited once, for its callback, and the items go
     * with their slabs at the end. */
    if (jvasync->operations != NULL) {
        jv_list_init(jvasync->operations->activeops);
        jv_list_init(jvasync->operations->tocancelops);
    }
    timeout->destroying = 1;
    struct jvasync_timeout_entry *entries = timeout->heap;
    size_t count = timeout->count;
    timeout->heap = NULL;
    timeout->count = 0;
    timeout->capacity = 0;
    uint64_t *order = count > 1 ? radix_order(entries, count) : NULL;
    if (order != NULL) {
        for (size_t i = 0; i < count; i++) {
            if (i + 4 < count)
                __builtin_prefetch(entries[(uint32_t)order[i + 4]].item);
            struct jvasync_timeout_item *item = entries[(uint32_t)order[i]].item;
            item->callback(ECANCELED, item->argument);
        }
        jv_free(order);
    } else {
        sort_descending(entries, count);
        for (size_t i = count; i-- > 0;) {
            struct jvasync_timeout_item *item = entries[i].item;
            if (i > 0)
                __builtin_prefetch(entries[i - 1].item);
            item->callback(ECANCELED, item->argument);
        }
    }
    jv_free(entries);
    /* Timeouts registered by those callbacks. */
    while (timeout->count > 0) {
        struct jvasync_timeout_item *item = timeout->heap[0].item;
        heap_remove(timeout, item);
        jv_async_operation_unlink(jvasync->operations, &item->operation);
        item->callback(ECANCELED, item->argument);
    }
    jv_free(timeout->heap);
    jv_async_pool_release(&timeout->items);
    jv_free(timeout);
    jvasync->timeout = NULL;
}

jvasyncop *jv_async_register_timeout_ms(jvasync *jvasync, uint32_t milliseconds,
                                        jvasync_timeout_callback callback, void *argument)
{
    JV_ASSERT(jvasync != NULL);
    JV_ASSERT(callback != NULL);
    struct jvasync_timeout *timeout = jvasync->timeout;
    uint64_t now = now_us(timeout);
    if (timeout->count == timeout->capacity) {
        size_t capacity = timeout->capacity == 0 ? 16 : timeout->capacity * 2;
        struct jvasync_timeout_entry *heap = jv_realloc(timeout->heap, capacity * sizeof(*heap));
        if (heap == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a timeout");
            return NULL;
        }
        timeout->heap = heap;
        timeout->capacity = capacity;
    }
    struct jvasync_timeout_item *item = jv_async_pool_take(&timeout->items);
    if (item == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a timeout");
        return NULL;
    }
    jv_async_operation_init(jvasync->operations, &item->operation, timeout_complete, item);
    item->callback = callback;
    item->argument = argument;
    item->timeout = timeout;
    const uint64_t due = now + (uint64_t)milliseconds * 1000u;
    const struct jvasync_timeout_entry entry = {due, timeout->registered++, item};
    timeout->count++;
    sift_up(timeout, timeout->count - 1, entry);
    return &item->operation;
}

int32_t jv_async_get_timeout_ms(jvasync *jvasync)
{
    JV_ASSERT(jvasync != NULL);
    struct jvasync_timeout *timeout = jvasync->timeout;
    if (timeout->count == 0)
        return -1;
    const uint64_t due = timeout->heap[0].due;
    uint64_t now = now_us(timeout);
    if (due <= now)
        return 0;
    uint64_t left = due - now;
    uint64_t ms = (left + 999) / 1000;
    return ms > INT32_MAX ? INT32_MAX : (int32_t)ms;
}

jv_error jv_async_timeout_fire(jvasync *jvasync)
{
    struct jvasync_timeout *timeout = jvasync->timeout;
    if (timeout->count == 0)
        return JV_ERROR_INCOMPLETE;
    uint64_t now = now_us(timeout);
    /* The earliest is looked at again after every callback: it may have added or cancelled
     * timeouts. A cancelled one leaves the heap and is left to the completion of cancelled
     * operations, which calls it with 125. */
    while (timeout->count > 0) {
        if (timeout->heap[0].due > now)
            break;
        struct jvasync_timeout_item *item = timeout->heap[0].item;
        heap_remove(timeout, item);
        if (item->operation.canceled)
            continue;
        jv_async_operation_unlink(jvasync->operations, &item->operation);
        item->callback(JV_ERROR_TIMED_OUT, item->argument);
        jv_async_pool_give(&timeout->items, item);
    }
    return timeout->count == 0 ? JV_ERROR_NONE : JV_ERROR_INCOMPLETE;
}
