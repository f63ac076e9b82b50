/* Thread object: runs one function on a new thread and hands back its result at join.
 * States: NONE -> RUNNING (start) -> JOINED (join); a failed start returns to NONE.
 * The first start in a process switches the library logger to threaded mode. Starting twice
 * or joining twice is fatal. Start, join and destroy of one object belong to one thread. */
#ifndef JVLIB_JVTHREAD_H
#define JVLIB_JVTHREAD_H

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvthread jvthread;

#define JV_THREAD_STATE_NONE 0
#define JV_THREAD_STATE_RUNNING 1
#define JV_THREAD_STATE_JOINED 2

typedef void *(*jvthread_function)(void *argument);

/* A thread object in JV_THREAD_STATE_NONE, or NULL ("not enough memory for thread context"). */
JV_EXPORT jvthread *jv_thread_create(void);
/* 0; 12 when threaded logging cannot be switched on; else the errno of the failed thread
 * creation. */
JV_EXPORT jv_error jv_thread_start(jvthread *thread, jvthread_function function, void *argument);
/* Waits for the thread; stores its function's result when result is not NULL. 0 or -1. */
JV_EXPORT int jv_thread_join(jvthread *thread, void **result);
/* Joins a running thread first, then frees the object. */
JV_EXPORT void jv_thread_destroy(jvthread *thread);

JV_END_DECLS

#endif
