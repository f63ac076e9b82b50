/* JSON document model: nodes, path lookup, typed fetchers, setters, adders, enumeration
 * and deep copy. Parsing and rendering live in jvjsonparse.c and jvjsonrender.c. */
#include "jvlib/jvjson.h"

#include <limits.h>
#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvconvert.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/adt/jvjson_internal.h"
#include "lib/c/util/jvassert.h"

/* ---- shared helpers ---- */

static locale_t c_locale;
/* Guards the one-time creation of c_locale, which all conversions in the process then share;
   nothing here frees it. */
static pthread_once_t c_locale_once = PTHREAD_ONCE_INIT;

static void make_c_locale(void)
{
    /* A failure leaves c_locale zero, and pthread_once does not run this a second time, so from
       then on every conversion reports -1 through the test in jv_json_strtod. */
    c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
}

int jv_json_strtod(const char *text, char **end, double *value)
{
    /* Also orders the threads: whoever returns from this call sees the finished c_locale, so the
       plain read below needs no lock. */
    pthread_once(&c_locale_once, make_c_locale);
    if (c_locale == (locale_t)0) {
        JV_LOG(7, "not enough memory for a number conversion locale");
        return -1;
    }
    *value = strtod_l(text, end, c_locale);
    return 0;
}

/* The integer view the setters and the copy give a double: x + 0.5 truncated toward zero. */
static int64_t i64_plus_half_truncated(double value)
{
    /* Converting a NaN to an integer type is undefined in C, and the two range tests below would
       both be false for it, so it is settled first. */
    if (isnan(value)) {
        return 0;
    }
    /* 2.5 becomes 3.0 and gives 3, but -2.5 becomes -2.0 and gives -2, and -2.7 becomes -2.2 and
       gives -2 as well. Negative values therefore differ from ordinary rounding. */
    double shifted = value + 0.5;
    /* The constant is 2^63, the first double above the int64_t range. INT64_MAX itself has no
       exact double, so the comparison is made with the power of two. */
    if (shifted >= 9223372036854775808.0) {
        return INT64_MAX;
    }
    /* This literal has no exact double and becomes -2^63, so -2^63 itself takes this branch too;
       the result is the same INT64_MIN the cast would give. */
    if (shifted <= -9223372036854775809.0) {
        return INT64_MIN;
    }
    return (int64_t)shifted;
}

const char *jv_json_type_name(uint32_t nodetype)
{
    /* Indexed by the numeric node type, so the order must follow the JV_JSON_TYPE constants; a
       type added there needs its name here at the same position. */
    static const char *const names[JV_JSON_TYPE_COUNT] = {"none",   "object", "array", "string", "number",
                                                          "number", "true",   "false", "null"};
    return nodetype < JV_JSON_TYPE_COUNT ? names[nodetype] : "unknown";
}

/* ---- nodes ---- */

int64_t jv_json_node_integer(const jvjsonnode *node)
{
    if (node->nodetype == JV_JSON_TYPE_INTEGER) {
        return node->integer;
    }
    /* The halfup flag keeps the two rounding rules apart: a -2.5 stored by a setter reads as -2,
       while a -2.5 from the parser reads as -3. */
    return node->halfup ? i64_plus_half_truncated(node->real) : jv_convert_i64_from_double_round(node->real);
}

double jv_json_node_real(const jvjsonnode *node)
{
    /* An integer beyond 2^53 may lose its last digits here: 9007199254740993 reads as
       9007199254740992.0. */
    return node->nodetype == JV_JSON_TYPE_INTEGER ? (double)node->integer : node->real;
}

static uint32_t member_hash(const void *item, void *userdata)
{
    (void)userdata;
    /* Returns the stored hash rather than hashing the key text again, so keyhash has to be set
       before a member or a search item reaches the hash; member_add and member_lookup both do
       that. */
    return ((const jvjsonmember *)item)->value.keyhash;
}

/* A lookup's search item is a member block without key text: its value node, of a type
 * no real node has, points at the key. */
static const char *member_key(const jvjsonmember *member)
{
    return member->value.nodetype == JV_JSON_TYPE_COUNT ? member->value.string : member->key;
}

static int member_compare(const void *tableitem, const void *searchitem, void *userdata)
{
    (void)userdata;
    /* The table side is a real member with its text in key; just the search side can be a lookup's
       probe and needs member_key. */
    return strcmp(((const jvjsonmember *)tableitem)->key, member_key(searchitem));
}

/* Releases what the value holds, then the block unless the arena owns it. */
static void member_release(void *item, void *userdata)
{
    (void)userdata;
    jvjsonmember *member = item;
    /* The value goes first because it lies inside the block. Being marked embedded, it has its
       content released but is not itself passed to jv_free. */
    jv_json_node_free(&member->value);
    if (!member->value.inarena) {
        jv_free(member);
    }
}

jvhash *jv_json_member_index_create(void)
{
    /* The hash links members through their own link field and owns them: with member_release as
       its callback, destroying the index releases the members too. */
    jvhash *hash = jv_hash_create(offsetof(jvjsonmember, link), member_hash, member_compare, member_release, NULL);
    if (hash == NULL) {
        JV_LOG(7, "not enough memory for hashtable");
    }
    return hash;
}

/* The member with the key in the indexed object, or NULL. */
static jvjsonmember *member_lookup(jvjsonnode *object, const char *key)
{
    /* Lives on the stack and has no room behind it for the flexible key array, so the key text is
       reached through value.string instead. */
    jvjsonmember probe;
    memset(&probe, 0, sizeof(probe));
    probe.value.nodetype = JV_JSON_TYPE_COUNT;
    /* Has to be the same hash function as in member_add, or existing members would not be found. */
    probe.value.keyhash = jv_hashfunc_string(key);
    /* The cast only drops const to fit the field; the comparison reads the text and does not write
       it. */
    probe.value.string = (char *)key;
    return jv_hash_lookup(object->hash, &probe);
}

jvjsonnode *jv_json_node_new(uint32_t nodetype)
{
    jvjsonnode *node = jv_cmalloc(sizeof(*node));
    if (node == NULL) {
        JV_LOG(7, "not enough memory for JSON node");
        return NULL;
    }
    node->nodetype = (uint8_t)nodetype;
    if (nodetype == JV_JSON_TYPE_OBJECT) {
        /* An object made here is indexed from the start, unlike one from the parser. If the index
           cannot be made the node is given back, so a caller gets a complete object or NULL. */
        node->hash = jv_json_member_index_create();
        if (node->hash == NULL) {
            jv_free(node);
            return NULL;
        }
        node->indexed = 1;
    }
    return node;
}

size_t jv_json_member_size(size_t keylength, size_t valuelength)
{
    /* (size_t)-1 means no room for a string value, whereas 0 is an empty string that still takes
       one byte for its terminator. */
    const int stringvalue = valuelength != (size_t)-1;
    /* With both lengths under a quarter of SIZE_MAX, the sum below stays near half of it at most
       and cannot wrap. The 0 returned here is no valid size, since the struct alone is larger. */
    if (keylength >= SIZE_MAX / 4 || (stringvalue && valuelength >= SIZE_MAX / 4)) {
        return 0;
    }
    /* A key of 2 bytes with a value of 3 takes the struct plus 3 plus 4 bytes, each text with its
       terminator. */
    return sizeof(jvjsonmember) + keylength + 1 + (stringvalue ? valuelength + 1 : 0);
}

jvjsonmember *jv_json_member_init(void *storage, size_t keylength, size_t valuelength)
{
    jvjsonmember *member = storage;
    /* Clears the fixed part only. The key and value bytes behind it stay undefined until the
       caller fills them; the terminators are written here. */
    memset(member, 0, sizeof(*member));
    member->key[keylength] = '\0';
    /* Tells the rest of the code that this node is part of a member block: it must not be freed
       alone, and its next must not be followed as a sibling. */
    member->value.embedded = 1;
    member->value.nodetype = JV_JSON_TYPE_NULL;
    if (valuelength != (size_t)-1) {
        member->value.nodetype = JV_JSON_TYPE_STRING;
        member->value.inlinestring = 1;
        /* The value text starts right after the key's terminator: for a 2-byte key the terminator
           is key[2] and the value begins at key + 3. */
        member->value.string = member->key + keylength + 1;
        member->value.string[valuelength] = '\0';
    }
    return member;
}

jvjsonmember *jv_json_member_new(size_t keylength, size_t valuelength)
{
    const size_t bytes = jv_json_member_size(keylength, valuelength);
    /* A size of 0 reports lengths that are too large and is handled like a failed allocation, with
       the same message. */
    void *storage = bytes != 0 ? jv_malloc(bytes) : NULL;
    if (storage == NULL) {
        JV_LOG(7, "not enough memory for JSON node");
        return NULL;
    }
    return jv_json_member_init(storage, keylength, valuelength);
}

/* Adds the filled member to the object's index, releasing a member with the same key. */
static void member_add(jvjsonnode *object, jvjsonmember *member)
{
    /* Must come before jv_hash_add, since member_hash reads the stored hash rather than the key. */
    member->value.keyhash = jv_hashfunc_string(member->key);
    /* The link shares its storage with listnext and with the value's next, so this wipes the
       member's place in the parser's list. A caller walking that list has to read listnext
       beforehand. */
    member->link.next = NULL;
    member->link.prev = NULL;
    jv_hash_add(object->hash, member);
}

int jv_json_object_index(jvjsonnode *object)
{
    if (object->indexed) {
        return 0;
    }
    /* The index is made before the object is touched, which is what leaves the object usable when
       this fails. */
    jvhash *hash = jv_json_member_index_create();
    if (hash == NULL) {
        return -1;
    }
    /* Read before hash is stored: members and hash occupy the same union, so the next assignment
       overwrites the list head. */
    jvjsonmember *member = object->members;
    object->hash = hash;
    object->indexed = 1;
    while (member != NULL) {
        /* Saved first because member_add clears the storage of listnext. When the list holds a key
           twice, as in {"a":1,"a":2}, adding the second releases the first, so the later value
           stays. */
        jvjsonmember *next = member->listnext;
        member_add(object, member);
        member = next;
    }
    return 0;
}

/* Releases what an object holds: its index with its members, or its listed members. */
static void object_release(jvjsonnode *object)
{
    /* The flag says which union field is valid. Destroying the hash runs member_release on its
       members, so both branches release the same things. */
    if (object->indexed) {
        jv_hash_destroy(object->hash);
        return;
    }
    jvjsonmember *member = object->members;
    while (member != NULL) {
        /* Taken before the release, which may free the block that holds it. */
        jvjsonmember *next = member->listnext;
        member_release(member, NULL);
        member = next;
    }
}

/* Releases what the node holds (not the node itself). */
static void node_release_content(jvjsonnode *node)
{
    /* Releases by type, so nodetype and the flags must still describe the payload when this runs.
       Numbers, true, false and null own nothing and take the default. */
    switch (node->nodetype) {
    case JV_JSON_TYPE_OBJECT: object_release(node); break;
    case JV_JSON_TYPE_ARRAY: jv_json_node_free(node->children); break;
    case JV_JSON_TYPE_STRING:
        /* An inline string sits in the middle of its member block, or goes with its node, so
           passing it to jv_free would be wrong; it disappears with the block. */
        if (!node->inlinestring) {
            jv_free(node->string);
        }
        break;
    default: break;
    }
}

/* Releases what the node holds and leaves it of type none; next and where it lives are
 * kept. */
static void jv_json_node_reset(jvjsonnode *node)
{
    /* Runs before the flags are cleared, because inlinestring and indexed decide what is released
       and how. The embedded and inarena flags and keyhash are kept: they describe the node's
       place, not its value. */
    node_release_content(node);
    node->inlinestring = 0;
    node->indexed = 0;
    node->halfup = 0;
    node->nodetype = JV_JSON_TYPE_NONE;
    /* The payload is a union, so this also makes children NULL. An array set on a reset node
       relies on that to start out empty. */
    node->integer = 0;
}

void jv_json_node_free(jvjsonnode *node)
{
    /* Along next iteratively, so long arrays do not recurse. Nothing is written to the
     * nodes on the way: those in the arena are only read. */
    while (node != NULL) {
        /* This is where recursion happens: its depth follows the nesting of objects and arrays,
           not the number of elements. */
        node_release_content(node);
        if (node->embedded) {
            return; /* a member's value: its member goes with it, and next is no sibling */
        }
        jvjsonnode *next = node->next;
        if (!node->inarena) {
            jv_free(node);
        }
        node = next;
    }
}

void jv_json_clear(jvjson *json)
{
    JV_ASSERT(json != NULL);
    /* When outside is 0 the whole tree lies in the arena and the walk is skipped. Any code that
       hangs heap memory in the tree must therefore set outside, or that memory leaks here. */
    if (json->outside) {
        /* Has to precede the arena release below, since the walk reads nodes that live in the
           arena's blocks. */
        jv_json_node_free(json->root);
    }
    /* Root and flag return to their initial state, so the same document can be filled again after
       clearing. */
    json->root = NULL;
    json->outside = 0;
    jv_json_arena_release(json);
}

jvjson *jv_json_create(void)
{
    /* The zero fill is the valid empty document: no root, no arena blocks and outside off. */
    jvjson *json = jv_cmalloc(sizeof(*json));
    if (json == NULL) {
        JV_LOG(7, "not enough memory for jvjson context");
    }
    return json;
}

void jv_json_destroy(jvjson *json)
{
    JV_ASSERT(json != NULL);
    jv_json_clear(json);
    jv_free(json);
}

/* ---- path lookup ---- */

static int jv_json_path_lookup(jvjson *json, jvjsonnode *start, jvjsonnode **out, va_list steps)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(out != NULL);
    /* A NULL start means the root, so the node fetchers given NULL behave like the ones that take
       no start. */
    jvjsonnode *node = start != NULL ? start : json->root;
    *out = NULL;
    if (node == NULL) {
        JV_LOG(6, "no JSON parsed");
        return -1;
    }
    /* Consumes the steps one at a time: a member name, or "#" followed by an index, until a NULL.
       The steps "items", "#", 2UL, "name", NULL lead to the member name of the third element of
       items. No step at all yields the start node. On failure *out keeps the NULL stored above. */
    for (;;) {
        const char *step = va_arg(steps, const char *);
        if (step == NULL) {
            *out = node;
            return 0;
        }
        /* Tested before the node type, so a member whose key is exactly "#" cannot be reached by a
           path. */
        if (strcmp(step, "#") == 0) {
            /* Read as unsigned long, so callers must pass exactly that type, for instance 0UL; a
               plain int in a variable argument list would be undefined behaviour. */
            unsigned long index = va_arg(steps, unsigned long);
            if (node->nodetype != JV_JSON_TYPE_ARRAY) {
                JV_LOG(6, "trying to access array but the node type is %s", jv_json_type_name(node->nodetype));
                return -1;
            }
            jvjsonnode *element = node->children;
            if (element == NULL) {
                JV_LOG(13, "trying to access an empty array, looking for index %lu", index);
                return -1;
            }
            /* Index 0 is the first child and needs no step, so the cost grows with the index. With
               3 elements and index 5 the loop stops at i = 2, and the message names 2, the last
               index that exists. */
            for (unsigned long i = 0; i < index; i++) {
                if (element->next == NULL) {
                    JV_LOG(13, "trying to access array beyond the end at index %lu, looking for index %lu", i,
                           index);
                    return -1;
                }
                element = element->next;
            }
            node = element;
            continue;
        }
        if (node->nodetype != JV_JSON_TYPE_OBJECT) {
            JV_LOG(6, "trying to access object but the node type is %s", jv_json_type_name(node->nodetype));
            return -1;
        }
        /* Set before the index is made because the index is heap memory that clearing has to find.
           It is set even if the object was indexed already or indexing fails, which costs at most
           a needless walk. */
        json->outside = 1;
        /* An object from the parser gets its index on the first lookup through it. Even a fetch
           that looks read-only may thus change the document, so threads sharing one need a lock
           around fetches. */
        if (jv_json_object_index(node) != 0) {
            return -1;
        }
        jvjsonmember *member = member_lookup(node, step);
        if (member == NULL) {
            JV_LOG(13, "did not find node named '%s' under an object", step);
            return -1;
        }
        node = &member->value;
    }
}

/* The read-only walk is the same walk: lookups in a member index may move entries
 * between its arrays, so the index is never truly read-only. */
static int jv_json_path_lookup_const(jvjson *json, const jvjsonnode *start, const jvjsonnode **out,
                                     va_list steps)
{
    /* A local of the non-const type is needed because a const jvjsonnode ** cannot be passed as a
       jvjsonnode **. It ends up NULL when the walk fails. */
    jvjsonnode *node = NULL;
    int rc = jv_json_path_lookup(json, (jvjsonnode *)start, &node, steps);
    *out = node;
    return rc;
}

/* The path follows node as arguments and must end with NULL. The walk starts at the root, and the
   node handed out still belongs to the document. */
int jv_json_fetch_node_const(jvjson *json, const jvjsonnode **node, ...)
{
    va_list steps;
    va_start(steps, node);
    int rc = jv_json_path_lookup_const(json, NULL, node, steps);
    va_end(steps);
    return rc;
}

int jv_json_fetch_node(jvjson *json, jvjsonnode **node, ...)
{
    va_list steps;
    va_start(steps, node);
    int rc = jv_json_path_lookup(json, NULL, node, steps);
    va_end(steps);
    return rc;
}

int jv_json_node_fetch_node_const(jvjson *json, const jvjsonnode *start, const jvjsonnode **node, ...)
{
    va_list steps;
    va_start(steps, node);
    int rc = jv_json_path_lookup_const(json, start, node, steps);
    va_end(steps);
    return rc;
}

int jv_json_node_fetch_node(jvjson *json, jvjsonnode *start, jvjsonnode **node, ...)
{
    va_list steps;
    va_start(steps, node);
    int rc = jv_json_path_lookup(json, start, node, steps);
    va_end(steps);
    return rc;
}

/* ---- conversions ---- */

/* strtod in the "C" locale: JSON numbers use '.' whatever the process locale. Returns -1
 * when no character converts. */
static int string_to_double(const char *text, double *value)
{
    char *end = NULL;
    double d;
    /* When end equals text nothing was converted, as for "" or "abc". Text after a number is
       accepted: "12px" gives 12. */
    if (jv_json_strtod(text, &end, &d) != 0 || end == text) {
        return -1;
    }
    *value = d;
    return 0;
}

static int jv_json_node_to_integer(const jvjsonnode *node, int64_t *value)
{
    double d;
    switch (node->nodetype) {
    case JV_JSON_TYPE_STRING:
        /* Strings go through a double, so "2.5" gives 3, "-2.5" gives -3, and digits beyond 2^53
           can be lost: "9007199254740993" gives 9007199254740992. */
        if (string_to_double(node->string, &d) != 0) {
            return -1;
        }
        *value = jv_convert_i64_from_double_round(d);
        return 0;
    case JV_JSON_TYPE_INTEGER:
    case JV_JSON_TYPE_DOUBLE:
        *value = jv_json_node_integer(node);
        return 0;
    case JV_JSON_TYPE_TRUE:
        *value = 1;
        return 0;
    case JV_JSON_TYPE_FALSE:
        *value = 0;
        return 0;
    /* Objects, arrays, null and none have no numeric view; value is left untouched. */
    default:
        return -1;
    }
}

static int jv_json_node_to_double(const jvjsonnode *node, double *value)
{
    switch (node->nodetype) {
    case JV_JSON_TYPE_STRING:
        return string_to_double(node->string, value);
    case JV_JSON_TYPE_INTEGER:
    case JV_JSON_TYPE_DOUBLE:
        *value = jv_json_node_real(node);
        return 0;
    case JV_JSON_TYPE_TRUE:
        *value = 1.0;
        return 0;
    case JV_JSON_TYPE_FALSE:
        *value = 0.0;
        return 0;
    default:
        return -1;
    }
}

/* ---- typed fetchers ---- */

static int fetch_string(jvjson *json, const jvjsonnode *start, const char **value, va_list steps)
{
    JV_ASSERT(value != NULL);
    const jvjsonnode *node;
    *value = NULL;
    /* Numbers and booleans are not turned into text, so they count as failures here. The pointer
       handed out is the node's own text: the caller must not free it, and it is valid only until
       that node is changed or released. */
    if (jv_json_path_lookup_const(json, start, &node, steps) != 0 || node->nodetype != JV_JSON_TYPE_STRING) {
        return -1;
    }
    *value = node->string;
    return 0;
}

/* The converters store only on success, so a failure leaves the zero stored first. */
static int fetch_int64(jvjson *json, const jvjsonnode *start, int64_t *value, va_list steps)
{
    JV_ASSERT(value != NULL);
    const jvjsonnode *node;
    *value = 0;
    return jv_json_path_lookup_const(json, start, &node, steps) == 0 && jv_json_node_to_integer(node, value) == 0
               ? 0
               : -1;
}

static int fetch_int(jvjson *json, const jvjsonnode *start, int *value, va_list steps)
{
    JV_ASSERT(value != NULL);
    int64_t v;
    *value = 0;
    /* Goes through the 64-bit fetch so that the range can be checked before narrowing. With a
       32-bit int, 2147483648 is refused and value stays 0 instead of wrapping to a negative
       number. */
    if (fetch_int64(json, start, &v, steps) != 0) {
        return -1;
    }
    if (v < INT_MIN || v > INT_MAX) {
        JV_LOG(6, "value too long to fit in an int variable");
        return -1;
    }
    *value = (int)v;
    return 0;
}

static int fetch_double(jvjson *json, const jvjsonnode *start, double *value, va_list steps)
{
    JV_ASSERT(value != NULL);
    const jvjsonnode *node;
    *value = 0.0;
    return jv_json_path_lookup_const(json, start, &node, steps) == 0 && jv_json_node_to_double(node, value) == 0
               ? 0
               : -1;
}

/* Generates a public variadic fetcher around impl, which takes a va_list. The start argument is
   pasted into the call, so NULL there makes the function begin at the root. */
#define JV_JSON_FETCHER(name, type, impl, start)    \
    int name(jvjson *json, type value, ...)         \
    {                                               \
        va_list steps;                              \
        va_start(steps, value);                     \
        int rc = impl(json, start, value, steps);   \
        va_end(steps);                              \
        return rc;                                  \
    }

/* The same wrapper, except that start is a real parameter of the generated function and the caller
   chooses where the path begins. */
#define JV_JSON_NODE_FETCHER(name, type, impl)                           \
    int name(jvjson *json, const jvjsonnode *start, type value, ...)     \
    {                                                                    \
        va_list steps;                                                   \
        va_start(steps, value);                                          \
        int rc = impl(json, start, value, steps);                        \
        va_end(steps);                                                   \
        return rc;                                                       \
    }

JV_JSON_FETCHER(jv_json_fetch_string, const char **, fetch_string, NULL)
JV_JSON_FETCHER(jv_json_fetch_int, int *, fetch_int, NULL)
JV_JSON_FETCHER(jv_json_fetch_int64, int64_t *, fetch_int64, NULL)
JV_JSON_FETCHER(jv_json_fetch_double, double *, fetch_double, NULL)
JV_JSON_NODE_FETCHER(jv_json_node_fetch_string, const char **, fetch_string)
JV_JSON_NODE_FETCHER(jv_json_node_fetch_int, int *, fetch_int)
JV_JSON_NODE_FETCHER(jv_json_node_fetch_int64, int64_t *, fetch_int64)
JV_JSON_NODE_FETCHER(jv_json_node_fetch_double, double *, fetch_double)

int jv_json_fetch_boolean(jvjson *json, int *value, ...)
{
    JV_ASSERT(value != NULL);
    const jvjsonnode *node;
    va_list steps;
    va_start(steps, value);
    int rc = jv_json_path_lookup_const(json, NULL, &node, steps);
    va_end(steps);
    *value = 0;
    if (rc != 0) {
        return -1;
    }
    if (node->nodetype == JV_JSON_TYPE_TRUE) {
        *value = 1;
        return 0;
    }
    /* Only the two boolean types succeed: the number 1 or the string "true" gives -1 with value 0.
       A return of 0 with value 0 is a genuine false. */
    return node->nodetype == JV_JSON_TYPE_FALSE ? 0 : -1;
}

/* The return value says whether the path was found, and isnull whether a null was there. A missing
   member gives -1 and 0, a member holding 7 gives 0 and 0, and a null gives 0 and 1. */
int jv_json_fetch_null(jvjson *json, int *isnull, ...)
{
    JV_ASSERT(isnull != NULL);
    const jvjsonnode *node;
    va_list steps;
    va_start(steps, isnull);
    int rc = jv_json_path_lookup_const(json, NULL, &node, steps);
    va_end(steps);
    *isnull = rc == 0 && node->nodetype == JV_JSON_TYPE_NULL;
    return rc;
}

/* ---- navigation and type tests ---- */

const jvjsonnode *jv_json_node_fetch_next_const(jvjson *json, const jvjsonnode *node)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(node != NULL);
    /* A member's value keeps its index link in the storage of next, so following it would lead to
       something that is not an array element. */
    return node->embedded ? NULL : node->next;
}

jvjsonnode *jv_json_node_fetch_next(jvjson *json, jvjsonnode *node)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(node != NULL);
    return node->embedded ? NULL : node->next;
}

/* The cursor is the member itself, so nothing is allocated or has to be closed. It goes stale when
   that member is released, for instance by adding the same key again. At the end, cursor, key and
   value are all NULL. */
static jvjsonenum *hand_out_member(jvjsonmember *member, const char **key, jvjsonnode **value)
{
    *key = member != NULL ? member->key : NULL;
    *value = member != NULL ? &member->value : NULL;
    return (jvjsonenum *)member;
}

jvjsonenum *jv_json_enumerate_start(jvjson *json, const jvjsonnode *object, const char **key, jvjsonnode **value)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(object != NULL);
    JV_ASSERT(key != NULL);
    JV_ASSERT(value != NULL);
    if (object->nodetype != JV_JSON_TYPE_OBJECT) {
        JV_LOG(6, "node is not an object");
        return hand_out_member(NULL, key, value);
    }
    jvjsonmember *member = NULL;
    json->outside = 1;
    /* If the index cannot be made, member stays NULL and the caller sees the same result as for an
       empty object; only the log tells them apart. */
    if (jv_json_object_index((jvjsonnode *)object) == 0) {
        member = jv_hash_enumerate_start(object->hash);
    }
    return hand_out_member(member, key, value);
}

jvjsonenum *jv_json_enumerate_next(jvjson *json, const jvjsonnode *object, const jvjsonenum *cursor,
                                   const char **key, jvjsonnode **value)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(object != NULL);
    JV_ASSERT(cursor != NULL);
    JV_ASSERT(key != NULL);
    JV_ASSERT(value != NULL);
    if (object->nodetype != JV_JSON_TYPE_OBJECT) {
        JV_LOG(6, "node is not an object");
        return hand_out_member(NULL, key, value);
    }
    jvjsonmember *member = NULL;
    json->outside = 1;
    if (jv_json_object_index((jvjsonnode *)object) == 0) {
        /* Continues from the member the cursor points at, so the cursor must come from an
           enumeration of this same object. */
        member = jv_hash_enumerate_next(object->hash, cursor);
    }
    return hand_out_member(member, key, value);
}

static int is_type(jvjson *json, const jvjsonnode *node, uint32_t type)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(node != NULL);
    return node->nodetype == type;
}

int jv_json_is_object(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_OBJECT); }
int jv_json_is_array(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_ARRAY); }
int jv_json_is_string(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_STRING); }
int jv_json_is_integer(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_INTEGER); }
int jv_json_is_double(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_DOUBLE); }
int jv_json_is_true(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_TRUE); }
int jv_json_is_false(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_FALSE); }
int jv_json_is_null(jvjson *json, const jvjsonnode *node) { return is_type(json, node, JV_JSON_TYPE_NULL); }

int jv_json_is_number(jvjson *json, const jvjsonnode *node)
{
    /* A number is stored as one of two types; code that accepts both should ask this rather than
       one of the single tests. */
    return is_type(json, node, JV_JSON_TYPE_INTEGER) || is_type(json, node, JV_JSON_TYPE_DOUBLE);
}

int jv_json_is_boolean(jvjson *json, const jvjsonnode *node)
{
    return is_type(json, node, JV_JSON_TYPE_TRUE) || is_type(json, node, JV_JSON_TYPE_FALSE);
}

/* ---- setters ---- */

/* What a setter stores, prepared before anything is released. */
typedef struct jvjsonvalue {
    /* Selects which of the other fields counts. The setters use designated initialisers, so the
       unused pointers are NULL, and discard_value depends on that. */
    uint32_t nodetype;
    char *string;
    jvhash *hash;
    double real;
    int64_t integer;
} jvjsonvalue;

static void discard_value(jvjsonvalue *v)
{
    jv_free(v->string);
    if (v->hash != NULL) {
        jv_hash_destroy(v->hash);
    }
}

/* Steps 2 to 4 of every setter: choose the target (node, root, or a new root), reset it
 * and store the prepared value. Takes ownership of the prepared value. */
static jv_error store_value(jvjson *json, jvjsonnode *node, jvjsonvalue *v)
{
    JV_ASSERT(json != NULL);
    /* The text, the index or a new root stored below comes from the heap, not the arena, so
       clearing must walk the tree from now on. */
    json->outside = 1;
    /* With node NULL the root is replaced in place: its address stays the same, but pointers to
       anything that was below it become invalid. */
    jvjsonnode *target = node != NULL ? node : json->root;
    if (target == NULL) {
        target = jv_cmalloc(sizeof(*target));
        if (target == NULL) {
            JV_LOG(7, "not enough memory for JSON node");
            /* Ownership passed to this function with the call, so the value is released here on
               failure and the setters can return the code without cleaning up. */
            discard_value(v);
            return 12;
        }
        json->root = target;
    }
    /* Must come before the stores below, because the reset releases the old payload by its old
       type and then zeroes type, flags and payload. */
    jv_json_node_reset(target);
    target->nodetype = (uint8_t)v->nodetype;
    switch (v->nodetype) {
    case JV_JSON_TYPE_STRING:
        target->string = v->string;
        break;
    case JV_JSON_TYPE_OBJECT:
        target->hash = v->hash;
        target->indexed = 1;
        break;
    case JV_JSON_TYPE_INTEGER:
        target->integer = v->integer;
        break;
    case JV_JSON_TYPE_DOUBLE:
        target->real = v->real;
        /* Marks the value as coming from a setter, so jv_json_node_integer adds one half and
           truncates instead of rounding. */
        target->halfup = 1;
        break;
    /* True, false and null have no payload, and an array is already empty because the reset left
       children NULL. */
    default:
        break;
    }
    return 0;
}

static jv_error set_plain(jvjson *json, jvjsonnode *node, uint32_t type)
{
    jvjsonvalue v = {.nodetype = type};
    return store_value(json, node, &v);
}

jv_error jv_json_node_set_null(jvjson *json, jvjsonnode *node) { return set_plain(json, node, JV_JSON_TYPE_NULL); }
jv_error jv_json_node_set_false(jvjson *json, jvjsonnode *node) { return set_plain(json, node, JV_JSON_TYPE_FALSE); }
jv_error jv_json_node_set_true(jvjson *json, jvjsonnode *node) { return set_plain(json, node, JV_JSON_TYPE_TRUE); }
jv_error jv_json_node_set_array(jvjson *json, jvjsonnode *node) { return set_plain(json, node, JV_JSON_TYPE_ARRAY); }

jv_error jv_json_node_set_object(jvjson *json, jvjsonnode *node)
{
    jvjsonvalue v = {.nodetype = JV_JSON_TYPE_OBJECT};
    /* Made before the target is touched, so running out of memory here leaves the old value in
       place. */
    v.hash = jv_json_member_index_create();
    if (v.hash == NULL) {
        return 12;
    }
    return store_value(json, node, &v);
}

jv_error jv_json_node_set_string(jvjson *json, jvjsonnode *node, const char *text)
{
    JV_ASSERT(text != NULL);
    jvjsonvalue v = {.nodetype = JV_JSON_TYPE_STRING};
    /* Copied before store_value resets the target, so text may even be the string currently held
       by that same node. */
    v.string = jv_strdup(text);
    if (v.string == NULL) {
        JV_LOG(7, "not enough memory for a string");
        return 12;
    }
    return store_value(json, node, &v);
}

jv_error jv_json_node_set_integer(jvjson *json, jvjsonnode *node, int64_t value)
{
    jvjsonvalue v = {.nodetype = JV_JSON_TYPE_INTEGER, .integer = value};
    return store_value(json, node, &v);
}

jv_error jv_json_node_set_double(jvjson *json, jvjsonnode *node, double value)
{
    jvjsonvalue v = {.nodetype = JV_JSON_TYPE_DOUBLE, .real = value};
    return store_value(json, node, &v);
}

/* ---- adders ---- */

jvjsonnode *jv_json_node_array_add(jvjson *json, jvjsonnode *array)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(array != NULL);
    if (array->nodetype != JV_JSON_TYPE_ARRAY) {
        JV_LOG(6, "node is not an array");
        return NULL;
    }
    json->outside = 1;
    /* The element starts as null and belongs to the tree; the caller gives it a value with a
       setter. If it cannot be made, the array is unchanged. */
    jvjsonnode *element = jv_json_node_new(JV_JSON_TYPE_NULL);
    if (element == NULL) {
        JV_LOG(7, "not enough memory for a JSON node");
        return NULL;
    }
    /* Points at the link to fill rather than at a node, so an empty array needs no special case.
       Each call walks the whole list, so filling an array of n elements this way takes on the
       order of n * n steps. */
    jvjsonnode **place = &array->children;
    while (*place != NULL) {
        place = &(*place)->next;
    }
    *place = element;
    return element;
}

jvjsonnode *jv_json_node_object_add(jvjson *json, jvjsonnode *object, const char *key)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(object != NULL);
    JV_ASSERT(key != NULL);
    if (object->nodetype != JV_JSON_TYPE_OBJECT) {
        JV_LOG(6, "node is not an object");
        return NULL;
    }
    json->outside = 1;
    /* member_add writes to object->hash, which is valid only for an indexed object; for a listed
       one the same storage holds the member list. */
    if (jv_json_object_index(object) != 0) {
        return NULL;
    }
    const size_t keylength = strlen(key);
    /* No room is reserved for a string value: the member starts as null, and a later
       jv_json_node_set_string allocates its text separately. */
    jvjsonmember *member = jv_json_member_new(keylength, (size_t)-1);
    if (member == NULL) {
        JV_LOG(7, "not enough memory for object key node");
        return NULL;
    }
    /* The terminator is already there from jv_json_member_init. The copy is made before
       member_add, so key may be the text of the very member about to be replaced. */
    memcpy(member->key, key, keylength);
    /* An existing member with this key is released here, so pointers to its value, or to anything
       below it, are invalid afterwards. */
    member_add(object, member);
    return &member->value;
}

/* ---- deep copy ---- */

static jv_error jv_json_copy(jvjson *json, jvjsonnode *node, const jvjsonnode *source);

/* Wraps each level of the recursion. An error coming up through nested arrays is logged once per
   array, while objects pass it on without a line of their own. */
static jv_error copy_logged(jvjson *json, jvjsonnode *node, const jvjsonnode *source)
{
    jv_error rc = jv_json_copy(json, node, source);
    if (rc != 0 && source->nodetype != JV_JSON_TYPE_OBJECT) {
        JV_LOG(7, "unable to copy a node, error %d (%s)", rc, jv_error_string(rc));
    }
    return rc;
}

static jv_error jv_json_copy(jvjson *json, jvjsonnode *node, const jvjsonnode *source)
{
    jv_error rc;
    switch (source->nodetype) {
    case JV_JSON_TYPE_OBJECT: {
        /* Empties the destination before anything is read from the source, so the source must not
           lie below it; copy_into takes care of that case. */
        rc = jv_json_node_set_object(json, node);
        if (rc != 0) {
            return rc;
        }
        /* With node NULL the setter has just filled or created the root, so it is picked up from
           the document before members are added. */
        node = node != NULL ? node : json->root;
        /* The enumeration below needs the index, so a listed source object is changed despite the
           const. The source document's outside flag has to be set as well, or the index would not
           be released. */
        if (jv_json_object_index((jvjsonnode *)source) != 0) {
            return 12;
        }
        for (const jvjsonmember *m = jv_hash_enumerate_start(source->hash); m != NULL;
             m = jv_hash_enumerate_next(source->hash, m)) {
            /* Adds the member as null, and the recursive copy then gives it its value. An error
               part way leaves the members copied so far in the destination. */
            jvjsonnode *value = jv_json_node_object_add(json, node, m->key);
            if (value == NULL) {
                return 12;
            }
            rc = copy_logged(json, value, &m->value);
            if (rc != 0) {
                return rc;
            }
        }
        return 0;
    }
    case JV_JSON_TYPE_ARRAY: {
        rc = jv_json_node_set_array(json, node);
        if (rc != 0) {
            return rc;
        }
        node = node != NULL ? node : json->root;
        /* Appends through a tail pointer: the copy stays linear in the array's length. */
        jvjsonnode **place = &node->children;
        for (const jvjsonnode *element = source->children; element != NULL; element = element->next) {
            jvjsonnode *copy = jv_json_node_new(JV_JSON_TYPE_NULL);
            if (copy == NULL) {
                JV_LOG(7, "not enough memory to copy a node to an array");
                return 12;
            }
            *place = copy;
            /* The new element is linked before it is filled, so if the copy of its content fails
               it is already part of the tree and is released with it. */
            place = &copy->next;
            rc = copy_logged(json, copy, element);
            if (rc != 0) {
                return rc;
            }
        }
        return 0;
    }
    case JV_JSON_TYPE_STRING:
        rc = jv_json_node_set_string(json, node, source->string);
        if (rc != 0) {
            JV_LOG(7, "unable to copy a string node, error %d (%s)", 12, jv_error_string(12));
            return 12;
        }
        return 0;
    case JV_JSON_TYPE_INTEGER:
        return jv_json_node_set_integer(json, node, source->integer);
    case JV_JSON_TYPE_DOUBLE:
        /* Copies the stored double, but the setter turns halfup on: a parsed -2.5 has the integer
           view -3, and its copy has -2. */
        return jv_json_node_set_double(json, node, source->real);
    case JV_JSON_TYPE_TRUE:
    case JV_JSON_TYPE_FALSE:
    case JV_JSON_TYPE_NULL:
        return set_plain(json, node, source->nodetype);
    default:
        JV_LOG(6, "invalid node type JV_JSON_TYPE_NONE");
        return 22;
    }
}

/* Compares addresses, not contents, and a tree counts as containing its own root. It covers both
   forms of an object, the indexed and the listed one, without building an index. */
static int subtree_contains(const jvjsonnode *tree, const jvjsonnode *node)
{
    if (tree == node) {
        return 1;
    }
    if (tree->nodetype == JV_JSON_TYPE_ARRAY) {
        for (const jvjsonnode *child = tree->children; child != NULL; child = child->next) {
            if (subtree_contains(child, node)) {
                return 1;
            }
        }
    } else if (tree->nodetype == JV_JSON_TYPE_OBJECT && tree->indexed) {
        for (const jvjsonmember *m = jv_hash_enumerate_start(tree->hash); m != NULL;
             m = jv_hash_enumerate_next(tree->hash, m)) {
            if (subtree_contains(&m->value, node)) {
                return 1;
            }
        }
    } else if (tree->nodetype == JV_JSON_TYPE_OBJECT) {
        for (const jvjsonmember *m = tree->members; m != NULL; m = m->listnext) {
            if (subtree_contains(&m->value, node)) {
                return 1;
            }
        }
    }
    return 0;
}

/* Copies source into node (NULL = the root). A source inside the destination's own tree
 * would be released by the reset that starts the copy, so it goes through a scratch
 * document first. */
static jv_error copy_into(jvjson *json, jvjsonnode *node, const jvjsonnode *source)
{
    jvjsonnode *target = node != NULL ? node : json->root;
    /* Example: replacing the root by one of its own members. Resetting the root would release that
       member before it was read. */
    if (target != NULL && subtree_contains(target, source)) {
        /* Zero-filled is an empty document, so the first copy creates its own root from the heap
           and shares nothing with json. */
        jvjson scratch = {0};
        jv_error rc = copy_logged(&scratch, NULL, source);
        /* The destination is not touched until the scratch copy is complete; if that fails, the
           old content survives. */
        if (rc == 0) {
            rc = copy_logged(json, target, scratch.root);
        }
        /* Releases the content only; the struct itself is on the stack, so jv_json_destroy must
           not be used. */
        jv_json_clear(&scratch);
        return rc;
    }
    return copy_logged(json, target, source);
}

jv_error jv_json_node_copy(jvjson *json, jvjsonnode *node, jvjson *source)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(source != NULL);
    const jvjsonnode *sourcenode = source->root;
    /* An empty source document is a success that leaves the destination as it is, rather than
       clearing it. */
    if (sourcenode == NULL) {
        return 0;
    }
    jvjsonnode *target = node != NULL ? node : json->root;
    /* An existing destination must already have the type of the source root, so an object cannot
       be copied over a null or an array. A document without a root takes either type. */
    if (target != NULL && target->nodetype != sourcenode->nodetype) {
        JV_LOG(6, "the node types do not match");
        return 22;
    }
    JV_ASSERT(sourcenode->nodetype == JV_JSON_TYPE_OBJECT || sourcenode->nodetype == JV_JSON_TYPE_ARRAY);
    source->outside = 1; /* the copy walks the source's member indexes, made if need be */
    return copy_into(json, target, sourcenode);
}

jv_error jv_json_node_copy_node(jvjson *json, jvjsonnode *node, jvjson *source, const jvjsonnode *sourcenode)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(source != NULL);
    JV_ASSERT(sourcenode != NULL);
    /* Unlike jv_json_node_copy this accepts a source node of a different type and simply replaces
       the destination. The node should belong to source, because this flag is what gets indexes
       made during the copy released later. */
    source->outside = 1;
    return copy_into(json, node, sourcenode);
}
