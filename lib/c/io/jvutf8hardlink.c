/* Hard links between UTF-8 paths. */
#include "io/jvfs_internal.h"
#include "jvlib/jvfs.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

jv_error jv_utf8hardlink(const char *target, const char *linkpath)
{
    JV_ASSERT(target != NULL);
    JV_ASSERT(linkpath != NULL);
    return jv_utf8path_link(target, linkpath, jv_hardlink);
}
