/* String and memory utilities. New memory comes from jv_malloc and is released with
 * jv_free. Pointer arguments are required (a NULL is a failed precondition) unless noted.
 * White space is the C locale's (space, TAB, LF, VT, FF, CR); case folding is ASCII only. */
#ifndef JVLIB_JVSTRING_H
#define JVLIB_JVSTRING_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Formatting with C99 length semantics: the return value is the length the whole output
 * needs (without the terminator), whether or not it fit; -1 when the format cannot be
 * rendered. The buffer may be NULL only with size 0. */
JV_EXPORT int jv_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
    JV_PRINTF_FORMAT(3, 0);
JV_EXPORT int jv_snprintf(char *buffer, size_t size, const char *format, ...)
    JV_PRINTF_FORMAT(3, 4);
/* New formatted string in *out; returns its length, or a negative value with *out NULL. */
JV_EXPORT int jv_asprintf(char **out, const char *format, ...) JV_PRINTF_FORMAT(2, 3);
JV_EXPORT int jv_vasprintf(char **out, const char *format, va_list args) JV_PRINTF_FORMAT(2, 0);
JV_EXPORT char *jv_strdupf(const char *format, ...) JV_PRINTF_FORMAT(1, 2);
JV_EXPORT char *jv_vstrdupf(const char *format, va_list args) JV_PRINTF_FORMAT(1, 0);
JV_EXPORT char *jv_i64tostr(int64_t value);

/* Copies. */
JV_EXPORT char *jv_strdup(const char *string);
JV_EXPORT char *jv_strndup(const char *string, size_t n);
JV_EXPORT char *jv_strdup_lowercase(const char *string);
JV_EXPORT char *jv_strndup_lowercase(const char *string, size_t n);
JV_EXPORT char *jv_strstrip(const char *string);
JV_EXPORT void *jv_memdup(const void *memory, size_t size);

/* Comparison and search. */
JV_EXPORT int jv_strcasecmp(const char *s1, const char *s2);
JV_EXPORT int jv_strncasecmp(const char *s1, const char *s2, size_t n);
JV_EXPORT int jv_endswith(const char *string, const char *suffix);
/* First occurrence among the first n bytes; does not stop at a NUL byte. */
JV_EXPORT char *jv_strnchr(const char *string, size_t n, int character);
JV_EXPORT void *jv_memmem(const void *haystack, size_t haystack_length, const void *needle,
                          size_t needle_length);

/* Editing in place. */
JV_EXPORT char *jv_strncpy(char *destination, const char *source, size_t n);
JV_EXPORT void jv_strptrstrip(const char **string, size_t *length);

/* Strict decimal parsing: 209 no digits, 34 overflow, 214 trailing characters (value
 * still delivered), 0 success. */
JV_EXPORT jv_error jv_strtoi64(const char *string, int64_t *value);

JV_END_DECLS

#endif
