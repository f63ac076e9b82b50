/* Shared between the event loop's source files (not installed). */
#ifndef JVLIB_ASYNC_JVASYNC_INTERNAL_H
#define JVLIB_ASYNC_JVASYNC_INTERNAL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvasync.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvthread.h"
#include "jvlib/jvtimer.h"

/* 64 wait objects, index 0 being the wake-up event. */
#define JVASYNC_MAXIMUM_WAIT_EVENTS 64
#define JVASYNC_NO_EVENT (-1)
/* The loop thread's own lines. */
#define JVASYNC_THREAD_LOG_LEVEL 1

struct jvasync_socket_item;

/* A registered event: its descriptor and callback. */
struct jvasync_event_item {
    jvlistlink link;
    int event;
    jvasync_callback callback;
    void *argument;
    /* Set for a socket item's event: the loop thread also waits for the socket to become
     * readable while reading is selected. */
    struct jvasync_socket_item *socket;
};

struct jvasyncop {
    jvlistlink link;
    void (*complete)(void *argument); /* runs when a cancelled operation completes */
    void *argument;
    int canceled;
};

struct jvasync_operations {
    jvlist *activeops;
    jvlist *tocancelops;
};

struct jvasync_timeout_item;

/* A heap entry carries its item's key, so sifting compares without visiting items. */
struct jvasync_timeout_entry {
    uint64_t due;    /* microseconds on the loop's stopwatch */
    uint64_t number; /* registration order, which breaks ties between equal due times */
    struct jvasync_timeout_item *item;
};

/* Blocks of one size from slabs the owner releases together (jvasync_pool.c). */
struct jvasync_pool_slab;
struct jvasync_pool_free;
struct jvasync_pool {
    size_t block_size;
    struct jvasync_pool_slab *slabs; /* newest first */
    struct jvasync_pool_free *free;  /* blocks given back */
    char *bump;                      /* the newest slab's unused space */
    char *bump_end;
    size_t live;
};

void jv_async_pool_init(struct jvasync_pool *pool, size_t block_size);
/* A block, or NULL when no slab can be had. */
void *jv_async_pool_take(struct jvasync_pool *pool);
void jv_async_pool_give(struct jvasync_pool *pool, void *block);
/* Frees every slab, live blocks included. */
void jv_async_pool_release(struct jvasync_pool *pool);

struct jvasync_timeout {
    uint64_t start;       /* monotonic microseconds when the loop was made: due times count from it */
    /* Pending timeouts as a binary min-heap on (due time, registration number): equal due
     * times come out in registration order. */
    struct jvasync_timeout_entry *heap;
    size_t count;
    size_t capacity;
    uint64_t registered;  /* registration number of the next timeout */
    int destroying;       /* the loop is being destroyed: every pending timeout completes with 125 */
    struct jvasync_pool items; /* the timeouts themselves */
};

struct jvasync_socket {
    jvlist *list;
};

struct jvasync_socket_item {
    jvlistlink link;
    /* epoll descriptor holding the socket while writing is selected (edge-triggered), so
     * that it becomes readable once each time the socket turns writable. */
    int wsaevent;
    int s;
    jvasync_callback readcallback;
    void *readargument;
    jvasync_callback writecallback;
    void *writeargument;
    long networkevents; /* selected: 1 read, 2 write */
    int dispatching;    /* callbacks of this item are running */
    int removed;        /* unregistered during its own dispatch: freed when that ends */
};

struct jvasync {
    int eventhandle;  /* auto-reset: set by the loop thread when an event waits */
    jvlist *eventlist;
    int waitevents[JVASYNC_MAXIMUM_WAIT_EVENTS];
    struct jvasync_event_item *waititems[JVASYNC_MAXIMUM_WAIT_EVENTS];
    struct jvasync_operations *operations;
    struct jvasync_timeout *timeout;
    struct jvasync_socket *jvasyncsocket;
    /* Recursive: callbacks run holding it and may register on the same loop. Guards
     * eventlist, jvasyncsocket, triggeredevent and stop. */
    pthread_mutex_t lock;
    pthread_cond_t cond;
    int lock_made;
    int cond_made;
    int wakeupthreadevent; /* manual-reset: makes the loop thread rebuild its wait */
    jvthread *thread;
    int thread_running;
    int triggeredevent;
    int stop;
};

void jv_async_lock(jvasync *jvasync);
void jv_async_unlock(jvasync *jvasync);
/* Sets wakeupthreadevent; a failure is logged at the given level. */
void jv_async_wake_thread(jvasync *jvasync, int level);

/* Starts the loop thread unless it runs; under the lock. 0, or -1 (logged). */
int jv_async_start_thread(jvasync *jvasync);

/* Events (jvasync_handle.c); both take the lock. */
jv_error jv_async_event_add(jvasync *jvasync, int event, jvasync_callback callback, void *argument,
                            struct jvasync_socket_item *socket);
void jv_async_event_items_free(jvasync *jvasync);

/* Operations (jvasync_operations.c). */
struct jvasync_operations *jv_async_operations_create(void);
void jv_async_operations_destroy(struct jvasync_operations *operations);
/* A handle lives inside its owner's allocation (a timeout item), which the owner releases: its
 * completion function, for a cancelled one. */
/* Links the handle into activeops. */
void jv_async_operation_init(struct jvasync_operations *operations, jvasyncop *operation,
                             void (*complete)(void *), void *argument);
/* Unlinks the handle from whichever list holds it. */
void jv_async_operation_unlink(struct jvasync_operations *operations, jvasyncop *operation);
void jv_async_operations_complete_canceled(struct jvasync_operations *operations);

/* Timeouts (jvasync_timeout.c). */
struct jvasync_timeout *jv_async_timeout_create(void);
/* Completes every pending timeout with 125, then frees the module. */
void jv_async_timeout_destroy(jvasync *jvasync);
/* 0 list emptied, 214 timeouts still pending. */
jv_error jv_async_timeout_fire(jvasync *jvasync);

/* Sockets (jvasync_socket.c). */
struct jvasync_socket *jv_async_socket_create(void);
/* Closes the items' descriptors and frees them; no callback runs, nothing is deselected. */
void jv_async_socket_destroy(struct jvasync_socket *module);

#endif
