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
    union {
        char *string;
        double real;
    } value;
    int64_t integer;
};

/* A zero-filled node of the type (an object gets its member index), or NULL after
 * logging. */
jvjsonnode *jv_json_node_new(uint32_t nodetype);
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
/* Rounds half away from zero into 64 bits, saturating out-of-range values (NaN gives 0). */
int64_t jv_json_i64_round(double value);

#endif
