/* The request record and object behind jvhttp, shared by the generic part, proxy
 * authentication and the deprecated switches (library-internal). */
#ifndef JVLIB_NET_JVHTTP_INTERNAL_H
#define JVLIB_NET_JVHTTP_INTERNAL_H

/* Tests include this from C++, where GCC's <stdatomic.h> is C-only. */
#ifdef __cplusplus
#include <atomic>
using std::atomic_int;
#else
#include <stdatomic.h>
#endif

#include "jvlib/jvhttp.h"
#include "jvlib/jvhttpheaders.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvtimeout.h"
#include "lib/c/net/jvntlm.h"

typedef struct jvhttp_progress {
    jvhttp_progress_callback callback;
    void *user_data;
    int64_t expected;
    int64_t so_far;
} jvhttp_progress;

/* One request header line, owned. */
typedef struct jvhttp_header {
    jvlistlink link;
    char *line;
} jvhttp_header;

struct jvhttprequest {
    jvhttp *owner;
    jvhttp_proxy_callback proxy_callback;
    void *proxy_user_data;
    char *proxy_host;
    int proxy_port;
    char *proxy_user;
    char *proxy_password;
    uint32_t auth_offered;
    uint32_t auth_index;
    uint32_t auth_current;
    uint32_t auth_step;
    jvntlm *ntlm; /* between the NTLM negotiate step and the challenge reply */
    int32_t timeout_seconds;
    uint32_t timeout_microseconds;
    jvtimeout *timeout;
    int32_t idle_seconds;
    uint32_t idle_microseconds;
    jvtimeout *idle;
    int system_ca;
    char *ca_file;
    char *ca_path;
    char *base_url;
    int method;
    char *custom_method;
    int status;
    atomic_int aborted; /* set by jv_http_abort from any thread */
    jvtimeout *progress;
    jvhttp_progress upload;
    jvhttp_progress download;
    jvlist headers; /* of jvhttp_header */
    unsigned char *body;
    uint32_t body_length;
    jvhttpheaders *response_headers;
    jvhttp_body_callback body_callback;
    void *body_user_data;
    unsigned char *response_data;
    size_t response_length;
    size_t response_position;
    jvhttp_completion_callback completion;
    void *completion_user_data;
    int allow_invalid_name;
};

struct jvhttp {
    void *async_context;
    jvhttprequest *preparereq;
    jvhttprequest *active;
    int in_proxy_callback;
    void *context;
    jvhttp_destroy_callback destroy;
    jvhttp_reset_callback reset;
    jvhttp_url_callback url;
    jvhttp_perform_callback perform;
    jvhttp_perform_async_callback perform_async;
    int no_redirects; /* a 301/302 ends the perform instead of being followed */
    uint64_t max_response_body; /* 0: no limit */
};

/* Empties the active request's response headers and body (before a resend). */
void jv_http_clear_response(jvhttp *http);
/* Appends a copy of a header line to the record's list; 0 or 12. */
jv_error jv_http_append_header(jvhttprequest *request, const char *line);
/* Removes the first request header line whose name (trimmed, any case) is name. */
void jv_http_remove_header(jvhttprequest *request, const char *name);
/* Whether the header line's name (text before ':', trimmed) equals name in any case. */
int jv_http_header_is(const char *line, const char *name);
/* Progress records back to (-1, 0), calling the download callback at once when set. */
void jv_http_progress_restart(jvhttp *http, jvhttprequest *request);
/* Asynchronous perform: the record goes to the back end's perform-async callback and the
 * object gets a fresh prepared request. The object, or NULL with *error. No back end of
 * this library installs the callback. */
jvhttp *jv_http_perform_async(jvhttp *http, jvhttp_completion_callback completion, void *user_data,
                              jv_error *error);
/* Clears the proxy-authentication state of a record and releases its NTLM context. */
void jv_http_auth_clear(jvhttprequest *request);

#endif
