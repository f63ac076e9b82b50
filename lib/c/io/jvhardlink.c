/* Hard links. */
#include <errno.h>
#include <unistd.h>

#include "jvlib/jvfs.h"
#include "jvlib/jvlog.h"
#include "util/jvassert.h"

jv_error jv_hardlink(const char *target, const char *linkpath)
{
    JV_ASSERT(target != NULL);
    JV_ASSERT(linkpath != NULL);
    if (link(target, linkpath) == 0) {
        return 0;
    }
    int error = errno;
    JV_LOG(7, "link() failed, error %d", error);
    if (error == EACCES || error == EPERM) {
        return JV_ERROR_UNSUPPORTED;
    }
    JV_LOG(6, "link() returned an unhandled error %d", error);
    return JV_ERROR_GENERIC;
}
