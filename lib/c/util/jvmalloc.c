/* The allocator. The fail mode is decided once, at the first allocation, from the
 * presence of JVMALLOC_FAILMODE, and lasts for the life of the process. */
#include "jvlib/jvmalloc.h"

#include <stdatomic.h>
#include <stdlib.h>

#include "jvlib/jvstdio.h"

/* -1 undecided, 0 off, 1 on. Two threads deciding at once reach the same outcome. */
static atomic_int failmode = -1;

static int allocation_fails(void)
{
    int mode = atomic_load_explicit(&failmode, memory_order_relaxed);
    if (mode >= 0) {
        return mode;
    }
    /* Presence is what counts, whatever the value (an empty value still has a size). */
    if (getenv("JVMALLOC_FAILMODE") != NULL) {
        jv_stdio_printf_stderr("JVMALLOC_FAILMODE enabled!\n");
        atomic_store_explicit(&failmode, 1, memory_order_relaxed);
        return 1;
    }
    atomic_store_explicit(&failmode, 0, memory_order_relaxed);
    return 0;
}

void *jv_malloc(size_t size)
{
    if (allocation_fails()) {
        return NULL;
    }
    return malloc(size);
}

void *jv_calloc(size_t count, size_t size)
{
    if (allocation_fails()) {
        return NULL;
    }
    return calloc(count, size);
}

void *jv_cmalloc(size_t size)
{
    if (allocation_fails()) {
        return NULL;
    }
    return calloc(1, size);
}

void *jv_realloc(void *ptr, size_t size)
{
    /* realloc(p, 0) may free; a resize must never do that. */
    return realloc(ptr, size == 0 ? 1 : size);
}

void jv_free(void *ptr)
{
    free(ptr);
}

void jv_malloc_uninit(void)
{
}

int jv_mallocfail_unwind_stacktrace(void)
{
    return 0;
}
