/* Shared libraries loaded at run time and the symbols they export. Any thread. */
#ifndef JVLIB_JVLIBRARY_H
#define JVLIB_JVLIBRARY_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvlibrary jvlibrary;

/* Loads the library by file name with the system's search order; NULL when it cannot be
 * loaded (logged at level 13) or memory runs short. */
JV_EXPORT jvlibrary *jv_library_create(const char *filename);
/* Unloads the library and frees the object. */
JV_EXPORT void jv_library_destroy(jvlibrary *library);
/* Address of an exported function or variable, or NULL. */
JV_EXPORT void *jv_library_function(jvlibrary *library, const char *symbol);
JV_EXPORT void *jv_library_data(jvlibrary *library, const char *symbol);

JV_END_DECLS

#endif
