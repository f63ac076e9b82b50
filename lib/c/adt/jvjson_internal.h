/* Shared between the JSON document model (jvjson.c) and its parser and renderer
 * (jvjsonparse.c, jvjsonrender.c); not installed. */
#ifndef JVLIB_ADT_JVJSON_INTERNAL_H
#define JVLIB_ADT_JVJSON_INTERNAL_H

#include <stdint.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvstringhash.h"

struct jvjson {
    jvjsonnode *root;
};

/* An object's members: hash maps each key to a key node (a string node holding its own
 * copy of the key) whose children is the member's value. An array's elements: children,
 * then next. A number carries both views. */
struct jvjsonnode {
    jvjsonnode *next;
    jvjsonnode *children;
    jvstringhash *hash;
    uint32_t nodetype;
    /* value.string lives in the allocation of the node (or of its member block) and goes
     * with it, not on its own. */
    uint8_t inlinestring;
    /* A member's value node that shares its key node's allocation: released with the key
     * node, never on its own. */
    uint8_t embedded;
    union {
        char *string;
        double real;
    } value;
    int64_t integer;
};

/* An object member is one allocation: the key node, its value node, the member's entry in
 * the object's index with the key text (which the key node shares), and the text of a
 * string value. */
typedef struct jvjsonmember {
    jvjsonnode key;
    jvjsonnode value;
} jvjsonmember;

/* A zero-filled node of the type (an object gets its member index), or NULL after
 * logging. */
jvjsonnode *jv_json_node_new(uint32_t nodetype);
/* A member block with room for a key of keylength bytes and, when valuelength is not
 * (size_t)-1, a string value of valuelength bytes (both terminated, left for the caller to
 * fill: the key at key.value.string). The value node is of type null, or string with its
 * room. NULL after logging. */
jvjsonmember *jv_json_member_new(size_t keylength, size_t valuelength);
/* Adds the filled member to the object's index, releasing a member with the same key. */
void jv_json_member_add(jvjsonnode *object, jvjsonmember *member);
/* Gives a node of type none (a fresh member value) its type; an object gets its member
 * index. 0, or -1 after logging. */
int jv_json_node_take_type(jvjsonnode *node, uint32_t nodetype);
/* A string node whose text (length bytes, terminated here) is stored in the node's own
 * allocation and left for the caller to fill, or NULL after logging. */
jvjsonnode *jv_json_node_new_inline_string(size_t length);
/* Releases the node, everything below it and every node after it through next. */
void jv_json_node_free(jvjsonnode *node);
void jv_json_clear(jvjson *json);
/* The member index of a new object, or NULL after logging "not enough memory for
 * hashtable". */
jvstringhash *jv_json_member_index_create(void);

/* The name of a node type in messages. */
const char *jv_json_type_name(uint32_t nodetype);

/* strtod in the "C" locale, so numbers use '.' whatever the process locale: 0, or -1
 * (logged) when that locale cannot be made. */
int jv_json_strtod(const char *text, char **end, double *value);

#endif
