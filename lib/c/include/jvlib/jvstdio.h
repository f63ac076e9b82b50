/* Printing to the process's standard error stream. */
#ifndef JVLIB_JVSTDIO_H
#define JVLIB_JVSTDIO_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Number of characters written, or a negative value. */
JV_EXPORT int jv_stdio_printf_stderr(const char *format, ...) JV_PRINTF_FORMAT(1, 2);

JV_END_DECLS

#endif
