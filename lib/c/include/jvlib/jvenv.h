/* Setting and removing process environment variables. The C run time's rules apply: not
 * locked here, so change the environment before other threads read it. */
#ifndef JVLIB_JVENV_H
#define JVLIB_JVENV_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* With overwrite 0 and the variable present: -1 and nothing changes. Otherwise sets it;
 * 0, or -1 when the system refuses (a name with '=', memory). */
JV_EXPORT int jv_setenv(const char *name, const char *value, int overwrite);
/* Removes the variable from the environment; removing an absent one succeeds. 0 or -1. */
JV_EXPORT int jv_unsetenv(const char *name);

JV_END_DECLS

#endif
