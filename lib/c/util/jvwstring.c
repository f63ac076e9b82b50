/* 16-bit wide strings. */
#include "jvlib/jvwstring.h"

#include <stdint.h>
#include <string.h>

#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

size_t jv_wcslen(const char16_t *string)
{
    JV_ASSERT(string != NULL);
    size_t n = 0;
    while (string[n] != 0) {
        n++;
    }
    return n;
}

char16_t *jv_wcsdup(const char16_t *string)
{
    JV_ASSERT(string != NULL);
    size_t len = jv_wcslen(string);
    if (len >= SIZE_MAX / 2) {
        return NULL;
    }
    return jv_wcsndup(string, len);
}

char16_t *jv_wcsndup(const char16_t *string, size_t n)
{
    JV_ASSERT(string != NULL);
    size_t len = 0;
    while (len < n && string[len] != 0) {
        len++;
    }
    if (len >= SIZE_MAX / sizeof(char16_t)) {
        return NULL;
    }
    char16_t *copy = jv_malloc((len + 1) * sizeof(char16_t));
    if (copy == NULL) {
        return NULL;
    }
    memcpy(copy, string, len * sizeof(char16_t));
    copy[len] = 0;
    return copy;
}

int jv_wcsncmp(const char16_t *s1, const char16_t *s2, size_t n)
{
    JV_ASSERT(s1 != NULL);
    JV_ASSERT(s2 != NULL);
    for (size_t i = 0; i < n; i++) {
        if (s1[i] != s2[i]) {
            return (int)(uint16_t)s1[i] - (int)(uint16_t)s2[i];
        }
        if (s1[i] == 0) {
            break;
        }
    }
    return 0;
}

int jv_wcscmp(const char16_t *s1, const char16_t *s2)
{
    JV_ASSERT(s1 != NULL);
    JV_ASSERT(s2 != NULL);
    return jv_wcsncmp(s1, s2, SIZE_MAX);
}
