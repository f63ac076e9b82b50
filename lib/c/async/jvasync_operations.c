#include <stddef.h>

#include "async/jvasync_internal.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

struct jvasync_operations *jv_async_operations_create(void)
{
    struct jvasync_operations *operations = jv_cmalloc(sizeof(*operations));
    if (operations == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for asynchronous operations context");
        return NULL;
    }
    operations->activeops = jv_list_create();
    if (operations->activeops == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for active operations list");
        jv_async_operations_destroy(operations);
        return NULL;
    }
    operations->tocancelops = jv_list_create();
    if (operations->tocancelops == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for canceled operations list");
        jv_async_operations_destroy(operations);
        return NULL;
    }
    return operations;
}

static void free_list(jvlist *list)
{
    if (list == NULL)
        return;
    jvlistlink *link;
    while ((link = list->head) != NULL) {
        jv_list_remove(list, link); /* its owner releases it */
    }
    jv_list_destroy(list);
}

void jv_async_operations_destroy(struct jvasync_operations *operations)
{
    if (operations == NULL)
        return;
    free_list(operations->activeops);
    free_list(operations->tocancelops);
    jv_free(operations);
}

void jv_async_operation_init(struct jvasync_operations *operations, jvasyncop *operation,
                             void (*complete)(void *), void *argument)
{
    operation->complete = complete;
    operation->argument = argument;
    operation->canceled = 0;
    jv_list_add_tail(operations->activeops, operation);
}

void jv_async_operation_unlink(struct jvasync_operations *operations, jvasyncop *operation)
{
    jv_list_remove(operation->canceled ? operations->tocancelops : operations->activeops, operation);
}

void jv_async_operations_complete_canceled(struct jvasync_operations *operations)
{
    jvasyncop *operation;
    /* A completion may cancel further operations: they join the end and complete too. The
     * handle leaves its list first, as the completion releases it with its owner. */
    while ((operation = (jvasyncop *)operations->tocancelops->head) != NULL) {
        jv_list_remove(operations->tocancelops, operation);
        operation->complete(operation->argument);
    }
}

void jv_async_cancel(jvasync *jvasync, jvasyncop *operation)
{
    JV_ASSERT(jvasync != NULL);
    JV_ASSERT(operation != NULL);
    JV_ASSERT(!operation->canceled);
    /* From a callback run by the loop's destruction: that completes every pending timeout
     * with 125 anyway, its handles no longer in the lists. */
    if (jvasync->timeout != NULL && jvasync->timeout->destroying)
        return;
    jv_list_remove(jvasync->operations->activeops, operation);
    jv_list_add_tail(jvasync->operations->tocancelops, operation);
    operation->canceled = 1;
}
