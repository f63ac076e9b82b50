/* UTF-8 paths: the text is checked by a strict round trip through UTF-16, so a malformed
 * path (an overlong form such as C0 80, a lone surrogate) never reaches the file system. */
#include "io/jvfs_internal.h"

#include <errno.h>

#include "jvlib/jvlog.h"

#include "jvlib/jvmalloc.h"
#include "jvlib/jvwchar.h"

char *jv_utf8path_native(const char *utf8path)
{
    char16_t *wide = jv_wchar_from_utf8(utf8path);
    if (wide == NULL) {
        return NULL;
    }
    char *native = jv_wchar_to_utf8(wide);
    jv_free(wide);
    return native;
}

int jv_utf8path_apply(const char *utf8path, int (*call)(const char *), int log_failure)
{
    char *native = jv_utf8path_native(utf8path);
    if (native == NULL) {
        if (log_failure) {
            JV_LOG(7, "not enough memory for converting file name '%s' to wide characters",
                   utf8path);
        }
        errno = ENOMEM;
        return -1;
    }
    int rc = call(native);
    int saved = errno;
    jv_free(native);
    errno = saved;
    return rc;
}

jv_error jv_utf8path_link(const char *target, const char *linkpath,
                          jv_error (*make)(const char *, const char *))
{
    char *native_target = jv_utf8path_native(target);
    if (native_target == NULL) {
        JV_LOG(7, "not enough memory for wide character name of target");
        return ENOMEM;
    }
    char *native_link = jv_utf8path_native(linkpath);
    if (native_link == NULL) {
        JV_LOG(7, "not enough memory for wide character name of linkpath");
        jv_free(native_target);
        return ENOMEM;
    }
    jv_error rc = make(native_target, native_link);
    jv_free(native_target);
    jv_free(native_link);
    return rc;
}
