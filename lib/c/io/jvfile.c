/* Files: streams over the C runtime's FILE, and whole-file save and load with backup.
 * Every open adds "e" (close-on-exec), so no child process inherits a library stream. */
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/jvfs_internal.h"
#include "jvlib/jvdir.h"
#include "jvlib/jvfile.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "util/jvassert.h"

#define JV_SEEK_STEP_FORWARDS INT64_C(2147483647)
#define JV_SEEK_STEP_BACKWARDS INT64_C(2147483648)

static FILE *open_mode(const char *filename, const char *mode)
{
    JV_ASSERT(filename != NULL);
    return fopen(filename, mode);
}

FILE *jv_file_create_binary(const char *filename)
{
    return open_mode(filename, "wbe");
}

FILE *jv_file_open_binary(const char *filename)
{
    return open_mode(filename, "rbe");
}

FILE *jv_file_update_binary(const char *filename)
{
    return open_mode(filename, "rb+e");
}

FILE *jv_file_create_ascii(const char *filename)
{
    return open_mode(filename, "we");
}

FILE *jv_file_open_ascii(const char *filename)
{
    return open_mode(filename, "re");
}

FILE *jv_file_append_ascii(const char *filename)
{
    return open_mode(filename, "ae");
}

FILE *jv_file_get_stdin(void)
{
    return stdin;
}

FILE *jv_file_get_stdout(void)
{
    return stdout;
}

FILE *jv_file_get_stderr(void)
{
    return stderr;
}

size_t jv_file_read(FILE *file, void *buffer, size_t length)
{
    JV_ASSERT(file != NULL);
    JV_ASSERT(buffer != NULL);
    return fread(buffer, 1, length, file);
}

size_t jv_file_write(FILE *file, const void *buffer, size_t length)
{
    JV_ASSERT(file != NULL);
    JV_ASSERT(buffer != NULL);
    return fwrite(buffer, 1, length, file);
}

char *jv_file_fgets(char *buffer, int size, FILE *stream)
{
    JV_ASSERT(buffer != NULL);
    JV_ASSERT(stream != NULL);
    return fgets(buffer, size, stream);
}

int jv_file_fprintf(FILE *file, const char *format, ...)
{
    JV_ASSERT(file != NULL);
    JV_ASSERT(format != NULL);
    va_list args;
    va_start(args, format);
    int n = vfprintf(file, format, args);
    va_end(args);
    return n;
}

int jv_file_feof(FILE *file)
{
    JV_ASSERT(file != NULL);
    return feof(file);
}

int jv_file_ferror(FILE *file)
{
    JV_ASSERT(file != NULL);
    return ferror(file);
}

int jv_file_seek(FILE *file, int32_t offset, int whence)
{
    JV_ASSERT(file != NULL);
    JV_ASSERT(whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END);
    return fseek(file, (long)offset, whence);
}

int jv_file_seek_forwards_64(FILE *file, uint64_t amount)
{
    JV_ASSERT(file != NULL);
    if (amount == 0) {
        return 0;
    }
    while (amount > (uint64_t)JV_SEEK_STEP_FORWARDS) {
        int rc = jv_file_seek(file, (int32_t)JV_SEEK_STEP_FORWARDS, SEEK_CUR);
        if (rc != 0) {
            return rc;
        }
        amount -= (uint64_t)JV_SEEK_STEP_FORWARDS;
    }
    return jv_file_seek(file, (int32_t)amount, SEEK_CUR);
}

int jv_file_seek_backwards_64(FILE *file, uint64_t amount)
{
    JV_ASSERT(file != NULL);
    if (amount == 0) {
        return 0;
    }
    while (amount > (uint64_t)JV_SEEK_STEP_BACKWARDS) {
        int rc = jv_file_seek(file, INT32_MIN, SEEK_CUR);
        if (rc != 0) {
            return rc;
        }
        amount -= (uint64_t)JV_SEEK_STEP_BACKWARDS;
    }
    return jv_file_seek(file, (int32_t)(-(int64_t)amount), SEEK_CUR);
}

int jv_file_seek64(FILE *file, int64_t offset, int whence)
{
    JV_ASSERT(file != NULL);
    JV_ASSERT(whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END);
    if (whence == SEEK_SET) {
        if (offset < 0) {
            JV_LOG(6, "SEEK_SET cannot be called with a negative offset");
            return -1;
        }
        rewind(file);
        return jv_file_seek_forwards_64(file, (uint64_t)offset);
    }
    if (whence == SEEK_END) {
        int rc = jv_file_seek(file, 0, SEEK_END);
        if (rc != 0) {
            JV_LOG(6, "Failed to seek at the end of the file");
            return rc;
        }
    }
    if (offset >= 0) {
        return jv_file_seek_forwards_64(file, (uint64_t)offset);
    }
    return jv_file_seek_backwards_64(file, (uint64_t)0 - (uint64_t)offset);
}

int jv_file_close(FILE *file)
{
    JV_ASSERT(file != NULL);
    return fclose(file);
}

int32_t jv_file_get_length(FILE *file)
{
    JV_ASSERT(file != NULL);
    off_t position = ftello(file);
    if (position < 0 || fseeko(file, 0, SEEK_END) != 0) {
        return -1;
    }
    off_t end = ftello(file);
    if (fseeko(file, position, SEEK_SET) != 0 || end < 0) {
        return -1;
    }
    if (end > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return (int32_t)end;
}

int jv_file_exists(const char *filename)
{
    JV_ASSERT(filename != NULL);
    struct stat sb;
    if (stat(filename, &sb) == 0) {
        return 1;
    }
    return errno == ENOENT ? 0 : -1;
}

/* Whole files, shared with the UTF-8 family through the ops table. */

int jv_file_data_save_with(const struct jv_file_ops *ops, const char *filename,
                           const void *data, size_t datalen, int sync)
{
    JV_ASSERT(filename != NULL);
    JV_ASSERT(data != NULL || datalen == 0);
    FILE *file = ops->create_binary(filename);
    if (file == NULL) {
        return -1;
    }
    int ok = datalen == 0 || jv_file_write(file, data, datalen) == datalen;
    /* Buffered data reaches the file only at flush and close; a failure there is a failed
     * save, and with sync the bytes are on disk before anyone renames the file. */
    if (fflush(file) != 0) {
        ok = 0;
    }
    if (ok && sync && fsync(fileno(file)) != 0) {
        ok = 0;
    }
    if (fclose(file) != 0) {
        ok = 0;
    }
    return ok ? 0 : -1;
}

int jv_file_data_save_with_backup_with(const struct jv_file_ops *ops, const char *filename,
                                       const void *data, size_t datalen)
{
    JV_ASSERT(filename != NULL);
    JV_ASSERT(data != NULL || datalen == 0);
    char *tmpname = jv_strdupf("%s.tmp", filename);
    if (tmpname == NULL) {
        JV_LOG(7, "not enough memory for temporary file name");
        return -1;
    }
    char *bakname = jv_strdupf("%s.bak", filename);
    if (bakname == NULL) {
        JV_LOG(7, "not enough memory for backup file name");
        jv_free(tmpname);
        return -1;
    }
    int rc = jv_file_data_save_with(ops, tmpname, data, datalen, 1);
    if (rc == 0 && ops->exists(filename) == 1) {
        if (ops->utf8) {
            if (ops->exists(bakname) == 1 && ops->deletefile(bakname) != 0) {
                JV_LOG(7, "unable to remove file '%s'", bakname);
            }
        } else {
            (void)ops->deletefile(bakname); /* a missing backup is normal */
        }
        rc = ops->rename(filename, bakname);
        if (rc != 0) {
            JV_LOG(7, "unable to rename the previous file as the backup file");
        }
    }
    if (rc == 0) {
        rc = ops->rename(tmpname, filename);
        if (rc == 0) {
            jv_free(tmpname);
            jv_free(bakname);
            return 0;
        }
        JV_LOG(7, "unable to rename '%s' as '%s'", tmpname, filename);
    }
    if (ops->deletefile(tmpname) != 0 && errno != ENOENT) {
        JV_LOG(7, "unable to delete the temporary file");
    }
    jv_free(tmpname);
    jv_free(bakname);
    return rc;
}

/* Reads an opened stream whole and closes it. */
static int load_stream(FILE *file, void **dataptr, size_t *datalen)
{
    unsigned char *buffer = NULL;
    long length = -1;
    if (jv_file_seek(file, 0, SEEK_END) == 0) {
        length = ftell(file);
    }
    /* Whole-file loads keep to 32-bit lengths. */
    if (length >= 0 && length <= INT32_MAX && jv_file_seek(file, 0, SEEK_SET) == 0) {
        buffer = jv_malloc((size_t)length + 1);
        if (buffer != NULL) {
            buffer[length] = 0;
            if (length > 0 && jv_file_read(file, buffer, (size_t)length) != (size_t)length) {
                jv_free(buffer);
                buffer = NULL;
            }
        }
    }
    fclose(file);
    *dataptr = buffer;
    if (datalen != NULL) {
        *datalen = buffer != NULL ? (size_t)length : 0;
    }
    return buffer != NULL ? 0 : -1;
}

int jv_file_data_load_with(const struct jv_file_ops *ops, const char *filename, void **dataptr,
                           size_t *datalen, int backup)
{
    JV_ASSERT(filename != NULL);
    JV_ASSERT(dataptr != NULL);
    *dataptr = NULL;
    if (datalen != NULL) {
        *datalen = 0;
    }
    FILE *file = ops->open_binary(filename);
    if (file == NULL && backup) {
        char *bakname = jv_strdupf("%s.bak", filename);
        if (bakname == NULL) {
            JV_LOG(7, "not enough memory for backup file name '%s.bak'", filename);
            return -1;
        }
        file = ops->open_binary(bakname);
        jv_free(bakname);
    }
    if (file == NULL) {
        return -1;
    }
    return load_stream(file, dataptr, datalen);
}

static const struct jv_file_ops native_ops = {
    jv_file_create_binary, jv_file_open_binary, jv_file_exists, jv_rename, jv_deletefile, 0,
};

int jv_file_data_save(const char *filename, const void *data, size_t datalen)
{
    return jv_file_data_save_with(&native_ops, filename, data, datalen, 0);
}

int jv_file_data_save_with_backup(const char *filename, const void *data, size_t datalen)
{
    return jv_file_data_save_with_backup_with(&native_ops, filename, data, datalen);
}

int jv_file_data_load(const char *filename, void **dataptr, size_t *datalen)
{
    return jv_file_data_load_with(&native_ops, filename, dataptr, datalen, 0);
}

int jv_file_data_load_with_backup(const char *filename, void **dataptr, size_t *datalen)
{
    return jv_file_data_load_with(&native_ops, filename, dataptr, datalen, 1);
}
