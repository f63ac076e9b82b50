/* The generic HTTP request object: prepared and active request records, setters and
 * getters, the perform loop with redirects and timers, and the services back ends call. */
#include <ctype.h>
#include <inttypes.h>
#include <string.h>

#include "jvlib/jvfile.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvurl.h"
#include "lib/c/net/jvhttp_internal.h"
#include "lib/c/util/jvassert.h"

#define JV_HTTP_MAX_REDIRECTS 10u

/* ---- request records ---- */

static void headers_free(jvhttprequest *request)
{
    while (request->headers.head != NULL) {
        jvhttp_header *header = (jvhttp_header *)request->headers.head;
        jv_list_remove(&request->headers, header);
        jv_free(header->line);
        jv_free(header);
    }
}

static void request_destroy(jvhttprequest *request)
{
    if (request == NULL)
        return;
    headers_free(request);
    jv_ntlm_destroy(request->ntlm);
    if (request->timeout != NULL)
        jv_timeout_destroy(request->timeout);
    if (request->idle != NULL)
        jv_timeout_destroy(request->idle);
    if (request->progress != NULL)
        jv_timeout_destroy(request->progress);
    if (request->response_headers != NULL)
        jv_httpheaders_destroy(request->response_headers);
    jv_free(request->proxy_host);
    jv_free(request->proxy_user);
    jv_free(request->proxy_password);
    jv_free(request->ca_file);
    jv_free(request->ca_path);
    jv_free(request->base_url);
    jv_free(request->custom_method);
    jv_free(request->body);
    jv_free(request->response_data);
    jv_free(request);
}

static void progress_clear(jvhttp_progress *progress)
{
    progress->callback = NULL;
    progress->user_data = NULL;
    progress->expected = -1;
    progress->so_far = 0;
}

static jvhttprequest *request_create(jvhttp *owner)
{
    jvhttprequest *request = jv_cmalloc(sizeof(*request));
    if (request == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvhttp request context");
        return NULL;
    }
    request->owner = owner;
    atomic_init(&request->aborted, 0);
    request->timeout_seconds = -1;
    request->idle_seconds = 30;
    request->method = JV_HTTP_METHOD_GET;
    progress_clear(&request->upload);
    progress_clear(&request->download);
    jv_list_init(&request->headers);
    const char *failure = NULL;
    if ((request->timeout = jv_timeout_create()) == NULL)
        failure = "not enough memory for jvtimeout context";
    else if ((request->idle = jv_timeout_create()) == NULL)
        failure = "not enough memory for idle timeout";
    else if ((request->progress = jv_timeout_create()) == NULL)
        failure = "not enough memory for progress callback timeout";
    else if ((request->response_headers = jv_httpheaders_create()) == NULL)
        failure = "unable to create the response headers module context";
    if (failure != NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", failure);
        request_destroy(request);
        return NULL;
    }
    jv_timeout_set(request->timeout, -1, 0);
    jv_timeout_set(request->idle, 30, 0);
    jv_timeout_set(request->progress, -1, 0);
    return request;
}

/* ---- life cycle ---- */

jvhttp *jv_http_generic_create(void)
{
    jvhttp *http = jv_cmalloc(sizeof(*http));
    if (http == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the jvhttp context");
        return NULL;
    }
    http->preparereq = request_create(http);
    if (http->preparereq == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create HTTP request context");
        jv_free(http);
        return NULL;
    }
    return http;
}

void jv_http_destroy(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    if (http->destroy != NULL)
        http->destroy(http->context);
    request_destroy(http->preparereq);
    jv_free(http);
}

jv_error jv_http_reset(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    jv_error result = http->reset != NULL ? http->reset(http) : 0;
    jvhttprequest *r = http->preparereq;
    r->method = JV_HTTP_METHOD_GET;
    atomic_store(&r->aborted, 0);
    progress_clear(&r->upload);
    progress_clear(&r->download);
    jv_free(r->base_url);
    r->base_url = NULL;
    r->status = 0;
    headers_free(r);
    jv_free(r->body);
    r->body = NULL;
    r->body_length = 0;
    r->body_callback = NULL;
    r->body_user_data = NULL;
    jv_free(r->response_data);
    r->response_data = NULL;
    r->response_length = r->response_position = 0;
    return result;
}

void jv_http_set_context(jvhttp *http, void *context)
{
    JV_ASSERT(http != NULL);
    http->context = context;
}

void *jv_http_get_context(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    return http->context;
}

#define JV_HTTP_CALLBACK_SETTER(name, field, type) \
    void name(jvhttp *http, type callback)         \
    {                                              \
        JV_ASSERT(http != NULL);                   \
        http->field = callback;                    \
    }

JV_HTTP_CALLBACK_SETTER(jv_http_set_destroy_callback, destroy, jvhttp_destroy_callback)
JV_HTTP_CALLBACK_SETTER(jv_http_set_reset_callback, reset, jvhttp_reset_callback)
JV_HTTP_CALLBACK_SETTER(jv_http_set_url_callback, url, jvhttp_url_callback)
JV_HTTP_CALLBACK_SETTER(jv_http_set_perform_callback, perform, jvhttp_perform_callback)
JV_HTTP_CALLBACK_SETTER(jv_http_set_perform_async_callback, perform_async, jvhttp_perform_async_callback)

void jv_http_set_async_context(jvhttp *http, void *context)
{
    JV_ASSERT(http != NULL);
    http->async_context = context;
}

void *jv_http_get_async_context(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    return http->async_context;
}

/* ---- setters ---- */

jv_error jv_http_set_url(jvhttp *http, const char *url)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(url != NULL);
    if (http->url == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "this HTTP implementation does not support setting the URL");
        return JV_ERROR_UNSUPPORTED;
    }
    jv_error result = http->url(http, url);
    if (result != 0)
        return result;
    const char *first = strchr(url, '/');
    const char *second = first != NULL ? strchr(first + 1, '/') : NULL;
    if (second == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid URL '%s'", url);
        return 22;
    }
    const char *end = strchr(second + 1, '/');
    char *base = end != NULL ? jv_strndup(url, (size_t)(end - url)) : jv_strdup(url);
    if (base == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for base URL");
        return 12;
    }
    jv_free(http->preparereq->base_url);
    http->preparereq->base_url = base;
    return 0;
}

void jv_http_set_method_get(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    http->preparereq->method = JV_HTTP_METHOD_GET;
}

void jv_http_set_method_post(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    http->preparereq->method = JV_HTTP_METHOD_POST;
}

void jv_http_set_method_put(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    http->preparereq->method = JV_HTTP_METHOD_PUT;
}

void jv_http_set_method_delete(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    http->preparereq->method = JV_HTTP_METHOD_DELETE;
}

static const char *const method_names[] = {NULL, NULL, "GET", "POST", "PUT", "DELETE"};

jv_error jv_http_set_method(jvhttp *http, const char *method)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(method != NULL);
    for (int code = JV_HTTP_METHOD_GET; code <= JV_HTTP_METHOD_DELETE; code++) {
        if (strcmp(method, method_names[code]) == 0) {
            http->preparereq->method = code;
            return 0;
        }
    }
    char *copy = jv_strdup(method);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for setting method to '%s'", method);
        http->preparereq->method = 0;
        return 12;
    }
    jv_free(http->preparereq->custom_method);
    http->preparereq->custom_method = copy;
    http->preparereq->method = JV_HTTP_METHOD_CUSTOM;
    return 0;
}

jv_error jv_http_set_request_body(jvhttp *http, const void *data, uint32_t length)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(data != NULL);
    unsigned char *copy = jv_memdup(data, length);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for request body (%lu bytes)", (unsigned long)length);
        return 12;
    }
    jv_free(http->preparereq->body);
    http->preparereq->body = copy;
    http->preparereq->body_length = length;
    return 0;
}

jv_error jv_http_append_header(jvhttprequest *request, const char *line)
{
    jvhttp_header *header = jv_cmalloc(sizeof(*header));
    if (header == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for header entry");
        return 12;
    }
    header->line = jv_strdup(line);
    if (header->line == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for header line");
        jv_free(header);
        return 12;
    }
    jv_list_add_tail(&request->headers, header);
    return 0;
}

jv_error jv_http_add_header(jvhttp *http, const char *line)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(line != NULL);
    return jv_http_append_header(http->preparereq, line);
}

int jv_http_header_is(const char *line, const char *name)
{
    const char *colon = strchr(line, ':');
    size_t length = colon != NULL ? (size_t)(colon - line) : strlen(line);
    jv_strptrstrip(&line, &length);
    return length == strlen(name) && jv_strncasecmp(line, name, length) == 0;
}

void jv_http_remove_header(jvhttprequest *request, const char *name)
{
    for (jvlistlink *link = request->headers.head; link != NULL; link = link->next) {
        jvhttp_header *header = (jvhttp_header *)link;
        if (jv_http_header_is(header->line, name)) {
            jv_list_remove(&request->headers, header);
            jv_free(header->line);
            jv_free(header);
            return;
        }
    }
}

void jv_http_set_timeout(jvhttp *http, int32_t seconds, uint32_t microseconds)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(microseconds < 1000000);
    http->preparereq->timeout_seconds = seconds < 0 ? -1 : seconds;
    http->preparereq->timeout_microseconds = seconds < 0 ? 0 : microseconds;
    jv_timeout_set(http->preparereq->timeout, seconds, microseconds);
}

void jv_http_set_idle_timeout(jvhttp *http, int32_t seconds, uint32_t microseconds)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(microseconds < 1000000);
    http->preparereq->idle_seconds = seconds < 0 ? -1 : seconds;
    http->preparereq->idle_microseconds = seconds < 0 ? 0 : microseconds;
    jv_timeout_set(http->preparereq->idle, seconds, microseconds);
}

/* The record proxy setters write: the active one while the proxy callback runs. */
static jvhttprequest *proxy_target(jvhttp *http)
{
    return http->in_proxy_callback && http->active != NULL ? http->active : http->preparereq;
}

jv_error jv_http_set_proxy(jvhttp *http, const char *host, int port)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(port >= 0 && port <= 65535);
    JV_ASSERT(host == NULL || port > 0);
    jvhttprequest *r = proxy_target(http);
    jv_free(r->proxy_user);
    jv_free(r->proxy_password);
    r->proxy_user = r->proxy_password = NULL;
    char *copy = NULL;
    if (host != NULL && (copy = jv_strdup(host)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for proxy hostname '%s'", host);
        return 12;
    }
    jv_free(r->proxy_host);
    r->proxy_host = copy;
    r->proxy_port = port;
    return 0;
}

jv_error jv_http_set_proxy_with_auth(jvhttp *http, const char *host, int port, const char *user,
                                     const char *password)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(user != NULL);
    char *user_copy = jv_strdup(user);
    char *password_copy = jv_strdup(password != NULL ? password : "");
    if (user_copy == NULL || password_copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for proxy auth");
        jv_free(user_copy);
        jv_free(password_copy);
        return 12;
    }
    jv_error result = jv_http_set_proxy(http, host, port);
    if (result == 0 && user_copy[0] != '\0') {
        jvhttprequest *r = proxy_target(http);
        r->proxy_user = user_copy;
        r->proxy_password = password_copy;
        return 0;
    }
    jv_free(user_copy);
    jv_free(password_copy);
    return result;
}

void jv_http_set_proxy_callback(jvhttp *http, jvhttp_proxy_callback callback, void *user_data)
{
    JV_ASSERT(http != NULL);
    http->preparereq->proxy_callback = callback;
    http->preparereq->proxy_user_data = user_data;
}

void jv_http_enable_system_ca(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    http->preparereq->system_ca = 1;
}

static jv_error replace_text(char **field, const char *value)
{
    if ((*field == NULL && value == NULL) || (*field != NULL && value != NULL && strcmp(*field, value) == 0))
        return 0;
    char *copy = NULL;
    if (value != NULL && (copy = jv_strdup(value)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for copy of the value");
        return 12;
    }
    jv_free(*field);
    *field = copy;
    return 0;
}

jv_error jv_http_set_ca_filename(jvhttp *http, const char *filename)
{
    JV_ASSERT(http != NULL);
    return replace_text(&http->preparereq->ca_file, filename);
}

jv_error jv_http_set_ca_path(jvhttp *http, const char *path)
{
    JV_ASSERT(http != NULL);
    return replace_text(&http->preparereq->ca_path, path);
}

void jv_http_set_response_body_callback(jvhttp *http, jvhttp_body_callback callback, void *user_data)
{
    JV_ASSERT(http != NULL);
    http->preparereq->body_callback = callback;
    http->preparereq->body_user_data = user_data;
}

void jv_http_set_upload_progress_callback(jvhttp *http, jvhttp_progress_callback callback, void *user_data)
{
    JV_ASSERT(http != NULL);
    http->preparereq->upload.callback = callback;
    http->preparereq->upload.user_data = user_data;
}

void jv_http_set_download_progress_callback(jvhttp *http, jvhttp_progress_callback callback, void *user_data)
{
    JV_ASSERT(http != NULL);
    http->preparereq->download.callback = callback;
    http->preparereq->download.user_data = user_data;
}

void jv_http_set_progress_callbacks(jvhttp *http, jvhttp_progress_callback upload, void *upload_user_data,
                                    jvhttp_progress_callback download, void *download_user_data)
{
    jv_http_set_upload_progress_callback(http, upload, upload_user_data);
    jv_http_set_download_progress_callback(http, download, download_user_data);
}

/* ---- progress ---- */

enum progress_message { PROGRESS_UPLOAD, PROGRESS_DOWNLOAD, PROGRESS_IN_LOOP };

static void progress_call(jvhttp *http, jvhttp_progress *progress, int force, enum progress_message message)
{
    jvhttprequest *r = http->active;
    if (r == NULL || progress->callback == NULL)
        return;
    if (!force) {
        if (jv_timeout_check(r->progress, NULL, NULL) != 1)
            return;
        JV_LOG(JV_LOG_LEVEL_TRACE, message == PROGRESS_UPLOAD ? "upload progress callback is due"
                                                               : "download progress callback is due");
    }
    jv_timeout_set(r->progress, 1, 0);
    int answer = progress->callback(progress->so_far, progress->expected, progress->user_data);
    if (answer == 0)
        return;
    if (message == PROGRESS_UPLOAD)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "The upload progress callback returned %d, aborting the transfer", answer);
    else if (message == PROGRESS_DOWNLOAD)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "The download progress callback returned %d, aborting the transfer", answer);
    else
        JV_LOG(JV_LOG_LEVEL_FAILURE, "The progress callback returned %d, aborting the transfer", answer);
    jv_http_abort(http);
}

void jv_http_progress_upload_check(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    if (http->active != NULL)
        progress_call(http, &http->active->upload, 0, PROGRESS_UPLOAD);
}

void jv_http_progress_download_check(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    if (http->active != NULL)
        progress_call(http, &http->active->download, 0, PROGRESS_DOWNLOAD);
}

void jv_http_progress_upload_force(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    if (http->active != NULL)
        progress_call(http, &http->active->upload, 1, PROGRESS_UPLOAD);
}

void jv_http_progress_download_force(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    if (http->active != NULL)
        progress_call(http, &http->active->download, 1, PROGRESS_DOWNLOAD);
}

void jv_http_progress_restart(jvhttp *http, jvhttprequest *request)
{
    request->upload.expected = request->download.expected = -1;
    request->upload.so_far = request->download.so_far = 0;
    if (request->download.callback != NULL)
        progress_call(http, &request->download, 1, PROGRESS_IN_LOOP);
}

/* ---- timers ---- */

/* Keeps in (*s, *us) the earlier of itself and (s, us); -1 seconds is no limit. */
static void earliest(int32_t *s, uint32_t *us, int32_t s2, uint32_t us2)
{
    if (s2 < 0)
        return;
    if (*s < 0 || s2 < *s || (s2 == *s && us2 < *us)) {
        *s = s2;
        *us = us2;
    }
}

jv_error jv_http_timeout_check(jvhttp *http, int32_t *seconds, uint32_t *microseconds)
{
    JV_ASSERT(http != NULL);
    int32_t s = -1;
    uint32_t us = 0;
    jv_error result = 0;
    jvhttprequest *r = http->active;
    if (r == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_timeout_check: no active request set");
        result = JV_ERROR_INTERNAL;
    } else {
        int32_t ts;
        uint32_t tus;
        if (jv_timeout_check(r->timeout, &ts, &tus) == 1) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "the full transfer timer expired");
            result = 62;
        }
        earliest(&s, &us, ts, tus);
        if (jv_timeout_check(r->idle, &ts, &tus) == 1 && result == 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "idle timeout occurred");
            result = JV_ERROR_TIMED_OUT;
        }
        earliest(&s, &us, ts, tus);
        jv_timeout_check(r->progress, &ts, &tus);
        earliest(&s, &us, ts, tus);
    }
    if (seconds != NULL)
        *seconds = s;
    if (microseconds != NULL)
        *microseconds = us;
    return result;
}

static jvhttprequest *active_or_prepared(jvhttp *http)
{
    return http->active != NULL ? http->active : http->preparereq;
}

void jv_http_timeout_reset(jvhttp *http, int32_t *seconds, uint32_t *microseconds)
{
    JV_ASSERT(http != NULL);
    jv_timeout_reset(active_or_prepared(http)->timeout, seconds, microseconds);
}

void jv_http_get_idle_timeout(jvhttp *http, int32_t *seconds, uint32_t *microseconds)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(seconds != NULL && microseconds != NULL);
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_get_idle_timeout: no active request set");
        *seconds = 0;
        *microseconds = 0;
        return;
    }
    *seconds = http->active->idle_seconds;
    *microseconds = http->active->idle_microseconds;
}

void jv_http_reset_idle_timeout(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_reset_idle_timeout: no active request set");
        return;
    }
    jv_timeout_set(http->active->idle, http->active->idle_seconds, http->active->idle_microseconds);
}

/* ---- results ---- */

/* Abort comes from other threads than the one performing: the active
   request pointer is handed over atomically. */
static void set_active(jvhttp *http, jvhttprequest *request)
{
    __atomic_store_n(&http->active, request, __ATOMIC_RELEASE);
}

void jv_http_abort(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    jvhttprequest *active = __atomic_load_n(&http->active, __ATOMIC_ACQUIRE);
    if (active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_abort: no active request set");
        return;
    }
    atomic_store(&active->aborted, 1);
    JV_LOG(JV_LOG_LEVEL_PROGRESS, "aborting transfer");
}

int jv_http_is_aborted(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    jvhttprequest *active = __atomic_load_n(&http->active, __ATOMIC_ACQUIRE);
    if (active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_is_aborted: no active request set");
        return 0;
    }
    return atomic_load(&active->aborted);
}

int jv_http_get_status_code(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no active request set");
        return 0;
    }
    return http->active->status;
}

const char *jv_http_get_response_header(jvhttp *http, const char *name)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(name != NULL);
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no active request set");
        return NULL;
    }
    return jv_httpheaders_get(http->active->response_headers, name);
}

jv_error jv_http_get_response_header_int(jvhttp *http, const char *name, uint32_t *value)
{
    JV_ASSERT(value != NULL);
    const char *text = jv_http_get_response_header(http, name);
    if (text == NULL) {
        *value = 0xFFFFFFFFu;
        return JV_ERROR_NOT_FOUND;
    }
    uint64_t number = 0;
    for (; isdigit((unsigned char)*text); text++) {
        number = number * 10 + (uint64_t)(*text - '0');
        if (number > 0xFFFFFFFFu) {
            *value = 0xFFFFFFFFu;
            return 34;
        }
    }
    *value = (uint32_t)number;
    return 0;
}

jv_error jv_http_get_response_body_and_size(jvhttp *http, unsigned char **data, size_t *size)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(data != NULL && size != NULL);
    *data = NULL;
    *size = 0;
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_get_response_body_and_size: no active request set");
        return 22;
    }
    if (http->active->response_data == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no response data available");
        return 22;
    }
    *data = jv_memdup(http->active->response_data, http->active->response_position);
    if (*data == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for response body (%lu bytes)",
               (unsigned long)http->active->response_position);
        return 12;
    }
    *size = http->active->response_position;
    return 0;
}

jv_error jv_http_get_response_body(jvhttp *http, char **body)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(body != NULL);
    *body = NULL;
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no active request set");
        return 22;
    }
    jvhttprequest *r = http->active;
    if (r->response_data == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no response data available");
        return 22;
    }
    if (r->response_position >= 0xFFFFFFFFu) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "body length too high, size would wrap around");
        return 34;
    }
    *body = jv_malloc(r->response_position + 1);
    if (*body == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for response body (%lu bytes)",
               (unsigned long)(r->response_position + 1));
        return 12;
    }
    memcpy(*body, r->response_data, r->response_position);
    (*body)[r->response_position] = '\0';
    return 0;
}

/* ---- back-end services ---- */

void jv_http_get_proxy(jvhttp *http, const char **host, int *port)
{
    JV_ASSERT(http != NULL);
    const char *h = NULL;
    int p = 0;
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_get_proxy: no active request set");
    } else {
        h = http->active->proxy_host;
        p = http->active->proxy_port;
    }
    if (host != NULL)
        *host = h;
    if (port != NULL)
        *port = p;
}

void jv_http_get_proxy_auth(jvhttp *http, const char **user, const char **password)
{
    JV_ASSERT(http != NULL);
    const char *u = NULL, *p = NULL;
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_get_proxy_auth: no active request set");
    } else {
        u = http->active->proxy_user;
        p = http->active->proxy_password;
    }
    if (user != NULL)
        *user = u;
    if (password != NULL)
        *password = p;
}

const char *jv_http_get_method(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(http->active != NULL);
    int method = http->active->method;
    if (method == JV_HTTP_METHOD_CUSTOM)
        return http->active->custom_method != NULL ? http->active->custom_method : "GET";
    if (method >= JV_HTTP_METHOD_GET && method <= JV_HTTP_METHOD_DELETE)
        return method_names[method];
    JV_LOG(JV_LOG_LEVEL_INPUT, "INTERNAL ERROR: Unrecognized method %u", (unsigned)method);
    return "GET";
}

void *jv_http_get_header(jvhttp *http, void *cursor, const char **line)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(line != NULL);
    jvlistlink *link = cursor == NULL ? http->preparereq->headers.head : ((jvlistlink *)cursor)->next;
    *line = link != NULL ? ((jvhttp_header *)link)->line : NULL;
    return link;
}

const void *jv_http_get_request_body(jvhttp *http, uint32_t *length)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(length != NULL);
    *length = http->preparereq->body_length;
    return http->preparereq->body;
}

void jv_http_get_ca_information(jvhttp *http, const char **filename, const char **path)
{
    JV_ASSERT(http != NULL);
    const char *f = NULL, *p = NULL;
    if (http->active == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "jv_http_get_ca_information: no active request set");
    } else {
        f = http->active->ca_file;
        p = http->active->ca_path;
    }
    if (filename != NULL)
        *filename = f;
    if (path != NULL)
        *path = p;
}

int jv_http_is_system_ca_enabled(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    return active_or_prepared(http)->system_ca;
}

void jv_http_set_status_code(jvhttp *http, int code)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(http->active != NULL);
    http->active->status = code;
}

jv_error jv_http_write_response_header(jvhttp *http, const char *name, const char *value)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(name != NULL);
    jvhttprequest *r = http->active;
    if (r == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no active request set");
        return 22;
    }
    jv_error result = jv_httpheaders_add(r->response_headers, name, value);
    if (value == NULL)
        return result;
    if (jv_strcasecmp(name, "content-length") == 0) {
        int64_t length = -1;
        jv_error parsed = jv_strtoi64(value, &length);
        if (parsed != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "parsing content-length '%s' failed, error %d (%s)", value, parsed,
                   jv_error_string(parsed));
            JV_LOG(JV_LOG_LEVEL_FAILURE, "considering the content length unknown");
            length = -1;
        }
        r->download.expected = length;
    } else if (jv_strcasecmp(name, "proxy-authenticate") == 0) {
        static const struct {
            const char *name;
            uint32_t bit;
        } schemes[] = {{"Basic", JV_HTTP_AUTH_BASIC},
                       {"Digest", JV_HTTP_AUTH_DIGEST},
                       {"NTLM", JV_HTTP_AUTH_NTLM},
                       {"Negotiate", JV_HTTP_AUTH_NEGOTIATE}};
        const char *text = value;
        size_t length = strlen(value);
        jv_strptrstrip(&text, &length);
        for (size_t k = 0; k < sizeof(schemes) / sizeof(schemes[0]); k++) {
            size_t n = strlen(schemes[k].name);
            if (length >= n && jv_strncasecmp(text, schemes[k].name, n) == 0) {
                r->auth_offered |= schemes[k].bit;
                break;
            }
        }
    }
    return result;
}

jv_error jv_http_write_response_body(jvhttp *http, const void *data, size_t size)
{
    JV_ASSERT(http != NULL);
    JV_ASSERT(data != NULL);
    JV_ASSERT(size > 0);
    jvhttprequest *r = http->active;
    if (r == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no active request set");
        return 22;
    }
    if (http->max_response_body > 0 && (uint64_t)r->download.so_far + size > http->max_response_body) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "response body exceeds the limit of %llu bytes",
               (unsigned long long)http->max_response_body);
        return 34;
    }
    /* Redirect and authentication answers: counted, never delivered. */
    int delivered = r->status != 301 && r->status != 302 && r->status != 401 && r->status != 407;
    if (delivered && r->body_callback != NULL) {
        jv_error answer = r->body_callback(data, size, r->body_user_data);
        if (answer != 0)
            return answer;
    } else if (delivered) {
        if (r->response_length - r->response_position < size) {
            unsigned char *grown = jv_realloc(r->response_data, r->response_position + size);
            if (grown == NULL) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for response body (%lu bytes)",
                       (unsigned long)(r->response_position + size));
                return 12;
            }
            r->response_data = grown;
            r->response_length = r->response_position + size;
        }
        memcpy(r->response_data + r->response_position, data, size);
        r->response_position += size;
    }
    if (size > (uint64_t)INT64_MAX - (uint64_t)r->download.so_far) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "The total data size is so large that it doesn't fit in a 64-bit signed integer");
        return 34;
    }
    r->download.so_far += (int64_t)size;
    progress_call(http, &r->download, 0, PROGRESS_IN_LOOP);
    return 0;
}

void jv_http_clear_response(jvhttp *http)
{
    jvhttprequest *r = http->active;
    if (r == NULL)
        return;
    jv_httpheaders_clear(r->response_headers);
    jv_free(r->response_data);
    r->response_data = NULL;
    r->response_length = r->response_position = 0;
}

void jv_http_set_active_request(jvhttp *http, jvhttprequest *request)
{
    JV_ASSERT(http != NULL);
    set_active(http, request);
}

/* ---- performing ---- */

/* The download progress check and the timeout check between the steps of the loop. */
static jv_error loop_checks(jvhttp *http)
{
    progress_call(http, &http->active->download, 0, PROGRESS_IN_LOOP);
    jv_error result = jv_http_timeout_check(http, NULL, NULL);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "a timeout occurred");
    return result;
}

static jv_error run_proxy_callback(jvhttp *http, jvhttprequest *r)
{
    jvurl *url = jv_url_create();
    if (url == NULL)
        return 12;
    jv_error result = jv_url_set_url(url, r->base_url != NULL ? r->base_url : "");
    if (result != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to parse URL '%s', error %d (%s)", r->base_url ? r->base_url : "",
               result, jv_error_string(result));
    } else {
        http->in_proxy_callback = 1;
        result = r->proxy_callback(http, jv_url_get_scheme(url), jv_url_get_host(url), jv_url_get_port(url),
                                   r->proxy_user_data);
        http->in_proxy_callback = 0;
        if (result != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "the proxy callback returned error %d (%s)", result,
                   jv_error_string(result));
    }
    jv_url_destroy(url);
    return result;
}

/* Whether two URLs name the same scheme, host and port (parse failures: not the same). */
static int same_origin(jvurl *a, jvurl *b)
{
    return jv_strcasecmp(jv_url_get_scheme(a), jv_url_get_scheme(b)) == 0 &&
           jv_strcasecmp(jv_url_get_host(a), jv_url_get_host(b)) == 0 && jv_url_get_port(a) == jv_url_get_port(b);
}

/* A redirect may not step down from https to http, and the caller's credentials go only
 * to the origin they were given for. */
static jv_error check_redirect(jvhttprequest *r, const char *target)
{
    jvurl *from = jv_url_create();
    jvurl *to = jv_url_create();
    if (from == NULL || to == NULL) {
        if (from != NULL)
            jv_url_destroy(from);
        if (to != NULL)
            jv_url_destroy(to);
        return 12;
    }
    int parsed = r->base_url != NULL && jv_url_set_url(from, r->base_url) == 0 && jv_url_set_url(to, target) == 0;
    jv_error result = 0;
    if (parsed && jv_strcasecmp(jv_url_get_scheme(from), "https") == 0 &&
        jv_strcasecmp(jv_url_get_scheme(to), "http") == 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "refusing redirect from https to http");
        result = 71;
    } else if (!parsed || !same_origin(from, to)) {
        for (jvlistlink *link = r->headers.head; link != NULL;) {
            jvhttp_header *header = (jvhttp_header *)link;
            link = link->next;
            if (jv_http_header_is(header->line, "authorization") || jv_http_header_is(header->line, "cookie")) {
                jv_list_remove(&r->headers, header);
                jv_free(header->line);
                jv_free(header);
            }
        }
    }
    jv_url_destroy(from);
    jv_url_destroy(to);
    return result;
}

/* Takes the redirect's Location and makes it the URL of the next request. */
static jv_error follow_redirect(jvhttp *http, jvhttprequest *r)
{
    const char *location = jv_httpheaders_get(r->response_headers, "location");
    if (location == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "Redirect without Location header");
        return 71;
    }
    char *target = location[0] == '/' ? jv_strdupf("%s%s", r->base_url != NULL ? r->base_url : "", location)
                                      : jv_strdup(location);
    if (target == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the redirect URL '%s%s'", r->base_url, location);
        return 12;
    }
    jv_error result = check_redirect(r, target);
    if (result == 0) {
        result = jv_http_set_url(http, target);
        if (result != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Unable to set the redirect URL '%s'", target);
    }
    jv_free(target);
    return result;
}

void jv_http_auth_clear(jvhttprequest *request)
{
    request->auth_offered = request->auth_index = request->auth_current = request->auth_step = 0;
    jv_ntlm_destroy(request->ntlm);
    request->ntlm = NULL;
}

static void arm_timers(jvhttprequest *r)
{
    jv_timeout_set(r->timeout, r->timeout_seconds, r->timeout_microseconds);
    jv_timeout_set(r->idle, r->idle_seconds, r->idle_microseconds);
    jv_timeout_set(r->progress, r->upload.callback != NULL || r->download.callback != NULL ? 1 : -1, 0);
    jv_http_auth_clear(r);
}

void jv_http_set_follow_redirects(jvhttp *http, int follow)
{
    JV_ASSERT(http != NULL);
    http->no_redirects = !follow;
}

void jv_http_set_max_response_body(jvhttp *http, uint64_t bytes)
{
    JV_ASSERT(http != NULL);
    http->max_response_body = bytes;
}

jv_error jv_http_perform(jvhttp *http)
{
    JV_ASSERT(http != NULL);
    jvhttprequest *r = http->preparereq;
    set_active(http, r);
    arm_timers(r);
    unsigned redirects = 0;
    jv_error result;
    for (;;) {
        jv_http_progress_restart(http, r);
        if (http->perform == NULL) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "The HTTP implementation does not support performing an operation");
            result = JV_ERROR_UNSUPPORTED;
            break;
        }
        jv_http_clear_response(http);
        r->status = 0;
        if ((result = loop_checks(http)) != 0)
            break;
        if (r->proxy_callback != NULL && (result = run_proxy_callback(http, r)) != 0)
            break;
        if ((result = loop_checks(http)) != 0)
            break;
        result = http->perform(http);
        jv_http_auth_clear(r);
        jv_http_remove_header(r, "proxy-authorization");
        if (result != 0 || (r->status != 301 && r->status != 302))
            break;
        JV_LOG(JV_LOG_LEVEL_TRACE, "Got HTTP redirect (301/302)");
        if (http->no_redirects) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "redirect not followed: this request object follows none");
            break;
        }
        if ((result = loop_checks(http)) != 0 || (result = follow_redirect(http, r)) != 0)
            break;
        if (++redirects >= JV_HTTP_MAX_REDIRECTS) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Too many redirects (%u)", redirects);
            result = 34;
            break;
        }
    }
    atomic_store(&r->aborted, 0);
    headers_free(r);
    jv_http_auth_clear(r);
    return result;
}

jvhttp *jv_http_perform_async(jvhttp *http, jvhttp_completion_callback completion, void *user_data,
                              jv_error *error)
{
    JV_ASSERT(http != NULL && completion != NULL && error != NULL);
    jvhttprequest *fresh = request_create(http);
    if (fresh == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create new jvhttp request context");
        *error = 12;
        return NULL;
    }
    jvhttprequest *r = http->preparereq;
    arm_timers(r);
    jvhttprequest *saved_active = http->active;
    set_active(http, r);
    jv_http_progress_restart(http, r);
    int taken = 0;
    *error = 0;
    if (http->perform_async == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "The HTTP implementation does not support performing an asynchronous operation");
        *error = JV_ERROR_UNSUPPORTED;
    } else {
        jv_http_clear_response(http);
        if (r->proxy_callback == NULL || (*error = run_proxy_callback(http, r)) == 0) {
            r->completion = completion;
            r->completion_user_data = user_data;
            r->status = 0;
            taken = http->perform_async(http, r, error);
            JV_ASSERT(taken || *error != 0);
        }
    }
    set_active(http, saved_active);
    http->preparereq = fresh;
    if (!taken) {
        request_destroy(r);
        return NULL;
    }
    return http;
}

void jv_http_complete_request(jvhttp *http, jvhttprequest *request, jv_error error)
{
    JV_ASSERT(http != NULL && request != NULL);
    JV_ASSERT(request != http->preparereq);
    set_active(http, request);
    if (request->completion != NULL)
        request->completion(http, error, request->completion_user_data);
    set_active(http, NULL);
    request_destroy(request);
}

/* ---- downloads ---- */

static jv_error write_to_file(const void *data, size_t size, void *user_data)
{
    size_t written = fwrite(data, 1, size, (FILE *)user_data);
    if (written != size) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "short write %lu/%lu bytes", (unsigned long)written, (unsigned long)size);
        return JV_ERROR_WRITE;
    }
    return 0;
}

jv_error jv_http_generic_get_url_to_fileptr_with_timeout(const char *url, FILE *file, int32_t seconds,
                                                         uint32_t microseconds, jvhttp_create_function create)
{
    JV_ASSERT(url != NULL && file != NULL && create != NULL);
    jvhttp *http = create();
    if (http == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create the HTTP context");
        return JV_ERROR_GENERIC;
    }
    jv_error result = jv_http_set_url(http, url);
    if (result != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set the URL, error %d (%s)", result, jv_error_string(result));
    } else {
        jv_http_set_response_body_callback(http, write_to_file, file);
        jv_http_set_timeout(http, seconds, seconds < 0 ? 0 : microseconds);
        result = jv_http_perform(http);
        if (result != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to download, error %d (%s)", result, jv_error_string(result));
        } else if (jv_http_get_status_code(http) != 200) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "The HTTP server returned status code %d", jv_http_get_status_code(http));
            result = JV_ERROR_GENERIC;
        }
    }
    jv_http_destroy(http);
    return result;
}

jv_error jv_http_generic_get_url_to_file(const char *url, const char *filename, jvhttp_create_function create)
{
    JV_ASSERT(url != NULL && filename != NULL && create != NULL);
    FILE *file = jv_file_create_binary(filename);
    if (file == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create the output file '%s'", filename);
        return JV_ERROR_WRITE;
    }
    jv_error result = jv_http_generic_get_url_to_fileptr_with_timeout(url, file, -1, 0, create);
    if (jv_file_close(file) != 0 && result == 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to close the output file '%s'", filename);
        result = JV_ERROR_WRITE;
    }
    return result;
}
