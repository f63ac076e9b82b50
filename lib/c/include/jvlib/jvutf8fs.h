/* The file-system operations for UTF-8 paths. Each member checks its paths as UTF-8 (a
 * malformed path never reaches the file system: it fails like a memory shortage) and
 * otherwise behaves like its twin in jvfile.h, jvdir.h and jvfs.h. */
#ifndef JVLIB_JVUTF8FS_H
#define JVLIB_JVUTF8FS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvutf8stat jvutf8stat;
typedef struct jvutf8dir jvutf8dir;

JV_EXPORT int jv_utf8deletefile(const char *filename);

JV_EXPORT int jv_utf8file_exists(const char *filename);
JV_EXPORT FILE *jv_utf8file_create_binary(const char *filename);
JV_EXPORT FILE *jv_utf8file_open_binary(const char *filename);
JV_EXPORT FILE *jv_utf8file_create_ascii(const char *filename);
JV_EXPORT FILE *jv_utf8file_append_ascii(const char *filename);
JV_EXPORT int jv_utf8file_data_save(const char *filename, const void *data, size_t datalen);
JV_EXPORT int jv_utf8file_data_save_with_backup(const char *filename, const void *data,
                                                size_t datalen);
JV_EXPORT int jv_utf8file_data_load(const char *filename, void **dataptr, size_t *datalen);
JV_EXPORT int jv_utf8file_data_load_with_backup(const char *filename, void **dataptr,
                                                size_t *datalen);
JV_EXPORT int jv_utf8rename(const char *oldpath, const char *newpath);

JV_EXPORT jvutf8dir *jv_utf8dir_open(const char *path);
JV_EXPORT void jv_utf8dir_destroy(jvutf8dir *jvdir);
JV_EXPORT int jv_utf8dir_next(jvutf8dir *jvdir);
JV_EXPORT int jv_utf8dir_is_directory(jvutf8dir *jvdir);
JV_EXPORT int jv_utf8dir_is_symlink(jvutf8dir *jvdir);
JV_EXPORT int64_t jv_utf8dir_get_size(jvutf8dir *jvdir);
/* The entry's UTF-8 name, made on the first fetch and kept until the next
 * jv_utf8dir_next; NULL when the name is not UTF-8. */
JV_EXPORT const char *jv_utf8dir_fetch_name(jvutf8dir *jvdir);
JV_EXPORT char *jv_utf8dir_copy_name(jvutf8dir *jvdir);
JV_EXPORT int jv_utf8dir_get_error(jvutf8dir *jvdir);
JV_EXPORT char jv_utf8dir_separator(void);
JV_EXPORT int jv_utf8dir_remove_recursive(const char *path);

JV_EXPORT int jv_utf8mkdir(const char *pathname);
JV_EXPORT jv_error jv_utf8mkdir_recursive(const char *pathname);
JV_EXPORT int jv_utf8mkdir_file_path(const char *filename);
JV_EXPORT int jv_utf8rmdir(const char *pathname);
JV_EXPORT jv_error jv_utf8hardlink(const char *target, const char *linkpath);
JV_EXPORT jv_error jv_utf8symlink_file(const char *target, const char *linkpath);
JV_EXPORT jv_error jv_utf8symlink_directory(const char *target, const char *linkpath);

JV_EXPORT jvutf8stat *jv_utf8stat_create(void);
JV_EXPORT void jv_utf8stat_destroy(jvutf8stat *jvstat);
JV_EXPORT int jv_utf8stat_lstat(jvutf8stat *jvstat, const char *path);
JV_EXPORT int jv_utf8stat_is_directory(jvutf8stat *jvstat);
JV_EXPORT int jv_utf8stat_is_symlink(jvutf8stat *jvstat);
JV_EXPORT int64_t jv_utf8stat_get_size(jvutf8stat *jvstat);

JV_END_DECLS

#endif
