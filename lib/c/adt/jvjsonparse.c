/* The JSON parser: recursive descent over a NUL-terminated text with the library's own
 * grammar. Nodes, member blocks and texts come from the document's arena; objects are
 * left without their member index, which is made when first needed. Every node is linked
 * into the document as soon as it exists, so a failure anywhere is cleaned up by clearing
 * the document. */
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jvlib/jvconvert.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/adt/jvjson_internal.h"
#include "lib/c/util/jvassert.h"
#include "lib/c/util/jvcodepoint.h"

typedef struct jvjsonparser {
    jvjson *jvjson;
    const char *json;
    size_t jsonlen;
    unsigned maxdepth;
    unsigned depth;
    size_t pos;
} jvjsonparser;

static int jv_json_parse_value(jvjsonparser *p, jvjsonnode **place);

static int at_end(const jvjsonparser *p)
{
    return p->pos >= p->jsonlen;
}

static unsigned char current(const jvjsonparser *p)
{
    return (unsigned char)p->json[p->pos];
}

static int is_whitespace(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

static void jv_json_skip_whitespace(jvjsonparser *p)
{
    while (!at_end(p) && is_whitespace(current(p))) {
        p->pos++;
    }
}

/* Four hexadecimal digits known to be valid (the scan checked them). */
static unsigned jv_json_parse_hex4(const char *s)
{
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
        v = (v << 4) | (unsigned)jv_hex_digit_value((unsigned char)s[i]);
    }
    return v;
}

static size_t put_utf8(char *out, unsigned cp)
{
    unsigned char b[4];
    size_t n = jv_utf8_encode(cp, b);
    if (out != NULL) {
        memcpy(out, b, n);
    }
    return n;
}

/* One pass over a string body whose escapes the scan has checked: with out NULL it only
 * measures. Returns the decoded length, or (size_t)-1 after logging. */
static size_t unescape_pass(const char *body, size_t len, char *out)
{
    size_t n = 0;
    size_t i = 0;
    while (i < len) {
        const char *run = body + i;
        const char *bs = memchr(run, '\\', len - i);
        size_t plain = bs != NULL ? (size_t)(bs - run) : len - i;
        if (out != NULL) {
            memcpy(out + n, run, plain);
        }
        n += plain;
        i += plain;
        if (i >= len) {
            break;
        }
        char e = body[i + 1];
        i += 2;
        char byte;
        switch (e) {
        case 'b': byte = '\b'; break;
        case 'f': byte = '\f'; break;
        case 'n': byte = '\n'; break;
        case 'r': byte = '\r'; break;
        case 't': byte = '\t'; break;
        case 'u': {
            unsigned cp = jv_json_parse_hex4(body + i);
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (i >= len) {
                    JV_LOG(6, "got end-of-data after a first part of a surrogate pair");
                    return (size_t)-1;
                }
                if (body[i] != '\\') {
                    JV_LOG(6, "expected the second part of a surrogate pair but got no escape character");
                    return (size_t)-1;
                }
                if (body[i + 1] != 'u') {
                    JV_LOG(6, "expected the escaped second part of a surrogate pair but got '\\%c'", body[i + 1]);
                    return (size_t)-1;
                }
                unsigned second = jv_json_parse_hex4(body + i + 2);
                if (second < 0xDC00 || second > 0xDFFF) {
                    JV_LOG(6, "expected a second part of the surrogate pair but got 0x%04x", second);
                    return (size_t)-1;
                }
                i += 6;
                cp = 0x10000 + ((cp & 0x3FF) << 10) + (second & 0x3FF);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                JV_LOG(6,
                       "unexpected occurrence of a second part of the surrogate 0x%04x without a preceeding first part",
                       cp);
                return (size_t)-1;
            } else if (cp == 0) {
                /* A zero byte would silently end the stored text there. */
                JV_LOG(6, "the escape \\u0000 cannot be held in a string");
                return (size_t)-1;
            }
            n += put_utf8(out != NULL ? out + n : NULL, cp);
            continue;
        }
        default: byte = e; break; /* '"', '\\', '/' */
        }
        if (out != NULL) {
            out[n] = byte;
        }
        n++;
    }
    return n;
}

/* Decodes a body that unescape_pass has measured into out (n bytes). */
static void jv_json_unescape(const char *body, size_t len, char *out, size_t n)
{
    if (n == len) {
        memcpy(out, body, len); /* no escapes: decoding changes nothing */
    } else {
        unescape_pass(body, len, out);
    }
}

/* Zero-filled room in the arena for a node and extra bytes after it, or NULL after
 * logging. */
static jvjsonnode *arena_node(jvjsonparser *p, size_t extra)
{
    jvjsonnode *node = NULL;
    if (extra < SIZE_MAX - sizeof(*node)) {
        node = jv_json_arena_alloc(p->jvjson, sizeof(*node) + extra);
    }
    if (node == NULL) {
        JV_LOG(7, "not enough memory for JSON node");
        return NULL;
    }
    memset(node, 0, sizeof(*node));
    node->inarena = 1;
    return node;
}

/* Links a new node of the type at place; a member's value node, made with its key and
 * still of type none, is given the type instead. An object starts without its index. */
static jvjsonnode *new_linked(jvjsonparser *p, jvjsonnode **place, uint32_t type)
{
    jvjsonnode *node = *place;
    if (node != NULL && node->embedded && node->nodetype == JV_JSON_TYPE_NONE) {
        node->nodetype = (uint8_t)type;
        return node;
    }
    node = arena_node(p, 0);
    if (node != NULL) {
        node->nodetype = (uint8_t)type;
        *place = node;
    }
    return node;
}

/* A string's body in the text and its decoded length. */
typedef struct jvjsonspan {
    const char *body;
    size_t len;
    size_t decoded;
} jvjsonspan;

/* The first '"' or '\\' at or after q, or limit: sixteen bytes a step where the CPU
 * allows, never reading at or past limit. */
static const char *next_special(const char *q, const char *limit)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (limit - q >= 16) {
        const __m128i bytes = _mm_loadu_si128((const __m128i *)(const void *)q);
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (mask != 0) {
            return q + __builtin_ctz((unsigned)mask);
        }
        q += 16;
    }
#endif
    while (q < limit && *q != '"' && *q != '\\') {
        q++;
    }
    return q;
}

/* Scans the string whose opening quote is at the position: checks the escapes, finds the
 * closing quote and measures the decoded text. On success the position is after the
 * closing quote. */
static int scan_string(jvjsonparser *p, jvjsonspan *span)
{
    const size_t start = p->pos + 1;
    size_t i = start;
    int escaped = 0;
    for (;;) {
        const char *q = next_special(p->json + i, p->json + p->jsonlen);
        i = (size_t)(q - p->json);
        p->pos = i; /* the scan is the parser's position: a failure reports where it stopped */
        if (i >= p->jsonlen) {
            JV_LOG(6, "got end-of-data in the middle of a string");
            return -1;
        }
        if (*q == '"') {
            break;
        }
        if (i + 1 >= p->jsonlen) {
            p->pos = p->jsonlen;
            JV_LOG(6, "got end-of-data after an escaping backslash");
            JV_LOG(6, "got end-of-data in the middle of a string");
            return -1;
        }
        char e = p->json[i + 1];
        escaped = 1;
        if (e == 'u') {
            for (size_t k = 0; k < 4; k++) {
                p->pos = i + 2 + k;
                if (i + 2 + k >= p->jsonlen) {
                    JV_LOG(6, "got end-of-data in a unicode character escape sequence");
                    return -1;
                }
                if (jv_hex_digit_value((unsigned char)p->json[i + 2 + k]) < 0) {
                    JV_LOG(6, "unexpected character '%c' in the middle of a unicode character escape sequence",
                           p->json[i + 2 + k]);
                    return -1;
                }
            }
            i += 6;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                   e == 't') {
            i += 2;
        } else {
            JV_LOG(6, "unexpected escape sequence '\\%c'", e);
            return -1;
        }
    }
    span->body = p->json + start;
    span->len = i - start;
    span->decoded = span->len;
    if (escaped) {
        span->decoded = unescape_pass(span->body, span->len, NULL);
        if (span->decoded == (size_t)-1) {
            JV_LOG(7, "unable to decode the string");
            return -1;
        }
    }
    p->pos = i + 1;
    return 0;
}

/* A string node is made once its decoded length is known, with the text in its own
 * allocation. */
static int jv_json_parse_string(jvjsonparser *p, jvjsonnode **place)
{
    jvjsonspan span;
    if (scan_string(p, &span) != 0) {
        return -1;
    }
    jvjsonnode *node = arena_node(p, span.decoded + 1);
    if (node == NULL) {
        JV_LOG(7, "not enough memory for decoded string");
        return -1;
    }
    node->nodetype = JV_JSON_TYPE_STRING;
    node->inlinestring = 1;
    node->string = (char *)(node + 1);
    node->string[span.decoded] = '\0';
    *place = node;
    jv_json_unescape(span.body, span.len, node->string, span.decoded);
    return 0;
}

static int jv_json_parse_keyword(jvjsonparser *p, jvjsonnode **place)
{
    static const struct {
        const char *word;
        size_t len;
        uint32_t type;
    } keywords[] = {{"true", 4, JV_JSON_TYPE_TRUE}, {"false", 5, JV_JSON_TYPE_FALSE}, {"null", 4, JV_JSON_TYPE_NULL}};
    for (size_t k = 0; k < sizeof(keywords) / sizeof(keywords[0]); k++) {
        if (keywords[k].word[0] != current(p)) {
            continue;
        }
        if (p->jsonlen - p->pos < keywords[k].len || memcmp(p->json + p->pos, keywords[k].word, keywords[k].len) != 0) {
            return -1;
        }
        if (new_linked(p, place, keywords[k].type) == NULL) {
            JV_LOG(7, "not enough memory for node '%s'", keywords[k].word);
            return -1;
        }
        p->pos += keywords[k].len;
        return 0;
    }
    return -1;
}

static int convert_double(const char *text, jvjsonnode *node)
{
    char *end = NULL;
    if (jv_json_strtod(text, &end, &node->real) != 0) {
        return -1;
    }
    JV_ASSERT(*end == '\0');
    return 0;
}

/* Exact powers of ten as doubles. */
static const double exact_powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

/* The slow path: the number's text through jv_strtoi64 or strtod. */
static int convert_text(jvjsonparser *p, size_t start, jvjsonnode *node)
{
    const size_t len = p->pos - start;
    char small[64];
    char *text = len < sizeof(small) ? small : jv_malloc(len + 1);
    if (text == NULL) {
        JV_LOG(7, "not enough memory for a number");
        return -1;
    }
    memcpy(text, p->json + start, len);
    text[len] = '\0';
    int rc = 0;
    if (node->nodetype == JV_JSON_TYPE_DOUBLE) {
        rc = convert_double(text, node);
    } else {
        int64_t value = 0;
        jv_error err = jv_strtoi64(text, &value);
        if (err == JV_ERROR_NONE || err == JV_ERROR_INCOMPLETE) {
            node->integer = value;
        } else if (err == 34) {
            /* Rounding it into 64 bits would change the value without telling anyone. */
            JV_LOG(6, "the integer %s does not fit in 64 bits", text);
            rc = -1;
        } else {
            JV_LOG(6, "invalid syntax while parsing a number");
            rc = -1;
        }
    }
    if (text != small) {
        jv_free(text);
    }
    return rc;
}

static int jv_json_parse_number(jvjsonparser *p, jvjsonnode **place)
{
    jvjsonnode *node = new_linked(p, place, JV_JSON_TYPE_INTEGER);
    if (node == NULL) {
        return -1;
    }
    const size_t start = p->pos;
    const int negative = current(p) == '-';
    if (negative) {
        p->pos++;
    }
    const size_t digits = p->pos;
    int firstzero = 0;
    int dots = 0;
    int afterdot = 0;
    /* The digits as one integer while there are few enough of them to be exact. */
    uint64_t mantissa = 0;
    unsigned count = 0;
    unsigned fraction = 0;
    for (;;) {
        if (at_end(p)) {
            if (afterdot) {
                JV_LOG(6, "expected a digit after a dot in a number");
            }
            JV_LOG(6, "got end-of-data in the middle of a number");
            return -1;
        }
        unsigned char c = current(p);
        if (afterdot && !(c >= '0' && c <= '9')) {
            JV_LOG(6, "the next character after a dot must be a digit but was '%c'", c);
            return -1;
        }
        if (c >= '0' && c <= '9') {
            if (c == '0') {
                if (p->pos == digits) {
                    firstzero = 1;
                } else if (firstzero && p->pos == digits + 1) {
                    JV_LOG(6, "a number cannot start with two consecutive zeros");
                    return -1;
                }
            }
            if (count < 19) {
                mantissa = mantissa * 10 + (unsigned)(c - '0');
            }
            count++;
            fraction += (unsigned)dots;
            afterdot = 0;
        } else if (c == '.') {
            if (dots++ > 0) {
                JV_LOG(6, "a number containing two dots not allowed");
                return -1;
            }
            afterdot = 1;
            node->nodetype = JV_JSON_TYPE_DOUBLE;
        } else if (is_whitespace(c) || c == ',' || c == ']' || c == '}') {
            break;
        } else {
            JV_LOG(6, "unimplemented '%c'", c);
            return -1;
        }
        p->pos++;
    }

    if (node->nodetype == JV_JSON_TYPE_INTEGER && count >= 1 && count <= 18) {
        /* Below 10^18: no overflow, the same value jv_strtoi64 gives. */
        node->integer = negative ? -(int64_t)mantissa : (int64_t)mantissa;
        return 0;
    }
    if (node->nodetype == JV_JSON_TYPE_DOUBLE && count <= 15) {
        /* Both operands exact (below 2^53 and 10^15), so the one rounding of the division
         * gives the correctly rounded value, the one strtod gives. */
        double value = (double)mantissa / exact_powers_of_ten[fraction];
        node->real = negative ? -value : value;
        return 0;
    }
    return convert_text(p, start, node);
}

/* Counts one more open container; fails at maxdepth. The caller decrements on return. */
static int enter(jvjsonparser *p)
{
    p->depth++;
    if (p->depth >= p->maxdepth) {
        JV_LOG(6, "maximum parsing depth %u reached", p->depth);
        return -1;
    }
    return 0;
}

static int parse_array_body(jvjsonparser *p, jvjsonnode **place)
{
    if (enter(p) != 0) {
        return -1;
    }
    jvjsonnode *array = new_linked(p, place, JV_JSON_TYPE_ARRAY);
    if (array == NULL) {
        return -1;
    }
    p->pos++;
    jv_json_skip_whitespace(p);
    jvjsonnode **next = &array->children;
    for (;;) {
        if (at_end(p)) {
            return -1;
        }
        if (current(p) == ']') {
            p->pos++;
            return 0;
        }
        if (jv_json_parse_value(p, next) != 0) {
            JV_LOG(13, "unable to parse an array element");
            return -1;
        }
        next = &(*next)->next;
        if (at_end(p)) {
            return -1;
        }
        unsigned char c = current(p);
        if (c == ',') {
            p->pos++;
            jv_json_skip_whitespace(p);
            if (at_end(p)) {
                return -1;
            }
        } else if (c == ']') {
            p->pos++;
            return 0;
        } else {
            JV_LOG(6, "expecting ',' or ']' but got '%c'", c);
            return -1;
        }
    }
}

static int jv_json_parse_array(jvjsonparser *p, jvjsonnode **place)
{
    int rc = parse_array_body(p, place);
    p->depth--;
    if (rc != 0 && at_end(p)) {
        JV_LOG(6, "got end-of-data in the middle of an array");
    }
    return rc;
}

/* A member is one block (index link, value node, key text and a string value's text),
 * made once the key and a string value are measured and appended to the object's list at
 * *tail; the index made later keeps the last of equal keys. */
static int jv_json_parse_member(jvjsonparser *p, jvjsonmember ***tail)
{
    jvjsonspan key;
    jvjsonspan value;
    if (scan_string(p, &key) != 0) {
        JV_LOG(6, "expecting a string for a key");
        return -1;
    }
    jv_json_skip_whitespace(p);
    if (at_end(p)) {
        JV_LOG(6, "got end-of-data in an object when expecting a colon");
        return -1;
    }
    if (current(p) != ':') {
        JV_LOG(6, "expecting a colon, got '%c'", current(p));
        return -1;
    }
    p->pos++;
    jv_json_skip_whitespace(p);
    if (at_end(p)) {
        JV_LOG(6, "got end-of-data in an object when expecting a value for a key");
        return -1;
    }
    const int stringvalue = current(p) == '"';
    if (stringvalue && scan_string(p, &value) != 0) {
        JV_LOG(13, "unable to parse a value for a key");
        return -1;
    }
    const size_t valuelength = stringvalue ? value.decoded : (size_t)-1;
    const size_t bytes = jv_json_member_size(key.decoded, valuelength);
    void *storage = bytes != 0 ? jv_json_arena_alloc(p->jvjson, bytes) : NULL;
    if (storage == NULL) {
        JV_LOG(7, "not enough memory for JSON node");
        return -1;
    }
    jvjsonmember *member = jv_json_member_init(storage, key.decoded, valuelength);
    member->value.inarena = 1;
    **tail = member;
    *tail = &member->listnext;
    jv_json_unescape(key.body, key.len, member->key, key.decoded);
    if (stringvalue) {
        jv_json_unescape(value.body, value.len, member->value.string, value.decoded);
        jv_json_skip_whitespace(p);
    } else {
        member->value.nodetype = JV_JSON_TYPE_NONE;
        jvjsonnode *place = &member->value;
        if (jv_json_parse_value(p, &place) != 0) {
            JV_LOG(13, "unable to parse a value for a key");
            return -1;
        }
    }
    return 0;
}

static int parse_object_body(jvjsonparser *p, jvjsonnode **place)
{
    if (enter(p) != 0) {
        return -1;
    }
    jvjsonnode *object = new_linked(p, place, JV_JSON_TYPE_OBJECT);
    if (object == NULL) {
        return -1;
    }
    jvjsonmember **tail = &object->members;
    p->pos++;
    for (;;) {
        jv_json_skip_whitespace(p);
        if (at_end(p)) {
            return -1;
        }
        unsigned char c = current(p);
        if (c == '"') {
            if (jv_json_parse_member(p, &tail) != 0) {
                return -1;
            }
        } else if (c == '}') {
            p->pos++;
            return 0;
        } else {
            JV_LOG(6, "unexpected character '%c', expecting a string or '}'", c);
            return -1;
        }
        if (at_end(p)) {
            return -1;
        }
        c = current(p);
        p->pos++;
        if (c == '}') {
            return 0;
        }
        if (c != ',') {
            JV_LOG(6, "expecting ',' or '}' but got '%c'", c);
            return -1;
        }
    }
}

static int jv_json_parse_object(jvjsonparser *p, jvjsonnode **place)
{
    int rc = parse_object_body(p, place);
    p->depth--;
    if (rc != 0 && at_end(p)) {
        JV_LOG(6, "got end-of-data in the middle of an object");
    }
    return rc;
}

static int jv_json_parse_value(jvjsonparser *p, jvjsonnode **place)
{
    unsigned char c = current(p);
    int rc;
    if (c == '"') {
        rc = jv_json_parse_string(p, place);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        rc = jv_json_parse_number(p, place);
    } else if (c == '[') {
        rc = jv_json_parse_array(p, place);
    } else if (c == '{') {
        rc = jv_json_parse_object(p, place);
    } else if (c == 't' || c == 'f' || c == 'n') {
        rc = jv_json_parse_keyword(p, place);
    } else {
        JV_LOG(6, "unimplemented '%c'", c);
        return -1;
    }
    if (rc == 0) {
        jv_json_skip_whitespace(p);
    }
    return rc;
}

static int jv_json_parse_root(jvjsonparser *p, jvjsonnode **place)
{
    if (at_end(p)) {
        JV_LOG(6, "expecting JSON but got an empty string");
        return -1;
    }
    if (current(p) == '{') {
        return jv_json_parse_object(p, place);
    }
    if (current(p) == '[') {
        return jv_json_parse_array(p, place);
    }
    JV_LOG(6, "expecting '{' or '[' but got '%c'", current(p));
    return -1;
}

static int jv_json_parse_document(jvjsonparser *p)
{
    jv_json_skip_whitespace(p);
    if (jv_json_parse_root(p, &p->jvjson->root) != 0) {
        return -1;
    }
    jv_json_skip_whitespace(p);
    if (!at_end(p)) {
        JV_LOG(6, "expected end-of-data but got '%c'", current(p));
        return -1;
    }
    return 0;
}

int jv_json_parse(jvjson *json, const char *text)
{
    JV_ASSERT(json != NULL);
    JV_ASSERT(text != NULL);
    jv_json_clear(json);
    jvjsonparser *p = jv_cmalloc(sizeof(*p));
    if (p == NULL) {
        JV_LOG(7, "not enough memory for JSON parser context");
        return -1;
    }
    p->jvjson = json;
    p->json = text;
    p->jsonlen = strlen(text);
    p->maxdepth = 100;
    jv_json_arena_reserve(json, p->jsonlen);
    int rc = jv_json_parse_document(p);
    if (rc != 0) {
        jv_json_clear(json);
    }
    jv_free(p);
    return rc;
}
