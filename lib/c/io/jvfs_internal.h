/* Shared inside the file-system modules (not installed). */
#ifndef JVLIB_IO_JVFS_INTERNAL_H
#define JVLIB_IO_JVFS_INTERNAL_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "jvlib/jverror.h"

struct jvstat {
    int valid;
    uint32_t attributes;
    int64_t size;
};

struct jvutf8stat {
    struct jvstat st;
};

/* Fills st from the path itself (lstat); 0, or -1 with valid 0. */
int jv_stat_examine(struct jvstat *st, const char *path);

/* A UTF-8 path checked by converting it to UTF-16 and back; NULL when it is not UTF-8 or
 * memory runs out (the conversion logs malformed text itself). Release with jv_free. */
char *jv_utf8path_native(const char *utf8path);
/* Calls a byte-path operation with the checked path; a path that is not UTF-8 gives -1 with
 * errno ENOMEM (logged when log_failure is set). errno of the call is kept. */
int jv_utf8path_apply(const char *utf8path, int (*call)(const char *), int log_failure);
/* The same for a link maker with two paths; 12 when either is not UTF-8. */
jv_error jv_utf8path_link(const char *target, const char *linkpath,
                          jv_error (*make)(const char *, const char *));

/* Directory creation shared by the byte-path and UTF-8 forms. */
struct jv_mkdir_ops {
    int (*is_directory)(const char *path); /* 1 directory, 0 something else, -1 absent */
    int (*mkdir)(const char *path);        /* 0, or -1 with errno */
};
/* Both accept '\\' as a separator. */
int jv_mkdir_recursive_with(const struct jv_mkdir_ops *ops, const char *pathname);
int jv_mkdir_file_path_with(const struct jv_mkdir_ops *ops, const char *filename);

/* Listing shared by jvdir and jvutf8dir. */
struct jv_dircore {
    char *path; /* NULL: the current directory */
    DIR *dir;
    struct dirent *entry;
    int entryvalid;
    int statvalid;
    struct jvstat *stat;
    int error;
    int utf8; /* which family's log texts */
};
int jv_dircore_open(struct jv_dircore *core, const char *native_path, const char *shown_path,
                    int utf8);
void jv_dircore_close(struct jv_dircore *core);
int jv_dircore_next(struct jv_dircore *core);
/* The current entry's name, or NULL (error 22) without one. */
const char *jv_dircore_name(struct jv_dircore *core);
int jv_dircore_is_directory(struct jv_dircore *core);
int jv_dircore_is_symlink(struct jv_dircore *core);
int64_t jv_dircore_get_size(struct jv_dircore *core);
/* A new copy of an entry name for the copy-name calls, or NULL (logged). */
char *jv_dircore_copy_name(const char *name);
/* Recursive removal of a checked native path. */
int jv_dir_remove_tree(const char *path, int utf8);

/* Whole-file operations shared by the byte-path and UTF-8 forms. */
struct jv_file_ops {
    FILE *(*create_binary)(const char *path);
    FILE *(*open_binary)(const char *path);
    int (*exists)(const char *path);
    int (*rename)(const char *oldpath, const char *newpath);
    int (*deletefile)(const char *path);
    int utf8;
};
int jv_file_data_save_with(const struct jv_file_ops *ops, const char *filename,
                           const void *data, size_t datalen, int sync);
int jv_file_data_save_with_backup_with(const struct jv_file_ops *ops, const char *filename,
                                       const void *data, size_t datalen);
int jv_file_data_load_with(const struct jv_file_ops *ops, const char *filename, void **dataptr,
                           size_t *datalen, int backup);

/* Text-mode reader for the library's own text files (not exported). */
FILE *jv_file_open_ascii(const char *filename);

#endif
