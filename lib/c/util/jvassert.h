/* Precondition checks inside jvliball (not installed). A violated precondition is a
 * programming error: it prints "<file>:<line>: Assertion `<expr>' failed." to standard
 * error and stops the process at once; nothing after it runs.
 * Use: JV_ASSERT(string != NULL);  JV_ASSERT_IMPOSSIBLE(); (after logging the state) */
#ifndef JVLIB_UTIL_JVASSERT_H
#define JVLIB_UTIL_JVASSERT_H

_Noreturn void jv_assert_fail(const char *file, int line, const char *expression);
_Noreturn void jv_assert_fail_short(const char *file, int line);

#define JV_ASSERT(expr) ((expr) ? (void)0 : jv_assert_fail(__FILE__, __LINE__, #expr))
#define JV_ASSERT_IMPOSSIBLE() jv_assert_fail_short(__FILE__, __LINE__)

#endif
