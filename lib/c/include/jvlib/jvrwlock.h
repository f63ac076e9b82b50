/* Reader-writer lock with writer preference: once a writer has announced itself, later
 * readers wait until it has released the lock; readers share the lock without limit.
 * Not recursive. Any thread may use it; the thread that locked unlocks. */
#ifndef JVLIB_JVRWLOCK_H
#define JVLIB_JVRWLOCK_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvrwlock jvrwlock;

/* NULL when memory or the system runs short. */
JV_EXPORT jvrwlock *jv_rwlock_create(void);
JV_EXPORT void jv_rwlock_destroy(jvrwlock *rwlock);
/* Take shared, take exclusive, release either; each returns 0 (an internal failure is fatal). */
JV_EXPORT int jv_rwlock_rdlock(jvrwlock *rwlock);
JV_EXPORT int jv_rwlock_wrlock(jvrwlock *rwlock);
JV_EXPORT int jv_rwlock_unlock(jvrwlock *rwlock);

JV_END_DECLS

#endif
