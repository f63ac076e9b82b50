/* Applies a patch in the BSDIFF40 format (the bsdiff tool's) to an old file, streaming:
 * three 64 KiB work buffers, the old file read forward with the seeks the patch asks for.
 * One thread at a time per context. */
#ifndef JVLIB_JVBSPATCH_H
#define JVLIB_JVBSPATCH_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvbspatch jvbspatch;

JV_EXPORT jvbspatch *jv_bspatch_create(void);
JV_EXPORT void jv_bspatch_destroy(jvbspatch *context);
/* 0, or -1 with one log line (the new file is left as far as it was written). */
JV_EXPORT int jv_bspatch_patch_utf8(jvbspatch *context, const char *old_file, const char *new_file,
                                    const char *patch_file);

JV_END_DECLS

#endif
