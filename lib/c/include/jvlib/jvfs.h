/* File-system operations: examination (jvstat), directory creation and removal, links,
 * truncation. Paths are split at '/' and also at '\'. */
#ifndef JVLIB_JVFS_H
#define JVLIB_JVFS_H

#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* Attribute bits of an examined path. */
#define JV_STAT_ATTRIBUTE_DIRECTORY 0x10u
#define JV_STAT_ATTRIBUTE_NORMAL 0x80u
#define JV_STAT_ATTRIBUTE_REPARSE_POINT 0x400u /* a symbolic link */

typedef struct jvstat jvstat;

JV_EXPORT jvstat *jv_stat_create(void);
JV_EXPORT void jv_stat_destroy(jvstat *jvstat);
/* Examines the path itself (a link is not followed; a link to a directory also carries the
 * directory bit; a link's size is its target's). 0, or -1 (a missing path is not logged). */
JV_EXPORT int jv_stat_lstat(jvstat *jvstat, const char *path);
JV_EXPORT int jv_stat_is_directory(jvstat *jvstat);  /* 1/0, -1 not valid */
JV_EXPORT int jv_stat_is_symlink(jvstat *jvstat);    /* 1/0, -1 not valid */
JV_EXPORT int64_t jv_stat_get_size(jvstat *jvstat);  /* bytes, -1 not valid */

/* 0, or -1 with errno. */
JV_EXPORT int jv_mkdir(const char *pathname);
/* Library code: 0 when the directory exists afterwards, 17 when the path is a file,
 * 13, 20, 12, 28, 30, 31, 36 from the system's refusal, 202 otherwise. */
JV_EXPORT jv_error jv_mkdir_recursive(const char *pathname);
/* Creates the directories leading to a file; 0, or -1. */
JV_EXPORT int jv_mkdir_file_path(const char *filename);
/* 0, or -1 with errno; a symbolic link to a directory is removed as a link. */
JV_EXPORT int jv_rmdir(const char *pathname);
/* Library codes: 0, 205 access denied, 202 otherwise. */
JV_EXPORT jv_error jv_hardlink(const char *target, const char *linkpath);
/* Library codes: 0, 13 not permitted, 202 otherwise. */
JV_EXPORT jv_error jv_symlink_file(const char *target, const char *linkpath);
JV_EXPORT jv_error jv_symlink_directory(const char *target, const char *linkpath);
/* 0, or -1; a length past the end extends the file. */
JV_EXPORT int jv_truncate(const char *filename, int32_t length);

JV_END_DECLS

#endif
