/* Directory listing and recursive removal for UTF-8 paths. */
#include <string.h>

#include "io/jvfs_internal.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

struct jvutf8dir {
    struct jv_dircore core;
    char *name; /* the current entry's UTF-8 name, made on the first fetch */
};

jvutf8dir *jv_utf8dir_open(const char *path)
{
    jvutf8dir *jvdir = jv_cmalloc(sizeof(*jvdir));
    if (jvdir == NULL) {
        JV_LOG(7, "not enough memory for directory handle");
        return NULL;
    }
    char *native = NULL;
    if (path != NULL) {
        native = jv_utf8path_native(path);
        if (native == NULL) {
            JV_LOG(7, "not enough memory for wide character path of '%s'", path);
            jv_free(jvdir);
            return NULL;
        }
    }
    int rc = jv_dircore_open(&jvdir->core, native, path, 1);
    jv_free(native);
    if (rc != 0) {
        jv_free(jvdir);
        return NULL;
    }
    return jvdir;
}

void jv_utf8dir_destroy(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    jv_free(jvdir->name);
    jv_dircore_close(&jvdir->core);
    jv_free(jvdir);
}

int jv_utf8dir_next(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    jv_free(jvdir->name);
    jvdir->name = NULL;
    return jv_dircore_next(&jvdir->core);
}

const char *jv_utf8dir_fetch_name(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    if (jvdir->name != NULL) {
        return jvdir->name;
    }
    const char *raw = jv_dircore_name(&jvdir->core);
    if (raw == NULL) {
        return NULL;
    }
    jvdir->name = jv_utf8path_native(raw);
    if (jvdir->name == NULL) {
        JV_LOG(7, "not enough memory to convert the filename to UTF-8");
    }
    return jvdir->name;
}

char *jv_utf8dir_copy_name(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_copy_name(jv_utf8dir_fetch_name(jvdir));
}

int jv_utf8dir_is_directory(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_is_directory(&jvdir->core);
}

int jv_utf8dir_is_symlink(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_is_symlink(&jvdir->core);
}

int64_t jv_utf8dir_get_size(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jv_dircore_get_size(&jvdir->core);
}

int jv_utf8dir_get_error(jvutf8dir *jvdir)
{
    JV_ASSERT(jvdir != NULL);
    return jvdir->core.error;
}

char jv_utf8dir_separator(void)
{
    return '/';
}

int jv_utf8dir_remove_recursive(const char *path)
{
    JV_ASSERT(path != NULL);
    char *native = jv_utf8path_native(path);
    if (native == NULL) {
        JV_LOG(7, "unable to stat path '%s'", path);
        return -1;
    }
    int rc = jv_dir_remove_tree(native, 1);
    jv_free(native);
    return rc;
}
