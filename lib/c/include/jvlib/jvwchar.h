/* Strict conversion between UTF-8 text and UTF-16 wide text (char16_t units in the
 * platform's byte order, code points above U+FFFF as surrogate pairs). Malformed input
 * (overlong forms, encoded surrogates, code points above U+10FFFF, lone surrogates,
 * truncated sequences) is refused with one log line at level 6, never repaired. */
#ifndef JVLIB_JVWCHAR_H
#define JVLIB_JVWCHAR_H

#include <stddef.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Number of units before the terminating zero. */
JV_EXPORT size_t jv_wchar_strlen(const char16_t *wstring);

/* New UTF-8 copy of a UTF-16 text (release with jv_free); NULL for invalid UTF-16 or
 * when memory runs out. */
JV_EXPORT char *jv_wchar_to_utf8(const char16_t *wstring);

/* New UTF-16 copy of a UTF-8 text (release with jv_free); NULL for invalid UTF-8 or
 * when memory runs out. */
JV_EXPORT char16_t *jv_wchar_from_utf8(const char *string);

/* Decodes UTF-8 into the caller's buffer of *capacity units (buffer may be NULL only when
 * *capacity is 0). Writes every unit that fits, then a terminator if one more unit is
 * free, and sets *capacity to the unit count of the whole text (terminator excluded).
 * Returns 0 when all units fit (even without room for the terminator), 1 when they did
 * not, -1 for invalid UTF-8 (*capacity then 0). */
JV_EXPORT int jv_wchar_buffer_from_utf8(char16_t *buffer, size_t *capacity, const char *string);

JV_END_DECLS

#endif
