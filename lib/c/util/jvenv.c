#include "jvlib/jvenv.h"

#include <stdlib.h>

#include "lib/c/util/jvassert.h"

int jv_setenv(const char *name, const char *value, int overwrite)
{
    JV_ASSERT(name != NULL);
    JV_ASSERT(value != NULL);
    if (!overwrite && getenv(name) != NULL)
        return -1;
    return setenv(name, value, 1) == 0 ? 0 : -1;
}

int jv_unsetenv(const char *name)
{
    JV_ASSERT(name != NULL);
    /* unsetenv, not "NAME=": an empty assignment would leave the variable present. */
    return unsetenv(name) == 0 ? 0 : -1;
}
