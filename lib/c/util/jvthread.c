#include "jvlib/jvthread.h"

#include <errno.h>
#include <pthread.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

struct jvthread {
    int state;
    jvthread_function startfunction;
    void *argument;
    pthread_t handle;
    void *result;
};

jvthread *jv_thread_create(void)
{
    jvthread *jvthread = jv_cmalloc(sizeof(*jvthread));
    if (jvthread == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for thread context");
        return NULL;
    }
    jvthread->state = JV_THREAD_STATE_NONE;
    return jvthread;
}

static void *thread_main(void *argument)
{
    jvthread *jvthread = argument;
    JV_ASSERT(jvthread->startfunction != NULL);
    /* Only this thread writes the result; join reads it after pthread_join. */
    jvthread->result = jvthread->startfunction(jvthread->argument);
    return NULL;
}

jv_error jv_thread_start(jvthread *jvthread, jvthread_function function, void *argument)
{
    JV_ASSERT(jvthread != NULL);
    JV_ASSERT(jvthread->state == JV_THREAD_STATE_NONE);
    /* The logger needs its mutex before a second thread can log. */
    if (jv_log_init_threaded() != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "failed to initialize threaded logging");
        return ENOMEM; /* it fails only when its mutex cannot be made */
    }
    jvthread->startfunction = function;
    jvthread->argument = argument;
    jvthread->result = NULL;
    jvthread->state = JV_THREAD_STATE_RUNNING;
    int err = pthread_create(&jvthread->handle, NULL, thread_main, jvthread);
    if (err != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "pthread_create() returned error %d", err);
        jvthread->state = JV_THREAD_STATE_NONE;
        return err;
    }
    return 0;
}

int jv_thread_join(jvthread *jvthread, void **result)
{
    JV_ASSERT(jvthread != NULL);
    JV_ASSERT(jvthread->state == JV_THREAD_STATE_RUNNING);
    int err = pthread_join(jvthread->handle, NULL);
    if (err != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "pthread_join() returned error %d", err);
        if (result != NULL)
            *result = NULL;
        return -1;
    }
    jvthread->state = JV_THREAD_STATE_JOINED;
    if (result != NULL)
        *result = jvthread->result;
    return 0;
}

void jv_thread_destroy(jvthread *jvthread)
{
    JV_ASSERT(jvthread != NULL);
    if (jvthread->state == JV_THREAD_STATE_RUNNING)
        (void)jv_thread_join(jvthread, NULL);
    jv_free(jvthread);
}
