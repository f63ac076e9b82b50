/* Blocks of one size carved from slabs that the loop owns: a timeout's registration takes a
 * block without the allocator, and the loop's destruction releases the slabs at once instead
 * of freeing each block (in due order, which scatters the allocator's bins). Released slabs
 * wait in a small process-wide reserve for the next loop: freed to the allocator they join
 * the heap's top, which it hands back to the kernel, and the next burst of timeouts pays a
 * page fault per page again. */
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "async/jvasync_internal.h"
#include "jvlib/jvmalloc.h"

/* Below the allocator's mapping threshold, so a released slab stays in the process's heap
 * for the next one. */
#define SLAB_BYTES 16384
/* 1 MiB of spare slabs for the whole process. */
#define RESERVE_SLABS 64

struct jvasync_pool_slab {
    struct jvasync_pool_slab *next;
    max_align_t blocks[]; /* aligned for any block */
};

struct jvasync_pool_free {
    struct jvasync_pool_free *next;
};

static pthread_mutex_t reserve_lock = PTHREAD_MUTEX_INITIALIZER;
static struct jvasync_pool_slab *reserve;
static size_t reserve_count;

static struct jvasync_pool_slab *slab_get(void)
{
    pthread_mutex_lock(&reserve_lock);
    struct jvasync_pool_slab *slab = reserve;
    if (slab != NULL) {
        reserve = slab->next;
        reserve_count--;
    }
    pthread_mutex_unlock(&reserve_lock);
    return slab != NULL ? slab : jv_malloc(SLAB_BYTES);
}

/* A chain of slabs back to the reserve, the surplus to the allocator. */
static void slabs_put(struct jvasync_pool_slab *slab)
{
    pthread_mutex_lock(&reserve_lock);
    while (slab != NULL && reserve_count < RESERVE_SLABS) {
        struct jvasync_pool_slab *next = slab->next;
        slab->next = reserve;
        reserve = slab;
        reserve_count++;
        slab = next;
    }
    pthread_mutex_unlock(&reserve_lock);
    while (slab != NULL) {
        struct jvasync_pool_slab *next = slab->next;
        jv_free(slab);
        slab = next;
    }
}

void jv_async_pool_init(struct jvasync_pool *pool, size_t block_size)
{
    const size_t align = sizeof(max_align_t);
    pool->block_size = (block_size + align - 1) / align * align;
    pool->slabs = NULL;
    pool->free = NULL;
    pool->bump = NULL;
    pool->bump_end = NULL;
    pool->live = 0;
}

/* Every slab but the newest, whose space is used again from its start. Only with no block
 * live. */
static void pool_shrink(struct jvasync_pool *pool)
{
    struct jvasync_pool_slab *slab = pool->slabs;
    if (slab == NULL)
        return;
    slabs_put(slab->next);
    slab->next = NULL;
    pool->free = NULL;
    pool->bump = (char *)slab->blocks;
    pool->bump_end = (char *)slab + SLAB_BYTES;
}

void *jv_async_pool_take(struct jvasync_pool *pool)
{
    void *block;
    if (pool->free != NULL) {
        block = pool->free;
        pool->free = pool->free->next;
    } else {
        if ((size_t)(pool->bump_end - pool->bump) < pool->block_size) {
            struct jvasync_pool_slab *slab = slab_get();
            if (slab == NULL)
                return NULL;
            slab->next = pool->slabs;
            pool->slabs = slab;
            pool->bump = (char *)slab->blocks;
            pool->bump_end = (char *)slab + SLAB_BYTES;
        }
        block = pool->bump;
        pool->bump += pool->block_size;
    }
    pool->live++;
    return block;
}

void jv_async_pool_give(struct jvasync_pool *pool, void *block)
{
    struct jvasync_pool_free *freed = block;
    freed->next = pool->free;
    pool->free = freed;
    /* A burst of timeouts, once over, leaves one slab behind. */
    if (--pool->live == 0)
        pool_shrink(pool);
}

void jv_async_pool_release(struct jvasync_pool *pool)
{
    slabs_put(pool->slabs);
    jv_async_pool_init(pool, pool->block_size);
}
