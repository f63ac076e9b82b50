#include <errno.h>
#include <stddef.h>

#include "async/jvasync_internal.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

jv_error jv_async_event_add(jvasync *jvasync, int event, jvasync_callback callback, void *argument,
                            struct jvasync_socket_item *socket)
{
    struct jvasync_event_item *item = jv_cmalloc(sizeof(*item));
    if (item == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvasync event item");
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create event item context");
        return ENOMEM;
    }
    item->event = event;
    item->callback = callback;
    item->argument = argument;
    item->socket = socket;
    jv_async_lock(jvasync);
    if (jv_async_start_thread(jvasync) != 0) {
        jv_async_unlock(jvasync);
        jv_free(item);
        return ENOMEM;
    }
    jv_list_add_tail(jvasync->eventlist, item);
    jv_async_wake_thread(jvasync, JV_LOG_LEVEL_UNEXPECTED);
    jv_async_unlock(jvasync);
    return JV_ERROR_NONE;
}

jv_error jv_async_register_event(jvasync *jvasync, int event, jvasync_callback callback, void *argument)
{
    JV_ASSERT(jvasync != NULL);
    JV_ASSERT(event >= 0);
    JV_ASSERT(callback != NULL);
    return jv_async_event_add(jvasync, event, callback, argument, NULL);
}

jv_error jv_async_unregister_event(jvasync *jvasync, int event)
{
    JV_ASSERT(jvasync != NULL);
    JV_ASSERT(event >= 0);
    jv_async_lock(jvasync);
    struct jvasync_event_item *item = (struct jvasync_event_item *)jvasync->eventlist->head;
    while (item != NULL && item->event != event)
        item = (struct jvasync_event_item *)item->link.next;
    if (item == NULL) {
        jv_async_unlock(jvasync);
        return JV_ERROR_NOT_FOUND;
    }
    jv_list_remove(jvasync->eventlist, item);
    jv_async_wake_thread(jvasync, JV_LOG_LEVEL_UNEXPECTED);
    jv_async_unlock(jvasync);
    jv_free(item);
    return JV_ERROR_NONE;
}

void jv_async_event_items_free(jvasync *jvasync)
{
    if (jvasync->eventlist == NULL)
        return;
    jvlistlink *link;
    while ((link = jvasync->eventlist->head) != NULL) {
        jv_list_remove(jvasync->eventlist, link);
        jv_free(link);
    }
    jv_list_destroy(jvasync->eventlist);
    jvasync->eventlist = NULL;
}
