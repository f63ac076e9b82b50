/* Directory listing and recursive removal.
 *
 * Removal walks the tree through directory descriptors (openat/fstatat/unlinkat) and opens
 * every directory with O_NOFOLLOW: a symbolic link met in the tree, or a directory swapped
 * for one while the walk runs, is removed as a link and never followed, so a privileged
 * caller cannot be steered into deleting files outside the tree. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/jvfs_internal.h"
#include "jvlib/jvdir.h"
#include "jvlib/jvfs.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "util/jvassert.h"

#define JV_DIR_SEPARATOR '/'

struct jvdir {
    struct jv_dircore core;
};

/* The listing core, shared with the UTF-8 listing. */

int jv_dircore_open(struct jv_dircore *core, const char *native_path, const char *shown_path,
                    int utf8)
{
    memset(core, 0, sizeof(*core));
    core->utf8 = utf8;
    if (native_path != NULL) {
        core->path = jv_strdup(native_path);
        if (core->path == NULL) {
            JV_LOG(7, "not enough memory for path '%s'", shown_path);
            return -1;
        }
    }
    core->dir = opendir(native_path != NULL ? native_path : ".");
    if (core->dir == NULL) {
        int error = errno;
        if (error != ENOENT) {
            JV_LOG(7, "opendir() for '%s' failed, error %d", shown_path != NULL ? shown_path : ".",
                   error);
        }
        jv_free(core->path);
        core->path = NULL;
        errno = error;
        return -1;
    }
    return 0;
}

void jv_dircore_close(struct jv_dircore *core)
{
    if (core->stat != NULL) {
        jv_free(core->stat);
    }
    if (core->dir != NULL) {
        closedir(core->dir);
    }
    jv_free(core->path);
    memset(core, 0, sizeof(*core));
}

int jv_dircore_next(struct jv_dircore *core)
{
    core->statvalid = 0;
    core->entryvalid = 0;
    errno = 0;
    core->entry = readdir(core->dir);
    if (core->entry != NULL) {
        core->entryvalid = 1;
        return 0;
    }
    if (errno == 0) {
        core->error = 0;
        return -1;
    }
    return errno;
}

static const char *misuse_text(const struct jv_dircore *core)
{
    return core->utf8 ? "jv_utf8dir_next() has not been successfully called"
                      : "jv_dir_next() has not been successfully called";
}

const char *jv_dircore_name(struct jv_dircore *core)
{
    if (!core->entryvalid) {
        core->error = EINVAL;
        JV_LOG(6, "%s", misuse_text(core));
        return NULL;
    }
    return core->entry->d_name;
}

/* Examines the current entry once; 0, or -1. */
static int examine_entry(struct jv_dircore *core)
{
    if (core->statvalid) {
        return 0;
    }
    const char *name = jv_dircore_name(core);
    if (name == NULL) {
        JV_LOG(6, "unable to fetch the entry name");
        return -1;
    }
    if (core->stat == NULL) {
        core->stat = jv_cmalloc(sizeof(*core->stat));
        if (core->stat == NULL) {
            JV_LOG(7, core->utf8 ? "unable to create jvutf8stat context"
                                 : "unable to create jvstat context");
            return -1;
        }
    }
    char *joined = NULL;
    if (core->path != NULL) {
        joined = jv_strdupf("%s%c%s", core->path, JV_DIR_SEPARATOR, name);
        if (joined == NULL) {
            JV_LOG(7, "not enough memory for stat path");
            return -1;
        }
    }
    const char *examined = joined != NULL ? joined : name;
    int rc = jv_stat_examine(core->stat, examined);
    if (rc != 0) {
        JV_LOG(7, "unable to stat '%s'", examined);
    } else {
        core->statvalid = 1;
    }
    jv_free(joined);
    return rc;
}

/* Shared shape of the three queries on the current entry. */
static int64_t query(struct jv_dircore *core, int which)
{
    if (!core->entryvalid) {
        JV_LOG(6, "%s", misuse_text(core));
        return -1;
    }
    if (examine_entry(core) != 0) {
        JV_LOG(6, "calling stat() has failed");
        return -1;
    }
    int64_t answer = which == 0   ? jv_stat_is_directory(core->stat)
                     : which == 1 ? jv_stat_is_symlink(core->stat)
                                  : jv_stat_get_size(core->stat);
    if (answer == -1) {
        JV_LOG(6, "INTERNAL ERROR: stat result was not valid");
    }
    return answer;
}

int jv_dircore_is_directory(struct jv_dircore *core)
{
    return (int)query(core, 0);
}

int jv_dircore_is_symlink(struct jv_dircore *core)
{
    return (int)query(core, 1);
}

int64_t jv_dircore_get_size(struct jv_dircore *core)
{
    return query(core, 2);
}

/* Recursive removal. */

/* Empties the directory open as directory_fd (taken over and closed); 0, or -1 when
 * anything below it stayed. */
static int remove_contents(int directory_fd, const char *dirpath, int utf8)
{
    DIR *dir = fdopendir(directory_fd);
    if (dir == NULL) {
        close(directory_fd);
        JV_LOG(13, "unable to open directory %s", dirpath);
        return -1;
    }
    int failed = 0;
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (entry == NULL) {
            if (errno != 0) {
                JV_LOG(7, "an error occurred reading the directory");
                failed = 1;
            }
            break;
        }
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            continue;
        }
        char *child = jv_strdupf("%s%c%s", dirpath, JV_DIR_SEPARATOR, name);
        if (child == NULL) {
            JV_LOG(7, "not enough memory for path");
            failed = 1;
            continue;
        }
        int fd = dirfd(dir);
        struct stat sb;
        if (fstatat(fd, name, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) { /* gone already: nothing to do */
                JV_LOG(7, "unable to stat '%s'", child);
                failed = 1;
            }
        } else if (S_ISDIR(sb.st_mode)) {
            int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 && (errno == ELOOP || errno == ENOTDIR)) {
                /* Swapped for a link or a file since the stat: remove that, follow nothing. */
                if (unlinkat(fd, name, 0) != 0) {
                    JV_LOG(7, "unable to delete symbolic link '%s'", child);
                    failed = 1;
                }
            } else if (sub < 0) {
                JV_LOG(13, "unable to open directory %s", child);
                failed = 1;
            } else if (remove_contents(sub, child, utf8) != 0) {
                failed = 1;
            } else if (unlinkat(fd, name, AT_REMOVEDIR) != 0) {
                JV_LOG(7, "unable to remove directory '%s', errno %d", child, errno);
                failed = 1;
            }
        } else if (S_ISLNK(sb.st_mode)) {
            if (unlinkat(fd, name, 0) != 0) {
                JV_LOG(7, "unable to delete symbolic link '%s'", child);
                failed = 1;
            }
        } else {
            if (utf8) {
                JV_LOG(13, "jv_utf8deletefile(%s)", child);
            }
            if (unlinkat(fd, name, 0) != 0) {
                JV_LOG(7, "unable to delete file '%s'", child);
                failed = 1;
            }
        }
        jv_free(child);
    }
    closedir(dir);
    return failed ? -1 : 0;
}

int jv_dir_remove_tree(const char *path, int utf8)
{
    struct jvstat *st = jv_cmalloc(sizeof(*st));
    if (st == NULL) {
        JV_LOG(7, utf8 ? "not enough memory for jvutf8stat context"
                       : "not enough memory for jvstat context");
        return -1;
    }
    int rc = -1;
    if (jv_stat_examine(st, path) != 0) {
        JV_LOG(7, "unable to stat path '%s'", path);
    } else if (jv_stat_is_directory(st) != 1) {
        JV_LOG(7, "path '%s' is not a directory", path);
    } else if (jv_stat_is_symlink(st) == 1) {
        /* A link to a directory: only the link goes. */
        rc = jv_rmdir(path);
        if (rc != 0) {
            JV_LOG(7, "unable to delete '%s'", path);
        }
    } else {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            JV_LOG(13, "unable to open directory %s", path);
        } else if (remove_contents(fd, path, utf8) == 0) {
            /* rmdir never follows a link that might have replaced the directory. */
            rc = rmdir(path);
            if (rc != 0) {
                JV_LOG(7, "unable to remove directory '%s', errno %d", path, errno);
            }
        }
    }
    jv_free(st);
    return rc;
}

/* The byte-path listing. */

jvdir *jv_dir_open(const char *path)
{
    jvdir *jvdir = jv_cmalloc(sizeof(*jvdir));
    if (jvdir == NULL) {
        JV_LOG(7, "not enough memory for directory handle");
        return NULL;
    }
    if (jv_dircore_open(&jvdir->core, path, path, 0) != 0) {
        jv_free(jvdir);
        return NULL;
    }
    return jvdir;
}

void jv_dir_destroy(jvdir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    jv_dircore_close(&jvdir->core);
    jv_free(jvdir);
}

int jv_dir_next(jvdir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_next(&jvdir->core);
}

int jv_dir_is_directory(jvdir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_is_directory(&jvdir->core);
}

const char *jv_dir_fetch_name(jvdir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_name(&jvdir->core);
}

char *jv_dircore_copy_name(const char *name)
{
    if (name == NULL) {
        JV_LOG(6, "unable to fetch entry name");
        return NULL;
    }
    char *copy = jv_strdup(name);
    if (copy == NULL) {
        JV_LOG(7, "not enough memory for copying name '%s'", name);
    }
    return copy;
}

char *jv_dir_copy_name(jvdir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_copy_name(jv_dir_fetch_name(jvdir));
}

int jv_dir_get_error(jvdir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jvdir->core.error;
}

char jv_dir_separator(void)
{
    return JV_DIR_SEPARATOR;
}

int jv_dir_remove_recursive(const char *path)
{
    JV_ASSERT(path != NULL);
    return jv_dir_remove_tree(path, 0);
}
