/* Punycode (RFC 3492 Bootstring with the punycode parameters) on UTF-8 text. The coder
 * works on arrays of code points and sizes its output in two passes: a pass without an
 * output array reports the length it needs with 223, which never leaves this file. */
#include "jvlib/jvpunycode.h"

#include <stdint.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvcodepoint.h"

#define PUNY_BASE 36u
#define PUNY_TMIN 1u
#define PUNY_TMAX 26u
#define PUNY_SKEW 38u
#define PUNY_DAMP 700u
#define PUNY_INITIAL_BIAS 72u
#define PUNY_INITIAL_N 128u
#define PUNY_DELIMITER '-'
#define PUNY_MAXINT 0xFFFFFFFFu

/* The encoder's functions start on a 64-byte line. Otherwise where they fall depends on the size
 * of everything linked before them, and where that split the pass loop over two lines the whole
 * encoder measured a tenth slower. */
#if defined(__GNUC__)
#define PUNY_LINE_ALIGNED __attribute__((aligned(64)))
#else
#define PUNY_LINE_ALIGNED
#endif

/* ---- UTF-8 <-> code points ---- */

static int continuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

/* Leads whose second byte has a narrower range (no overlong forms, no surrogates, nothing
 * above U+10FFFF): the message when the byte falls outside it, else NULL. */
static const char *second_byte_refused(unsigned char lead, unsigned char second)
{
    static const struct {
        unsigned char lead, low, high;
        const char *message;
    } rules[] = {
        {0xE0, 0xA0, 0xBF, "invalid UTF-8 second byte 0x%02x in a 3-byte sequence starting with 0xe0"},
        {0xED, 0x80, 0x9F, "invalid UTF-8 second byte 0x%02x in a 3-byte sequence starting with 0xed"},
        {0xF0, 0x90, 0xBF, "invalid UTF-8 second byte 0x%02x in a 4-byte sequence starting with 0xf0"},
        {0xF4, 0x80, 0x8F, "invalid UTF-8 second byte 0x%02x in a 4-byte sequence starting with 0xf4"},
    };
    for (size_t k = 0; k < sizeof(rules) / sizeof(rules[0]); k++)
        if (rules[k].lead == lead)
            return second < rules[k].low || second > rules[k].high ? rules[k].message : NULL;
    return NULL;
}

/* One sequence of any form, checked strictly: its code point and length, or 202 after logging
 * the offending byte. */
static jv_error decode_sequence(const unsigned char *s, uint32_t *code_point, size_t *length)
{
    unsigned char b = s[0];
    uint32_t cp;
    size_t len;
    if (b < 0x80) {
        cp = b;
        len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        cp = b & 0x1Fu;
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        cp = b & 0x0Fu;
        len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
        cp = b & 0x07u;
        len = 4;
    } else if (b >= 0xF5 && b <= 0xF7) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid UTF-8 first byte 0x%02x in a 4-byte sequence", b);
        return JV_ERROR_GENERIC;
    } else {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid UTF-8 first byte 0x%02x", b);
        return JV_ERROR_GENERIC;
    }
    const char *narrow = b == 0xE0 || b == 0xED || b == 0xF0 || b == 0xF4 ? second_byte_refused(b, s[1]) : NULL;
    if (narrow != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, narrow, s[1]);
        return JV_ERROR_GENERIC;
    }
    for (size_t k = 1; k < len; k++) {
        if (!continuation(s[k])) { /* also the terminator of a cut sequence */
            JV_LOG(JV_LOG_LEVEL_INPUT, "invalid UTF-8 continuation byte 0x%02x", s[k]);
            return JV_ERROR_GENERIC;
        }
        cp = (cp << 6) | (s[k] & 0x3Fu);
    }
    *code_point = cp;
    *length = len;
    return 0;
}

/* Strict RFC 3629 decoding into points, of which the first `capacity` are written (points may
 * be NULL with capacity 0: count only). *count: all the text's points. 0, or 202 after logging
 * the first offending byte. The forms a label is mostly made of, ASCII and well-formed 2- and
 * 3-byte sequences (those led by 0xe0, as Thai and the Indic scripts are, with the second byte
 * that rules out an overlong form) are taken here; the rest go through the full check. */
PUNY_LINE_ALIGNED static jv_error utf8_to_points(const unsigned char *s, uint32_t *points, size_t capacity,
                                                size_t *count)
{
    size_t n = 0;
    unsigned char b;
    while ((b = s[0]) != 0) {
        uint32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF && continuation(s[1])) {
            cp = ((b & 0x1Fu) << 6) | (s[1] & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && b != 0xED && continuation(s[1]) && continuation(s[2]) &&
                   (b != 0xE0 || s[1] >= 0xA0)) {
            cp = ((b & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
            len = 3;
        } else {
            jv_error error = decode_sequence(s, &cp, &len);
            if (error != 0)
                return error;
        }
        if (n < capacity)
            points[n] = cp;
        n++;
        s += len;
    }
    *count = n;
    return 0;
}

/* Code points back to a new UTF-8 string; a high surrogate followed by a low one makes one
 * code point. NULL after logging (202) for values no UTF-8 text can hold. */
static jv_error points_to_utf8(const uint32_t *points, size_t count, char **out)
{
    size_t length = 0;
    for (int pass = 0; pass < 2; pass++) {
        unsigned char *write = pass == 1 ? (unsigned char *)*out : NULL;
        length = 0;
        for (size_t k = 0; k < count; k++) {
            uint32_t cp = points[k];
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
                JV_LOG(JV_LOG_LEVEL_INPUT,
                       "unexpected occurrence of a second part of the surrogate 0x%04x without a preceeding first part",
                       (unsigned)cp);
                return JV_ERROR_GENERIC;
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (k + 1 == count) {
                    JV_LOG(JV_LOG_LEVEL_INPUT,
                           "end of wide character string in the middle of surrogate pairs, first surrogate 0x%04x",
                           (unsigned)cp);
                    return JV_ERROR_GENERIC;
                }
                uint32_t low = points[k + 1];
                if (low < 0xDC00 || low > 0xDFFF) {
                    JV_LOG(JV_LOG_LEVEL_INPUT,
                           "invalid second part of the surrogate 0x%04x outside the valid range 0xdc00-0xdfff",
                           (unsigned)low);
                    return JV_ERROR_GENERIC;
                }
                cp = 0x10000u + ((cp - 0xD800u) << 10) + (low - 0xDC00u);
                k++;
            } else if (cp > 0x10FFFF) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "invalid wide character 0x%08x", (unsigned)cp);
                return JV_ERROR_GENERIC;
            }
            if (write != NULL)
                length += jv_utf8_encode(cp, write + length);
            else
                length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        }
        if (pass == 0) {
            *out = jv_malloc(length + 1);
            if (*out == NULL) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the UTF-8 result (%lu bytes)",
                       (unsigned long)(length + 1));
                return JV_ERROR_GENERIC;
            }
        }
    }
    (*out)[length] = '\0';
    return 0;
}

/* ---- Bootstring ---- */

/* The last step of adapt, (BASE - TMIN + 1) * delta / (delta + SKEW), for every delta its
 * loop can leave (at most ((BASE - TMIN) * TMAX) / 2 = 455): read from a table, as a division
 * there lies on the path from one coded point to the next. */
#define PUNY_ADAPT_LIMIT (((PUNY_BASE - PUNY_TMIN) * PUNY_TMAX) / 2)
#define PUNY_TAIL(d) (unsigned char)(((PUNY_BASE - PUNY_TMIN + 1) * (d)) / ((d) + PUNY_SKEW))
#define PUNY_TAIL10(d)                                                                          \
    PUNY_TAIL(d), PUNY_TAIL(d + 1), PUNY_TAIL(d + 2), PUNY_TAIL(d + 3), PUNY_TAIL(d + 4),       \
        PUNY_TAIL(d + 5), PUNY_TAIL(d + 6), PUNY_TAIL(d + 7), PUNY_TAIL(d + 8), PUNY_TAIL(d + 9)
#define PUNY_TAIL100(d)                                                                         \
    PUNY_TAIL10(d), PUNY_TAIL10(d + 10), PUNY_TAIL10(d + 20), PUNY_TAIL10(d + 30),              \
        PUNY_TAIL10(d + 40), PUNY_TAIL10(d + 50), PUNY_TAIL10(d + 60), PUNY_TAIL10(d + 70),     \
        PUNY_TAIL10(d + 80), PUNY_TAIL10(d + 90)
static const unsigned char adapt_tail[460] = {
    PUNY_TAIL100(0),   PUNY_TAIL100(100), PUNY_TAIL100(200), PUNY_TAIL100(300), PUNY_TAIL10(400),
    PUNY_TAIL10(410),  PUNY_TAIL10(420),  PUNY_TAIL10(430),  PUNY_TAIL10(440),  PUNY_TAIL10(450),
};
_Static_assert(PUNY_ADAPT_LIMIT < sizeof(adapt_tail), "adapt_tail covers every delta adapt leaves");

static uint32_t adapt(uint32_t delta, uint32_t points, int first)
{
    delta = first ? delta / PUNY_DAMP : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > PUNY_ADAPT_LIMIT) {
        delta /= PUNY_BASE - PUNY_TMIN;
        k += PUNY_BASE;
    }
    return k + adapt_tail[delta];
}

/* q / (PUNY_BASE - t) and its remainder, for q below 2^32: with 128-bit products a multiply by
 * the divisor's 64-bit reciprocal (exact for every 32-bit q), as a division per digit is most
 * of what encoding costs. */
#ifdef __SIZEOF_INT128__
#define PUNY_RECIPROCAL(d) (UINT64_C(0xFFFFFFFFFFFFFFFF) / (d) + 1)
/* Indexed by t (1 to 26): the reciprocal of 36 - t. */
static const uint64_t digit_reciprocal[27] = {
    0,
    PUNY_RECIPROCAL(35), PUNY_RECIPROCAL(34), PUNY_RECIPROCAL(33), PUNY_RECIPROCAL(32),
    PUNY_RECIPROCAL(31), PUNY_RECIPROCAL(30), PUNY_RECIPROCAL(29), PUNY_RECIPROCAL(28),
    PUNY_RECIPROCAL(27), PUNY_RECIPROCAL(26), PUNY_RECIPROCAL(25), PUNY_RECIPROCAL(24),
    PUNY_RECIPROCAL(23), PUNY_RECIPROCAL(22), PUNY_RECIPROCAL(21), PUNY_RECIPROCAL(20),
    PUNY_RECIPROCAL(19), PUNY_RECIPROCAL(18), PUNY_RECIPROCAL(17), PUNY_RECIPROCAL(16),
    PUNY_RECIPROCAL(15), PUNY_RECIPROCAL(14), PUNY_RECIPROCAL(13), PUNY_RECIPROCAL(12),
    PUNY_RECIPROCAL(11), PUNY_RECIPROCAL(10),
};

static uint32_t divide_by_digit_base(uint32_t q, uint32_t t, uint32_t *remainder)
{
    const uint32_t quotient = (uint32_t)(((unsigned __int128)digit_reciprocal[t] * q) >> 64);
    *remainder = q - quotient * (PUNY_BASE - t);
    return quotient;
}
#else
static uint32_t divide_by_digit_base(uint32_t q, uint32_t t, uint32_t *remainder)
{
    *remainder = q % (PUNY_BASE - t);
    return q / (PUNY_BASE - t);
}
#endif

static uint32_t encode_digit(uint32_t d)
{
    return d < 26 ? 'a' + d : '0' + (d - 26);
}

/* 0-35 for a digit of either case, PUNY_BASE for anything else. */
static uint32_t decode_digit(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return PUNY_BASE;
}

static uint32_t threshold(uint32_t k, uint32_t bias)
{
    return k <= bias ? PUNY_TMIN : k >= bias + PUNY_TMAX ? PUNY_TMAX : k - bias;
}

/* Encodes input[0..count) into out, whose characters are all ASCII. *length: capacity in,
 * needed out. 0, 223 when out is short, 34 on overflow or a code point above U+10FFFF. */
PUNY_LINE_ALIGNED static jv_error encode_points(const uint32_t *input, size_t count, char *out, size_t *length)
{
    size_t capacity = *length;
    size_t used = 0;
#define EMIT(c)                     \
    do {                            \
        if (used < capacity)        \
            out[used] = (char)(c);  \
        used++;                     \
    } while (0)
    if (count > PUNY_MAXINT)
        return 34;
    /* The smallest non-basic code point is found with the copy of the basic ones; each
     * later pass finds the next one while it codes the current one. */
    uint32_t m = PUNY_MAXINT;
    for (size_t j = 0; j < count; j++) {
        if (input[j] > 0x10FFFF)
            return 34;
        if (input[j] < 0x80)
            EMIT(input[j]);
        else if (input[j] < m)
            m = input[j];
    }
    uint32_t h = (uint32_t)used, b = (uint32_t)used;
    if (b > 0)
        EMIT(PUNY_DELIMITER);
    uint32_t n = PUNY_INITIAL_N, delta = 0, bias = PUNY_INITIAL_BIAS;
    while (h < count) {
        if ((uint64_t)(m - n) * (h + 1) > PUNY_MAXINT - delta) /* a product, not a division */
            return 34;
        delta += (m - n) * (h + 1);
        n = m;
        m = PUNY_MAXINT;
        for (size_t j = 0; j < count; j++) {
            if (input[j] < n) {
                if (++delta == 0)
                    return 34;
                continue;
            }
            if (input[j] > n) {
                if (input[j] < m)
                    m = input[j];
                continue;
            }
            { /* input[j] == n */
                uint32_t q = delta;
                for (uint32_t k = PUNY_BASE;; k += PUNY_BASE) {
                    uint32_t t = threshold(k, bias);
                    if (q < t)
                        break;
                    uint32_t rest;
                    q = divide_by_digit_base(q - t, t, &rest);
                    EMIT(encode_digit(t + rest));
                }
                EMIT(encode_digit(q));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                h++;
            }
        }
        delta++;
        n++;
    }
#undef EMIT
    *length = used;
    return used > capacity ? JV_ERROR_BUFFER_TOO_SMALL : 0;
}

/* Decodes the basic code points input[0..count), whose last delimiter is at b (0 when
 * none), with RFC 3492's reference procedure into out. *length: capacity in, needed out.
 * 0, 223, or 34 for a bad digit, a cut integer or an overflow of the 32-bit arithmetic. */
static jv_error decode_points(const unsigned char *input, size_t count, size_t b, uint32_t *out, size_t *length)
{
    size_t capacity = *length;
    if (count > PUNY_MAXINT)
        return 34;
    for (size_t j = 0; j < b; j++) {
        if (input[j] >= 0x80)
            return 34;
        if (j < capacity)
            out[j] = input[j];
    }
    uint32_t used = (uint32_t)b;
    uint32_t n = PUNY_INITIAL_N, i = 0, bias = PUNY_INITIAL_BIAS;
    for (size_t in = b > 0 ? b + 1 : 0; in < count; used++) {
        uint32_t old_i = i, w = 1;
        for (uint32_t k = PUNY_BASE;; k += PUNY_BASE) {
            if (in >= count)
                return 34;
            uint32_t digit = decode_digit(input[in++]);
            if (digit >= PUNY_BASE)
                return 34;
            /* 64-bit products instead of a division per digit. */
            const uint64_t step = (uint64_t)digit * w;
            if (step > PUNY_MAXINT - i)
                return 34;
            i += (uint32_t)step;
            uint32_t t = threshold(k, bias);
            if (digit < t)
                break;
            const uint64_t next_w = (uint64_t)w * (PUNY_BASE - t);
            if (next_w > PUNY_MAXINT)
                return 34;
            w = (uint32_t)next_w;
        }
        bias = adapt(i - old_i, used + 1, old_i == 0);
        if (i > used) { /* the division only when it moves n */
            if (i / (used + 1) > PUNY_MAXINT - n)
                return 34;
            n += i / (used + 1);
            i %= used + 1;
        }
        if (used < capacity) {
            memmove(out + i + 1, out + i, (used - i) * sizeof(*out));
            out[i] = n;
        }
        i++;
    }
    *length = used;
    return used > capacity ? JV_ERROR_BUFFER_TOO_SMALL : 0;
}

/* ---- UTF-8 front ends ---- */

/* Labels are short: their code points and the coded ones fit on the stack. */
#define PUNY_STACK_POINTS 256
#define PUNY_STACK_CHARS 1024

/* The text's code points into `stack` (PUNY_STACK_POINTS long) or, when more, a new array. */
static jv_error text_to_points(const char *text, uint32_t *stack, uint32_t **points, size_t *count)
{
    *points = stack;
    jv_error error = utf8_to_points((const unsigned char *)text, stack, PUNY_STACK_POINTS, count);
    if (error != 0 || *count <= PUNY_STACK_POINTS)
        return error;
    *points = jv_malloc(*count * sizeof(**points));
    if (*points == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for %lu code points", (unsigned long)*count);
        return JV_ERROR_GENERIC;
    }
    return utf8_to_points((const unsigned char *)text, *points, *count, count);
}

/* The coded label into its result. Most labels code to 4-32 characters: two overlapping
 * moves of a fixed size cover them without a call into the C library. */
static void copy_coded(char *to, const char *from, size_t length)
{
    if (length >= 16 && length <= 32) {
        memcpy(to, from, 16);
        memcpy(to + length - 16, from + length - 16, 16);
    } else if (length >= 8 && length < 16) {
        memcpy(to, from, 8);
        memcpy(to + length - 8, from + length - 8, 8);
    } else if (length >= 4 && length < 8) {
        memcpy(to, from, 4);
        memcpy(to + length - 4, from + length - 4, 4);
    } else {
        memcpy(to, from, length);
    }
}

PUNY_LINE_ALIGNED jv_error jv_punycode_encode(const char *text, char **out)
{
    if (text == NULL || out == NULL)
        return 22;
    uint32_t stack[PUNY_STACK_POINTS];
    uint32_t *points = NULL;
    size_t count = 0;
    jv_error error = text_to_points(text, stack, &points, &count);
    if (error == 0) {
        /* One pass into a stack buffer; a label too long for it is measured there first. */
        char coded[PUNY_STACK_CHARS];
        size_t length = sizeof(coded);
        error = encode_points(points, count, coded, &length);
        if (error == 0 || error == JV_ERROR_BUFFER_TOO_SMALL) {
            char *result = jv_malloc(length + 1);
            if (result == NULL) {
                /* The coded text is the UTF-8 result: a shortage here is the conversion's. */
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the UTF-8 result (%lu bytes)",
                       (unsigned long)(length + 1));
                error = JV_ERROR_GENERIC;
            } else if (error == 0) {
                copy_coded(result, coded, length);
            } else {
                size_t capacity = length;
                error = encode_points(points, count, result, &capacity);
            }
            if (error == 0) {
                result[length] = '\0';
                *out = result;
            } else {
                jv_free(result);
            }
        }
    }
    if (points != stack)
        jv_free(points);
    return error;
}

jv_error jv_punycode_decode(const char *text, char **out)
{
    if (text == NULL || out == NULL)
        return 22;
    const unsigned char *input = (const unsigned char *)text;
    size_t count = 0, b = 0;
    for (; input[count] != '\0'; count++) {
        if (input[count] >= 0x80) {
            /* Only basic code points decode: a non-basic one before the delimiter is refused,
             * after it it is a bad digit. Malformed UTF-8 is reported as such first. */
            size_t n = 0;
            jv_error error = utf8_to_points(input, NULL, 0, &n);
            return error != 0 ? error : 34;
        }
        if (input[count] == PUNY_DELIMITER)
            b = count;
    }
    /* A decoded label is never longer than its input, so one pass with room for count. */
    uint32_t stack[PUNY_STACK_POINTS];
    uint32_t *decoded = stack;
    if (count > PUNY_STACK_POINTS) {
        decoded = jv_malloc(count * sizeof(*decoded));
        if (decoded == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for %lu code points", (unsigned long)count);
            return JV_ERROR_GENERIC;
        }
    }
    size_t length = count;
    jv_error error = decode_points(input, count, b, decoded, &length);
    if (error == 0) {
        error = points_to_utf8(decoded, length, out);
        if (error != 0)
            *out = NULL;
    }
    if (decoded != stack)
        jv_free(decoded);
    return error;
}
