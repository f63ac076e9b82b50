/* Removing a directory named by a UTF-8 path. */
#include "io/jvfs_internal.h"
#include "jvlib/jvfs.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

int jv_utf8rmdir(const char *pathname)
{
    JV_ASSERT(pathname != NULL);
    return jv_utf8path_apply(pathname, jv_rmdir, 1);
}
