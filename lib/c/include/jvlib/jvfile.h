/* Files: buffered streams (the C runtime's FILE, never inherited by child processes),
 * renaming with replacement, and whole-file save and load with a backup.
 * Paths are byte strings as the system takes them; the UTF-8 family is in jvutf8fs.h. */
#ifndef JVLIB_JVFILE_H
#define JVLIB_JVFILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Openers: the stream, or NULL with errno as the open left it. */
JV_EXPORT FILE *jv_file_create_binary(const char *filename); /* create or truncate, write */
JV_EXPORT FILE *jv_file_open_binary(const char *filename);   /* read an existing file */
JV_EXPORT FILE *jv_file_update_binary(const char *filename); /* read and write, no truncation */
JV_EXPORT FILE *jv_file_create_ascii(const char *filename);  /* create or truncate, text */
JV_EXPORT FILE *jv_file_append_ascii(const char *filename);  /* open or create for appending */

JV_EXPORT FILE *jv_file_get_stdin(void);
JV_EXPORT FILE *jv_file_get_stdout(void);
JV_EXPORT FILE *jv_file_get_stderr(void);

JV_EXPORT size_t jv_file_read(FILE *file, void *buffer, size_t length);
JV_EXPORT size_t jv_file_write(FILE *file, const void *buffer, size_t length);
JV_EXPORT char *jv_file_fgets(char *buffer, int size, FILE *stream);
JV_EXPORT int jv_file_fprintf(FILE *file, const char *format, ...) JV_PRINTF_FORMAT(2, 3);
JV_EXPORT int jv_file_feof(FILE *file);
JV_EXPORT int jv_file_ferror(FILE *file);
/* whence: SEEK_SET, SEEK_CUR or SEEK_END. The 32-bit offset is the stream's classic limit. */
JV_EXPORT int jv_file_seek(FILE *file, int32_t offset, int whence);
/* Any 64-bit position, reached in 32-bit steps; 0 on success. */
JV_EXPORT int jv_file_seek64(FILE *file, int64_t offset, int whence);
JV_EXPORT int jv_file_seek_forwards_64(FILE *file, uint64_t amount);
JV_EXPORT int jv_file_seek_backwards_64(FILE *file, uint64_t amount);
JV_EXPORT int jv_file_close(FILE *file);
/* Length when it fits a signed 32-bit value, else -1; the position is kept. */
JV_EXPORT int32_t jv_file_get_length(FILE *file);
/* 1 exists, 0 absent (ENOENT), -1 cannot tell (errno says why). */
JV_EXPORT int jv_file_exists(const char *filename);
/* 0, or -1 with errno; an existing newpath is replaced. */
JV_EXPORT int jv_rename(const char *oldpath, const char *newpath);

/* Whole files; 0 or -1. Loaded buffers end in a NUL byte that the length does not count
 * and are released with jv_free. Files of 2 GiB or more are not loaded. */
JV_EXPORT int jv_file_data_save(const char *filename, const void *data, size_t datalen);
/* Writes "<path>.tmp", syncs it, keeps the previous file as "<path>.bak", then renames. */
JV_EXPORT int jv_file_data_save_with_backup(const char *filename, const void *data,
                                            size_t datalen);
JV_EXPORT int jv_file_data_load(const char *filename, void **dataptr, size_t *datalen);
/* Falls back to "<path>.bak" only when the file cannot be opened. */
JV_EXPORT int jv_file_data_load_with_backup(const char *filename, void **dataptr,
                                            size_t *datalen);

JV_END_DECLS

#endif
