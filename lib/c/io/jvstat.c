/* Examining a path: attribute bits and size, without following a final symbolic link. */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "io/jvfs_internal.h"
#include "jvlib/jvfs.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "util/jvassert.h"

jvstat *jv_stat_create(void)
{
    jvstat *st = jv_cmalloc(sizeof(*st));
    if (st == NULL) {
        JV_LOG(7, "not enough memory for jvstat");
    }
    return st;
}

void jv_stat_destroy(jvstat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    jv_free(jvstat);
}

int jv_stat_examine(struct jvstat *st, const char *path)
{
    struct stat sb;
    st->valid = 0;
    if (lstat(path, &sb) != 0) {
        if (errno != ENOENT) {
            JV_LOG(7, "lstat() failed on '%s', error %d", path, errno);
        }
        return -1;
    }
    st->size = 0;
    if (S_ISLNK(sb.st_mode)) {
        st->attributes = JV_STAT_ATTRIBUTE_REPARSE_POINT;
        /* A link reports its own kind but its target's size; a link to a directory is a
         * directory link. */
        struct stat target;
        if (stat(path, &target) != 0) {
            JV_LOG(7, "stat() failed on '%s', error %d", path, errno);
            return -1;
        }
        if (S_ISDIR(target.st_mode)) {
            st->attributes |= JV_STAT_ATTRIBUTE_DIRECTORY;
        } else {
            st->size = (int64_t)target.st_size;
        }
    } else if (S_ISDIR(sb.st_mode)) {
        st->attributes = JV_STAT_ATTRIBUTE_DIRECTORY;
    } else {
        st->attributes = JV_STAT_ATTRIBUTE_NORMAL;
        st->size = (int64_t)sb.st_size;
    }
    st->valid = 1;
    return 0;
}

int jv_stat_lstat(jvstat *jvstat, const char *path)
{
    JV_ASSERT(jvstat != NULL);
    JV_ASSERT(path != NULL);
    return jv_stat_examine(jvstat, path);
}

int jv_stat_is_directory(jvstat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    if (jvstat->valid != 1) {
        return -1;
    }
    return (jvstat->attributes & JV_STAT_ATTRIBUTE_DIRECTORY) != 0;
}

int jv_stat_is_symlink(jvstat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    if (jvstat->valid != 1) {
        return -1;
    }
    return (jvstat->attributes & JV_STAT_ATTRIBUTE_REPARSE_POINT) != 0;
}

int64_t jv_stat_get_size(jvstat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    if (jvstat->valid != 1) {
        return -1;
    }
    return jvstat->size;
}
