/* Printing to standard error. */
#include "jvlib/jvstdio.h"

#include <stdarg.h>
#include <stdio.h>

#include "lib/c/util/jvassert.h"

int jv_stdio_printf_stderr(const char *format, ...)
{
    JV_ASSERT(format != NULL);
    va_list args;
    va_start(args, format);
    int n = vfprintf(stderr, format, args);
    va_end(args);
    return n;
}
