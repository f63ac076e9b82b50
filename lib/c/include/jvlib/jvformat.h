/* Named-variable template formatter: "%name%" stands for the value of the variable name,
 * "%%" for a percent sign. Variables follow the template as pairs of strings, ended by a
 * NULL name:  jv_format("a%x%b", "x", "1", (char *)NULL)  ->  "a1b".
 * Returns a new string (jv_free) or NULL (a NULL value in a pair scanned, memory). */
#ifndef JVLIB_JVFORMAT_H
#define JVLIB_JVFORMAT_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

JV_EXPORT char *jv_format(const char *format_template, ...);

JV_END_DECLS

#endif
