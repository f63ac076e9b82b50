/* Examining a UTF-8 path. */
#include "io/jvfs_internal.h"
#include "jvlib/jvfs.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

jvutf8stat *jv_utf8stat_create(void)
{
    jvutf8stat *st = jv_cmalloc(sizeof(*st));
    if (st == NULL) {
        JV_LOG(7, "not enough memory for jvutf8stat");
    }
    return st;
}

void jv_utf8stat_destroy(jvutf8stat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    jv_free(jvstat);
}

int jv_utf8stat_lstat(jvutf8stat *jvstat, const char *path)
{
    JV_ASSERT(jvstat != NULL);
    JV_ASSERT(path != NULL);
    char *native = jv_utf8path_native(path);
    if (native == NULL) {
        jvstat->st.valid = 0;
        return -1;
    }
    int rc = jv_stat_examine(&jvstat->st, native);
    jv_free(native);
    return rc;
}

int jv_utf8stat_is_directory(jvutf8stat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    return jv_stat_is_directory(&jvstat->st);
}

int jv_utf8stat_is_symlink(jvutf8stat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    return jv_stat_is_symlink(&jvstat->st);
}

int64_t jv_utf8stat_get_size(jvutf8stat *jvstat)
{
    JV_ASSERT(jvstat != NULL);
    return jv_stat_get_size(&jvstat->st);
}
