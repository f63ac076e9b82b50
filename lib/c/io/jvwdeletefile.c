/* Deleting one file named by a UTF-16 path. */
#include <errno.h>
#include <unistd.h>

#include "jvlib/jvdir.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvwchar.h"
#include "util/jvassert.h"

int jv_wdeletefile(const char16_t *wfilename)
{
    JV_ASSERT(wfilename != NULL);
    char *path = jv_wchar_to_utf8(wfilename);
    if (path == NULL) {
        errno = EINVAL; /* not UTF-16, or no memory: nothing was touched */
        return -1;
    }
    int rc = unlink(path) == 0 ? 0 : -1;
    int saved = errno;
    jv_free(path);
    errno = saved;
    return rc;
}
