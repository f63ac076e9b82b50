/* The allocator every jvliball module uses. Memory any jvliball function hands out is
 * released with jv_free unless the module names its own free function.
 * With JVMALLOC_FAILMODE present in the environment at the first allocation, jv_malloc,
 * jv_calloc and jv_cmalloc return NULL for the life of the process (jv_realloc and jv_free
 * keep working), for testing out-of-memory paths. */
#ifndef JVLIB_JVMALLOC_H
#define JVLIB_JVMALLOC_H

#include <stddef.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

JV_EXPORT void *jv_malloc(size_t size);
JV_EXPORT void *jv_calloc(size_t count, size_t size);
/* Zero-filled allocation of one element of the given size. */
JV_EXPORT void *jv_cmalloc(size_t size);
/* A size of 0 is taken as 1: it never frees. Not affected by the fail mode. */
JV_EXPORT void *jv_realloc(void *ptr, size_t size);
JV_EXPORT void jv_free(void *ptr);
JV_EXPORT void jv_malloc_uninit(void);
JV_EXPORT int jv_mallocfail_unwind_stacktrace(void);

JV_END_DECLS

#endif
