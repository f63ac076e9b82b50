/* The event loop: creation, the loop thread, processing on the owner's thread, polling and
 * destruction. The loop thread holds the lock except while it waits on the events or on
 * the condition; it hands at most one fired event at a time to the owner and stays parked
 * until jv_async_process has handled it. */
#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <unistd.h>

#include "async/jvasync_internal.h"
#include "async/jvevent_internal.h"
#include "jvlib/jvevent.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

/* Lets a background thread wait on registered events while their callbacks run on the thread that
   calls jv_async_process. The loop thread polls a set built from the event list, stores the fired
   event in triggeredevent and sets eventhandle, which jv_async_poll waits on. Processing looks the
   event up in the list, runs its callback, clears triggeredevent and signals the condition, which
   lets the loop thread build its next set. The wake-up event interrupts the poll when the list
   changes or the loop must stop. One recursive mutex guards this shared state. */
void jv_async_lock(jvasync *jvasync)
{
    int err = pthread_mutex_lock(&jvasync->lock);
    JV_ASSERT(err == 0);
}

void jv_async_unlock(jvasync *jvasync)
{
    int err = pthread_mutex_unlock(&jvasync->lock);
    JV_ASSERT(err == 0);
}

/* Makes the loop thread's poll return so that it builds a fresh wait set. A failure is only
   logged, at the level the caller chose. */
void jv_async_wake_thread(jvasync *jvasync, int level)
{
    if (jv_event_set(jvasync->wakeupthreadevent) != 0)
        JV_LOG(level, "SetEvent() failed, error %d", errno);
}

/* One pass of the loop thread's wait: the poll set of waitevents[0..count). A socket item
 * adds its socket, for readability, while reading is selected. */
struct wait_set {
    /* Twice the event limit is enough: the wake-up event takes one entry and every other item at
       most two, its event and its socket. */
    struct pollfd fds[2 * JVASYNC_MAXIMUM_WAIT_EVENTS];
    unsigned index[2 * JVASYNC_MAXIMUM_WAIT_EVENTS]; /* fds[i] belongs to waitevents[index[i]] */
    unsigned nfds;
};

static void wait_set_add(struct wait_set *set, int fd, unsigned index)
{
    set->fds[set->nfds].fd = fd;
    set->fds[set->nfds].events = POLLIN;
    set->fds[set->nfds].revents = 0;
    set->index[set->nfds] = index;
    set->nfds++;
}

/* Needs the lock, since it walks the event list. Fills waitevents and waititems in step with the
   poll set and returns how many of their slots are in use. */
static unsigned build_wait(jvasync *jvasync, struct wait_set *set)
{
    unsigned count = 0;
    set->nfds = 0;
    /* Slot 0 is reserved for the wake-up event; its NULL item tells it apart from registered ones. */
    jvasync->waitevents[0] = jvasync->wakeupthreadevent;
    jvasync->waititems[0] = NULL;
    JV_LOG(JVASYNC_THREAD_LOG_LEVEL, "[JVASYNC-THREAD] event #%u 0x%x (wakeupthreadevent)", 0u,
           (unsigned)jvasync->wakeupthreadevent);
    wait_set_add(set, jvasync->wakeupthreadevent, 0);
    count = 1;
    for (jvlistlink *link = jvasync->eventlist->head; link != NULL; link = link->next) {
        struct jvasync_event_item *item = (struct jvasync_event_item *)link;
        /* Items beyond the limit stay registered but are not waited on in this pass. */
        if (count == JVASYNC_MAXIMUM_WAIT_EVENTS) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "[JVASYNC-THREAD] WSA_MAXIMUM_WAIT_EVENTS exceeded");
            break;
        }
        jvasync->waitevents[count] = item->event;
        jvasync->waititems[count] = item;
        JV_LOG(JVASYNC_THREAD_LOG_LEVEL, "[JVASYNC-THREAD] event #%u 0x%x", count, (unsigned)item->event);
        wait_set_add(set, item->event, count);
        /* The socket shares the index of its event, so whichever descriptor fires leads to the
           same item. */
        if (item->socket != NULL && (item->socket->networkevents & 1))
            wait_set_add(set, item->socket->s, count);
        count++;
    }
    return count;
}

/* The lowest wait index that fired, 0 for the wake-up event, -1 for none. An auto-reset
 * event is reset by being seen, as a wait on it would; a socket closed while registered
 * (POLLNVAL on its own descriptor) is left out of this pass. */
static int fired_index(jvasync *jvasync, struct wait_set *set, int *retry)
{
    *retry = 0;
    /* Entries were added in rising index order, so the first usable hit is also the lowest index. */
    for (unsigned i = 0; i < set->nfds; i++) {
        short revents = set->fds[i].revents;
        if (revents == 0)
            continue;
        unsigned index = set->index[i];
        struct jvasync_event_item *item = jvasync->waititems[index];
        if (revents & POLLNVAL) {
            if (item != NULL && item->socket != NULL && set->fds[i].fd == item->socket->s) {
                /* poll ignores negative descriptors, so polling the same set again no longer
                   returns at once for the closed socket. */
                set->fds[i].fd = -1;
                *retry = 1;
                continue;
            }
            JV_LOG(JV_LOG_LEVEL_INPUT, "[JVASYNC-THREAD] WSAWaitForMultipleEvents() returned %d, error %d",
                   (int)index, EBADF);
            JV_ASSERT_IMPOSSIBLE();
        }
        if (index == 0)
            return 0;
        /* An event that cannot be consumed any more is not reported, and the scan goes on to the
           next entry. */
        if (item->socket == NULL && jv_event_is_auto_reset(item->event) && !jv_event_consume(item->event))
            continue;
        return (int)index;
    }
    return -1;
}

/* Each pass builds the wait set under the lock, polls without it, then takes it again to judge the
   result. The inner loop is left only with the lock held, so every way out of the outer loop
   reaches the one unlock at the end. */
static void *loop_thread(void *argument)
{
    jvasync *jvasync = argument;
    struct wait_set *set = jv_malloc(sizeof(*set));
    JV_LOG(JVASYNC_THREAD_LOG_LEVEL, "[JVASYNC-THREAD] started");
    jv_async_lock(jvasync);
    while (!jvasync->stop) {
        if (set == NULL) {
            /* Without a wait set the thread can only stay out of the way until stopped. */
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the wait array");
            /* free_loop broadcasts the condition after setting stop, which ends this wait. */
            while (!jvasync->stop)
                pthread_cond_wait(&jvasync->cond, &jvasync->lock);
            break;
        }
        unsigned count = build_wait(jvasync, set);
        jvasync->triggeredevent = JVASYNC_NO_EVENT;
        /* The lock must be free during the poll, or no other thread could change the event list or
           ask the loop to stop. */
        jv_async_unlock(jvasync);
        int index = -1;
        int retry;
        do {
            JV_LOG(JVASYNC_THREAD_LOG_LEVEL, "[JVASYNC-THREAD] call WSAWaitForMultipleEvents(eventcount %u)", count);
            int rc = poll(set->fds, set->nfds, -1);
            /* Saved at once, because the logging call below may change errno. */
            int wait_errno = errno;
            JV_LOG(JVASYNC_THREAD_LOG_LEVEL, "[JVASYNC-THREAD] WSAWaitForMultipleEvents() returned %d", rc);
            if (rc < 0 && wait_errno == EINTR) {
                /* In a do-while, continue jumps to the condition, so retry has to be set first.
                   The lock is not held here, as the next poll requires. */
                retry = 1;
                continue;
            }
            if (rc < 0) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "[JVASYNC-THREAD] WSAWaitForMultipleEvents() returned %d, error %d", rc,
                       wait_errno);
                JV_ASSERT_IMPOSSIBLE();
            }
            if (rc == 0) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "[JVASYNC-THREAD] No event was triggered");
                retry = 1;
                continue;
            }
            jv_async_lock(jvasync);
            /* A change made after the wait returned has set the wake-up event: check it
             * again so that no item of this pass is used after its unregistration. */
            struct pollfd wakeup = {.fd = jvasync->wakeupthreadevent, .events = POLLIN, .revents = 0};
            /* A pending wake-up wins over fired events. Nothing has been consumed yet, so an event
               that is still registered and set is seen again in the next pass. */
            if (poll(&wakeup, 1, 0) > 0 || jvasync->stop) {
                index = 0;
                retry = 0;
            } else {
                index = fired_index(jvasync, set, &retry);
                retry = index < 0;
            }
            /* Only a retry gives the lock back; otherwise it stays held for the code after the
               loop. */
            if (retry)
                jv_async_unlock(jvasync);
        } while (retry);
        if (jvasync->stop)
            break;
        if (index == 0) {
            JV_LOG(JVASYNC_THREAD_LOG_LEVEL, "[JVASYNC-THREAD] Wake-up");
            /* The reset happens under the lock and before the list is read again, so a change made
               later sets the event anew and is not lost. */
            if (jv_event_reset(jvasync->wakeupthreadevent) != 0)
                JV_LOG(JV_LOG_LEVEL_INPUT, "[JVASYNC-THREAD] ResetEvent() failed, error %d", errno);
            continue;
        }
        /* Stores the event and not the item, so the owner looks the item up again and copes with
           one that was unregistered in between. */
        jvasync->triggeredevent = jvasync->waitevents[index];
        if (jv_event_set(jvasync->eventhandle) != 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "[JVASYNC-THREAD] SetEvent() failed, error %d", errno);
        /* The wait releases the lock, which lets process_eventhandle in. The loop guards against
           spurious wake-ups, and stop ends it even if the event is never processed. */
        while (jvasync->triggeredevent != JVASYNC_NO_EVENT && !jvasync->stop)
            pthread_cond_wait(&jvasync->cond, &jvasync->lock);
    }
    JV_LOG(JVASYNC_THREAD_LOG_LEVEL, "[JVASYNC-THREAD] exit");
    jv_async_unlock(jvasync);
    jv_free(set);
    return NULL;
}

/* Frees whatever of the loop exists; the loop thread, if it was started, is stopped first. */
static void free_loop(jvasync *jvasync)
{
    /* Also serves a half-built loop from jv_async_create, so most parts are checked before they
       are torn down. */
    int running = 0;
    if (jvasync->lock_made) {
        jv_async_lock(jvasync);
        running = jvasync->thread_running;
        if (running) {
            /* The thread may be in poll or parked on the condition, so both the wake-up event and
               the broadcast are needed to reach it. */
            jvasync->stop = 1;
            if (jv_event_set(jvasync->wakeupthreadevent) != 0)
                JV_LOG(JV_LOG_LEVEL_INPUT, "SetEvent() failed, error %d", errno);
            pthread_cond_broadcast(&jvasync->cond);
        }
        /* Must come before the join: the thread needs the lock to see stop and exit. */
        jv_async_unlock(jvasync);
    }
    if (running) {
        if (jv_thread_join(jvasync->thread, NULL) != 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to join the jvasync thread");
        jvasync->thread_running = 0;
    }
    if (jvasync->thread != NULL)
        jv_thread_destroy(jvasync->thread);
    if (jvasync->wakeupthreadevent >= 0 && jv_event_close(jvasync->wakeupthreadevent) != 0)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "WSACloseEvent() failed, error %d", errno);
    if (jvasync->cond_made)
        pthread_cond_destroy(&jvasync->cond);
    if (jvasync->lock_made)
        pthread_mutex_destroy(&jvasync->lock);
    jv_async_socket_destroy(jvasync->jvasyncsocket);
    /* Timeouts are destroyed while the operations still exist, hence before them. */
    if (jvasync->operations != NULL)
        jv_async_timeout_destroy(jvasync);
    jv_async_operations_destroy(jvasync->operations);
    jv_async_event_items_free(jvasync);
    if (jvasync->eventhandle >= 0)
        jv_event_close(jvasync->eventhandle);
    jv_free(jvasync);
}

/* The mutex is recursive because event callbacks run with it held and may call functions that lock
   it again. The two flags record what was made, so that free_loop destroys only that. */
static int make_lock(jvasync *jvasync)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return -1;
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0)
        rc = pthread_mutex_init(&jvasync->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        return -1;
    jvasync->lock_made = 1;
    if (pthread_cond_init(&jvasync->cond, NULL) != 0)
        return -1;
    jvasync->cond_made = 1;
    return 0;
}

/* The loop thread only waits on registered events: it starts with the first one, so a loop of
 * timeouts alone never pays for a thread's start, nor its destruction for the wake-up and end
 * of one (milliseconds on a loaded machine). */
int jv_async_start_thread(jvasync *jvasync)
{
    /* Repeated calls are harmless: the thread is started once. */
    if (jvasync->thread_running)
        return 0;
    if (jv_thread_start(jvasync->thread, loop_thread, jvasync) != JV_ERROR_NONE) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to start a thread");
        return -1;
    }
    /* Set only after a successful start, because free_loop joins the thread on the strength of
       this flag. */
    jvasync->thread_running = 1;
    return 0;
}

jvasync *jv_async_create(void)
{
    jvasync *jvasync = jv_cmalloc(sizeof(*jvasync));
    if (jvasync == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvasync context");
        return NULL;
    }
    /* free_loop closes any handle of 0 or more, so both are marked invalid before the first step
       that can fail. */
    jvasync->eventhandle = JV_EVENT_INVALID;
    jvasync->wakeupthreadevent = JV_EVENT_INVALID;
    jvasync->triggeredevent = JVASYNC_NO_EVENT;
    jvasync->eventhandle = jv_event_create(0, 0);
    if (jvasync->eventhandle < 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "CreateEvent() failed, error 0x%08x", (unsigned)errno);
        goto fail;
    }
    jvasync->eventlist = jv_list_create();
    if (jvasync->eventlist == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the event list");
        goto fail;
    }
    jvasync->operations = jv_async_operations_create();
    if (jvasync->operations == NULL)
        goto fail;
    jvasync->timeout = jv_async_timeout_create();
    if (jvasync->timeout == NULL)
        goto fail;
    jvasync->jvasyncsocket = jv_async_socket_create();
    if (jvasync->jvasyncsocket == NULL)
        goto fail;
    if (make_lock(jvasync) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create condition variable context");
        goto fail;
    }
    jvasync->wakeupthreadevent = jv_event_create(1, 0);
    if (jvasync->wakeupthreadevent < 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "WSAEventCreate() failed, error %d", errno);
        goto fail;
    }
    /* Only the thread object is made here; jv_async_start_thread starts it. */
    jvasync->thread = jv_thread_create();
    if (jvasync->thread == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvthread context");
        goto fail;
    }
    return jvasync;
fail:
    free_loop(jvasync);
    return NULL;
}

/* Must not be called from an event callback: the callback's thread still holds the lock, so the
   loop thread could not exit and the join would never return. */
void jv_async_destroy(jvasync *jvasync)
{
    JV_ASSERT(jvasync != NULL);
    free_loop(jvasync);
}

/* The handle is set when a fired event waits for jv_async_process. It still belongs to the loop,
   which closes it on destruction. */
int jv_async_get_native_handle(jvasync *jvasync)
{
    JV_ASSERT(jvasync != NULL);
    return jvasync->eventhandle;
}

static void process_eventhandle(jvasync *jvasync)
{
    JV_LOG(JV_LOG_LEVEL_TRACE, "jv_async_process_eventhandle()");
    jv_async_lock(jvasync);
    int triggered = jvasync->triggeredevent;
    if (triggered != JVASYNC_NO_EVENT) {
        struct jvasync_event_item *item = (struct jvasync_event_item *)jvasync->eventlist->head;
        /* The search is by event value; if the item has been unregistered since it fired, none
           matches and no callback runs. */
        while (item != NULL && item->event != triggered)
            item = (struct jvasync_event_item *)item->link.next;
        /* The callback runs with the lock held, and the item is not touched afterwards, so a
           callback may unregister its own item. */
        if (item != NULL)
            item->callback(item->argument);
        else
            JV_LOG(JV_LOG_LEVEL_INPUT, "the triggered event 0x%0x was NOT found", (unsigned)triggered);
    }
    /* Clearing, resetting and signalling share one hold of the lock. The loop thread sets
       eventhandle only under that lock, so the reset cannot wipe out the notice of a later event. */
    jvasync->triggeredevent = JVASYNC_NO_EVENT;
    jv_event_reset(jvasync->eventhandle);
    pthread_cond_signal(&jvasync->cond);
    jv_async_unlock(jvasync);
}

/* Runs one round: at most one fired event, then the timeouts. Canceled operations are completed
   before, between and after these, so those canceled by a callback need not wait for the next
   call. */
jv_error jv_async_process(jvasync *jvasync)
{
    JV_ASSERT(jvasync != NULL);
    jv_async_operations_complete_canceled(jvasync->operations);
    process_eventhandle(jvasync);
    jv_async_operations_complete_canceled(jvasync->operations);
    jv_error error = jv_async_timeout_fire(jvasync);
    /* JV_ERROR_INCOMPLETE is an ordinary result here. Other errors are logged but do not change
       the return value, which depends only on what is left. */
    if (error != JV_ERROR_NONE && error != JV_ERROR_INCOMPLETE)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "processing timeouts failed, error %d (%s)", error, jv_error_string(error));
    jv_async_operations_complete_canceled(jvasync->operations);
    jv_async_lock(jvasync);
    /* Any remaining socket, timeout or registered event makes the result JV_ERROR_INCOMPLETE,
       telling the caller to go on polling and processing. */
    int busy = jvasync->jvasyncsocket->list->head != NULL || jvasync->timeout->count != 0 ||
               jvasync->eventlist->head != NULL;
    jv_async_unlock(jvasync);
    return busy ? JV_ERROR_INCOMPLETE : JV_ERROR_NONE;
}

/* Only waits, until an event is handed over or the time from jv_async_get_timeout_ms runs out. It
   runs no callbacks, so jv_async_process has to follow. */
void jv_async_poll(jvasync *jvasync)
{
    JV_ASSERT(jvasync != NULL);
    int32_t timeout = jv_async_get_timeout_ms(jvasync);
    int rc = jv_event_wait(jvasync->eventhandle, timeout);
    if (rc == 1)
        JV_LOG(JV_LOG_LEVEL_TRACE, "WaitForMultipleObjects() timed out");
    else if (rc == 0)
        JV_LOG(JV_LOG_LEVEL_TRACE, "WaitForMultipleObjects() was triggered by an event");
    else
        JV_LOG(JV_LOG_LEVEL_INPUT, "WaitForMultipleObjects() returned an unhandled value %u", (unsigned)rc);
}
