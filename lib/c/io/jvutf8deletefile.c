/* Deleting a file named by a UTF-8 path. */
#include "io/jvfs_internal.h"
#include "jvlib/jvdir.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

int jv_utf8deletefile(const char *filename)
{
    JV_ASSERT(filename != NULL);
    return jv_utf8path_apply(filename, jv_deletefile, 0);
}
