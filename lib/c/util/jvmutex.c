/* The library mutex: a recursive, robust pthread mutex. Robust so that a mutex whose
 * owner died is reported (and treated as fatal) instead of blocking forever. */
#include "jvlib/jvmutex.h"

#include <pthread.h>

#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

struct jvmutex {
    pthread_mutex_t handle;
};

jvmutex *jv_mutex_create(void)
{
    jvmutex *m = jv_malloc(sizeof(*m));
    if (m == NULL) {
        return NULL;
    }
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        jv_free(m);
        return NULL;
    }
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) {
        rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    }
    if (rc == 0) {
        rc = pthread_mutex_init(&m->handle, &attr);
    }
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        jv_free(m);
        return NULL;
    }
    return m;
}

void jv_mutex_destroy(jvmutex *jvmutex)
{
    JV_ASSERT(jvmutex != NULL);
    int rc = pthread_mutex_destroy(&jvmutex->handle);
    JV_ASSERT(rc == 0);
    jv_free(jvmutex);
}

void jv_mutex_lock(jvmutex *jvmutex)
{
    JV_ASSERT(jvmutex != NULL);
    /* An abandoned mutex (EOWNERDEAD) is as fatal as any other failure. */
    int rc = pthread_mutex_lock(&jvmutex->handle);
    JV_ASSERT(rc == 0);
}

void jv_mutex_unlock(jvmutex *jvmutex)
{
    JV_ASSERT(jvmutex != NULL);
    /* A recursive mutex refuses (EPERM) an unlock by a thread that does not own it. */
    int rc = pthread_mutex_unlock(&jvmutex->handle);
    JV_ASSERT(rc == 0);
}
