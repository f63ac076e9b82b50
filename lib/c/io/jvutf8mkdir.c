/* Creating directories named by UTF-8 paths. A path that is not UTF-8 creates nothing. */
#include "io/jvfs_internal.h"
#include "jvlib/jvfs.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

int jv_utf8mkdir(const char *pathname)
{
    JV_ASSERT(pathname != NULL);
    return jv_utf8path_apply(pathname, jv_mkdir, 1);
}

/* A path that cannot be converted counts as absent; its creation then fails with 12. */
static int utf8_is_directory(const char *path)
{
    jvutf8stat st = {{0, 0, 0}};
    if (jv_utf8stat_lstat(&st, path) != 0) {
        return -1;
    }
    /* A link to a directory serves as the directory. */
    return jv_utf8stat_is_directory(&st) == 1 ? 1 : 0;
}

static const struct jv_mkdir_ops utf8_ops = {utf8_is_directory, jv_utf8mkdir};

jv_error jv_utf8mkdir_recursive(const char *pathname)
{
    JV_ASSERT(pathname != NULL);
    return jv_mkdir_recursive_with(&utf8_ops, pathname);
}

int jv_utf8mkdir_file_path(const char *filename)
{
    JV_ASSERT(filename != NULL);
    return jv_mkdir_file_path_with(&utf8_ops, filename);
}
