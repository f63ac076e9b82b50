/* An update imported from a folder holding "header.json" and a full archive
 * "<version>_archive" or a difference archive "<version>_from_<held>_archive": the archive
 * is streamed through the same parser as a download (64 KiB reads, resumable at entry
 * boundaries), then completed and the header stored. Used by the thread that runs the
 * operation; an abort may come from any thread. */
#define _FILE_OFFSET_BITS 64
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvutf8fs.h"
#include "jvlib/jvvorn2.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

#define READ_BLOCK 65536

/* The folder's header (or its backup): parsed, with a type and a version. The parser takes
 * only channel-safe types, so the type can name a folder. */
static jvvorn2_header *folder_header(const char *folder)
{
    /* The path is kept until the end because both log messages below may name it; the folder
       stands in when building the path itself failed. */
    char *path = jv_strdupf("%s%cheader.json", folder, JVVORN2_SEPARATOR);
    void *data = NULL;
    size_t length = 0;
    jvvorn2_header *header = NULL;
    if (path == NULL || jv_utf8file_data_load_with_backup(path, &data, &length) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to load '%s'", path != NULL ? path : folder);
    } else {
        char *text = jv_strndup(data, length);
        /* The parser takes a terminated text, so the bytes are copied and the lengths compared. A
           zero byte at offset 50 of a 120-byte file gives strlen 50, and the file is refused
           instead of parsed as its first 50 bytes. */
        if (text != NULL && strlen(text) == length)
            header = jvvorn2_header_parse(text);
        jv_free(text);
        /* Version 0 is refused because stream_archive uses 0 to mean that there is no previous
           version. */
        if (header != NULL && (header->typestring == NULL || header->version == 0)) {
            jvvorn2_header_destroy(header);
            header = NULL;
        }
        if (header == NULL)
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to parse header contents of '%s'", path);
    }
    jv_free(data);
    jv_free(path);
    return header;
}

/* Picks the archive: the full one, else the difference from the held version (its header
 * then becomes the previous one). 0, 202 or 12. */
static jv_error pick_archive(jvvorn2 *vorn2, const char *folder, jvvorn2_header *header, char **archive,
                             jvvorn2_header **prevheader)
{
    *prevheader = NULL;
    *archive = jv_strdupf("%s%c%s_archive", folder, JVVORN2_SEPARATOR, header->versionstring);
    if (*archive == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enogh memory for archive path name");
        return 12;
    }
    /* With a full archive the previous header stays NULL, even when a version is held. */
    if (jv_utf8file_exists(*archive))
        return 0;
    jv_free(*archive);
    *archive = NULL;
    /* A difference archive is usable only against the held version. With "7" in the folder and "5"
       held, the name sought is "7_from_5_archive"; one made from "6" is not considered. */
    jvvorn2_header *held = jvvorn2_header_load(vorn2, header->typestring);
    if (held == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no full archive and no version of '%s' held", header->typestring);
        return 202;
    }
    *archive = jv_strdupf("%s%c%s_from_%s_archive", folder, JVVORN2_SEPARATOR, header->versionstring,
                          held->versionstring);
    if (*archive == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enogh memory for archive path name");
        jvvorn2_header_destroy(held);
        return 12;
    }
    if (!jv_utf8file_exists(*archive)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no archive '%s'", *archive);
        jv_free(*archive);
        *archive = NULL;
        jvvorn2_header_destroy(held);
        return 202;
    }
    *prevheader = held;
    /* The caller now owns both the path and the held header. On every error return above, both
       outputs are NULL. */
    return 0;
}

/* Streams the archive from the resume offset through the parser. */
static jv_error stream_archive(jvvorn2_download *d, FILE *in, uint64_t length)
{
    int64_t version = 0, prevversion = 0, handled = 0;
    /* A saved offset counts only for the same pair of versions. After a partial import of 7 from
       5, a full archive of 7 expects previous version 0, so it is read from the start. An offset
       at or past the end also restarts at 0. */
    if (jvvorn2_download_read_state(d, 0, &version, &prevversion, &handled) == 0 && version == d->header->version &&
        prevversion == (d->prevheader != NULL ? d->prevheader->version : 0) && handled > 0 &&
        (uint64_t)handled < length && fseeko(in, (off_t)handled, SEEK_SET) == 0) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "start import from position %" PRId64, handled);
        /* For a length of 200000 and a saved offset of 70000, 130000 bytes are left, read as
           blocks of 65536 and 64464. */
        d->handled = (uint64_t)handled;
        d->archiveleft = length - (uint64_t)handled;
    }
    unsigned char *buffer = jv_malloc(READ_BLOCK);
    if (buffer == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for archive buffer");
        return 12;
    }
    jv_error error = 0;
    size_t got;
    /* A truncated archive ends this loop without an error; import_archive notices it by the
       verified counts. */
    while (error == 0 && (got = fread(buffer, 1, READ_BLOCK, in)) > 0)
        error = jvvorn2_stream_body(buffer, got, d);
    if (error == 0 && ferror(in)) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read the archive");
        error = 202;
    }
    jv_free(buffer);
    /* Runs after success and failure alike, so an entry cut off midway leaves no output open when
       the caller collects files or writes the state. */
    jvvorn2_stream_forget_file(d);
    return error;
}

/* Runs one archive through the parser and decides whether the version is complete. Both headers
   stay the caller's and must outlive the download context. Gives 22 for an unreadable archive, 12
   without memory, 214 when files are still missing, else the result of the failing step. */
static jv_error import_archive(jvvorn2 *vorn2, jvvorn2_header *header, jvvorn2_header *prevheader, const char *archive)
{
    FILE *in = jv_utf8file_open_binary(archive);
    if (in == NULL || fseeko(in, 0, SEEK_END) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to read the archive '%s'", archive);
        if (in != NULL)
            fclose(in);
        return 22;
    }
    /* The position at the end is the archive's size; the rewind makes reading start at offset 0
       unless stream_archive resumes further on. */
    off_t end = ftello(in);
    rewind(in);
    jvvorn2_download *d = jvvorn2_download_create(vorn2, NULL, header, prevheader, 0);
    if (d == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for download context");
        fclose(in);
        return 12;
    }
    /* A failed ftello gives -1, which counts as length 0 and also rules out resuming. */
    uint64_t length = end > 0 ? (uint64_t)end : 0;
    d->state = JVVORN2_STREAM_ENTRY_HEADER; /* no HTTP status to judge */
    d->archiveleft = length;
    jvvorn2_progress_start_archive(vorn2->progress, length);
    jv_error error = stream_archive(d, in, length);
    fclose(in);
    if (error == 0)
        error = jvvorn2_download_collect(d);
    /* Both the file count and the byte count must match; a stream that ended without an error is
       not enough. */
    if (error == 0 && d->verifiedfiles == d->expectedfiles && d->verifiedbytes == d->expectedbytes) {
        jvvorn2_download_remove_intermediates(d);
        char *state = jvvorn2_state_path(vorn2, header->typestring);
        /* A state file that can't be deleted is only logged, and the import still goes on to store
           the header. */
        if (state != NULL && jv_utf8file_exists(state) && jv_utf8deletefile(state) != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete download state file '%s'", state);
        jv_free(state);
        /* The header is stored last, once every expected file has verified, and its result becomes
           the result of the import. */
        error = jvvorn2_header_store(vorn2, header);
    } else {
        if (error == 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "download succeeded but the update is still incomplete");
            error = 214;
        }
        /* Keeps the progress for a later import, which can then resume through stream_archive. The
           header is not stored on this path. */
        jvvorn2_download_write_state(d);
    }
    jvvorn2_download_destroy(d);
    return error;
}

jv_error jv_vorn2_get_update_from_directory_utf8(jvvorn2 *vorn2, const char *folder)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(folder != NULL);
    /* Comes before any other work, so an abort left from an earlier operation doesn't stop this
       one. */
    jvvorn2_operation_begin(vorn2);
    jvvorn2_header *header = folder_header(folder);
    if (header == NULL)
        return 22;
    char *archive = NULL;
    jvvorn2_header *prevheader = NULL;
    jv_error error = pick_archive(vorn2, folder, header, &archive, &prevheader);
    if (error == 0)
        error = import_archive(vorn2, header, prevheader, archive);
    jv_free(archive);
    jvvorn2_header_destroy(prevheader);
    jvvorn2_header_destroy(header);
    /* The internal 207 for something absent is reported as 115 here; other codes pass unchanged. */
    return error == 207 ? 115 : error;
}
