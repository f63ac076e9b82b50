/* Creating directories and directory chains. Paths written with '\' separators are
 * accepted: the chain functions turn them into '/' before anything reaches the system. */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "io/jvfs_internal.h"
#include "jvlib/jvfs.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "util/jvassert.h"

int jv_mkdir(const char *pathname)
{
    JV_ASSERT(pathname != NULL);
    return mkdir(pathname, 0777);
}

/* A copy with every '\' turned into '/', or NULL. */
static char *normalized(const char *path)
{
    char *copy = jv_strdup(path);
    if (copy != NULL) {
        for (char *p = copy; *p != '\0'; p++) {
            if (*p == '\\') {
                *p = '/';
            }
        }
    }
    return copy;
}

static jv_error map_mkdir_errno(int error)
{
    switch (error) {
    case EPERM:
    case EACCES:
        return EACCES;
    case ENOENT:
    case ENOTDIR:
        return ENOTDIR;
    case ENOMEM:
        return ENOMEM;
    case EEXIST:
        return 0; /* created meanwhile */
    case ENOSPC:
        return ENOSPC;
    case EROFS:
        return EROFS;
    case EMLINK:
        return EMLINK;
    case ENAMETOOLONG:
        return ENAMETOOLONG;
    default:
        JV_LOG(7, "an unhandled error %d occurred", error);
        return JV_ERROR_GENERIC;
    }
}

static jv_error mkdir_chain(const struct jv_mkdir_ops *ops, const char *pathname)
{
    int kind = ops->is_directory(pathname);
    if (kind == 1) {
        return 0;
    }
    if (kind == 0) {
        return EEXIST;
    }
    const char *sep = strrchr(pathname, '/');
    /* A separator at the start leaves the root as the parent, which exists. */
    if (sep != NULL && sep != pathname) {
        char *parent = jv_strndup(pathname, (size_t)(sep - pathname));
        if (parent == NULL) {
            JV_LOG(7, "not enough memory for parent directory path name");
            return ENOMEM;
        }
        jv_error rc = mkdir_chain(ops, parent);
        jv_free(parent);
        if (rc != 0 && rc != EEXIST) {
            return rc;
        }
    }
    if (ops->mkdir(pathname) == 0) {
        return 0;
    }
    return map_mkdir_errno(errno);
}

jv_error jv_mkdir_recursive_with(const struct jv_mkdir_ops *ops, const char *pathname)
{
    char *path = normalized(pathname);
    if (path == NULL) {
        JV_LOG(7, "not enough memory for parent directory path name");
        return ENOMEM;
    }
    jv_error rc = mkdir_chain(ops, path);
    jv_free(path);
    return rc;
}

int jv_mkdir_file_path_with(const struct jv_mkdir_ops *ops, const char *filename)
{
    char *dir = normalized(filename);
    if (dir == NULL) {
        JV_LOG(7, "not enough memory for copying path name for file '%s'", filename);
        errno = ENOMEM;
        return -1;
    }
    char *sep = strrchr(dir, '/');
    if (sep == NULL || sep == dir) {
        jv_free(dir); /* a bare file name (or one in the root): nothing to create */
        return 0;
    }
    *sep = '\0';
    jv_error rc = mkdir_chain(ops, dir);
    if (rc != 0) {
        JV_LOG(7, "creating path '%s' failed, error %d (%s)", dir, rc, jv_error_string(rc));
    }
    jv_free(dir);
    return rc == 0 ? 0 : -1;
}

static int native_is_directory(const char *path)
{
    struct stat sb;
    if (stat(path, &sb) != 0) {
        return -1;
    }
    return S_ISDIR(sb.st_mode) ? 1 : 0;
}

static const struct jv_mkdir_ops native_ops = {native_is_directory, jv_mkdir};

jv_error jv_mkdir_recursive(const char *pathname)
{
    JV_ASSERT(pathname != NULL);
    return jv_mkdir_recursive_with(&native_ops, pathname);
}

int jv_mkdir_file_path(const char *filename)
{
    JV_ASSERT(filename != NULL);
    return jv_mkdir_file_path_with(&native_ops, filename);
}
