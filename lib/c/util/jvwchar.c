/* UTF-8 <-> UTF-16 conversion. Both directions are strict: the first malformed byte or
 * unit refuses the whole text with one level-6 line naming it. */
#include "jvlib/jvwchar.h"

#include <stdint.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"
#include "lib/c/util/jvcodepoint.h"

size_t jv_wchar_strlen(const char16_t *wstring)
{
    JV_ASSERT(wstring != NULL);
    size_t len = 0;
    while (wstring[len] != 0) {
        len++;
    }
    return len;
}

/* Decodes one UTF-8 sequence starting at s (first byte not 0). Stores the code point and
 * the sequence length; returns 0, or -1 after logging the refusal. Never reads past the
 * text's terminator: every continuation byte is checked before the next is read. */
static int decode_utf8(const unsigned char *s, uint32_t *codepoint, size_t *seqlen)
{
    unsigned char first = s[0];
    size_t len;
    uint32_t cp;
    if (first < 0x80) {
        *codepoint = first;
        *seqlen = 1;
        return 0;
    }
    if (first < 0xC2 || first >= 0xF8) {
        JV_LOG(6, "invalid UTF-8 first byte 0x%02x", first);
        return -1;
    }
    if (first >= 0xF5) {
        JV_LOG(6, "invalid UTF-8 first byte 0x%02x in a 4-byte sequence", first);
        return -1;
    }
    if (first < 0xE0) {
        len = 2;
        cp = first & 0x1F;
    } else if (first < 0xF0) {
        len = 3;
        cp = first & 0x0F;
    } else {
        len = 4;
        cp = first & 0x07;
    }
    for (size_t i = 1; i < len; i++) {
        unsigned char c = s[i];
        if (c < 0x80 || c > 0xBF) {
            JV_LOG(6, "invalid UTF-8 continuation byte 0x%02x", c);
            return -1;
        }
        if (i == 1) {
            /* Overlong forms, encoded surrogates and code points above U+10FFFF are
             * recognisable from the second byte. */
            if (first == 0xE0 && c <= 0x9F) {
                JV_LOG(6, "invalid UTF-8 second byte 0x%02x in a 3-byte sequence starting with 0xe0", c);
                return -1;
            }
            if (first == 0xED && c >= 0xA0) {
                JV_LOG(6, "invalid UTF-8 second byte 0x%02x in a 3-byte sequence starting with 0xed", c);
                return -1;
            }
            if (first == 0xF0 && c <= 0x8F) {
                JV_LOG(6, "invalid UTF-8 second byte 0x%02x in a 4-byte sequence starting with 0xf0", c);
                return -1;
            }
            if (first == 0xF4 && c >= 0x90) {
                JV_LOG(6, "invalid UTF-8 second byte 0x%02x in a 4-byte sequence starting with 0xf4", c);
                return -1;
            }
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *codepoint = cp;
    *seqlen = len;
    return 0;
}

int jv_wchar_buffer_from_utf8(char16_t *buffer, size_t *capacity, const char *string)
{
    JV_ASSERT(capacity != NULL);
    JV_ASSERT(buffer != NULL || *capacity == 0);
    JV_ASSERT(string != NULL);
    const unsigned char *s = (const unsigned char *)string;
    size_t cap = *capacity;
    size_t units = 0;
    while (*s != 0) {
        uint32_t cp;
        size_t seqlen;
        if (decode_utf8(s, &cp, &seqlen) != 0) {
            *capacity = 0;
            return -1;
        }
        s += seqlen;
        if (cp <= 0xFFFF) {
            if (units < cap) {
                buffer[units] = (char16_t)cp;
            }
            units++;
        } else {
            /* At the capacity boundary the first unit of a pair may go in alone. */
            uint32_t v = cp - 0x10000;
            if (units < cap) {
                buffer[units] = (char16_t)(0xD800 | (v >> 10));
            }
            units++;
            if (units < cap) {
                buffer[units] = (char16_t)(0xDC00 | (v & 0x3FF));
            }
            units++;
        }
    }
    if (units < cap) {
        buffer[units] = 0;
    }
    *capacity = units;
    return units <= cap ? 0 : 1;
}

/* Encodes UTF-16 into a byte buffer of *capacity bytes (NULL only with 0). A character is
 * written only when its whole sequence fits; after the first one that does not, nothing
 * more is written, but the whole text is still measured into *capacity. Returns 0 when the
 * text and its terminator fit, 1 when not (or no buffer), -1 for invalid UTF-16 with
 * *capacity set to the bytes before the error. */
static int buffer_to_utf8(char *buffer, size_t *capacity, const char16_t *wstring)
{
    JV_ASSERT(capacity != NULL);
    JV_ASSERT(buffer != NULL || *capacity == 0);
    JV_ASSERT(wstring != NULL);
    size_t cap = *capacity;
    size_t bytes = 0;
    int fits = buffer != NULL;
    unsigned char *out = (unsigned char *)buffer;
    const char16_t *w = wstring;
    while (*w != 0) {
        uint32_t cp = *w++;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            JV_LOG(6, "unexpected occurrence of a second part of the surrogate 0x%04x without a preceeding first part",
                   (unsigned)cp);
            *capacity = bytes;
            return -1;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t second = *w;
            if (second == 0) {
                JV_LOG(6, "end of wide character string in the middle of surrogate pairs, first surrogate 0x%04x",
                       (unsigned)cp);
                *capacity = bytes;
                return -1;
            }
            if (second < 0xDC00 || second > 0xDFFF) {
                JV_LOG(6, "invalid second part of the surrogate 0x%04x outside the valid range 0xdc00-0xdfff",
                       (unsigned)second);
                *capacity = bytes;
                return -1;
            }
            w++;
            cp = 0x10000 + ((cp & 0x3FF) << 10) + (second & 0x3FF);
        }
        unsigned char seq[4];
        size_t n = jv_utf8_encode(cp, seq);
        if (fits && bytes + n <= cap) {
            for (size_t i = 0; i < n; i++) {
                out[bytes + i] = seq[i];
            }
        } else {
            fits = 0;
        }
        bytes += n;
    }
    if (fits && bytes < cap) {
        out[bytes] = 0;
    } else {
        fits = 0;
    }
    *capacity = bytes;
    return fits ? 0 : 1;
}

char *jv_wchar_to_utf8(const char16_t *wstring)
{
    JV_ASSERT(wstring != NULL);
    size_t len = 0;
    int error = buffer_to_utf8(NULL, &len, wstring);
    if (error < 0) {
        return NULL;
    }
    char *string = jv_malloc(len + 1);
    if (string == NULL) {
        return NULL;
    }
    size_t arraylen = len + 1;
    int res = buffer_to_utf8(string, &arraylen, wstring);
    JV_ASSERT(res == 0);
    JV_ASSERT(len == arraylen);
    return string;
}

char16_t *jv_wchar_from_utf8(const char *string)
{
    JV_ASSERT(string != NULL);
    size_t len = 0;
    int error = jv_wchar_buffer_from_utf8(NULL, &len, string);
    if (error < 0) {
        return NULL;
    }
    if (len >= SIZE_MAX / sizeof(char16_t)) {
        return NULL;
    }
    char16_t *wstring = jv_malloc((len + 1) * sizeof(char16_t));
    if (wstring == NULL) {
        return NULL;
    }
    wstring[len] = 0;
    size_t warraylen = len;
    int res = jv_wchar_buffer_from_utf8(wstring, &warraylen, string);
    JV_ASSERT(res == 0);
    JV_ASSERT(len == warraylen);
    JV_ASSERT(wstring[warraylen] == 0);
    return wstring;
}
