#include "jvlib/jvrwlock.h"

#include <pthread.h>

#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

/* One guard and three wait queues: readers waiting for writers to go, writers waiting for
 * the writer that holds the lock, and the one writer that holds it waiting for the readers
 * that came in before it. The third queue makes sure the last leaving reader wakes that
 * writer and not one that waits for the lock itself. */
struct jvrwlock {
    pthread_mutex_t guard;
    pthread_cond_t readers;    /* rdlock waits while writercount > 0 */
    pthread_cond_t writers;    /* wrlock waits while another writer holds the lock */
    pthread_cond_t drain;      /* the holding writer waits while readercount > 1 */
    int writercount;           /* writers holding or waiting for the lock */
    int writervalid;           /* 1 while a writer holds the lock */
    pthread_t writer;          /* the holding writer's thread */
    int readercount;           /* holders of the lock, the holding writer included */
};

jvrwlock *jv_rwlock_create(void)
{
    jvrwlock *jvrwlock = jv_cmalloc(sizeof(*jvrwlock));
    if (jvrwlock == NULL)
        return NULL;
    int made = 0;
    if (pthread_mutex_init(&jvrwlock->guard, NULL) != 0)
        goto fail;
    made++;
    if (pthread_cond_init(&jvrwlock->readers, NULL) != 0)
        goto fail;
    made++;
    if (pthread_cond_init(&jvrwlock->writers, NULL) != 0)
        goto fail;
    made++;
    if (pthread_cond_init(&jvrwlock->drain, NULL) != 0)
        goto fail;
    return jvrwlock;

fail:
    if (made > 2)
        pthread_cond_destroy(&jvrwlock->writers);
    if (made > 1)
        pthread_cond_destroy(&jvrwlock->readers);
    if (made > 0)
        pthread_mutex_destroy(&jvrwlock->guard);
    jv_free(jvrwlock);
    return NULL;
}

void jv_rwlock_destroy(jvrwlock *jvrwlock)
{
    JV_ASSERT(jvrwlock != NULL);
    pthread_cond_destroy(&jvrwlock->drain);
    pthread_cond_destroy(&jvrwlock->writers);
    pthread_cond_destroy(&jvrwlock->readers);
    pthread_mutex_destroy(&jvrwlock->guard);
    jv_free(jvrwlock);
}

static void guard_lock(jvrwlock *jvrwlock)
{
    int err = pthread_mutex_lock(&jvrwlock->guard);
    JV_ASSERT(err == 0);
}

static void guard_unlock(jvrwlock *jvrwlock)
{
    int err = pthread_mutex_unlock(&jvrwlock->guard);
    JV_ASSERT(err == 0);
}

static void wait_on(pthread_cond_t *cond, jvrwlock *jvrwlock)
{
    int err = pthread_cond_wait(cond, &jvrwlock->guard);
    JV_ASSERT(err == 0);
}

int jv_rwlock_rdlock(jvrwlock *jvrwlock)
{
    JV_ASSERT(jvrwlock != NULL);
    guard_lock(jvrwlock);
    while (jvrwlock->writercount > 0)
        wait_on(&jvrwlock->readers, jvrwlock);
    jvrwlock->readercount++;
    guard_unlock(jvrwlock);
    return 0;
}

int jv_rwlock_wrlock(jvrwlock *jvrwlock)
{
    JV_ASSERT(jvrwlock != NULL);
    guard_lock(jvrwlock);
    jvrwlock->writercount++;
    while (jvrwlock->writervalid)
        wait_on(&jvrwlock->writers, jvrwlock);
    jvrwlock->readercount++;
    jvrwlock->writervalid = 1;
    jvrwlock->writer = pthread_self();
    while (jvrwlock->readercount > 1)
        wait_on(&jvrwlock->drain, jvrwlock);
    guard_unlock(jvrwlock);
    return 0;
}

int jv_rwlock_unlock(jvrwlock *jvrwlock)
{
    JV_ASSERT(jvrwlock != NULL);
    guard_lock(jvrwlock);
    if (jvrwlock->writervalid && pthread_equal(jvrwlock->writer, pthread_self())) {
        JV_ASSERT(jvrwlock->readercount == 1);
        jvrwlock->writervalid = 0;
        jvrwlock->writercount--;
        jvrwlock->readercount--;
        if (jvrwlock->writercount > 0)
            pthread_cond_signal(&jvrwlock->writers);
        else
            pthread_cond_broadcast(&jvrwlock->readers);
    } else {
        JV_ASSERT(jvrwlock->readercount > 0);
        jvrwlock->readercount--;
        if (jvrwlock->readercount == 1 && jvrwlock->writervalid)
            pthread_cond_signal(&jvrwlock->drain);
    }
    guard_unlock(jvrwlock);
    return 0;
}
