#include "jvlib/jvcond.h"

#include <pthread.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

struct jvcond {
    pthread_mutex_t lock;
    pthread_cond_t cond;
};

jvcond *jv_cond_create(void)
{
    jvcond *jvcond = jv_cmalloc(sizeof(*jvcond));
    if (jvcond == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for condition object");
        return NULL;
    }
    int err = pthread_mutex_init(&jvcond->lock, NULL);
    if (err != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "pthread_mutex_init() returned error %d", err);
        jv_free(jvcond);
        return NULL;
    }
    err = pthread_cond_init(&jvcond->cond, NULL);
    if (err != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "pthread_cond_init() returned error %d", err);
        pthread_mutex_destroy(&jvcond->lock);
        jv_free(jvcond);
        return NULL;
    }
    return jvcond;
}

void jv_cond_destroy(jvcond *jvcond)
{
    JV_ASSERT(jvcond != NULL);
    pthread_cond_destroy(&jvcond->cond);
    pthread_mutex_destroy(&jvcond->lock);
    jv_free(jvcond);
}

void jv_cond_lock(jvcond *jvcond)
{
    JV_ASSERT(jvcond != NULL);
    int err = pthread_mutex_lock(&jvcond->lock);
    JV_ASSERT(err == 0);
}

void jv_cond_unlock(jvcond *jvcond)
{
    JV_ASSERT(jvcond != NULL);
    int err = pthread_mutex_unlock(&jvcond->lock);
    JV_ASSERT(err == 0);
}

void jv_cond_wait(jvcond *jvcond)
{
    JV_ASSERT(jvcond != NULL);
    int b = pthread_cond_wait(&jvcond->cond, &jvcond->lock) == 0;
    JV_ASSERT(b != 0);
}

void jv_cond_signal(jvcond *jvcond)
{
    JV_ASSERT(jvcond != NULL);
    pthread_cond_signal(&jvcond->cond);
}

void jv_cond_broadcast(jvcond *jvcond)
{
    JV_ASSERT(jvcond != NULL);
    pthread_cond_broadcast(&jvcond->cond);
}
