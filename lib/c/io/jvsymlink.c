/* Symbolic links. The file and directory forms differ only in name here: the link's kind
 * follows its target. */
#include <errno.h>
#include <unistd.h>

#include "jvlib/jvfs.h"
#include "jvlib/jvlog.h"
#include "util/jvassert.h"

static jv_error make_symlink(const char *target, const char *linkpath)
{
    if (symlink(target, linkpath) == 0) {
        return 0;
    }
    int error = errno;
    JV_LOG(7, "symlink() failed, error %d", error);
    if (error == EPERM || error == EACCES) {
        return EACCES;
    }
    JV_LOG(6, "symlink() returned an unhandled error %d", error);
    return JV_ERROR_GENERIC;
}

jv_error jv_symlink_file(const char *target, const char *linkpath)
{
    JV_ASSERT(target != NULL);
    JV_ASSERT(linkpath != NULL);
    return make_symlink(target, linkpath);
}

jv_error jv_symlink_directory(const char *target, const char *linkpath)
{
    JV_ASSERT(target != NULL);
    JV_ASSERT(linkpath != NULL);
    return make_symlink(target, linkpath);
}
