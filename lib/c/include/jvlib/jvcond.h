/* Condition object: a lock bundled with a condition variable. Waits have no time limit and
 * may wake spuriously: re-check the condition in a loop. Any thread may use it. */
#ifndef JVLIB_JVCOND_H
#define JVLIB_JVCOND_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvcond jvcond;

/* NULL when memory or the system runs short. */
JV_EXPORT jvcond *jv_cond_create(void);
/* No thread may hold or wait on it. */
JV_EXPORT void jv_cond_destroy(jvcond *cond);
JV_EXPORT void jv_cond_lock(jvcond *cond);
JV_EXPORT void jv_cond_unlock(jvcond *cond);
/* With the lock held: sleeps until woken, releasing the lock meanwhile. */
JV_EXPORT void jv_cond_wait(jvcond *cond);
/* Wake one waiter, or every waiter; call with the lock held. */
JV_EXPORT void jv_cond_signal(jvcond *cond);
JV_EXPORT void jv_cond_broadcast(jvcond *cond);

JV_END_DECLS

#endif
