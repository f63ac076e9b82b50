#include "jvlib/jvsignal.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvthread.h"
#include "lib/c/util/jvassert.h"

/* The handler writes the signal number into a pipe (async-signal-safe); the signal thread
 * reads it and calls the registered callback outside signal context. The thread and pipe
 * live for the rest of the process once the first callback is registered. */

typedef struct route {
    jvsignal_callback callback;
    void *user_data;
} route;

static pthread_mutex_t signal_lock = PTHREAD_MUTEX_INITIALIZER;
static route routes[2]; /* [0] SIGINT, [1] SIGTERM; guarded by signal_lock */
static int signal_pipe[2] = {-1, -1};
static jvthread *signal_thread;

static route *route_of(int signal_number)
{
    return &routes[signal_number == SIGINT ? 0 : 1];
}

static void signal_handler(int signal_number)
{
    int saved_errno = errno;
    unsigned char byte = (unsigned char)signal_number;
    /* Non-blocking: with the pipe full the signal is already pending for the thread. */
    ssize_t written = write(signal_pipe[1], &byte, 1);
    (void)written;
    errno = saved_errno;
}

static void *signal_thread_main(void *argument)
{
    (void)argument;
    for (;;) {
        unsigned char byte;
        ssize_t got = read(signal_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1) {
            JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "signal pipe read failed, error %d", errno);
            return NULL;
        }
        pthread_mutex_lock(&signal_lock);
        route current = *route_of(byte);
        pthread_mutex_unlock(&signal_lock);
        if (current.callback != NULL)
            current.callback(byte, current.user_data);
    }
}

/* With signal_lock held. */
static int start_signal_thread(void)
{
    if (signal_thread != NULL)
        return 0;
    if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "pipe2() for signals failed, error %d", errno);
        return -1;
    }
    if (fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "fcntl() for the signal pipe failed, error %d", errno);
        goto fail;
    }
    signal_thread = jv_thread_create();
    if (signal_thread == NULL)
        goto fail;
    if (jv_thread_start(signal_thread, signal_thread_main, NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to start the signal thread");
        jv_thread_destroy(signal_thread);
        signal_thread = NULL;
        goto fail;
    }
    return 0;

fail:
    close(signal_pipe[0]);
    close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
    return -1;
}

static int register_signal(int signal_number, jvsignal_callback callback, void *user_data)
{
    int result = 0;
    pthread_mutex_lock(&signal_lock);
    if (callback != NULL && start_signal_thread() != 0) {
        result = -1;
        goto out;
    }
    route_of(signal_number)->callback = callback;
    route_of(signal_number)->user_data = user_data;
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    action.sa_handler = callback != NULL ? signal_handler : SIG_DFL;
    action.sa_flags = SA_RESTART;
    if (sigaction(signal_number, &action, NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "sigaction() for signal %d failed, error %d", signal_number,
               errno);
        result = -1;
    }
out:
    pthread_mutex_unlock(&signal_lock);
    return result;
}

int jv_signal_register_sigint(jvsignal_callback callback, void *user_data)
{
    return register_signal(SIGINT, callback, user_data);
}

int jv_signal_register_sigterm(jvsignal_callback callback, void *user_data)
{
    return register_signal(SIGTERM, callback, user_data);
}

int jv_signal_ignore_sigpipe(void)
{
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    if (sigaction(SIGPIPE, &action, NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "sigaction() for SIGPIPE failed, error %d", errno);
        return -1;
    }
    return 0;
}
