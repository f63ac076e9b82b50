/* Entry points for programs that bind the library lazily and want to force its load. */
#ifndef JVLIB_JVDLL_H
#define JVLIB_JVDLL_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Returns 1. */
JV_EXPORT int jv_all_dll_delayloadinitialize(void);
JV_EXPORT void jv_all_dll_donothing(void);

JV_END_DECLS

#endif
