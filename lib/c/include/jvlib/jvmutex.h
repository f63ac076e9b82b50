/* The library's recursive mutex: the owning thread may lock again and must unlock as
 * often. Any thread may lock; only the owner may unlock (anything else is fatal). */
#ifndef JVLIB_JVMUTEX_H
#define JVLIB_JVMUTEX_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvmutex jvmutex;

/* NULL when memory or the system runs short (nothing is logged). */
JV_EXPORT jvmutex *jv_mutex_create(void);
JV_EXPORT void jv_mutex_destroy(jvmutex *mutex);
JV_EXPORT void jv_mutex_lock(jvmutex *mutex);
JV_EXPORT void jv_mutex_unlock(jvmutex *mutex);

JV_END_DECLS

#endif
