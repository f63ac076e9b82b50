/* The library's own JSON: a document (jvjson) owns a tree of nodes, filled by the parser
 * or node by node, read through variadic key paths with typed conversions, walked, changed,
 * deep-copied and rendered back to one line of text.
 *
 * Paths: a list of steps ended by NULL. A step is an object key (const char *), or the
 * string "#" followed by an array index as unsigned long:
 *     jv_json_fetch_int(json, &port, "servers", "#", 0UL, "port", (const char *)NULL);
 *
 * Grammar of the parser (not standard JSON): the root is an object or an array; trailing
 * commas are accepted; no exponents; "01" reads as 1 but "00" fails; raw control bytes are
 * accepted in strings; at most 99 objects/arrays open at once; duplicate keys keep the last
 * value; integers must fit in 64 bits; the escape \u0000 is refused. Numbers are read and
 * written with '.' whatever the process locale. Errors are -1 with the reason in the
 * library log.
 *
 * Rendering: "{ "key": value, "k2": [ 1, 2 ] }" style, one line; members in the member
 * index's order (not insertion order); doubles with as many digits as they need to read
 * back equal, always with a '.' and never with an exponent.
 *
 * Everything handed out (nodes, strings, keys) points into the tree and stays valid until
 * that part is changed or released; callers free only the text of jv_json_output. One
 * thread at a time per document; no locks. */
#ifndef JVLIB_JVJSON_H
#define JVLIB_JVJSON_H

#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"
#include "jvlib/jvstringhash.h"

JV_BEGIN_DECLS

#define JV_JSON_TYPE_NONE 0
#define JV_JSON_TYPE_OBJECT 1
#define JV_JSON_TYPE_ARRAY 2
#define JV_JSON_TYPE_STRING 3
#define JV_JSON_TYPE_INTEGER 4
#define JV_JSON_TYPE_DOUBLE 5
#define JV_JSON_TYPE_TRUE 6
#define JV_JSON_TYPE_FALSE 7
#define JV_JSON_TYPE_NULL 8
#define JV_JSON_TYPE_COUNT 9

typedef struct jvjson jvjson;
typedef struct jvjsonnode jvjsonnode;
/* Cursor of an object enumeration. */
typedef jvstringhashitem jvjsonenum;

/* Life cycle. */
JV_EXPORT jvjson *jv_json_create(void);
JV_EXPORT void jv_json_destroy(jvjson *json);

/* Text in and out. jv_json_parse clears the document and parses the whole text into it:
 * 0, or -1 with the document left empty. jv_json_output gives a new text (jv_free) or
 * NULL (no root, memory, a node that cannot be written). */
JV_EXPORT int jv_json_parse(jvjson *json, const char *text);
JV_EXPORT char *jv_json_output(jvjson *json);

/* Path lookup from the root or from a start node (NULL = root): 0 with the node, or -1
 * with NULL. */
JV_EXPORT int jv_json_fetch_node_const(jvjson *json, const jvjsonnode **node, ...);
JV_EXPORT int jv_json_fetch_node(jvjson *json, jvjsonnode **node, ...);
JV_EXPORT int jv_json_node_fetch_node_const(jvjson *json, const jvjsonnode *start, const jvjsonnode **node, ...);
JV_EXPORT int jv_json_node_fetch_node(jvjson *json, jvjsonnode *start, jvjsonnode **node, ...);

/* Typed fetchers: 0 with the value, or -1 with 0 / 0.0 / NULL. Numbers convert from
 * integer, double, true (1), false (0) and from strings that begin with a number (rounded
 * half away from zero for the integer forms); the int forms also fail outside the int
 * range. */
JV_EXPORT int jv_json_fetch_string(jvjson *json, const char **value, ...);
JV_EXPORT int jv_json_node_fetch_string(jvjson *json, const jvjsonnode *start, const char **value, ...);
JV_EXPORT int jv_json_fetch_int(jvjson *json, int *value, ...);
JV_EXPORT int jv_json_node_fetch_int(jvjson *json, const jvjsonnode *start, int *value, ...);
JV_EXPORT int jv_json_fetch_int64(jvjson *json, int64_t *value, ...);
JV_EXPORT int jv_json_node_fetch_int64(jvjson *json, const jvjsonnode *start, int64_t *value, ...);
JV_EXPORT int jv_json_fetch_double(jvjson *json, double *value, ...);
JV_EXPORT int jv_json_node_fetch_double(jvjson *json, const jvjsonnode *start, double *value, ...);
/* 1 for true, 0 for false; another type gives 0 and -1. */
JV_EXPORT int jv_json_fetch_boolean(jvjson *json, int *value, ...);
/* Flag 1 when the node is null; the result is the path walk's. */
JV_EXPORT int jv_json_fetch_null(jvjson *json, int *isnull, ...);

/* Navigation: the next element of the node's array, or NULL. */
JV_EXPORT const jvjsonnode *jv_json_node_fetch_next_const(jvjson *json, const jvjsonnode *node);
JV_EXPORT jvjsonnode *jv_json_node_fetch_next(jvjson *json, jvjsonnode *node);
/* Object members in index order; at the end (or for a node that is not an object) the
 * cursor, key and value are NULL. No add, remove or lookup on that object in between. */
JV_EXPORT jvjsonenum *jv_json_enumerate_start(jvjson *json, const jvjsonnode *object, const char **key,
                                              jvjsonnode **value);
JV_EXPORT jvjsonenum *jv_json_enumerate_next(jvjson *json, const jvjsonnode *object, const jvjsonenum *cursor,
                                             const char **key, jvjsonnode **value);

/* Type tests: 1 or 0. */
JV_EXPORT int jv_json_is_object(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_array(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_string(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_integer(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_double(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_number(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_true(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_false(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_boolean(jvjson *json, const jvjsonnode *node);
JV_EXPORT int jv_json_is_null(jvjson *json, const jvjsonnode *node);

/* Setters: node NULL means the root (created when the document has none). The node's old
 * content is released; an array element keeps its place. 0 or 12. */
JV_EXPORT jv_error jv_json_node_set_null(jvjson *json, jvjsonnode *node);
JV_EXPORT jv_error jv_json_node_set_false(jvjson *json, jvjsonnode *node);
JV_EXPORT jv_error jv_json_node_set_true(jvjson *json, jvjsonnode *node);
JV_EXPORT jv_error jv_json_node_set_array(jvjson *json, jvjsonnode *node);
JV_EXPORT jv_error jv_json_node_set_object(jvjson *json, jvjsonnode *node);
JV_EXPORT jv_error jv_json_node_set_string(jvjson *json, jvjsonnode *node, const char *text);
JV_EXPORT jv_error jv_json_node_set_integer(jvjson *json, jvjsonnode *node, int64_t value);
/* The integer view is the double plus 0.5, truncated toward zero. */
JV_EXPORT jv_error jv_json_node_set_double(jvjson *json, jvjsonnode *node, double value);

/* Adders: a new null element at the end of the array / a new null member value under the
 * key (replacing a member with the same key), or NULL. */
JV_EXPORT jvjsonnode *jv_json_node_array_add(jvjson *json, jvjsonnode *array);
JV_EXPORT jvjsonnode *jv_json_node_object_add(jvjson *json, jvjsonnode *object, const char *key);

/* Deep copy of the source document's root (an object or array) into a node of the same
 * type, replacing its content: 0 (also for an empty source), 12, or 22 (types differ). */
JV_EXPORT jv_error jv_json_node_copy(jvjson *json, jvjsonnode *node, jvjson *source);
/* Deep copy of any source node into the node: 0, 12 or 22. */
JV_EXPORT jv_error jv_json_node_copy_node(jvjson *json, jvjsonnode *node, jvjson *source,
                                          const jvjsonnode *sourcenode);

JV_END_DECLS

#endif
