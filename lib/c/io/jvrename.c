/* Renaming with replacement of an existing target. */
#include <errno.h>
#include <stdio.h>

#include "jvlib/jvdir.h"
#include "jvlib/jvfile.h"
#include "util/jvassert.h"

int jv_rename(const char *oldpath, const char *newpath)
{
    JV_ASSERT(oldpath != NULL);
    JV_ASSERT(newpath != NULL);
    if (rename(oldpath, newpath) == 0) {
        return 0;
    }
    /* Where the system refuses to replace, delete the target and try once more. */
    int saved = errno;
    if ((saved == EEXIST || saved == EACCES) && jv_file_exists(newpath) == 1 &&
        jv_deletefile(newpath) == 0) {
        return rename(oldpath, newpath) == 0 ? 0 : -1;
    }
    errno = saved;
    return -1;
}
