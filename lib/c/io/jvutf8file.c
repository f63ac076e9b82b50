/* Files named by UTF-8 paths; the streams are used with the operations of jvfile.h. */
#include <errno.h>
#include <stdio.h>

#include "io/jvfs_internal.h"
#include "jvlib/jvfile.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvutf8fs.h"
#include "util/jvassert.h"

static FILE *open_utf8(const char *filename, FILE *(*opener)(const char *))
{
    JV_ASSERT(filename != NULL);
    char *native = jv_utf8path_native(filename);
    if (native == NULL) {
        JV_LOG(7, "not enough memory for file name '%s'", filename);
        errno = ENOMEM;
        return NULL;
    }
    FILE *file = opener(native);
    int saved = errno;
    jv_free(native);
    errno = saved;
    return file;
}

FILE *jv_utf8file_create_binary(const char *filename)
{
    return open_utf8(filename, jv_file_create_binary);
}

FILE *jv_utf8file_open_binary(const char *filename)
{
    return open_utf8(filename, jv_file_open_binary);
}

FILE *jv_utf8file_create_ascii(const char *filename)
{
    return open_utf8(filename, jv_file_create_ascii);
}

FILE *jv_utf8file_append_ascii(const char *filename)
{
    return open_utf8(filename, jv_file_append_ascii);
}

int jv_utf8file_exists(const char *filename)
{
    JV_ASSERT(filename != NULL);
    return jv_utf8path_apply(filename, jv_file_exists, 0);
}

static const struct jv_file_ops utf8_ops = {
    jv_utf8file_create_binary, jv_utf8file_open_binary, jv_utf8file_exists,
    jv_utf8rename,             jv_utf8deletefile,       1,
};

int jv_utf8file_data_save(const char *filename, const void *data, size_t datalen)
{
    return jv_file_data_save_with(&utf8_ops, filename, data, datalen, 0);
}

int jv_utf8file_data_save_with_backup(const char *filename, const void *data, size_t datalen)
{
    return jv_file_data_save_with_backup_with(&utf8_ops, filename, data, datalen);
}

int jv_utf8file_data_load(const char *filename, void **dataptr, size_t *datalen)
{
    return jv_file_data_load_with(&utf8_ops, filename, dataptr, datalen, 0);
}

int jv_utf8file_data_load_with_backup(const char *filename, void **dataptr, size_t *datalen)
{
    return jv_file_data_load_with(&utf8_ops, filename, dataptr, datalen, 1);
}
