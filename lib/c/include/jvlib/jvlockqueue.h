/* Blocking first-in first-out queue of pointers. Consumers can wait until an item arrives
 * or the queue is ended; items pushed before the end are still handed out after it, then
 * pops report 204 (end of file). Any number of threads may push and pop at once. */
#ifndef JVLIB_JVLOCKQUEUE_H
#define JVLIB_JVLOCKQUEUE_H

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvlockqueue jvlockqueue;
typedef struct jvlockqueue_element jvlockqueue_element;
typedef void (*jvlockqueue_item_destroy)(void *item);

/* A new empty queue, or NULL; *error (optional) gets 0, 12 or 202. */
JV_EXPORT jvlockqueue *jv_lockqueue_create(jv_error *error);
/* Calls item_destroy (optional) on every queued item, oldest first, then frees everything. */
JV_EXPORT void jv_lockqueue_destroy(jvlockqueue *queue, jvlockqueue_item_destroy item_destroy);

/* A zeroed element, or NULL. An element is in at most one queue at a time. */
JV_EXPORT jvlockqueue_element *jv_lockqueue_element_create(void);
JV_EXPORT void jv_lockqueue_element_destroy(jvlockqueue_element *element);
JV_EXPORT void jv_lockqueue_element_set_item(jvlockqueue_element *element, void *item);
JV_EXPORT void *jv_lockqueue_element_get_item(jvlockqueue_element *element);

/* 0, or 203 when the queue has ended (the element then stays the caller's). */
JV_EXPORT jv_error jv_lockqueue_push_element(jvlockqueue *queue, jvlockqueue_element *element);
/* 0, 12 when no element can be made, or 203 when the queue has ended. */
JV_EXPORT jv_error jv_lockqueue_push(jvlockqueue *queue, void *item);
/* The oldest element, waiting for one; NULL with 204 once ended and empty. */
JV_EXPORT jvlockqueue_element *jv_lockqueue_pop_element(jvlockqueue *queue, jv_error *error);
/* The oldest element or NULL at once: 207 when empty, 204 when ended and empty. */
JV_EXPORT jvlockqueue_element *jv_lockqueue_pop_element_try(jvlockqueue *queue, jv_error *error);
/* As the element pops, returning the item and freeing the element; NULL on failure. */
JV_EXPORT void *jv_lockqueue_pop(jvlockqueue *queue, jv_error *error);
JV_EXPORT void *jv_lockqueue_pop_try(jvlockqueue *queue, jv_error *error);
/* Marks the queue ended (for good) and wakes every waiter. */
JV_EXPORT void jv_lockqueue_set_end(jvlockqueue *queue);

JV_END_DECLS

#endif
