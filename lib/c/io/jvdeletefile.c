/* Deleting one file (or symbolic link). */
#include <unistd.h>

#include "jvlib/jvdir.h"
#include "util/jvassert.h"

int jv_deletefile(const char *filename)
{
    JV_ASSERT(filename != NULL);
    return unlink(filename) == 0 ? 0 : -1;
}
