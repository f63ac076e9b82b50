/* Shared between the JSON document model (jvjson.c) and its parser and renderer
 * (jvjsonparse.c, jvjsonrender.c); not installed. */
#ifndef JVLIB_ADT_JVJSON_INTERNAL_H
#define JVLIB_ADT_JVJSON_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvhash.h"
#include "jvlib/jvlist.h"

/* A block of the document's arena (jvjsonarena.c). */
typedef struct jvjsonblock jvjsonblock;

struct jvjson {
    jvjsonnode *root;
    /* The parser's nodes and texts come from these blocks, released together when the
     * document is cleared: no allocation and no release per node. */
    jvjsonblock *blocks;
    char *blockfree;
    char *blockend;
    /* Full-size blocks taken from the process's spares and not used yet. */
    jvjsonblock *spare;
    /* Full-size blocks in blocks, and how many of them came from the spares (never more). */
    size_t fullblocks;
    size_t sparesused;
    /* Set once something outside the arena may hang in the tree (a member index, or a
     * node or text a change made): clearing then walks the tree to release it. A tree
     * that is all arena goes with its blocks, unvisited. */
    uint8_t outside;
};

/* A node is 24 bytes: the next element of its array, one payload and its flags. An
 * object the parser made lists its members through listnext in the order of the text and
 * has no index until something needs one (jv_json_object_index); an indexed object keeps
 * its members in hash only. A number stores one view and works out the other. */
struct jvjsonnode {
    /* The next element of an array. A member's value has none: there the field is the
     * member's place in the object's index. */
    jvjsonnode *next;
    union {
        jvjsonnode *children;        /* array: the first element */
        struct jvjsonmember *members; /* object without an index: the first member */
        jvhash *hash;                /* object with an index */
        char *string;
        int64_t integer;
        double real;
    };
    uint8_t nodetype;
    /* string lives in the allocation of the node (or of its member block) and goes with
     * it, not on its own. */
    uint8_t inlinestring : 1;
    /* The value node of a member: released with its member, never on its own, and next is
     * not an array link. */
    uint8_t embedded : 1;
    /* The node (or its member block) lives in the document's arena: released with it. */
    uint8_t inarena : 1;
    /* An object whose members are in hash. */
    uint8_t indexed : 1;
    /* A double whose integer view is x + 0.5 truncated toward zero (the setters' rule)
     * rather than rounded half away from zero (the parser's). */
    uint8_t halfup : 1;
    /* A member's value: jv_hashfunc_string of its key, kept for the index. */
    uint32_t keyhash;
};

/* An object member is one block (an allocation of its own, or room in the arena): the
 * index link, the value node, the key text and the text of a string value. The value
 * node's next shares its storage with link.prev. */
typedef struct jvjsonmember {
    union {
        jvlistlink link;
        struct {
            struct jvjsonmember *listnext;
            jvjsonnode value;
        };
    };
    char key[];
} jvjsonmember;

/* A zero-filled node of the type (an object gets its member index), or NULL after
 * logging. */
jvjsonnode *jv_json_node_new(uint32_t nodetype);
/* The integer and double views of a number node. */
int64_t jv_json_node_integer(const jvjsonnode *node);
double jv_json_node_real(const jvjsonnode *node);

/* Bytes of a member block with a key of keylength bytes and, when valuelength is not
 * (size_t)-1, a string value of valuelength bytes; 0 when that does not fit in a size_t. */
size_t jv_json_member_size(size_t keylength, size_t valuelength);
/* Lays out a member block in storage of jv_json_member_size bytes: room for the key and a
 * string value (both terminated, left for the caller to fill). The value node is of type
 * null, or string with its room. */
jvjsonmember *jv_json_member_init(void *storage, size_t keylength, size_t valuelength);
/* The same in an allocation of its own, or NULL after logging. */
jvjsonmember *jv_json_member_new(size_t keylength, size_t valuelength);
/* The member whose value node this is. */
static inline jvjsonmember *jv_json_member_of_value(const jvjsonnode *value)
{
    return (jvjsonmember *)((char *)value - offsetof(jvjsonmember, value));
}
/* Gives an object that has no member index yet its index, adding its listed members in
 * their order, so the index is the one adding them one by one would have made. 0 (also
 * when the index exists), or -1 after logging "not enough memory for hashtable" (the
 * object then stays as it was). */
int jv_json_object_index(jvjsonnode *object);
/* Releases the node, everything below it and, for an array element, every element after
 * it. */
void jv_json_node_free(jvjsonnode *node);
void jv_json_clear(jvjson *json);
/* The member index of a new object, or NULL after logging "not enough memory for
 * hashtable". */
jvhash *jv_json_member_index_create(void);

/* A new block with room for at least bytes, then room from it; NULL (not logged). */
void *jv_json_arena_grow(jvjson *json, size_t bytes);

/* Free bytes left in the arena's current block. */
static inline size_t jv_json_arena_left(const jvjson *json)
{
    return json->blockfree != NULL ? (size_t)(json->blockend - json->blockfree) : 0;
}

/* Pointer-aligned room for bytes in the document's arena, or NULL (not logged). */
static inline void *jv_json_arena_alloc(jvjson *json, size_t bytes)
{
    const size_t aligned = (bytes + 7) & ~(size_t)7;
    if (aligned >= bytes && aligned <= jv_json_arena_left(json)) {
        void *room = json->blockfree;
        json->blockfree += aligned;
        return room;
    }
    return jv_json_arena_grow(json, bytes);
}
/* Sizes the arena's first block for a text of textlength bytes. */
void jv_json_arena_reserve(jvjson *json, size_t textlength);
/* Releases every block (the full-size ones may be kept as spares for the next parse). */
void jv_json_arena_release(jvjson *json);

/* The name of a node type in messages. */
const char *jv_json_type_name(uint32_t nodetype);

/* strtod in the "C" locale, so numbers use '.' whatever the process locale: 0, or -1
 * (logged) when that locale cannot be made. */
int jv_json_strtod(const char *text, char **end, double *value);

#endif
