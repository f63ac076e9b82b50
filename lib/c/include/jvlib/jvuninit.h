/* The library-wide release call: the global logger, the allocator's state and the global
 * random pool. A later log statement or random request creates the global state again. */
#ifndef JVLIB_JVUNINIT_H
#define JVLIB_JVUNINIT_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Returns 0. Call when no other thread uses the library. */
JV_EXPORT int jv_uninit(void);

JV_END_DECLS

#endif
