/* Renaming UTF-8 paths with replacement. */
#include <errno.h>

#include "io/jvfs_internal.h"
#include "jvlib/jvfile.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

int jv_utf8rename(const char *oldpath, const char *newpath)
{
    JV_ASSERT(oldpath != NULL);
    JV_ASSERT(newpath != NULL);
    char *from = jv_utf8path_native(oldpath);
    char *to = from != NULL ? jv_utf8path_native(newpath) : NULL;
    int rc = -1;
    int saved = ENOMEM;
    if (to != NULL) {
        rc = jv_rename(from, to);
        saved = errno;
    }
    jv_free(from);
    jv_free(to);
    errno = saved;
    return rc;
}
