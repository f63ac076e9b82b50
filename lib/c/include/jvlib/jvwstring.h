/* Wide strings: NUL-terminated arrays of 16-bit code units (UTF-16). Lengths and counts
 * are in code units; comparisons are of unsigned 16-bit values. */
#ifndef JVLIB_JVWSTRING_H
#define JVLIB_JVWSTRING_H

#include <stddef.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

JV_EXPORT size_t jv_wcslen(const char16_t *string);
/* NULL also when the length is SIZE_MAX/2 or more. */
JV_EXPORT char16_t *jv_wcsdup(const char16_t *string);
JV_EXPORT char16_t *jv_wcsndup(const char16_t *string, size_t n);
JV_EXPORT int jv_wcscmp(const char16_t *s1, const char16_t *s2);
JV_EXPORT int jv_wcsncmp(const char16_t *s1, const char16_t *s2, size_t n);

JV_END_DECLS

#endif
