/* String and memory utilities. */
#include "jvlib/jvstring.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

/* The C locale's white space, without consulting the process locale. */
static int is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

int jv_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    JV_ASSERT(buffer != NULL || size == 0);
    JV_ASSERT(format != NULL);
    if (buffer != NULL && size > 0) {
        va_list copy;
        va_copy(copy, args);
        int n = vsnprintf(buffer, size, format, copy);
        va_end(copy);
        if (n >= 0 && (size_t)n < size) {
            return n;
        }
    }
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(NULL, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        needed = -1;
    }
    if (buffer != NULL && size > 0) {
        buffer[size - 1] = '\0';
    }
    return needed;
}

int jv_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = jv_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int jv_vasprintf(char **out, const char *format, va_list args)
{
    JV_ASSERT(out != NULL);
    JV_ASSERT(format != NULL);
    *out = NULL;
    va_list copy;
    va_copy(copy, args);
    int needed = jv_vsnprintf(NULL, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        return needed;
    }
    char *s = jv_malloc((size_t)needed + 1);
    if (s == NULL) {
        return -1;
    }
    va_copy(copy, args);
    int written = jv_vsnprintf(s, (size_t)needed + 1, format, copy);
    va_end(copy);
    JV_ASSERT(written == needed);
    *out = s;
    return written;
}

int jv_asprintf(char **out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = jv_vasprintf(out, format, args);
    va_end(args);
    return n;
}

char *jv_vstrdupf(const char *format, va_list args)
{
    char *s = NULL;
    va_list copy;
    va_copy(copy, args);
    int n = jv_vasprintf(&s, format, copy);
    va_end(copy);
    return n < 0 ? NULL : s;
}

char *jv_strdupf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *s = jv_vstrdupf(format, args);
    va_end(args);
    return s;
}

char *jv_i64tostr(int64_t value)
{
    return jv_strdupf("%" PRId64, value);
}

char *jv_strdup(const char *string)
{
    JV_ASSERT(string != NULL);
    return jv_memdup(string, strlen(string) + 1);
}

char *jv_strndup(const char *string, size_t n)
{
    JV_ASSERT(string != NULL);
    size_t len = strnlen(string, n);
    char *copy = jv_malloc(len + 1);
    if (copy == NULL) {
        return NULL;
    }
    memcpy(copy, string, len);
    copy[len] = '\0';
    return copy;
}

char *jv_strdup_lowercase(const char *string)
{
    JV_ASSERT(string != NULL);
    return jv_strndup_lowercase(string, SIZE_MAX);
}

char *jv_strndup_lowercase(const char *string, size_t n)
{
    JV_ASSERT(string != NULL);
    char *copy = jv_strndup(string, n);
    if (copy == NULL) {
        return NULL;
    }
    for (char *p = copy; *p != '\0'; p++) {
        *p = (char)fold((unsigned char)*p);
    }
    return copy;
}

char *jv_strstrip(const char *string)
{
    JV_ASSERT(string != NULL);
    const char *start = string;
    size_t length = strlen(string);
    jv_strptrstrip(&start, &length);
    return jv_strndup(start, length);
}

void *jv_memdup(const void *memory, size_t size)
{
    JV_ASSERT(memory != NULL);
    void *copy = jv_malloc(size == 0 ? 1 : size);
    if (copy == NULL) {
        return NULL;
    }
    memcpy(copy, memory, size);
    return copy;
}

int jv_strcasecmp(const char *s1, const char *s2)
{
    JV_ASSERT(s1 != NULL);
    JV_ASSERT(s2 != NULL);
    return jv_strncasecmp(s1, s2, SIZE_MAX);
}

int jv_strncasecmp(const char *s1, const char *s2, size_t n)
{
    JV_ASSERT(s1 != NULL);
    JV_ASSERT(s2 != NULL);
    for (size_t i = 0; i < n; i++) {
        signed char a = (signed char)fold((unsigned char)s1[i]);
        signed char b = (signed char)fold((unsigned char)s2[i]);
        if (a != b) {
            return a - b;
        }
        if (a == 0) {
            break;
        }
    }
    return 0;
}

int jv_endswith(const char *string, const char *suffix)
{
    JV_ASSERT(string != NULL);
    JV_ASSERT(suffix != NULL);
    size_t len = strlen(string);
    size_t suffix_len = strlen(suffix);
    if (suffix_len > len) {
        return 0;
    }
    return memcmp(string + len - suffix_len, suffix, suffix_len) == 0;
}

char *jv_strnchr(const char *string, size_t n, int character)
{
    JV_ASSERT(string != NULL);
    return memchr(string, (unsigned char)character, n);
}

void *jv_memmem(const void *haystack, size_t haystack_length, const void *needle,
                size_t needle_length)
{
    JV_ASSERT(haystack != NULL);
    JV_ASSERT(needle != NULL);
    if (needle_length == 0) {
        return (void *)haystack;
    }
    if (haystack_length < needle_length) {
        return NULL;
    }
    const unsigned char *h = haystack;
    const unsigned char *n = needle;
    /* Candidates are the positions where the whole needle still fits. */
    size_t candidates = haystack_length - needle_length + 1;
    size_t pos = 0;
    while (pos < candidates) {
        const unsigned char *hit = memchr(h + pos, n[0], candidates - pos);
        if (hit == NULL) {
            return NULL;
        }
        if (memcmp(hit + 1, n + 1, needle_length - 1) == 0) {
            return (void *)hit;
        }
        pos = (size_t)(hit - h) + 1;
    }
    return NULL;
}

char *jv_strncpy(char *destination, const char *source, size_t n)
{
    JV_ASSERT(destination != NULL);
    JV_ASSERT(source != NULL);
    if (n == 0) {
        return destination;
    }
    size_t len = strnlen(source, n - 1);
    memcpy(destination, source, len);
    destination[len] = '\0';
    return destination;
}

void jv_strptrstrip(const char **string, size_t *length)
{
    JV_ASSERT(string != NULL);
    JV_ASSERT(*string != NULL);
    JV_ASSERT(length != NULL);
    const char *s = *string;
    size_t len = *length;
    if (len == 0) {
        return;
    }
    size_t start = 0;
    while (start < len && is_space((unsigned char)s[start])) {
        start++;
    }
    if (start == len) {
        /* All white space: empty, pointer unmoved. */
        *length = 0;
        return;
    }
    size_t end = len;
    while (end > start && is_space((unsigned char)s[end - 1])) {
        end--;
    }
    *string = s + start;
    *length = end - start;
}

jv_error jv_strtoi64(const char *string, int64_t *value)
{
    JV_ASSERT(string != NULL);
    JV_ASSERT(value != NULL);
    *value = 0;
    const unsigned char *p = (const unsigned char *)string;
    while (is_space(*p)) {
        p++;
    }
    int negative = 0;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    jv_error result = JV_ERROR_INVALID_SYNTAX;
    uint64_t magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        unsigned digit = *p - '0';
        if (magnitude > UINT64_MAX / 10 || magnitude * 10 > UINT64_MAX - digit) {
            return 34;
        }
        magnitude = magnitude * 10 + digit;
        result = 0;
        p++;
    }
    if (result != 0) {
        return result;
    }
    if (*p != '\0') {
        result = JV_ERROR_INCOMPLETE;
    }
    const uint64_t limit = (uint64_t)INT64_MAX + 1;
    if (negative ? magnitude > limit : magnitude >= limit) {
        return 34;
    }
    if (negative) {
        *value = magnitude == limit ? INT64_MIN : -(int64_t)magnitude;
    } else {
        *value = (int64_t)magnitude;
    }
    return result;
}
