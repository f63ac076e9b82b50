/* The embedded HTTP server's handle: path table, start and stop over CivetWeb, request
 * dispatch and the answer after a callback. Set-up on one thread; requests on the
 * server's worker threads. */
#include <civetweb.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvfile.h"
#include "jvlib/jvhttpd.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvmutex.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvtime.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvhttpd/jvhttpd_internal.h"

/* Called by the path table for items it drops, and directly for items that were only partly
   filled. item->data is left alone, as it belongs to whoever registered the callback. */
static void pathitem_destroy(void *value, void *userdata)
{
    (void)userdata;
    jvhttpd_pathitem *item = value;
    if (item == NULL)
        return;
    jv_free(item->path);
    jv_free(item->filename);
    jv_free(item->mimetype);
    jv_free(item);
}

jvhttpd *jv_httpd_create(void)
{
    jvhttpd *httpd = jv_cmalloc(sizeof *httpd);
    if (httpd == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvhttpd context");
        return NULL;
    }
    /* The table gets the destructor, so removing a path or destroying the table also releases the
       item with its strings. */
    httpd->paths = jv_stringhash_create(pathitem_destroy, NULL);
    if (httpd->paths == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvhttpd path hashtable");
        jv_free(httpd);
        return NULL;
    }
    httpd->quit_mutex = jv_mutex_create();
    if (httpd->quit_mutex == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create quitmutex");
        jv_stringhash_destroy(httpd->paths);
        jv_free(httpd);
        return NULL;
    }
    /* Only these two settings get a default here. An untouched worker_threads stays 0, which
       jv_httpd_start takes as a sign to leave the thread count to CivetWeb. */
    httpd->max_body = JV_HTTPD_DEFAULT_MAX_BODY;
    httpd->request_timeout_ms = JV_HTTPD_DEFAULT_REQUEST_TIMEOUT_MS;
    return httpd;
}

/* Does not stop a running server. The worker threads look up the path table, so jv_httpd_wait must
   have returned before the handle is destroyed. */
void jv_httpd_destroy(jvhttpd *httpd)
{
    if (httpd == NULL)
        return;
    jv_mutex_destroy(httpd->quit_mutex);
    jv_stringhash_destroy(httpd->paths);
    jv_free(httpd);
}

void jv_httpd_set_port(jvhttpd *httpd, unsigned int port)
{
    JV_ASSERT(httpd != NULL);
    JV_ASSERT(port < 65536);
    httpd->port = port;
}

void jv_httpd_set_worker_threads(jvhttpd *httpd, unsigned int count)
{
    JV_ASSERT(httpd != NULL);
    /* 0 is reserved for "not set", so it cannot be asked for here. */
    JV_ASSERT(count > 0);
    httpd->worker_threads = count;
}

void jv_httpd_set_max_body(jvhttpd *httpd, size_t bytes)
{
    JV_ASSERT(httpd != NULL);
    /* The limit itself is still accepted; with 0, a request that declares a body of one byte or
       more is refused. */
    httpd->max_body = bytes;
}

void jv_httpd_set_request_timeout(jvhttpd *httpd, unsigned int milliseconds)
{
    JV_ASSERT(httpd != NULL);
    JV_ASSERT(milliseconds > 0);
    httpd->request_timeout_ms = milliseconds;
}

/* Takes over the item whatever happens: on failure it is destroyed here, so callers must return at
   once and not free it again. */
static int add_item(jvhttpd *httpd, jvhttpd_pathitem *item, const char *what)
{
    if (jv_stringhash_add(httpd->paths, item->path, item) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to add %s to the hashtable", what);
        pathitem_destroy(item, NULL);
        return -1;
    }
    return 0;
}

int jv_httpd_add_static_file(jvhttpd *httpd, const char *path, const char *filename, const char *mimetype)
{
    JV_ASSERT(httpd != NULL && path != NULL && filename != NULL && mimetype != NULL);
    /* callback is not set here, and handle_request recognises a static file by its being NULL, so
       the memory from jv_cmalloc has to start zeroed. */
    jvhttpd_pathitem *item = jv_cmalloc(sizeof *item);
    if (item == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a pathitem");
        return -1;
    }
    /* Each branch that fails falls through to the common cleanup below, which copes with strings
       not copied yet. The file is not opened here but at each request, so a missing file shows up
       only then. */
    if ((item->path = jv_strdup(path)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a pathitem path");
    } else if ((item->filename = jv_strdup(filename)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for duplicating filename '%s'", filename);
    } else if ((item->mimetype = jv_strdup(mimetype)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for duplicating mimetype '%s'", mimetype);
    } else {
        return add_item(httpd, item, "static file");
    }
    pathitem_destroy(item, NULL);
    return -1;
}

int jv_httpd_add_callback(jvhttpd *httpd, const char *path, jvhttpd_callback callback, void *data)
{
    JV_ASSERT(httpd != NULL && path != NULL && callback != NULL);
    jvhttpd_pathitem *item = jv_cmalloc(sizeof *item);
    if (item == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a pathitem");
        return -1;
    }
    if ((item->path = jv_strdup(path)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a pathitem path");
        pathitem_destroy(item, NULL);
        return -1;
    }
    /* data is kept as a bare pointer and must outlive the registration. The callback runs on
       worker threads, possibly several at once, so shared data needs its own locking. */
    item->callback = callback;
    item->data = data;
    return add_item(httpd, item, "callback");
}

int jv_httpd_remove(jvhttpd *httpd, const char *path)
{
    JV_ASSERT(httpd != NULL && path != NULL);
    if (jv_stringhash_remove(httpd->paths, path) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to stop serving path '%s'", path);
        return -1;
    }
    return 0;
}

/* ---- answers ---- */

int jvhttpd_send_head(jvhttpdconnection *c, int status, const char *reason, const char *mimetype, uint64_t length)
{
    /* Leaves out the closing blank line, because the connection's own headers still have to
       follow. */
    char *head = jv_strdupf("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %" PRIu64 "\r\n", status, reason,
                            mimetype, length);
    if (head == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the response header");
        return -1;
    }
    int result = jv_httpd_connection_send_string(c, head);
    jv_free(head);
    for (jvlistlink *link = c->headerlist.head; result == 0 && link != NULL; link = link->next) {
        /* The cast needs the list link to be the first member of jvhttpd_pair. */
        jvhttpd_pair *pair = (jvhttpd_pair *)link;
        if (mg_printf(c->connection, "%s: %s\r\n", pair->name, pair->value) <= 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send jvhttpd headers");
            result = -1;
        }
    }
    /* This blank line ends the head; without it the client would read the body as more headers. */
    if (result == 0)
        result = jv_httpd_connection_send_string(c, "\r\n");
    return result;
}

/* The reason phrase of a status; NULL when the server library has none. */
static const char *reason_text(jvhttpdconnection *c, int status)
{
    /* Codes outside 100 to 599 have no reason phrase here, which makes send_answer replace them
       with 500. */
    if (status < 100 || status > 599)
        return NULL;
    const char *text = mg_get_response_code_text(c->connection, status);
    return text != NULL && text[0] != '\0' ? text : NULL;
}

static int send_answer(jvhttpdconnection *c, int status)
{
    /* Once bytes have gone out, a head can no longer be sent: the callback's status is then
       ignored and only the queued chunks follow. */
    if (c->bytes_sent == 0) {
        if (status == 0)
            status = 200;
        const char *reason = reason_text(c, status);
        /* A callback returning 42, for example, gets no reason phrase, so the client sees status
           500 with its phrase, still followed by the content the callback queued. */
        if (reason == NULL) {
            status = 500;
            reason = reason_text(c, status);
        }
        const char *mimetype = c->mimetype;
        if (mimetype == NULL) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "no content type set, defaulting to %s", "text/plain");
            mimetype = "text/plain";
        }
        /* content_length must equal the total size of the queued chunks, or the client would wait
           for more bytes or take the surplus for another answer. */
        if (jvhttpd_send_head(c, status, reason, mimetype, c->content_length) != 0)
            return -1;
    }
    int result = 0;
    /* After a failed write the loop goes on without sending, so that the remaining chunks are
       still freed. A chunk is unlinked before it is freed because its link is part of it. */
    while (c->contentlist.head != NULL) {
        jvhttpd_chunk *chunk = (jvhttpd_chunk *)c->contentlist.head;
        jv_list_remove(&c->contentlist, chunk);
        if (result == 0 && chunk->length > 0 && mg_write(c->connection, chunk->data, chunk->length) != (int)chunk->length) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send content data");
            result = -1;
        }
        jv_free(chunk);
    }
    return result;
}

/* A body the handle does not take is refused before a byte of it is read. */
static int body_refused(jvhttpd *httpd, jvhttpdconnection *c)
{
    const char *encoding = mg_get_header(c->connection, "Transfer-Encoding");
    const char *length = mg_get_header(c->connection, "Content-Length");
    int refused = 0;
    /* A chunked body does not state its size in advance, so it cannot be held against max_body and
       is refused whatever its real size. */
    if (encoding != NULL && jv_strcasecmp(encoding, "identity") != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "request body with Transfer-Encoding '%s' refused", encoding);
        refused = 1;
    } else if (length != NULL) {
        char *end = NULL;
        unsigned long long value = strtoull(length, &end, 10);
        /* With a limit of 1000, "1000" passes and "1001" is refused. A number too large for the
           type is returned by strtoull as ULLONG_MAX and so exceeds any smaller limit. */
        if (end != length && *end == '\0' && value > httpd->max_body) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "request body of %s bytes exceeds the limit of %lu bytes", length,
                   (unsigned long)httpd->max_body);
            refused = 1;
        }
    }
    if (!refused)
        return 0;
    static const char body[] = "Error 413: request body too large\n";
    /* The connection is closed because the body stays unread on it and would otherwise be taken
       for the next request. The length is 34, the text without its terminating NUL. */
    mg_printf(c->connection,
              "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\nContent-Length: %u\r\n"
              "Connection: close\r\n\r\n%s",
              (unsigned)(sizeof body - 1), body);
    return 1;
}

static int handle_request(jvhttpd *httpd, struct mg_connection *connection)
{
    const struct mg_request_info *info = mg_get_request_info(connection);
    const char *uri = info->local_uri != NULL ? info->local_uri : "";
    JV_LOG(JV_LOG_LEVEL_TRACE, "event MG_NEW_REQUEST, uri '%s'", uri);
    /* The whole local URI has to match a registered path; there is no prefix or wildcard search.
       CivetWeb keeps the query string out of local_uri, so it plays no part. */
    jvhttpd_pathitem *item = jv_stringhash_lookup(httpd->paths, uri);
    if (item == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "handler for uri '%s' not found", uri);
        return 207;
    }
    jvhttpdconnection *c = jv_cmalloc(sizeof *c);
    if (c == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvhttpd connection");
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvhttpd connection");
        return 12;
    }
    c->connection = connection;
    jv_error result = 0;
    /* A refused body has been answered with 413, so the result stays 0 and the request counts as
       handled. The check covers static files as well as callbacks. */
    if (body_refused(httpd, c)) {
        result = 0;
    } else if (item->callback == NULL) {
        if (jv_httpd_send_file(c, item->filename, item->mimetype) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "error sending file '%s'", item->filename);
            result = 202;
        }
    } else {
        /* Only for POST is the body read before the callback; with other methods the callback runs
           without that step. */
        if (jv_strcasecmp(info->request_method, "POST") == 0) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "request_method %s, uri %s", info->request_method, uri);
            result = jvhttpd_read_post(c);
            if (result != 0)
                JV_LOG(JV_LOG_LEVEL_INPUT, "reading POST data failed, error %d (%s)", result, jv_error_string(result));
        }
        /* If the POST data could not be read, the callback does not run and the error goes back to
           begin_request. */
        if (result == 0) {
            int status = item->callback(httpd, c, item->data);
            /* A failed answer is logged but leaves result at 0: part of it may already be out, and
               CivetWeb must not add a second one. */
            if (send_answer(c, status) != 0)
                JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send content");
        }
    }
    jvhttpd_connection_release(c);
    return result;
}

/* CivetWeb calls this on a worker thread for each new request. Returning 1 says the request has
   been answered; 0 lets CivetWeb go on with its own handling. The handle is the user data given to
   mg_start. */
static int begin_request(struct mg_connection *connection)
{
    jvhttpd *httpd = mg_get_user_data(mg_get_context(connection));
    jv_error result = handle_request(httpd, connection);
    if (result != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to handle a request, error %d (%s)", result, jv_error_string(result));
        return 0;
    }
    return 1;
}

/* ---- life cycle ---- */

static void set_quit(jvhttpd *httpd, int quit)
{
    JV_ASSERT(httpd != NULL);
    /* The flag is written and read on different threads, since a callback may ask for the stop
       while another thread waits; the mutex makes the change visible. */
    jv_mutex_lock(httpd->quit_mutex);
    httpd->quit = quit;
    jv_mutex_unlock(httpd->quit_mutex);
}

int jv_httpd_start(jvhttpd *httpd)
{
    /* Clears an earlier stop so the handle can be started again. A stop requested before this call
       is forgotten. */
    set_quit(httpd, 0);
    char ports[16], threads[16], timeout[16];
    /* Up to three name and value pairs plus the closing NULL use 7 of the 9 slots; a further pair
       still fits. CivetWeb copies the strings in mg_start, so local buffers are enough. */
    const char *options[9];
    size_t n = 0;
    jv_snprintf(ports, sizeof ports, "%u", httpd->port);
    JV_LOG(JV_LOG_LEVEL_TRACE, "set 'listening_ports' = %s", ports);
    options[n++] = "listening_ports";
    options[n++] = ports;
    if (httpd->worker_threads > 0) {
        jv_snprintf(threads, sizeof threads, "%u", httpd->worker_threads);
        JV_LOG(JV_LOG_LEVEL_TRACE, "set 'num_threads' = %s", threads);
        options[n++] = "num_threads";
        options[n++] = threads;
    }
    /* a client that stalls its request or body must not hold a worker for ever */
    jv_snprintf(timeout, sizeof timeout, "%u", httpd->request_timeout_ms);
    options[n++] = "request_timeout_ms";
    options[n++] = timeout;
    options[n] = NULL;
    struct mg_callbacks callbacks;
    /* Zeroing leaves the other callbacks unset, so CivetWeb does not call them. */
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.begin_request = begin_request;
    httpd->context = mg_start(&callbacks, httpd, options);
    if (httpd->context == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to start civetweb web server");
        return 1;
    }
    return 0;
}

/* Sets the flag and returns at once, so a request callback may call it. mg_stop waits for the
   worker threads and must not run on one of them; that is left to jv_httpd_wait. */
void jv_httpd_stop(jvhttpd *httpd)
{
    set_quit(httpd, 1);
}

void jv_httpd_wait(jvhttpd *httpd)
{
    JV_ASSERT(httpd != NULL);
    JV_ASSERT(httpd->context != NULL);
    for (;;) {
        /* The flag is copied under the lock and the sleep happens without it, so jv_httpd_stop is
           not held up. A stop takes effect when the current sleep ends. */
        jv_mutex_lock(httpd->quit_mutex);
        int quit = httpd->quit;
        jv_mutex_unlock(httpd->quit_mutex);
        if (quit)
            break;
        jv_sleep(1, 0);
    }
    /* Blocks until CivetWeb's threads have finished. Clearing the context afterwards makes
       jv_httpd_get_port report -1 again. */
    mg_stop(httpd->context);
    httpd->context = NULL;
}

/* After a failed start there is no context, and jv_httpd_wait would assert on it, so the start's
   error is returned first. */
int jv_httpd_run(jvhttpd *httpd)
{
    int result = jv_httpd_start(httpd);
    if (result != 0)
        return result;
    jv_httpd_wait(httpd);
    return 0;
}

int jv_httpd_get_port(jvhttpd *httpd)
{
    JV_ASSERT(httpd != NULL);
    /* The port is known only while the server runs. Asking CivetWeb instead of returning the set
       value matters for port 0, where the system picks a free port. */
    if (httpd->context == NULL)
        return -1;
    struct mg_server_port port;
    memset(&port, 0, sizeof port);
    int count = mg_get_server_ports(httpd->context, 1, &port);
    if (count != 1)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "mg_get_server_ports() returned an unexpected value %d", count);
    return count < 1 ? -1 : port.port;
}

/* ---- static files ---- */

int jv_httpd_send_file(jvhttpdconnection *c, const char *filename, const char *mimetype)
{
    JV_ASSERT(c != NULL && filename != NULL && mimetype != NULL);
    void *data = NULL;
    size_t length = 0;
    /* The whole file is loaded before anything is sent: the head needs its length, and a read
       failure is found while no byte has gone out yet. */
    int loaded = jv_file_data_load(filename, &data, &length);
    if (loaded != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read static file '%s'", filename);
        return loaded;
    }
    int result = jvhttpd_send_head(c, 200, "OK", mimetype, length);
    /* An empty file is answered with the head alone and Content-Length 0. */
    if (result == 0 && length > 0)
        result = jv_httpd_connection_send_data(c, data, length);
    jv_free(data);
    return result;
}
