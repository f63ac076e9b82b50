/* Archive transfer into a new version folder: resume from "dnld_state.json" with a range
 * request, completion of what the archive did not deliver (copies of identical files,
 * then single-file fetches) and the final header store. Used by the thread that runs the
 * operation; an abort may come from any thread through the handle's flag. */
#include <errno.h>
#include <inttypes.h>
#include <string.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvutf8fs.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* The state file lies in the channel's folder, not in a version folder, so a channel has one
   resume record at a time and a later write replaces it. */
#define STATE_NAME "dnld_state.json"
#define COPY_BLOCK 65536

/* Sets up the context for one transfer. The handle, HTTP context and both headers are only
   borrowed: jvvorn2_download_destroy frees none of them, so they must outlive the context. The
   zeroed allocation matters, because the counters of handled, written and verified data all start
   from 0. */
jvvorn2_download *jvvorn2_download_create(jvvorn2 *vorn2, jvhttp *http, jvvorn2_header *header,
                                          jvvorn2_header *prevheader, int peer)
{
    jvvorn2_download *d = jv_calloc(1, sizeof *d);
    if (d == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for vorn2 download context");
        return NULL;
    }
    if ((d->sha256 = jv_sha256_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvsha256 context");
        jv_free(d);
        return NULL;
    }
    d->vorn2 = vorn2;
    d->http = http;
    d->header = header;
    d->prevheader = prevheader;
    d->peer = peer;
    /* jvvorn2_download_archive compares against this start value after the transfer: a state that
       never moved on means that the body did not get as far as a status check. */
    d->state = JVVORN2_STREAM_STATUS;
    for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        /* A mark left from an earlier use of the same header would make jvvorn2_download_collect
           and jvvorn2_download_recover skip the file. */
        file->verified = 0;
        d->expectedfiles++;
        /* Each entry counts as a file, but only positive sizes add bytes; a negative size cast to
           uint64_t would become a huge number. Sizes 100, 0 and -5 give expectedfiles 3 and
           expectedbytes 100. */
        if (file->size > 0)
            d->expectedbytes += (uint64_t)file->size;
        JV_LOG(JV_LOG_LEVEL_TRACE, "file #%lu size %ld", (unsigned long)d->expectedfiles, (long)file->size);
    }
    jvvorn2_progress_set_update_size(vorn2->progress, (int64_t)d->expectedbytes);
    return d;
}

/* Accepts NULL. The HTTP context may still hold this context as its body callback argument, so the
   callback has to be cleared before this call, as jvvorn2_download_archive does. */
void jvvorn2_download_destroy(jvvorn2_download *d)
{
    if (d == NULL)
        return;
    jvvorn2_stream_forget_file(d);
    jv_sha256_destroy(d->sha256);
    jvvorn2_progress_clear_update_size(d->vorn2->progress);
    jv_free(d);
}

/* The result is borrowed from the handle and must not be freed. It can be NULL when neither URL is
   set, which the state functions check for. */
const char *jvvorn2_content_url(jvvorn2 *vorn2)
{
    return vorn2->content_url != NULL ? vorn2->content_url : vorn2->url;
}

/* The caller frees the path; NULL means that there was not enough memory. */
char *jvvorn2_state_path(jvvorn2 *vorn2, const char *channel)
{
    return jvvorn2_channel_file_path(vorn2, channel, STATE_NAME);
}

/* Records how far the archive was consumed, so that the next run can ask for the rest. A peer
   transfer writes nothing and reports success. Returns 12 when the JSON text could not be built
   and 203 when the folder or file could not be written. */
jv_error jvvorn2_download_write_state(jvvorn2_download *d)
{
    if (d->peer)
        return 0;
    jvjson *json = jv_json_create();
    char *path = jvvorn2_state_path(d->vorn2, d->header->typestring);
    jv_error error = json != NULL && path != NULL ? 0 : 12;
    jvjsonnode *node, *root = NULL;
    const char *url = jvvorn2_content_url(d->vorn2);
    /* The chain stops at its first failing step. Some steps put their code into error, others only
       fail and leave it at 0; the line after the chain turns that 0 into 12, so a failure is not
       taken for success. "prevversion" is written only with a previous header, and the reader
       treats its absence as 0. */
    if (error == 0 && ((error = jv_json_node_set_object(json, NULL)) != 0 ||
                       jv_json_fetch_node(json, &root, (const char *)NULL) != 0 ||
                       (node = jv_json_node_object_add(json, root, "version")) == NULL ||
                       (error = jv_json_node_set_integer(json, node, d->header->version)) != 0 ||
                       (d->prevheader != NULL &&
                        ((node = jv_json_node_object_add(json, root, "prevversion")) == NULL ||
                         (error = jv_json_node_set_integer(json, node, d->prevheader->version)) != 0)) ||
                       (node = jv_json_node_object_add(json, root, "handled")) == NULL ||
                       (error = jv_json_node_set_integer(json, node, (int64_t)d->handled)) != 0 ||
                       (node = jv_json_node_object_add(json, root, "contenturl")) == NULL ||
                       (error = jv_json_node_set_string(json, node, url != NULL ? url : "")) != 0))
        error = error != 0 ? error : 12;
    char *text = error == 0 ? jv_json_output(json) : NULL;
    if (error == 0 && text == NULL)
        error = 12;
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for JSON context");
    } else if (jv_utf8mkdir_file_path(path) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create directory path for file '%s'", path);
        error = 203;
    } else if (jv_utf8file_data_save(path, text, strlen(text)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to store resume information in file %s", path);
        error = 203;
    } else {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "resume information stored in '%s'", path);
    }
    /* Shared exit for success and failure: text and path may be NULL here, and the JSON context is
       destroyed only if it was created. */
    jv_free(text);
    jv_free(path);
    if (json != NULL)
        jv_json_destroy(json);
    return error;
}

/* Reads the record left by jvvorn2_download_write_state. Returns 207 when there is no file, 202
   when it is unreadable, malformed, without a version or made for another content URL, and 12 for
   lack of memory. Only "version" is mandatory; the other two numbers fall back to 0. The values
   may be used only when the result is 0. */
jv_error jvvorn2_download_read_state(jvvorn2_download *d, int check_url, int64_t *version, int64_t *prevversion,
                                     int64_t *handled)
{
    char *path = jvvorn2_state_path(d->vorn2, d->header->typestring);
    if (path == NULL)
        return 12;
    void *data = NULL;
    size_t length = 0;
    jv_error error = 0;
    jvjson *json = NULL;
    if (!jv_utf8file_exists(path)) {
        error = 207;
    } else if (jv_utf8file_data_load(path, &data, &length) != 0) {
        error = 202;
    } else if ((json = jv_json_create()) == NULL) {
        error = 12;
    } else {
        /* The loaded data comes as a pointer and a length, while the parser is given a plain
           string, so a terminated copy is made first. */
        char *text = jv_strndup(data, length);
        if (text == NULL || jv_json_parse(json, text) != 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "parsing json download state failed");
            error = text == NULL ? 12 : 202;
        }
        jv_free(text);
    }
    const char *url = NULL;
    const char *inforce = jvvorn2_content_url(d->vorn2);
    /* A byte offset means something only for the source it was counted on, so the stored URL must
       equal the current one exactly. Having no current URL also refuses the resume. */
    if (error == 0 && check_url &&
        (jv_json_fetch_string(json, &url, "contenturl", (const char *)NULL) != 0 || inforce == NULL ||
         strcmp(url, inforce) != 0)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "download state content URLs differ, no resume");
        error = 202;
    }
    if (error == 0 && jv_json_fetch_int64(json, version, "version", (const char *)NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch version field from download state");
        error = 202;
    }
    if (error == 0) {
        if (jv_json_fetch_int64(json, prevversion, "prevversion", (const char *)NULL) != 0) {
            /* 0 stands for "no previous version"; jvvorn2_download_archive compares it with the
               same 0 when it has no previous header. */
            JV_LOG(JV_LOG_LEVEL_TRACE, "no previous version in download state");
            *prevversion = 0;
        }
        /* 64-bit: archives pass 2 GiB */
        if (jv_json_fetch_int64(json, handled, "handled", (const char *)NULL) != 0) {
            /* A missing or negative offset becomes 0 without an error. The caller resumes only
               from offsets above 0, so this leads to a download from the start. */
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch handled field from download state");
            *handled = 0;
        } else if (*handled < 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "amount of handled bytes %" PRId64 " is negative", *handled);
            *handled = 0;
        }
    }
    if (json != NULL)
        jv_json_destroy(json);
    jv_free(data);
    jv_free(path);
    return error;
}

/* Tries to create the file first and makes the missing folders only when that fails, then tries
   once more. The caller closes the returned stream; NULL has already been logged. */
static FILE *create_file(const char *path)
{
    FILE *out = jv_utf8file_create_binary(path);
    if (out == NULL && jv_utf8mkdir_file_path(path) == 0)
        out = jv_utf8file_create_binary(path);
    if (out == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create file '%s' for writing", path);
    return out;
}

/* Copies a file of some header to this file's path, hashing, then verifies the copy. */
static jv_error copy_file(jvvorn2_download *d, const jvvorn2_header *from, const jvvorn2_file *source,
                          jvvorn2_file *file)
{
    unsigned char *buffer = jv_malloc(COPY_BLOCK);
    char *oldpath = jvvorn2_file_path(d->vorn2, from, source);
    char *newpath = jvvorn2_file_path(d->vorn2, d->header, file);
    jv_error error = 0;
    FILE *in = NULL, *out = NULL;
    if (buffer == NULL || oldpath == NULL || newpath == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for copy buffer (%lu bytes)", (unsigned long)COPY_BLOCK);
        /* From here each step runs only if the ones before it succeeded, so on any error the
           streams not yet opened are still NULL and the cleanup below can test them. */
        error = 12;
    } else if (strcmp(oldpath, newpath) == 0) {
        error = 0; /* the file already lies in place: verify it there */
    } else if ((in = jv_utf8file_open_binary(oldpath)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to open file '%s' for reading", oldpath);
        error = 207;
    } else if ((out = create_file(newpath)) == NULL) {
        error = 203;
    }
    /* The digest context and the written counter are shared by all files of the download, so both
       have to restart before this file's bytes are counted. */
    jv_sha256_init(d->sha256);
    d->written = 0;
    size_t got;
    FILE *reading = in;
    /* No error and no input stream means that both paths were equal. The file is then read from
       its own place while out stays NULL, so the loop hashes it without writing and without
       truncating the file it reads. */
    if (error == 0 && in == NULL)
        reading = jv_utf8file_open_binary(newpath);
    if (error == 0 && reading == NULL)
        error = 207;
    /* The abort flag is looked at once per block, so even a large file stops soon. A file of
       150000 bytes takes three rounds: 65536, 65536 and 18928 bytes. */
    while (error == 0 && (got = fread(buffer, 1, COPY_BLOCK, reading)) > 0) {
        if (atomic_load(&d->vorn2->abort)) {
            error = 125;
        } else if (out != NULL && fwrite(buffer, 1, got, out) != got) {
            /* A full disk keeps its own code, 28, because merge() ranks it above the other
               failures. */
            error = errno == ENOSPC ? 28 : 203;
            JV_LOG(JV_LOG_LEVEL_FAILURE, "write failure: %d (%s)", error, jv_error_string(error));
        } else {
            jv_sha256_update(d->sha256, buffer, got);
            d->written += got;
        }
    }
    /* In the in-place case reading is a stream of its own; otherwise it is the same as in and must
       not be closed twice. */
    if (reading != NULL && reading != in)
        fclose(reading);
    if (in != NULL)
        fclose(in);
    /* Buffered bytes may reach the disk only at the close, so a write failure can first show here.
       An error found earlier is kept. */
    if (out != NULL && fclose(out) != 0 && error == 0)
        error = errno == ENOSPC ? 28 : 203;
    if (error == 0) {
        /* The digest must be finalized before the verification, and this happens only after a
           complete read without errors. A mismatch gives 214, the code for a file that still has
           to be obtained. */
        jv_sha256_finalize(d->sha256);
        error = jvvorn2_stream_verify_file(d, file) ? 0 : 214;
    }
    d->written = 0;
    jv_free(buffer);
    jv_free(oldpath);
    jv_free(newpath);
    return error;
}

/* Picks the error that stands for the whole pass. 214 is the weakest, since it can still be
   repaired by fetching, and 28 is the strongest. So 214 followed by 203 gives 203, 203 followed by
   214 stays 203, and 203 followed by 28 gives 28. */
static jv_error merge(jv_error result, jv_error error)
{
    if (error == 0)
        return result;
    if (result == 0 || result == 214 || (error == 28 && result != 28))
        return error;
    return result;
}

/* Tries to complete each unverified file without the network: first a copy of an identical earlier
   file of this version, then one from the previous version, and last a check of what already lies
   at the file's own path. Returns 0 when all are verified, 125 on abort, 12 at once for lack of
   memory for a path, or otherwise the error chosen by merge(). */
jv_error jvvorn2_download_collect(jvvorn2_download *d)
{
    jv_error result = 0;
    for (jvlistlink *link = d->header->filelist->head; link != NULL; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        if (file->verified)
            continue;
        jv_error error = 0;
        /* Only entries ahead of this one are searched, so a file is never found as its own source,
           and this pass has already dealt with the one found. With three identical entries, the
           second and third are both copied from the first, provided that it was verified. */
        jvvorn2_file *same = jvvorn2_header_find_earlier_file(d->header, file->sha256, file);
        if (same != NULL && same->verified && (error = copy_file(d, d->header, same, file)) != 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to copy file %s from the current version, error %d (%s)",
                   file->filename, error, jv_error_string(error));
        /* A copy stopped by an abort returns 125, but the steps below would overwrite that code,
           so the flag itself is asked again. */
        if (atomic_load(&d->vorn2->abort))
            return 125;
        jvvorn2_file *old = NULL;
        /* A failed copy is only logged. The next source is tried, and the final check decides
           which error the file contributes. */
        if (!file->verified && d->prevheader != NULL &&
            (old = jvvorn2_header_find_file(d->prevheader, file->sha256)) != NULL &&
            (error = copy_file(d, d->prevheader, old, file)) != 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to copy file %s from the previous version, error %d (%s)",
                   file->filename, error, jv_error_string(error));
        if (atomic_load(&d->vorn2->abort))
            return 125;
        if (!file->verified) {
            char *path = jvvorn2_file_path(d->vorn2, d->header, file);
            if (path == NULL) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for file path name");
                return 12;
            }
            /* The check finds the file through d->outputpath, so that is pointed at this path for
               the call. It must be restored before the path is freed, or the context would keep a
               dangling pointer. */
            char *saved = d->outputpath;
            d->outputpath = path;
            error = jvvorn2_stream_check_file(d, file);
            d->outputpath = saved;
            jv_free(path);
            if (error != 0)
                JV_LOG(JV_LOG_LEVEL_INPUT, "unable to verify file %s, error %d (%s)", file->filename, error,
                       jv_error_string(error));
            /* A file that does not exist is the ordinary case for recovery. Left as 207 it would
               be taken by jvvorn2_download_archive for an HTTP failure and would never lead to
               single fetches. */
            if (error == 207)
                error = 214;
        } else {
            error = 0;
        }
        result = merge(result, error);
        jvvorn2_report(d->vorn2);
        if (atomic_load(&d->vorn2->abort))
            return 125;
    }
    return result;
}

/* Argument of single_body. It lives on the stack of fetch_single, so the callback must be cleared
   before that function returns. The error field keeps the callback's own reason apart from the
   result of the perform call. */
typedef struct single_fetch {
    jvvorn2_download *d;
    jvvorn2_file *file;
    FILE *out;
    jv_error error;
} single_fetch;

/* Receives one piece of the body, writes and hashes it, and verifies the file as soon as the
   announced size is reached. For a size of 1000 in pieces of 600 and 400, the second piece brings
   d->written to 1000 and triggers the verification; a body that stops at 600 never gets there. */
static jv_error single_body(const void *data, size_t size, void *context)
{
    single_fetch *fetch = context;
    jvvorn2_download *d = fetch->d;
    /* The body of an error answer must not end up in the file. Returning 0 lets the transfer
       finish, and fetch_single then turns the status into 207. */
    if (jv_http_get_status_code(d->http) != 200)
        return 0; /* judged after the perform */
    /* Tested before the write, so the file on disk never grows past its announced size. */
    if (fetch->file->size >= 0 && d->written + size > (uint64_t)fetch->file->size) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the file '%s' being downloaded exceeded the expected length %lu",
               fetch->file->filename, (unsigned long)fetch->file->size);
        return fetch->error = 203;
    }
    if (fwrite(data, 1, size, fetch->out) != size) {
        fetch->error = errno == ENOSPC ? 28 : 203;
        JV_LOG(JV_LOG_LEVEL_FAILURE, "write error %d (%s)", fetch->error, jv_error_string(fetch->error));
        return fetch->error;
    }
    jv_sha256_update(d->sha256, data, size);
    d->written += size;
    if (fetch->file->size >= 0 && d->written == (uint64_t)fetch->file->size) {
        jv_sha256_finalize(d->sha256);
        if (!jvvorn2_stream_verify_file(d, fetch->file))
            return fetch->error = 203;
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "refetching '%s' verified ok", fetch->file->filename);
    }
    return 0;
}

/* Fetches one file by its digest and writes it straight to its final path. Success means that the
   file was verified; on failure whatever was written is deleted. Either way the HTTP context is
   reset, ready for the next file. */
static jv_error fetch_single(jvvorn2_download *d, jvvorn2_file *file)
{
    /* No slash is put between the content URL and "f/", so the URL has to bring its own. */
    char *url = jv_strdupf("%sf/%s", jvvorn2_content_url(d->vorn2), file->sha256);
    char *path = jvvorn2_file_path(d->vorn2, d->header, file);
    if (url == NULL || path == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for download URL");
        jv_free(url);
        jv_free(path);
        return 12;
    }
    single_fetch fetch = {.d = d, .file = file, .out = create_file(path), .error = 0};
    jv_error error = fetch.out == NULL ? 203 : 0;
    if (error == 0) {
        jv_sha256_init(d->sha256);
        d->written = 0;
        jv_http_set_response_body_callback(d->http, single_body, &fetch);
        error = jvvorn2_perform(d->vorn2, d->http, url, "file");
        /* The close flushes the last bytes, so its failure counts as a failed download even if the
           transfer went well. */
        if (fclose(fetch.out) != 0 && error == 0)
            error = 203;
        if (error == 0 && jv_http_get_status_code(d->http) != 200)
            error = 207;
        if (error == 0 && fetch.error != 0)
            error = fetch.error;
        /* An empty file has no bytes to bring single_body to its verification, so the digest of
           zero bytes is finalized and checked here. */
        if (error == 0 && file->size == 0) {
            jv_sha256_finalize(d->sha256);
            jvvorn2_stream_verify_file(d, file);
        }
        /* This catches a body that ended early: the announced size was not reached, nothing was
           verified, and yet no step reported an error. */
        if (error == 0 && !file->verified)
            error = 203;
    }
    if (error != 0) {
        /* Nothing unverified may stay under the final name, and the mark is cleared to match the
           deleted file. */
        jv_utf8deletefile(path);
        file->verified = 0;
        if (error == 207)
            JV_LOG(JV_LOG_LEVEL_INPUT, "file %s was not present", file->sha256);
    }
    d->written = 0;
    /* The callback still points at the local fetch structure, which ends with this function. A
       failing reset is only logged and does not change the result. */
    jv_http_set_response_body_callback(d->http, NULL, NULL);
    jv_error reset = jv_http_reset(d->http);
    if (reset != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the HTTP context");
    jv_free(url);
    jv_free(path);
    return error;
}

/* Fetches the files that are still unverified one by one, then runs the collection again. The
   caller must have reset the HTTP context after the archive request. The first failed fetch ends
   the fetching and is the error returned, ahead of anything the collection finds. */
jv_error jvvorn2_download_recover(jvvorn2_download *d)
{
    /* The total is announced before the first fetch, so that progress can be measured against it;
       sizes of 0 or less add nothing. */
    uint64_t missing = 0;
    for (jvlistlink *link = d->header->filelist->head; link != NULL; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        if (!file->verified && file->size > 0)
            missing += (uint64_t)file->size;
    }
    jvvorn2_progress_set_missing(d->vorn2->progress, missing);
    jv_error first = 0;
    for (jvlistlink *link = d->header->filelist->head; link != NULL && first == 0; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        /* Intermediate files are not requested one by one; they are left to the collection below. */
        if (file->verified || strncmp(file->filename, JVVORN2_TEMPFILE_PREFIX, strlen(JVVORN2_TEMPFILE_PREFIX)) == 0)
            continue;
        first = fetch_single(d, file);
        if (first != 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "fetching missing file %s failed, error %d (%s)", file->sha256, first,
                   jv_error_string(first));
        else if (file->size > 0)
            jvvorn2_progress_add_downloaded(d->vorn2->progress, (uint64_t)file->size);
    }
    /* Runs even after a failed fetch, so files that can be completed locally are still completed. */
    jv_error collected = jvvorn2_download_collect(d);
    return first != 0 ? first : collected;
}

/* Removes the intermediate files in two passes: first the entries of the header, with their share
   of the counters, then files with the same prefix found in the version folder. Failures are only
   logged, so a leftover file does not fail the update. */
void jvvorn2_download_remove_intermediates(jvvorn2_download *d)
{
    size_t prefix = strlen(JVVORN2_TEMPFILE_PREFIX);
    for (jvlistlink *link = d->header->filelist->head; link != NULL;) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        /* The next link is taken now because the entry may be destroyed at the end of this round. */
        link = link->next;
        if (strncmp(file->filename, JVVORN2_TEMPFILE_PREFIX, prefix) != 0)
            continue;
        char *path = jvvorn2_file_path(d->vorn2, d->header, file);
        if (path == NULL)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Cannot remove intermediate file '%s' due to memory allocation failure in "
                                         "jv_vorn2_file_path()", file->filename);
        else if (jv_utf8deletefile(path) != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Cannot remove intermediate file, jv_utf8deletefile('%s') failed with error %d",
                   path, errno);
        else
            JV_LOG(JV_LOG_LEVEL_NOTABLE, "Removed intermediate file '%s'", path);
        jv_free(path);
        /* The counters are unsigned, so only what was counted before may be taken off. A verified
           entry of 500 bytes lowers the verified and the expected totals alike, by one file and
           500 bytes. */
        if (file->verified) {
            d->verifiedfiles--;
            d->verifiedbytes -= file->size > 0 ? (uint64_t)file->size : 0;
        }
        if (file->size >= 0) {
            d->expectedfiles--;
            d->expectedbytes -= (uint64_t)file->size;
        }
        /* Only the list in memory shrinks. jvvorn2_header_store writes the header's original text,
           which still names these entries. */
        jv_list_remove(d->header->filelist, file);
        jvvorn2_file_destroy(file);
    }
    /* The second pass finds files that no header entry names. It looks only at the version folder
       itself, not into its subfolders, and leaves directories alone. */
    char *folder = jv_strdupf("%s%c%s%c%s", d->vorn2->datadir, JVVORN2_SEPARATOR, d->header->typestring,
                              JVVORN2_SEPARATOR, d->header->versionstring);
    if (folder == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "Cannot build 'pathname' to find and delete intermediate files");
        return;
    }
    jvutf8dir *dir = jv_utf8dir_open(folder);
    if (dir == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "Cannot find and delete intermediate files, jv_dir_open('%s') failed", folder);
        jv_free(folder);
        return;
    }
    while (jv_utf8dir_next(dir) == 0) {
        const char *name = jv_utf8dir_fetch_name(dir);
        if (name == NULL || strncmp(name, JVVORN2_TEMPFILE_PREFIX, prefix) != 0 || jv_utf8dir_is_directory(dir) == 1)
            continue;
        char *path = jv_strdupf("%s%c%s", folder, JVVORN2_SEPARATOR, name);
        if (path == NULL)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Cannot remove intermediate file '%s' due to memory allocation failure in "
                                         "jv_strdupf()", name);
        else
            jv_utf8deletefile(path);
        jv_free(path);
    }
    jv_utf8dir_destroy(dir);
    jv_free(folder);
}

/* Puts the new version in force. The header is stored only after all files are verified, so a
   stored header stands for a complete version folder. The state file goes last: if storing the
   header fails, the resume record is still there. */
static jv_error complete(jvvorn2_download *d)
{
    /* Must come before the intermediates are removed, since that step changes the counters
       compared here. */
    if (d->verifiedfiles != d->expectedfiles || d->verifiedbytes != d->expectedbytes) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "download succeeded but the update is still incomplete");
        return 214;
    }
    jvvorn2_download_remove_intermediates(d);
    jv_error error = jvvorn2_header_store(d->vorn2, d->header);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to save the header, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    char *state = jvvorn2_state_path(d->vorn2, d->header->typestring);
    /* The version is already in force at this point, so a state file that cannot be deleted is
       logged without failing the update. */
    if (state != NULL && jv_utf8file_exists(state) && jv_utf8deletefile(state) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete download state file '%s'", state);
    jv_free(state);
    return 0;
}

/* Runs the whole update: resume, transfer, collection, recovery and the final store. Returns 0
   once the header is stored, 214 when files are still missing, 207 for status 404, 115 for 503,
   211 for other unexpected statuses and 125 on abort; other codes come from the step that failed.
   Both headers stay with the caller, but a successful run removes the intermediate entries from
   the new one. */
jv_error jvvorn2_download_archive(jvvorn2 *vorn2, const char *url, int peer, jvvorn2_header *header,
                                  uint64_t archive_size, jvvorn2_header *prevheader)
{
    jvhttp *http = peer ? vorn2->peer_http : vorn2->jvhttp;
    JV_LOG(JV_LOG_LEVEL_PROGRESS, "downloading archive '%s'", url);
    jvvorn2_download *d = jvvorn2_download_create(vorn2, http, header, prevheader, peer);
    if (d == NULL)
        return 12;
    d->archiveleft = archive_size;
    jvvorn2_progress_start_archive(vorn2->progress, archive_size);
    jvvorn2_report(vorn2);
    jv_http_set_response_body_callback(http, jvvorn2_stream_body, d);
    jv_error error = 0;
    int64_t version = 0, prevversion = 0, handled = 0;
    /* The offset counts bytes of an archive made for one pair of versions, so both numbers must
       match the record. Any difference, or an unreadable record, means a start from byte 0. */
    if (jvvorn2_download_read_state(d, 1, &version, &prevversion, &handled) == 0 && version == header->version &&
        prevversion == (prevheader != NULL ? prevheader->version : 0) && handled > 0) {
        char *range = jv_strdupf("Range: bytes=%" PRId64 "-", handled);
        if (range == NULL) {
            /* Without the range header the server sends the whole archive, so d->handled and
               d->archiveleft must keep their values for a start from 0. */
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for range header");
        } else if (jv_http_add_header(http, range) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "failed to add range header");
        } else {
            /* Guards the unsigned subtraction. For an archive of 5000000 bytes and an offset of
               1048576, 3951424 bytes are left; an offset of 1200 in an archive of 1000 gives 0
               instead of wrapping to a huge number. */
            d->archiveleft = d->archiveleft > (uint64_t)handled ? d->archiveleft - (uint64_t)handled : 0;
            d->handled = (uint64_t)handled;
            JV_LOG(JV_LOG_LEVEL_NOTABLE, "start download from position %" PRId64, handled);
        }
        jv_free(range);
    }
    error = jvvorn2_perform(vorn2, http, url, "archive");
    /* a body that ended inside an entry leaves it unfinished: that is a cut transfer */
    if (error == 0 && d->state != JVVORN2_STREAM_ENTRY_HEADER && d->state != JVVORN2_STREAM_STATUS)
        error = 202;
    /* a peer ends its stream with the bare magic: that is the end, not a cut entry */
    if (error == 0 && d->state == JVVORN2_STREAM_ENTRY_HEADER && d->bytecount != 0 &&
        !(d->bytecount == 8 && memcmp(d->vorn2ar1header, "VORN2AR1", 8) == 0))
        error = 202;
    jvvorn2_stream_forget_file(d);
    int status = jv_http_get_status_code(http);
    if (error == 0 && d->state == JVVORN2_STREAM_STATUS) {
        /* an empty body never reached the status check */
        if (status != 200 && status != 206)
            error = 207;
    }
    /* only the collection's 214 means files to recover: the transport's own 214 (a body
     * shorter than announced) is a cut transfer, resumed next time */
    int collected = 0;
    if (error == 0) {
        collected = 1;
        if ((error = jvvorn2_download_collect(d)) != 0 && error != 214)
            JV_LOG(JV_LOG_LEVEL_INPUT, "checking the missing files returned error %d (%s)", error,
                   jv_error_string(error));
    }
    jvvorn2_stream_forget_file(d);
    jvvorn2_progress_force_report(vorn2->progress);
    /* A nonzero answer from the report ends the run as an abort, but only if there is no error
       yet; a 214 from the collection still goes on to recovery. */
    if (jvvorn2_report(vorn2) != 0 && error == 0)
        error = 125;
    if (error == 214 && collected) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "update was incomplete, trying to recover");
        /* The context was set up for the archive, perhaps with a range header that must not go
           along with the single-file requests. */
        jv_http_reset(http);
        jv_error recovered = jvvorn2_download_recover(d);
        if (recovered != 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to download missing files, error %d (%s)", recovered,
                   jv_error_string(recovered));
            /* Whatever stopped the recovery, the caller learns only that the update is incomplete;
               the detailed code is in the log. No state is written, as the archive itself was read
               to its end. */
            error = 214;
        } else {
            error = complete(d);
        }
    } else if (error == 207) {
        /* For 404 and 503 the state file is left as it is, so an earlier resume position survives
           the failed attempt. */
        if (status == 404) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "archive was not present, retrying may help");
        } else if (status == 503) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "server returned HTTP status code 503 (try again later)");
            error = 115;
        } else {
            jvvorn2_download_write_state(d);
            error = 211;
        }
    } else if (error != 0) {
        /* Covers cut transfers, aborts and write failures: the position reached so far is saved
           for the next run. */
        jvvorn2_download_write_state(d);
    } else if (status == 200 || status == 206) {
        error = complete(d);
    } else {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unexpected HTTP status code %d, expected 200 or 206", status);
        error = 211;
    }
    /* The callback's argument is the context destroyed below, so it has to be detached first. */
    jv_http_set_response_body_callback(http, NULL, NULL);
    jv_error reset = jv_http_reset(http);
    if (reset != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the HTTP context, error %d (%s)", reset, jv_error_string(reset));
    jvvorn2_download_destroy(d);
    return error;
}
