/* Cutting (or extending) a file to a length. */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "jvlib/jvfs.h"
#include "util/jvassert.h"

int jv_truncate(const char *filename, int32_t length)
{
    JV_ASSERT(filename != NULL);
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    int fd = open(filename, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int rc = ftruncate(fd, (off_t)length);
    if (close(fd) != 0) {
        rc = -1;
    }
    return rc == 0 ? 0 : -1;
}
