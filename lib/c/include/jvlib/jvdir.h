/* Directory listing, recursive removal and plain file deletion. Entries come in the file
 * system's order, "." and ".." included. Entry paths are joined with '/'. */
#ifndef JVLIB_JVDIR_H
#define JVLIB_JVDIR_H

#ifndef __cplusplus
#include <uchar.h>
#endif

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvdir jvdir;

/* 0, or -1 with errno. */
JV_EXPORT int jv_deletefile(const char *filename);
/* The same for a UTF-16 path. */
JV_EXPORT int jv_wdeletefile(const char16_t *wfilename);

/* NULL for the current directory. NULL on failure (a missing directory is not logged). */
JV_EXPORT jvdir *jv_dir_open(const char *path);
JV_EXPORT void jv_dir_destroy(jvdir *jvdir);
/* 0 an entry is current, -1 at the end, else the errno of the failed read. */
JV_EXPORT int jv_dir_next(jvdir *jvdir);
/* 1 or 0 for the current entry (a link is not followed), -1 when it cannot be told. */
JV_EXPORT int jv_dir_is_directory(jvdir *jvdir);
/* Owned by the listing until the next jv_dir_next; NULL (error 22) without an entry. */
JV_EXPORT const char *jv_dir_fetch_name(jvdir *jvdir);
JV_EXPORT char *jv_dir_copy_name(jvdir *jvdir);
JV_EXPORT int jv_dir_get_error(jvdir *jvdir);
JV_EXPORT char jv_dir_separator(void);
/* Removes a directory and everything below it without following any symbolic link; a
 * path that is itself a link to a directory loses only the link. 0, or -1. */
JV_EXPORT int jv_dir_remove_recursive(const char *path);

JV_END_DECLS

#endif
