/* Stopping the process on a violated precondition: the message line first, then abort(),
 * which no caller can resume from. */
#include "lib/c/util/jvassert.h"

#include <stdio.h>
#include <stdlib.h>

_Noreturn void jv_assert_fail(const char *file, int line, const char *expression)
{
    fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, expression);
    fflush(stderr);
    abort();
}

_Noreturn void jv_assert_fail_short(const char *file, int line)
{
    fprintf(stderr, "%s:%d: Assertion failed.\n", file, line);
    fflush(stderr);
    abort();
}
