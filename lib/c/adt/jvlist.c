/* The exported, non-inline part of the intrusive list. */
#include "jvlib/jvlist.h"

#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

jvlist *jv_list_create(void)
{
    return jv_cmalloc(sizeof(jvlist));
}

void jv_list_destroy(jvlist *list)
{
    jv_free(list);
}

void jv_list_init(jvlist *list)
{
    JV_ASSERT(list != NULL);
    list->head = NULL;
    list->tail = NULL;
}
