/* Removing an empty directory, or a symbolic link to a directory as a link. */
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jvlib/jvfs.h"
#include "util/jvassert.h"

int jv_rmdir(const char *pathname)
{
    JV_ASSERT(pathname != NULL);
    if (rmdir(pathname) == 0) {
        return 0;
    }
    int saved = errno;
    struct stat link, target;
    if (saved == ENOTDIR && lstat(pathname, &link) == 0 && S_ISLNK(link.st_mode) &&
        stat(pathname, &target) == 0 && S_ISDIR(target.st_mode)) {
        return unlink(pathname);
    }
    errno = saved;
    return -1;
}
