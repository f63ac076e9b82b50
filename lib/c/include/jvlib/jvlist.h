/* Intrusive doubly linked list. An item carries its own link (jvlistlink) as its FIRST
 * field, so a link pointer is the item pointer. The list head has the shape of a link:
 * head in place of next, tail in place of prev; both NULL when the list is empty. An
 * unlinked item has next and prev NULL. The items belong to the caller; no locking. */
#ifndef JVLIB_JVLIST_H
#define JVLIB_JVLIST_H

#include <stddef.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvlistlink {
    struct jvlistlink *next;
    struct jvlistlink *prev;
} jvlistlink;

typedef struct jvlist {
    jvlistlink *head;
    jvlistlink *tail;
} jvlist;

/* A zero-filled (empty) list head, or NULL. */
JV_EXPORT jvlist *jv_list_create(void);
/* Frees the head record only; callers empty the list first. */
JV_EXPORT void jv_list_destroy(jvlist *list);
/* Makes an embedded head empty. */
JV_EXPORT void jv_list_init(jvlist *list);

static inline void jv_list_add_head(jvlist *list, void *item)
{
    jvlistlink *link = (jvlistlink *)item;
    link->next = list->head;
    link->prev = NULL;
    if (list->head != NULL) {
        list->head->prev = link;
    } else {
        list->tail = link;
    }
    list->head = link;
}

static inline void jv_list_add_tail(jvlist *list, void *item)
{
    jvlistlink *link = (jvlistlink *)item;
    link->prev = list->tail;
    link->next = NULL;
    if (list->tail != NULL) {
        list->tail->next = link;
    } else {
        list->head = link;
    }
    list->tail = link;
}

static inline void jv_list_remove(jvlist *list, void *item)
{
    jvlistlink *link = (jvlistlink *)item;
    if (link->prev != NULL) {
        link->prev->next = link->next;
    } else {
        list->head = link->next;
    }
    if (link->next != NULL) {
        link->next->prev = link->prev;
    } else {
        list->tail = link->prev;
    }
    link->next = NULL;
    link->prev = NULL;
}

JV_END_DECLS

#endif
