/* The JSON renderer: one line, single spaces inside brackets, members in index order.
 * Doubles are written with as many digits as they need to read back equal, always with a
 * '.' and never with an exponent, so the parser (which has no exponents) reads them back
 * as the same doubles. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/adt/jvjson_internal.h"
#include "lib/c/adt/jvhash_internal.h"
#include "lib/c/util/jvassert.h"

/* The output is written into chunks: the first of 4095 bytes, each next one twice the
 * last up to 64 KiB (or larger when one write needs it). A small document stays in its
 * first chunk; a large one is joined once at the end instead of being copied on every
 * doubling, and its chunks stay small enough to be reused from the heap rather than
 * mapped afresh for every rendering. */
enum { JV_JSON_CHUNK_LIMIT = 64 * 1024 };

typedef struct jvjsonchunk {
    char *data;
    size_t used;
} jvjsonchunk;

typedef struct jvjsonbuffer {
    char *data; /* the chunk being written */
    size_t size;
    size_t pos;
    jvjsonchunk *full; /* the chunks written before it */
    size_t fullcount;
    size_t fullcapacity;
    size_t total; /* bytes in the full chunks */
} jvjsonbuffer;

static int jv_json_render_node(const jvjsonnode *node, jvjsonbuffer *b);

/* Makes room for n more bytes in the current chunk, keeping one byte free. */
static jv_error jv_json_buffer_reserve(jvjsonbuffer *b, size_t n)
{
    if (n < b->size && b->pos < b->size - n) {
        return 0;
    }
    size_t size = b->size < JV_JSON_CHUNK_LIMIT ? b->size * 2 : b->size;
    while (size <= n && size <= UINT32_MAX / 2) {
        size *= 2;
    }
    if (size <= n || b->total + b->pos > UINT32_MAX - size) {
        JV_LOG(6, "maximum buffer size %lu reached", (unsigned long)(b->total + b->pos));
        return 12;
    }
    if (b->fullcount == b->fullcapacity) {
        size_t capacity = b->fullcapacity ? b->fullcapacity * 2 : 16;
        jvjsonchunk *full = jv_realloc(b->full, capacity * sizeof(*full));
        if (full == NULL) {
            JV_LOG(7, "not enough memory for JSON output buffer (%lu bytes)",
                   (unsigned long)(capacity * sizeof(*full)));
            return 12;
        }
        b->full = full;
        b->fullcapacity = capacity;
    }
    char *data = jv_malloc(size);
    if (data == NULL) {
        JV_LOG(7, "not enough memory for JSON output buffer (%lu bytes)", (unsigned long)size);
        return 12;
    }
    b->full[b->fullcount].data = b->data;
    b->full[b->fullcount].used = b->pos;
    b->fullcount++;
    b->total += b->pos;
    b->data = data;
    b->size = size;
    b->pos = 0;
    return 0;
}

static void buffer_free(jvjsonbuffer *b)
{
    for (size_t i = 0; i < b->fullcount; i++) {
        jv_free(b->full[i].data);
    }
    jv_free(b->full);
    jv_free(b->data);
}

/* The whole text, terminated, in one allocation (the buffer is used up either way). */
static char *buffer_finish(jvjsonbuffer *b)
{
    if (b->fullcount == 0) {
        b->data[b->pos] = '\0';
        char *text = jv_realloc(b->data, b->pos + 1);
        return text != NULL ? text : b->data;
    }
    const size_t total = b->total + b->pos;
    char *text = jv_malloc(total + 1);
    if (text == NULL) {
        JV_LOG(7, "not enough memory for JSON output result");
        buffer_free(b);
        return NULL;
    }
    size_t at = 0;
    for (size_t i = 0; i < b->fullcount; i++) {
        memcpy(text + at, b->full[i].data, b->full[i].used);
        at += b->full[i].used;
    }
    memcpy(text + at, b->data, b->pos);
    text[total] = '\0';
    buffer_free(b);
    return text;
}

static jv_error put(jvjsonbuffer *b, const char *bytes, size_t n)
{
    jv_error rc = jv_json_buffer_reserve(b, n);
    if (rc == 0) {
        memcpy(b->data + b->pos, bytes, n);
        b->pos += n;
    }
    return rc;
}

#define PUT_LITERAL(b, s) put((b), (s), sizeof(s) - 1)

/* Extra bytes each byte takes when escaped: 1 for the two-character escapes, 5 for
 * \u00XX, 0 for bytes written as they are. */
static const unsigned char escape_extra[256] = {
    5, 5, 5, 5, 5, 5, 5, 5, 1, 1, 1, 5, 1, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
};

/* Escaped length of a string's bytes (its plain length in *plain), or (size_t)-1 when it
 * would wrap. */
static size_t escaped_length(const unsigned char *s, size_t *plain)
{
    size_t extra = 0;
    const unsigned char *p = s;
    for (; *p != 0; p++) {
        extra += escape_extra[*p];
    }
    *plain = (size_t)(p - s);
    if (*plain > SIZE_MAX - extra) {
        return (size_t)-1;
    }
    return *plain + extra;
}

/* Writes the escaped bytes; out has room for escaped_length bytes. */
static void jv_json_escape(const unsigned char *s, char *out)
{
    static const char hex[] = "0123456789abcdef";
    for (; *s != 0; s++) {
        unsigned char c = *s;
        const char *pair = NULL;
        switch (c) {
        case '"': pair = "\\\""; break;
        case '\\': pair = "\\\\"; break;
        case '\b': pair = "\\b"; break;
        case '\t': pair = "\\t"; break;
        case '\n': pair = "\\n"; break;
        case '\f': pair = "\\f"; break;
        case '\r': pair = "\\r"; break;
        default: break;
        }
        if (pair != NULL) {
            *out++ = pair[0];
            *out++ = pair[1];
        } else if (c < 0x20) {
            memcpy(out, "\\u00", 4);
            out[4] = hex[c >> 4];
            out[5] = hex[c & 15];
            out += 6;
        } else {
            *out++ = (char)c;
        }
    }
}

static jv_error jv_json_render_string(const char *text, jvjsonbuffer *b)
{
    const unsigned char *s = (const unsigned char *)text;
    size_t plain = 0;
    size_t n = escaped_length(s, &plain);
    if (n == (size_t)-1 || n > SIZE_MAX - 2) {
        JV_LOG(7, "escaped string length would wrap size_t");
        return 34;
    }
    jv_error rc = jv_json_buffer_reserve(b, n + 2);
    if (rc != 0) {
        JV_LOG(7, "not enough memory for escaping string for JSON");
        return rc;
    }
    b->data[b->pos++] = '"';
    if (n == plain) {
        memcpy(b->data + b->pos, s, n); /* nothing to escape */
    } else {
        jv_json_escape(s, b->data + b->pos);
    }
    b->pos += n;
    b->data[b->pos++] = '"';
    return 0;
}

static jv_error jv_json_render_integer(int64_t value, jvjsonbuffer *b)
{
    char digits[24];
    size_t i = sizeof(digits);
    /* Work on the magnitude as unsigned so the smallest value is written in full. */
    uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
    do {
        digits[--i] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        digits[--i] = '-';
    }
    return put(b, digits + i, sizeof(digits) - i);
}

/* Significant digits and decimal exponent of value printed with `precision` digits after
 * the point in %e form; trailing zeros dropped. Returns the number of digits. */
static int scientific_digits(double value, int precision, char *digits, int *exponent)
{
    char text[40];
    jv_snprintf(text, sizeof(text), "%.*e", precision, value);
    int n = 0;
    const char *s = text;
    for (; *s != 'e'; s++) {
        if (*s >= '0' && *s <= '9') {
            digits[n++] = *s;
        }
    }
    int sign = s[1] == '-' ? -1 : 1;
    int e = 0;
    for (s += 2; *s != '\0'; s++) {
        e = e * 10 + (*s - '0');
    }
    *exponent = sign * e;
    while (n > 1 && digits[n - 1] == '0') {
        n--;
    }
    return n;
}

/* Whether the digits read back as exactly this value. */
static int reads_back(const char *digits, int n, int exponent, double value)
{
    char text[48];
    char *end = NULL;
    double d = 0.0;
    jv_snprintf(text, sizeof(text), "%.*se%d", n, digits, exponent - (n - 1));
    return jv_json_strtod(text, &end, &d) == 0 && d == value;
}

/* Fast path for the common case: the value is an integer of at most 15 digits divided by
 * 10^k (k <= 15). Both are exact doubles and IEEE division rounds correctly, so when the
 * quotient equals the value, reading the decimal text back (also correctly rounded) gives
 * the same double. The smallest such k gives the shortest text. */
static int decimal_digits(double magnitude, char *digits, int *exponent)
{
    static const double pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!(magnitude < 1e15)) {
        return 0;
    }
    for (int k = 0; k < 16; k++) {
        const double scaled = magnitude * pow10[k];
        if (scaled >= 1e15) {
            return 0;
        }
        const double integral = floor(scaled + 0.5);
        if (integral / pow10[k] != magnitude) {
            continue;
        }
        if (integral == 0.0) {
            digits[0] = '0';
            *exponent = 0;
            return 1;
        }
        char text[24];
        int len = 0;
        for (uint64_t v = (uint64_t)integral; v != 0; v /= 10) {
            text[sizeof(text) - 1 - len++] = (char)('0' + v % 10);
        }
        /* digits d1..dlen times 10^-k: the exponent of d1 is len - 1 - k. */
        int n = len;
        while (n > 1 && text[sizeof(text) - len + n - 1] == '0') {
            n--;
        }
        memcpy(digits, text + sizeof(text) - len, (size_t)n);
        *exponent = len - 1 - k;
        return n;
    }
    return 0;
}

static jv_error jv_json_render_double(double value, jvjsonbuffer *b)
{
    if (!isfinite(value)) {
        /* inf and nan have no form that reads back: better no text than a broken one. */
        JV_LOG(6, "unable to write the number %g in JSON", value);
        return 22;
    }
    const double magnitude = fabs(value);
    char digits[24];
    int exponent = 0;
    int n = decimal_digits(magnitude, digits, &exponent);
    /* Otherwise the fewest of 15, 16, 17 significant digits that give the same double back. */
    for (int precision = 14; n == 0 && precision <= 16; precision++) {
        int count = scientific_digits(magnitude, precision, digits, &exponent);
        if (precision == 16 || reads_back(digits, count, exponent, magnitude)) {
            n = count;
        }
    }
    if (magnitude == 0.0) {
        exponent = 0;
    }

    /* Positional form: digits d1..dn times 10^(exponent - n + 1). */
    const int point = exponent + 1; /* digits before the decimal point */
    size_t need = 1 + (size_t)n + 2 + (size_t)(point < 0 ? -point : point);
    jv_error rc = jv_json_buffer_reserve(b, need);
    if (rc != 0) {
        return rc;
    }
    char *out = b->data + b->pos;
    if (signbit(value)) {
        *out++ = '-';
    }
    if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -point; i++) {
            *out++ = '0';
        }
        memcpy(out, digits, (size_t)n);
        out += n;
    } else if (point >= n) {
        memcpy(out, digits, (size_t)n);
        out += n;
        for (int i = n; i < point; i++) {
            *out++ = '0';
        }
        *out++ = '.';
        *out++ = '0';
    } else {
        memcpy(out, digits, (size_t)point);
        out += point;
        *out++ = '.';
        memcpy(out, digits + point, (size_t)(n - point));
        out += n - point;
    }
    b->pos = (size_t)(out - b->data);
    return 0;
}

static const jvjsonmember *member_of_link(const jvlistlink *link)
{
    return (const jvjsonmember *)(const void *)((const char *)link - offsetof(jvjsonmember, link));
}

/* Walks the member index's arrays directly, in its enumeration order (the target of a
 * running resize, then the main array; slot by slot, insertion order within a slot). */
static jv_error jv_json_render_object(const jvjsonnode *node, jvjsonbuffer *b)
{
    /* The index decides the order: an object the parser left without one gets it now. */
    if (jv_json_object_index((jvjsonnode *)node) != 0) {
        return 12;
    }
    const jvhash *hash = node->hash;
    /* Rendering is bound by memory latency: ask for the members at the slots' heads before
     * they are needed (each member is one block: index link, value node, key text). */
    for (int a = 0; a < 2; a++) {
        const jvhasharray *array = jv_hash_enumeration_array(hash, a);
        for (uint32_t i = 0; array != NULL && i < array->slotcount; i++) {
            if (array->slots[i].head != NULL) {
                __builtin_prefetch(member_of_link(array->slots[i].head));
            }
        }
    }
    jv_error rc = PUT_LITERAL(b, "{ ");
    int first = 1;
    for (int a = 0; a < 2; a++) {
        const jvhasharray *array = jv_hash_enumeration_array(hash, a);
        for (uint32_t i = 0; rc == 0 && array != NULL && i < array->slotcount; i++) {
            for (const jvlistlink *link = array->slots[i].head; rc == 0 && link != NULL; link = link->next) {
                const jvjsonmember *member = member_of_link(link);
                if (!first) {
                    rc = PUT_LITERAL(b, ", ");
                }
                first = 0;
                if (rc == 0) {
                    rc = jv_json_render_string(member->key, b);
                }
                if (rc == 0) {
                    rc = PUT_LITERAL(b, ": ");
                }
                if (rc == 0) {
                    rc = jv_json_render_node(&member->value, b);
                }
            }
        }
    }
    if (rc == 0 && !first) {
        rc = PUT_LITERAL(b, " ");
    }
    return rc == 0 ? PUT_LITERAL(b, "}") : rc;
}

static jv_error jv_json_render_array(const jvjsonnode *node, jvjsonbuffer *b)
{
    jv_error rc = PUT_LITERAL(b, "[ ");
    for (const jvjsonnode *element = node->children; rc == 0 && element != NULL; element = element->next) {
        if (element->next != NULL) {
            __builtin_prefetch(element->next);
        }
        rc = jv_json_render_node(element, b);
        if (rc == 0) {
            rc = element->next != NULL ? PUT_LITERAL(b, ", ") : PUT_LITERAL(b, " ");
        }
    }
    return rc == 0 ? PUT_LITERAL(b, "]") : rc;
}

static int jv_json_render_node(const jvjsonnode *node, jvjsonbuffer *b)
{
    switch (node->nodetype) {
    case JV_JSON_TYPE_OBJECT: return jv_json_render_object(node, b);
    case JV_JSON_TYPE_ARRAY: return jv_json_render_array(node, b);
    case JV_JSON_TYPE_STRING: return jv_json_render_string(node->string, b);
    case JV_JSON_TYPE_INTEGER: return jv_json_render_integer(node->integer, b);
    case JV_JSON_TYPE_DOUBLE: return jv_json_render_double(node->real, b);
    case JV_JSON_TYPE_TRUE: return PUT_LITERAL(b, "true");
    case JV_JSON_TYPE_FALSE: return PUT_LITERAL(b, "false");
    case JV_JSON_TYPE_NULL: return PUT_LITERAL(b, "null");
    default:
        JV_LOG(6, "unhandled node type %u", (unsigned)node->nodetype);
        return 208;
    }
}

char *jv_json_output(jvjson *json)
{
    JV_ASSERT(json != NULL);
    if (json->root == NULL) {
        return NULL;
    }
    json->outside = 1; /* the member indexes the rendering makes */
    jvjsonbuffer b;
    memset(&b, 0, sizeof(b));
    b.size = 4095;
    b.data = jv_malloc(b.size);
    if (b.data == NULL) {
        JV_LOG(7, "not enough memory for JSON output");
        return NULL;
    }
    if (jv_json_render_node(json->root, &b) != 0) {
        buffer_free(&b);
        return NULL;
    }
    return buffer_finish(&b);
}
