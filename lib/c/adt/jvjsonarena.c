/* The JSON document's arena: the parser's nodes, member blocks and texts are cut from
 * large blocks, so a parse makes a few allocations instead of one or more per value, and
 * clearing the document releases the blocks whole (the walk before it only reads the
 * nodes, for what later changes put outside the arena).
 *
 * The full-size blocks of the last document released (up to JV_JSON_SPARE_LIMIT of them)
 * are kept for the next parse, in any thread: handing a big tree's pages back to the kernel
 * and faulting them in again for the next document costs more than the parse itself. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "jvlib/jvmalloc.h"
#include "lib/c/adt/jvjson_internal.h"

/* Blocks of 64 KiB come from the heap, below malloc's mapping threshold: a mapped block
 * is unmapped at release and faulted in afresh at the next parse. The spares are the last
 * blocks made, so the heap is not trimmed under the blocks released back to it. */
enum {
    JV_JSON_BLOCK_SIZE = 64 * 1024,
    JV_JSON_FIRST_BLOCK_MIN = 1024,
    /* 64 MiB: about the tree of a 25 MB document. */
    JV_JSON_SPARE_LIMIT = 1024
};

struct jvjsonblock {
    jvjsonblock *next;
    size_t size; /* usable bytes after the header */
};

/* Full-size blocks waiting for the next parse, linked through next. */
static _Atomic(jvjsonblock *) spare_blocks;

/* The header rounded up, so the room after it keeps the alignment of max_align_t. */
static size_t header_size(void)
{
    const size_t align = _Alignof(max_align_t);
    return (sizeof(jvjsonblock) + align - 1) & ~(align - 1);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 /* Linux 5.14 */
#endif

/* A fresh block of the full size or more (a big text's own block) is written through at
 * once, so its pages are faulted in with one call instead of one fault each: per page that
 * is the larger part of a first parse's cost (under a hypervisor above all). Smaller blocks
 * are left alone, as a small parse would pay more for the call than for its few faults.
 * Only a hint: an older kernel refuses it and the pages fault in as they are touched. */
static void prefault(void *start, size_t size)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || size < JV_JSON_BLOCK_SIZE) {
        return;
    }
    const uintptr_t mask = (uintptr_t)page - 1;
    const uintptr_t first = ((uintptr_t)start + mask) & ~mask;
    const uintptr_t end = ((uintptr_t)start + size) & ~mask;
    if (end > first) {
        (void)madvise((void *)first, end - first, MADV_POPULATE_WRITE);
    }
}

static void free_blocks(jvjsonblock *block)
{
    while (block != NULL) {
        jvjsonblock *next = block->next;
        jv_free(block);
        block = next;
    }
}

/* A full-size block from the spare ones, or NULL. */
static jvjsonblock *take_spare(jvjson *json)
{
    if (json->spare == NULL) {
        json->spare = atomic_exchange(&spare_blocks, NULL);
    }
    jvjsonblock *block = json->spare;
    if (block != NULL) {
        json->spare = block->next;
    }
    return block;
}

static void *add_block(jvjson *json, size_t size)
{
    jvjsonblock *block = size == JV_JSON_BLOCK_SIZE ? take_spare(json) : NULL;
    if (block != NULL) {
        json->sparesused++;
    } else {
        if (size > SIZE_MAX - header_size()) {
            return NULL;
        }
        block = jv_malloc(header_size() + size);
        if (block == NULL) {
            return NULL;
        }
        block->size = size;
        prefault(block, header_size() + size);
    }
    if (size == JV_JSON_BLOCK_SIZE) {
        json->fullblocks++;
    }
    block->next = json->blocks;
    json->blocks = block;
    json->blockfree = (char *)block + header_size();
    json->blockend = json->blockfree + size;
    return block;
}

void jv_json_arena_reserve(jvjson *json, size_t textlength)
{
    /* A document's tree takes up to about four times its text (short values, each a node
     * of its own): a small one then fits in its first block. */
    size_t size = textlength < JV_JSON_BLOCK_SIZE / 4 ? textlength * 4 : JV_JSON_BLOCK_SIZE;
    if (size < JV_JSON_FIRST_BLOCK_MIN) {
        size = JV_JSON_FIRST_BLOCK_MIN;
    }
    if (json->blocks == NULL) {
        add_block(json, size); /* on failure the first allocation tries again */
    }
}

void *jv_json_arena_grow(jvjson *json, size_t bytes)
{
    const size_t aligned = (bytes + 7) & ~(size_t)7;
    if (aligned < bytes) {
        return NULL;
    }
    const size_t left = jv_json_arena_left(json);
    if (aligned > JV_JSON_BLOCK_SIZE / 4 && left >= JV_JSON_BLOCK_SIZE / 4) {
        /* A big text gets a block of its own behind the current one, whose free room stays
         * in use. */
        jvjsonblock *block = aligned <= SIZE_MAX - header_size() ? jv_malloc(header_size() + aligned) : NULL;
        if (block == NULL) {
            return NULL;
        }
        block->size = aligned;
        prefault(block, header_size() + aligned);
        if (aligned == JV_JSON_BLOCK_SIZE) {
            json->fullblocks++; /* released as one of them */
        }
        block->next = json->blocks->next;
        json->blocks->next = block;
        return (char *)block + header_size();
    }
    /* Each block twice the last, up to the full size. */
    size_t size = JV_JSON_BLOCK_SIZE;
    if (json->blocks != NULL && json->blocks->size < JV_JSON_BLOCK_SIZE / 2) {
        size = json->blocks->size * 2;
    }
    if (size < aligned) {
        size = aligned;
    }
    if (add_block(json, size) == NULL) {
        return NULL;
    }
    void *room = json->blockfree;
    json->blockfree += aligned;
    return room;
}

void jv_json_arena_release(jvjson *json)
{
    /* The full-size blocks become the spare ones (replacing older spares); the rest go.
     * Beyond the limit, the blocks that were spares already stay so, then the newest: both
     * lie highest in the heap, so what goes back lies below them. Keeping the newest alone
     * would free the former spares at the heap's top, which the heap then hands back to
     * the kernel, and the next parse would fault the same pages in again. */
    jvjsonblock *keep = json->spare;
    size_t kept = 0;
    for (jvjsonblock *b = keep; b != NULL; b = b->next) {
        kept++;
    }
    /* The list is newest first and a parse takes every spare before making a block, so
     * the former spares are the last sparesused full-size blocks in it. */
    const size_t formerfrom = json->fullblocks - json->sparesused;
    const size_t room = kept < JV_JSON_SPARE_LIMIT ? JV_JSON_SPARE_LIMIT - kept : 0;
    const size_t newest = room > json->sparesused ? room - json->sparesused : 0;
    size_t full = 0;
    jvjsonblock *block = json->blocks;
    while (block != NULL) {
        jvjsonblock *next = block->next;
        int spare = 0;
        if (block->size == JV_JSON_BLOCK_SIZE) {
            spare = (full < newest || full >= formerfrom) && kept < JV_JSON_SPARE_LIMIT;
            full++;
        }
        if (spare) {
            block->next = keep;
            keep = block;
            kept++;
        } else {
            jv_free(block);
        }
        block = next;
    }
    if (keep != NULL) {
        free_blocks(atomic_exchange(&spare_blocks, keep));
    }
    json->blocks = NULL;
    json->spare = NULL;
    json->fullblocks = 0;
    json->sparesused = 0;
    json->blockfree = NULL;
    json->blockend = NULL;
}
