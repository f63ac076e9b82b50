#include "jvlib/jvlockqueue.h"

#include <errno.h>

#include "jvlib/jvcond.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

struct jvlockqueue_element {
    jvlistlink link; /* first field: the list points at elements */
    void *item;
};

struct jvlockqueue {
    jvlist list;   /* head: oldest, where pops take; tail: newest, where pushes append */
    jvcond *cond;  /* its lock guards the list and `ended` */
    int ended;
};

jvlockqueue *jv_lockqueue_create(jv_error *error)
{
    jvlockqueue *queue = jv_cmalloc(sizeof(*queue));
    if (queue == NULL) {
        if (error != NULL)
            *error = ENOMEM;
        return NULL;
    }
    jv_list_init(&queue->list);
    queue->cond = jv_cond_create();
    if (queue->cond == NULL) {
        jv_free(queue);
        if (error != NULL)
            *error = JV_ERROR_GENERIC;
        return NULL;
    }
    if (error != NULL)
        *error = JV_ERROR_NONE;
    return queue;
}

void jv_lockqueue_destroy(jvlockqueue *queue, jvlockqueue_item_destroy item_destroy)
{
    JV_ASSERT(queue);
    jvlockqueue_element *element;
    while ((element = (jvlockqueue_element *)queue->list.head) != NULL) {
        jv_list_remove(&queue->list, &element->link);
        if (item_destroy != NULL)
            item_destroy(element->item);
        jv_free(element);
    }
    jv_cond_destroy(queue->cond);
    jv_free(queue);
}

jvlockqueue_element *jv_lockqueue_element_create(void)
{
    return jv_cmalloc(sizeof(jvlockqueue_element));
}

void jv_lockqueue_element_destroy(jvlockqueue_element *element)
{
    JV_ASSERT(element);
    jv_free(element);
}

void jv_lockqueue_element_set_item(jvlockqueue_element *element, void *item)
{
    JV_ASSERT(element);
    element->item = item;
}

void *jv_lockqueue_element_get_item(jvlockqueue_element *element)
{
    JV_ASSERT(element);
    return element->item;
}

jv_error jv_lockqueue_push_element(jvlockqueue *queue, jvlockqueue_element *element)
{
    JV_ASSERT(queue);
    JV_ASSERT(element);
    jv_error err = JV_ERROR_WRITE;
    jv_cond_lock(queue->cond);
    if (!queue->ended) {
        jv_list_add_tail(&queue->list, &element->link);
        err = JV_ERROR_NONE;
    }
    jv_cond_signal(queue->cond);
    jv_cond_unlock(queue->cond);
    return err;
}

jv_error jv_lockqueue_push(jvlockqueue *queue, void *item)
{
    JV_ASSERT(queue);
    jvlockqueue_element *element = jv_lockqueue_element_create();
    if (element == NULL)
        return ENOMEM;
    element->item = item;
    jv_error err = jv_lockqueue_push_element(queue, element);
    if (err != JV_ERROR_NONE)
        jv_free(element);
    return err;
}

static jvlockqueue_element *pop(jvlockqueue *queue, int wait, jv_error *error)
{
    jv_error err = JV_ERROR_GENERIC;
    jvlockqueue_element *element = NULL;
    jv_cond_lock(queue->cond);
    if (wait) {
        while (!queue->ended && queue->list.head == NULL)
            jv_cond_wait(queue->cond);
    }
    if (queue->list.head != NULL) {
        element = (jvlockqueue_element *)queue->list.head;
        jv_list_remove(&queue->list, &element->link);
        err = JV_ERROR_NONE;
    } else {
        err = queue->ended ? JV_ERROR_END_OF_FILE : JV_ERROR_NOT_FOUND;
    }
    jv_cond_unlock(queue->cond);
    if (error != NULL)
        *error = err;
    return element;
}

jvlockqueue_element *jv_lockqueue_pop_element(jvlockqueue *queue, jv_error *error)
{
    JV_ASSERT(queue);
    return pop(queue, 1, error);
}

jvlockqueue_element *jv_lockqueue_pop_element_try(jvlockqueue *queue, jv_error *error)
{
    JV_ASSERT(queue);
    return pop(queue, 0, error);
}

static void *pop_item(jvlockqueue *queue, int wait, jv_error *error)
{
    jvlockqueue_element *element = pop(queue, wait, error);
    if (element == NULL)
        return NULL;
    void *item = element->item;
    jv_free(element);
    return item;
}

void *jv_lockqueue_pop(jvlockqueue *queue, jv_error *error_out)
{
    JV_ASSERT(queue);
    JV_ASSERT(error_out != NULL);
    return pop_item(queue, 1, error_out);
}

void *jv_lockqueue_pop_try(jvlockqueue *queue, jv_error *error_out)
{
    JV_ASSERT(queue);
    JV_ASSERT(error_out != NULL);
    return pop_item(queue, 0, error_out);
}

void jv_lockqueue_set_end(jvlockqueue *queue)
{
    JV_ASSERT(queue);
    jv_cond_lock(queue->cond);
    queue->ended = 1;
    jv_cond_broadcast(queue->cond);
    jv_cond_unlock(queue->cond);
}
