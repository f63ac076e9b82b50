/* The local store of a channel: re-hashing the held version (with repair from the server
 * or as a plain check), removing old versions or the whole channel, the held version's
 * path, number, cookie and title, and printing the refreshed update list. Used by the
 * thread that runs the operation; an abort may come from any thread. */
#include <inttypes.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvutf8fs.h"
#include "jvlib/jvvorn2.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* The two header names stand in the channel folder beside the version folders, so the clean-up has
   to skip them by exact name. Without them the held version could no longer be looked up. */
#define HEADER_NAME "header.json"
#define HEADER_BACKUP_NAME "header.json.bak"

/* The held header with at least one file: 0, else 207 logged. */
static jv_error held_header(jvvorn2 *vorn2, const char *channel, jvvorn2_header **out)
{
    *out = jvvorn2_header_load(vorn2, channel);
    /* On 0 the caller owns the header in *out and has to destroy it. On 207 *out is NULL and there
       is nothing to release. */
    if (*out == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to read the header");
        return 207;
    }
    /* The hashing loops walk this list, and an empty one would run through them without a failure
       and pass as an intact version. So an empty list is turned away here with the same 207 as an
       unreadable header. */
    if ((*out)->filelist->head == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "vorn2 header has empty filelist");
        jvvorn2_header_destroy(*out);
        *out = NULL;
        return 207;
    }
    return 0;
}

/* Hashes one file of the held version against its digest: 0, 214 no match, 207 absent,
 * 125 abort, 12; a failure other than a mismatch is logged here. */
static jv_error hash_file(jvvorn2_download *d, jvvorn2_file *file)
{
    char *path = jvvorn2_file_path(d->vorn2, d->header, file);
    if (path == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to compose file pathname");
        return 12;
    }
    /* jvvorn2_stream_check_file() takes its path from the download, not as an argument, so the
       path is only lent here. It is taken back before jv_free(), because a later
       jvvorn2_stream_forget_file() would otherwise free the same string again. */
    d->outputpath = path;
    jv_error error = jvvorn2_stream_check_file(d, file);
    d->outputpath = NULL;
    if (error == 214)
        JV_LOG(JV_LOG_LEVEL_INPUT, "The digest of '%s' did not match", path);
    else if (error != 0)
        JV_LOG(JV_LOG_LEVEL_INPUT, "Calculating hash of file '%s' failed, error %d (%s)", path, error,
               jv_error_string(error));
    jv_free(path);
    return error;
}

/* Works in two passes: the held files are hashed one after another and the broken ones counted,
   then one recovery call handles them together. A version without broken files gives 17, not 0, so
   a caller has to treat 17 as a good outcome. Otherwise the result is that of the recovery, or the
   error that stopped the scan. */
jv_error jv_vorn2_verify_and_repair_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    jvvorn2_operation_begin(vorn2);
    jvvorn2_header *header = NULL;
    jv_error result = held_header(vorn2, channel, &header);
    if (result != 0)
        return result;
    jvvorn2_download *d = jvvorn2_download_create(vorn2, vorn2->jvhttp, header, NULL, 0);
    if (d == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create vorn2 download context");
        jvvorn2_header_destroy(header);
        return 12;
    }
    result = jvvorn2_report(vorn2);
    int broken = 0;
    for (jvlistlink *link = header->filelist->head; link != NULL && result == 0; link = link->next) {
        jv_error error = hash_file(d, (jvvorn2_file *)link);
        /* Only lack of memory and an abort end the scan. Other failures, such as a wrong digest
           (214), an absent file (207) or an unreadable one (202), count as broken, so with results
           0, 214, 207 the loop reaches its end with broken at 2 and a repair follows. */
        if (error == 12 || error == 125)
            result = error;
        else if (error != 0)
            broken++;
        /* hash_file() looks at the flag only after it has read a block, so an abort during the
           last block, or at an empty file, is noticed here. */
        if (result == 0 && atomic_load(&vorn2->abort))
            result = 125;
        /* A nonzero return from the report ends the loop through its condition and becomes the
           result, in which case no repair is tried. */
        if (result == 0)
            result = jvvorn2_report(vorn2);
    }
    if (result == 0 && broken == 0) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "no broken files found");
        result = 17;
    } else if (result == 0) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "attempting to repair %d files", broken);
        result = jvvorn2_download_recover(d);
    }
    /* The HTTP context belongs to vorn2 and outlives this download, so it is reset whichever way
       the operation ended. A failed reset is only logged and leaves the result as it is. */
    if (jv_http_reset(vorn2->jvhttp) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the HTTP context");
    /* The download works on this header, so the header goes last. */
    jvvorn2_download_destroy(d);
    jvvorn2_header_destroy(header);
    return result;
}

/* A plain check that changes nothing on disk. It stops at the first file that fails and returns
   that file's error, for example 214 for a wrong digest, where the repairing call goes on
   counting. */
jv_error jv_vorn2_check_content_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    jvvorn2_header *header = NULL;
    jv_error result = held_header(vorn2, channel, &header);
    if (result != 0)
        return result;
    /* No HTTP context is handed over, since this check only reads local files. */
    jvvorn2_download *d = jvvorn2_download_create(vorn2, NULL, header, NULL, 0);
    if (d == NULL) {
        jvvorn2_header_destroy(header);
        return 12;
    }
    for (jvlistlink *link = header->filelist->head; link != NULL && result == 0; link = link->next) {
        result = hash_file(d, (jvvorn2_file *)link);
        /* Catches an abort that came after the last look at the flag inside hash_file(), before
           the next file is opened. */
        if (result == 0 && atomic_load(&vorn2->abort))
            result = 125;
    }
    jvvorn2_download_destroy(d);
    jvvorn2_header_destroy(header);
    return result;
}

/* The held version for the maintenance calls: above 0, else 207 logged. */
static jv_error held_version(jvvorn2 *vorn2, const char *channel, int *version)
{
    *version = jv_vorn2_get_version_utf8(vorn2, channel);
    /* The version query reports a missing header as -1 and an unusable number as -2. Both end up
       as 207 here, so the maintenance calls remove nothing unless they know which version to keep. */
    if (*version > 0)
        return 0;
    JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find the version of the currently downloaded update for channel '%s'",
           channel);
    return 207;
}

/* A directory entry removed without following links. */
static int remove_entry(const char *path, int directory)
{
    /* The caller decides what counts as a directory and must pass 0 for a link, even one that
       points to a directory. Then the link itself is deleted and the recursive removal does not
       start on its target. */
    return directory ? jv_utf8dir_remove_recursive(path) : jv_utf8deletefile(path);
}

/* Empties the channel folder except for the header, its backup and the folder of the held version.
   A failure at one entry does not stop the others: the loop goes on, and the last failure recorded
   is the result. */
jv_error jv_vorn2_clean_up_channel_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    int version = 0;
    jv_error result = held_version(vorn2, channel, &version);
    if (result != 0)
        return result;
    char *folder = jv_strdupf("%s%c%s", vorn2->datadir, JVVORN2_SEPARATOR, channel);
    if (folder == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the path name");
        return 12;
    }
    /* The folder to keep is found by comparing text, so the number is written in plain decimal.
       With version 12 the entry "12" stays, while "11" and "012" are removed. */
    char *keep = jv_strdupf("%d", version);
    if (keep == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the path name to keep");
        jv_free(folder);
        return 12;
    }
    jvutf8dir *dir = jv_utf8dir_open(folder);
    if (dir == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to read directory from %s", folder);
        jv_free(keep);
        jv_free(folder);
        return 207;
    }
    while (jv_utf8dir_next(dir) == 0) {
        const char *name = jv_utf8dir_fetch_name(dir);
        if (name == NULL)
            continue;
        /* "." and ".." have to be skipped before the removal below, or it would be applied to the
           channel folder itself and to its parent. */
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strcmp(name, HEADER_NAME) == 0 ||
            strcmp(name, HEADER_BACKUP_NAME) == 0 || strcmp(name, keep) == 0) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "keep %s", name);
            continue;
        }
        char *path = jv_strdupf("%s%c%s", folder, JVVORN2_SEPARATOR, name);
        if (path == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for path name '%s%c%s' to remove", folder,
                   JVVORN2_SEPARATOR, name);
            /* The entry stays in place and the loop goes on. If a later removal fails, its 202
               replaces this 12. */
            result = 12;
            continue;
        }
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "clean up %s", path);
        int directory = jv_utf8dir_is_directory(dir) == 1 && jv_utf8dir_is_symlink(dir) != 1;
        if (remove_entry(path, directory) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to recursively remove '%s'", path);
            result = 202;
        }
        jv_free(path);
    }
    jv_utf8dir_destroy(dir);
    jv_free(keep);
    jv_free(folder);
    return result;
}

/* Removes one version that is not the held one. The held version has to be known first, so a
   channel without a readable header gives 207 and nothing is deleted. */
jv_error jv_vorn2_clean_up_version_utf8(jvvorn2 *vorn2, const char *channel, int version)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    if (version < 1) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "channel %s version %d to remove is invalid", channel, version);
        return 22;
    }
    int held = 0;
    jv_error result = held_version(vorn2, channel, &held);
    if (result != 0)
        return result;
    /* Only the held number is protected. With 7 held, a request for 7 gives 206, while 6 or 8 goes
       on to the lookup on disk and gives 207 if it cannot be found there. */
    if (held == version) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "disallowed to remove the most recently update channel '%s' version %d", channel,
               version);
        return 206;
    }
    char *path = jv_strdupf("%s%c%s%c%d", vorn2->datadir, JVVORN2_SEPARATOR, channel, JVVORN2_SEPARATOR, version);
    if (path == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the path name '%s%c%s%c%d'", vorn2->datadir,
               JVVORN2_SEPARATOR, channel, JVVORN2_SEPARATOR, version);
        return 12;
    }
    jvutf8stat *st = jv_utf8stat_create();
    if (st == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to stat the path name '%s'", path);
        result = 12;
    } else if (jv_utf8stat_lstat(st, path) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to stat '%s'", path);
        result = 207;
    } else if (remove_entry(path, jv_utf8stat_is_directory(st) == 1 && jv_utf8stat_is_symlink(st) != 1) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to recursively remove '%s'", path);
        result = 202;
    }
    if (st != NULL)
        jv_utf8stat_destroy(st);
    jv_free(path);
    return result;
}

/* Does not read the header, so a channel whose header is damaged or gone can still be deleted. The
   channel's entry in the local updates is dropped only after the folder has been removed. */
jv_error jv_vorn2_delete_channel_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    char *folder = jv_strdupf("%s%c%s", vorn2->datadir, JVVORN2_SEPARATOR, channel);
    if (folder == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the path name");
        return 12;
    }
    jv_error result = 0;
    jvutf8stat *st = jv_utf8stat_create();
    if (st == NULL) {
        result = 12;
    } else if (jv_utf8stat_lstat(st, folder) != 0 || jv_utf8stat_is_directory(st) != 1) {
        result = 207; /* nothing to delete: no message */
    } else if (jv_utf8dir_remove_recursive(folder) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to recursively remove '%s'", folder);
        result = 202;
    } else {
        /* The folder is already gone at this point, so a failure here is logged and the call still
           returns 0. */
        jv_error error = jvvorn2_local_updates_remove(vorn2, channel);
        if (error != 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "jv_vorn2_local_updates_remove_channel() returned error %d (%s)", error,
                   jv_error_string(error));
    }
    if (st != NULL)
        jv_utf8stat_destroy(st);
    jv_free(folder);
    return result;
}

/* The held header for the queries, NULL logged. */
static jvvorn2_header *query_header(jvvorn2 *vorn2, const char *channel)
{
    if (!jvvorn2_channel_name_valid(channel))
        return NULL;
    /* The caller owns the returned header and destroys it, which is why the queries below copy out
       the strings they return. */
    jvvorn2_header *header = jvvorn2_header_load(vorn2, channel);
    if (header == NULL)
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to read the header");
    return header;
}

char *jv_vorn2_fetch_path_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    jvvorn2_header *header = query_header(vorn2, channel);
    if (header == NULL)
        return NULL;
    /* The path is composed from the type and version strings in the header, not from the channel
       argument. It is not checked against the disk, and the caller has to free it. */
    char *path = jv_strdupf("%s%c%s%c%s", vorn2->datadir, JVVORN2_SEPARATOR, header->typestring, JVVORN2_SEPARATOR,
                            header->versionstring);
    if (path == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the path name");
    jvvorn2_header_destroy(header);
    return path;
}

/* Gives a number above 0, or -1 when the name is refused or no header can be read, or -2 when the
   header's number does not fit the range 1 to INT32_MAX. */
int jv_vorn2_get_version_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    jvvorn2_header *header = query_header(vorn2, channel); /* a refused name reads as no header */
    if (header == NULL)
        return -1;
    int64_t version = header->version;
    /* The narrowed value is returned only when neither range check below applies. A header version
       of 3000000000 is above 2147483647, so the result is replaced by -2. */
    int result = (int)version;
    if (version <= 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid version %" PRId64 " in channel %s header file", version, channel);
        result = -2;
    } else if (version > INT32_MAX) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the version number %s exceeds the maximum that can be handled by this API function",
               header->versionstring);
        result = -2;
    }
    jvvorn2_header_destroy(header);
    return result;
}

char *jv_vorn2_get_cookie_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    jvvorn2_header *header = query_header(vorn2, channel);
    if (header == NULL)
        return NULL;
    /* The copy outlives the header and is the caller's to free. A header without a cookie gives
       NULL, just like a failed copy. */
    char *cookie = header->cookie != NULL ? jv_strdup(header->cookie) : NULL;
    if (cookie == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for cookie '%s'", header->cookie != NULL ? header->cookie : "");
    jvvorn2_header_destroy(header);
    return cookie;
}

char *jv_vorn2_fetch_title_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    jvvorn2_header *header = query_header(vorn2, channel);
    if (header == NULL)
        return NULL;
    /* Stays NULL both when the header has no title and when the copy fails; only the log tells the
       two apart. */
    char *title = NULL;
    if (header->title == NULL)
        JV_LOG(JV_LOG_LEVEL_INPUT, "the header contains no title");
    else if ((title = jv_strdup(header->title)) == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for title");
    jvvorn2_header_destroy(header);
    return title;
}

int jv_vorn2_updates_list(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    /* A list that was never refreshed gives -1, while one that was refreshed but holds no entries
       prints nothing and gives 0. */
    if (vorn2->updatelist == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no updates refreshed from the server");
        return -1;
    }
    jvjson *list = vorn2->updatelist;
    const jvjsonnode *entry = jvvorn2_update_first(list);
    if (entry == NULL)
        JV_LOG(JV_LOG_LEVEL_INPUT, "empty updates section");
    for (unsigned long index = 0; entry != NULL; entry = jv_json_node_fetch_next_const(list, entry), index++) {
        const char *type = NULL, *cookie = NULL, *rules = NULL;
        int version = -1;
        jvvorn2_update_fields(list, entry, index, &type, &version, &cookie);
        /* The rules are optional for this listing: an entry without them is still printed, with
           "N/A" in that column. */
        if (jv_json_node_fetch_string(list, entry, &rules, "segmentation_rules", (const char *)NULL) != 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch segmentation rules from updates at index %lu", index);
            rules = "N/A";
        }
        printf("updates #%lu: type %s version %d cookie %s segmentation %s\n", index, type, version, cookie, rules);
    }
    /* Pushes the lines out now, as stdout may be buffered when it is not a terminal. */
    fflush(stdout);
    return 0;
}
