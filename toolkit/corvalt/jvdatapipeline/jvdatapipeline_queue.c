/* The telemetry client's files: appending events to the queue file, and the upload that
 * moves the queue to the batch file and sends it one event per request, carrying what is
 * left into the temporary file. Runs on the handle's thread; the lock callbacks keep
 * handles and processes sharing a queue folder apart. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "jvlib/jvdir.h"
#include "jvlib/jvfile.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvtime.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvdatapipeline/jvdatapipeline_internal.h"

/* One read takes at most WINDOW bytes and lands at offset 1 of a BUFFER_SIZE buffer, because
   offset 0 is kept for an opening bracket. The highest index in use is then 1048576, inside the
   1048579 bytes allocated. */
#define WINDOW 1048576u
#define BUFFER_SIZE (WINDOW + 3u)

/* A callback that was not set counts as success, so a handle without locks runs the same code
   paths as one with them. */
jv_error jvdp_callback_call(const jvdp_callback *callback, const char *what)
{
    if (callback->fn == NULL)
        return 0;
    jv_error error = callback->fn(callback->user_data);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s callback failed, error %d (%s)", what, error, jv_error_string(error));
    return error;
}

/* Without a queue path the files go to the current directory. The caller owns the returned string
   and has to check it for NULL. */
static char *file_path(const jvdatapipeline *dp, const char *name, const char *suffix)
{
    return jv_strdupf("%s%c%s%s", dp->queue_path != NULL ? dp->queue_path : ".", jv_dir_separator(), name, suffix);
}

/* Writes the event as one line. batch_step cuts the file at each LF, so a text with an LF inside
   it would go out as two separate bodies. */
jv_error jvdp_queue_append(jvdatapipeline *dp, const char *text)
{
    char *path = file_path(dp, JVDP_QUEUE_NAME, "");
    if (path == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for queue file path name");
        return 12;
    }
    jv_error result = jvdp_callback_call(&dp->queue_lock, "queue lock");
    if (result != 0) {
        jv_free(path);
        return result;
    }
    /* The file is opened after the lock is taken. batch_open renames the queue file under the same
       lock, so it cannot take the file away between this open and the last write. */
    FILE *file = jv_file_append_ascii(path);
    if (file == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to open file '%s' for append", path);
        result = 203;
    } else {
        size_t length = strlen(text);
        if (jv_file_write(file, text, length) != length || jv_file_write(file, "\n", 1) != 1) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to append file '%s'", path);
            result = 203;
        }
        /* Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
           append even if both writes succeeded. */
        if (jv_file_close(file) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "closing file '%s' failed", path);
            result = 203;
        }
    }
    /* The unlock also runs after a failed open or write. Its own error is returned only when the
       append itself succeeded. */
    jv_error unlock = jvdp_callback_call(&dp->queue_unlock, "queue unlock");
    if (unlock != 0 && result == 0)
        result = unlock;
    jv_free(path);
    return result;
}

/* One event to the server: 0 for 200, 209 for 400 (the server refuses it for good), 202 for
 * another status, or the request's own error. */
static jv_error upload(jvdatapipeline *dp, const char *body, size_t length)
{
    /* The base URL must end in a slash, as none is inserted here. The timestamp is the time in
       seconds followed by three zero digits: 1700000000 becomes 1700000000000. */
    char *url = jv_strdupf("%supstream/v2?send-timestamp=%lu%03u", dp->url, (unsigned long)(uint32_t)jv_time(NULL),
                           0u);
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the server URL");
        return 12;
    }
    /* The same HTTP handle serves one line after another, so URL, header, method and body are all
       set again after this reset. */
    jv_http_reset(dp->http);
    jv_error error = jv_http_set_url(dp->http, url);
    jv_free(url);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "setting jvhttp URL failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    if ((error = jv_http_add_header(dp->http, "Content-Type: application/json")) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "setting the content type failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    jv_http_set_method_post(dp->http);
    /* The cast loses nothing: batch_step passes at most WINDOW + 1 bytes, brackets included. */
    if ((error = jv_http_set_request_body(dp->http, body, (uint32_t)length)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "setting the POST data failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    if ((error = jv_http_perform(dp->http)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    int status = jv_http_get_status_code(dp->http);
    if (status != 200)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request returned status code %d, expected 200 OK", status);
    char *response = NULL;
    /* The body is fetched whatever the status was, and a failure here outranks the status. A 400
       whose body cannot be read therefore does not become 209, and the event stays in the batch. */
    if ((error = jv_http_get_response_body(dp->http, &response)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to get the response body, error %d (%s)", error,
               jv_error_string(error));
        return error;
    }
    JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "response body: '%s'", response);
    jv_free(response);
    return status == 200 ? 0 : status == 400 ? 209 : 202;
}

static jv_error write_all(FILE *out, const void *data, size_t length)
{
    size_t written = jv_file_write(out, data, length);
    if (written != length) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "short write, %lu/%lu bytes", (unsigned long)written, (unsigned long)length);
        return 203;
    }
    return 0;
}

/* The leftover bytes and the rest of the batch file into a new temporary file; when
 * nothing is left no temporary file stays. */
static jv_error carry_over(const char *tmp_path, const char *leftover, size_t length, FILE *batch, char *buffer)
{
    /* batch is read on from where the caller's last read ended, so leftover followed by the
       remaining reads gives the unsent part of the file in its old order. */
    FILE *out = jv_file_create_binary(tmp_path);
    if (out == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create output file '%s'", tmp_path);
        return 203;
    }
    jv_error error = write_all(out, leftover, length);
    /* total counts what went into the new file; 0 at the end means that nothing is left and the
       file can go. */
    size_t total = length;
    size_t got;
    while (error == 0 && (got = jv_file_read(batch, buffer, BUFFER_SIZE)) > 0) {
        error = write_all(out, buffer, got);
        total += got;
    }
    /* A read of 0 bytes means either end of file or an error, and only the error flag tells them
       apart. Taking an error for the end would lose the unread events once the caller deletes the
       batch file. */
    if (error == 0 && jv_file_ferror(batch)) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read the rest of the batch file");
        error = 5;
    }
    if (jv_file_close(out) != 0 && error == 0)
        error = 203;
    /* An incomplete temporary file must not stay behind, because batch_open takes up the temporary
       file as the next batch when there is no batch file. */
    if (error != 0 && jv_deletefile(tmp_path) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete incomplete file '%s'", tmp_path);
    else if (error == 0 && total == 0)
        jv_deletefile(tmp_path);
    return error;
}

/* Skips a line longer than the window: reads on to its LF and moves what follows to the
 * buffer's start. *left gets its length (0 when the file ends inside the line). */
static jv_error skip_long_line(FILE *batch, char *buffer, size_t *left)
{
    *left = 0;
    size_t got;
    while ((got = jv_file_read(batch, buffer, BUFFER_SIZE)) > 0) {
        char *lf = memchr(buffer, '\n', got);
        /* With "xyz\nabc" read, got is 7 and the LF is at index 3, so *left is 7 - 4 = 3 and "abc"
           moves to the front. Source and target can overlap, hence memmove. */
        if (lf != NULL) {
            *left = got - (size_t)(lf + 1 - buffer);
            memmove(buffer, lf + 1, *left);
            return 0;
        }
    }
    return jv_file_ferror(batch) ? 5 : 0;
}

/* The three names are built, owned and freed by jv_datapipeline_send. They share one folder, so
   the renames between them stay inside it. */
typedef struct paths {
    char *batch;
    char *tmp;
    char *queue;
} paths;

/* Opens the batch file, taking up the temporary file or the queue file when there is none.
 * NULL with *result set (0: nothing to send). */
static FILE *batch_open(jvdatapipeline *dp, const paths *p, jv_error *result)
{
    *result = 0;
    /* A batch file from an earlier run goes first; the queue file is not touched until that batch
       is used up. */
    FILE *batch = jv_file_open_binary(p->batch);
    if (batch != NULL)
        return batch;
    /* A temporary file without a batch file is what remains when a run ends between deleting the
       batch and renaming its replacement. It is complete, since batch_step deletes the batch only
       after carry_over succeeded. */
    if (jv_file_exists(p->tmp) == 1) {
        if (jv_rename(p->tmp, p->batch) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to rename '%s' as '%s'", p->tmp, p->batch);
            *result = 202;
            return NULL;
        }
        if ((batch = jv_file_open_binary(p->batch)) == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to open file '%s'", p->batch);
            *result = 207;
        }
        return batch;
    }
    /* The queue lock covers just the rename, so appending handles wait briefly and not for the
       whole upload. Later appends start a new queue file. */
    if ((*result = jvdp_callback_call(&dp->queue_lock, "queue lock")) != 0)
        return NULL;
    int renamed = jv_rename(p->queue, p->batch) == 0;
    /* If the unlock fails after a successful rename, no event is lost: the batch file is in place
       and the next run opens it first. */
    if ((*result = jvdp_callback_call(&dp->queue_unlock, "queue unlock")) != 0)
        return NULL;
    /* With no queue file the rename fails, which is the ordinary case of nothing to send: NULL
       with *result at 0. */
    return renamed ? jv_file_open_binary(p->batch) : NULL;
}

/* Handles one window of the batch file per call: sends its complete lines, then rewrites the file
   without them. The result 214 says that events are still waiting and another call is worthwhile. */
static jv_error batch_step(jvdatapipeline *dp, const paths *p)
{
    jv_error result = 0;
    FILE *batch = batch_open(dp, p, &result);
    if (batch == NULL)
        return result;
    char *buffer = jv_malloc(BUFFER_SIZE);
    if (buffer == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for event buffer");
        jv_file_close(batch);
        return 12;
    }
    /* Bodies are built in place. For two lines {"a":1} and {"b":2}, the LF at index 8 becomes "]"
       and bytes 0 to 8 go out as [{"a":1}]. Index 8 then becomes "[" and opens the second body,
       which ends at index 16. */
    buffer[0] = '[';
    /* Cleared so that an old errno value is not reported as the reason for a failed read. */
    errno = 0;
    size_t got = jv_file_read(batch, buffer + 1, WINDOW);
    if (got == 0 && jv_file_ferror(batch)) {
        /* A batch that cannot be read still holds its events: keep it and say why. */
        int error = errno != 0 ? errno : 5;
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read file '%s', error %d (%s)", p->batch, error,
               jv_error_string(error));
        jv_file_close(batch);
        jv_free(buffer);
        return error;
    }
    /* An empty batch file has to go, since batch_open prefers an existing batch file and would not
       get to the queue. */
    if (got == 0) {
        jv_file_close(batch);
        jv_free(buffer);
        if (jv_deletefile(p->batch) != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete empty file '%s'", p->batch);
        return 0;
    }
    size_t end = got + 1;
    size_t start = 0;  /* the current body's "[" */
    size_t done_end = 0;  /* buffer offset after the last done line; 0: none done */
    int any_done = 0;
    jv_error send_error = 0;
    int walk_stopped = 0;
    /* Only lines ending in an LF are sent. A tail cut off by the window stays past done_end and is
       carried over, to be completed by the next read. */
    for (size_t i = 1; i < end; i++) {
        if (buffer[i] != '\n')
            continue;
        buffer[i] = ']';
        JV_LOG(JV_LOG_LEVEL_TRACE, "sending event '%.*s'", (int)(i + 1 - start), buffer + start);
        jv_error error = upload(dp, buffer + start, i + 1 - start);
        buffer[i] = '[';
        if (error != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "sending event failed, error %d (%s)", error, jv_error_string(error));
            /* 209 means the server refused this event for good, so the line counts as done and is
               dropped. Other errors stop the walk to keep the order and to try again later. */
            if (error != 209) {
                buffer[i] = '\n';  /* the unsent line is carried over as it was */
                send_error = error;
                walk_stopped = 1;
                break;
            }
        }
        result = error;
        any_done = 1;
        /* done_end is one past start because the slot at i now holds the next "[", which must not
           get into the carried file. */
        done_end = i + 1;
        start = i;
    }
    const char *leftover = buffer + done_end;
    size_t leftover_length = end - done_end;
    if (!any_done) {
        /* The batch file has not been changed yet, so returning here keeps it as it is. Only a
           full window without an LF proves that a line is too long. */
        if (walk_stopped || got < WINDOW) {
            jv_file_close(batch);
            jv_free(buffer);
            return send_error;
        }
        /* A window without any line end: the line can never be sent; drop it, keep the rest. */
        JV_LOG(JV_LOG_LEVEL_FAILURE, "dropping an event longer than %u bytes from '%s'", WINDOW, p->batch);
        jv_error error = skip_long_line(batch, buffer, &leftover_length);
        if (error != 0) {
            jv_file_close(batch);
            jv_free(buffer);
            return error;
        }
        leftover = buffer;
        result = 0;
    }
    /* A second buffer is needed because leftover still points into the first one while carry_over
       reads the rest of the file. */
    char *scratch = jv_malloc(BUFFER_SIZE);
    jv_error carried = 12;
    if (scratch == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for event buffer");
    else
        carried = carry_over(p->tmp, leftover, leftover_length, batch, scratch);
    jv_free(scratch);
    /* The batch file is closed before it is deleted below, as some platforms refuse to delete an
       open file. */
    jv_file_close(batch);
    jv_free(buffer);
    /* Without a complete temporary file the batch file must stay whole; the next run then starts
       again at its first line. */
    if (carried != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to dequeue sent events, error %d (%s)", carried,
               jv_error_string(carried));
        return walk_stopped ? carried : result;
    }
    /* The order matters: the temporary file is complete before the batch goes, and it takes the
       batch's name last. A run cut off in between leaves a file that batch_open picks up. */
    if (jv_deletefile(p->batch) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete file '%s'", p->batch);
    /* A walk that stopped after some progress ends here too: its unsent line is in the carried
       file, so the result is 214 and not the send error. */
    if (jv_file_exists(p->tmp) == 1) {
        if (jv_rename(p->tmp, p->batch) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to rename '%s' as '%s'", p->tmp, p->batch);
            return 203;
        }
        return 214;
    }
    /* Events appended during the upload went to a new queue file, so they also call for another
       run. */
    if (jv_file_exists(p->queue) == 1)
        return 214;
    return result;
}

jv_error jv_datapipeline_send(jvdatapipeline *dp)
{
    JV_ASSERT(dp != NULL);
    /* The paths are built before the send lock is taken, so running out of memory needs no unlock. */
    paths p = {file_path(dp, JVDP_BATCH_NAME, ""), file_path(dp, JVDP_BATCH_NAME, ".tmp"),
               file_path(dp, JVDP_QUEUE_NAME, "")};
    jv_error result = 0;
    if (p.batch == NULL || p.tmp == NULL || p.queue == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, p.batch == NULL  ? "not enough memory for send path"
                                     : p.tmp == NULL ? "not enough memory for backup send path"
                                                     : "not enough memory for queue path");
        result = 12;
    } else if ((result = jvdp_callback_call(&dp->send_lock, "send lock")) == 0) {
        result = batch_step(dp, &p);
        /* Once the lock is held, the unlock runs whatever batch_step returned. Its error shows
           only when the step gave 0, so 214 and send errors are kept. */
        jv_error unlock = jvdp_callback_call(&dp->send_unlock, "send unlock");
        if (unlock != 0 && result == 0)
            result = unlock;
    }
    jv_free(p.batch);
    jv_free(p.tmp);
    jv_free(p.queue);
    return result;
}
