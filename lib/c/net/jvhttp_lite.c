/* Plain HTTP/1.0 back end of jvhttp over one TCP connection handle per perform: request
 * line, Host, the caller's lines, Content-Length and body out; status line, headers and
 * body in. Every wait is bounded by the object's timers. Runs on the performing thread. */
#include <string.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvurl.h"
#include "lib/c/net/jvhttp_exchange.h"
#include "lib/c/net/jvhttp_internal.h"
#include "lib/c/util/jvassert.h"

/* One line or one body piece at a time: the caller's body callback never sees more. */
#define LITE_BUFFER_SIZE 4096
/* Counts whole requests in one perform, the first included, so at most nine are resent. It ends
   the loop with a proxy that answers every attempt with 407. */
#define LITE_MAX_SENDS 10

/* The URL is kept as text beside the exchange because a proxy is sent the full URL and the log
   messages quote it. */
typedef struct jvhttp_lite {
    jvhttp_exchange x;
    char *url;
} jvhttp_lite;

/* Runs inside jv_http_exchange_perform, which closes the connection afterwards, so the early
   returns here need no cleanup of their own. */
static jv_error lite_exchange(jvhttp *http, void *context, jvurl *url)
{
    jvhttp_lite *lite = context;
    if (strcmp(jv_url_get_scheme(url), "http") != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the URL '%s' must start with http://", lite->url);
        return JV_ERROR_UNSUPPORTED;
    }
    const char *host = jv_url_get_host(url);
    unsigned port = (unsigned)jv_url_get_port(url);
    const char *target = jv_url_get_localpart(url);
    const char *proxy_host = NULL;
    int proxy_port = 0;
    jv_http_get_proxy(http, &proxy_host, &proxy_port);
    const char *connect_host = host;
    unsigned connect_port = port;
    if (proxy_host != NULL) {
        connect_host = proxy_host;
        connect_port = (unsigned)proxy_port;
        target = lite->url;
    }
    jv_error result = jv_http_exchange_aborted(http);
    if (result != 0)
        return result;
    if (connect_port == 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no port to connect to for '%s'", lite->url);
        return 22;
    }
    result = jv_http_exchange_connect(http, &lite->x, connect_host, connect_port);
    if (result != 0) {
        if (proxy_host != NULL)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "connecting to proxy %s port %u failed, error %d (%s)", proxy_host,
                   connect_port, result, jv_error_string(result));
        return result;
    }
    for (int sends = 1;; sends++) {
        if ((result = jv_http_exchange_round_trip(http, &lite->x, target, host, port, 80, 0)) != 0)
            return result;
        /* Settled from the response just read, before jv_http_handle_auth_request turns to the
           next attempt. */
        int closed = jv_http_exchange_closes(http, &lite->x);
        /* Returning 0 means a complete response arrived, not that the server agreed. A 407 that
           cannot be answered, or the tenth one, is left for the caller to see in the status code. */
        if (jv_http_get_status_code(http) != 407 || sends >= LITE_MAX_SENDS ||
            jv_http_handle_auth_request(http) != 0)
            return 0;
        lite->x.buffer_position = lite->x.buffer_use = 0;
        /* A proxy that ends the connection after its 407 gets the answer on a new one. */
        if (closed) {
            /* Must come before the connect, which replaces x.connection without destroying the old
               handle. If the 407 left the connection open, the next request goes out on it. */
            jv_http_exchange_close(&lite->x);
            if ((result = jv_http_exchange_connect(http, &lite->x, connect_host, connect_port)) != 0) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "connecting to proxy %s port %u failed, error %d (%s)", connect_host,
                       connect_port, result, jv_error_string(result));
                return result;
            }
        }
    }
}

static jv_error lite_perform(jvhttp *http)
{
    jvhttp_lite *lite = jv_http_get_context(http);
    return jv_http_exchange_perform(http, &lite->x, lite->url, lite_exchange, lite);
}

/* Drops the connection and any buffered bytes but keeps the URL and the receive buffer, so the
   object can perform again. */
static jv_error lite_reset(jvhttp *http)
{
    jvhttp_lite *lite = jv_http_get_context(http);
    jv_http_exchange_close(&lite->x);
    lite->x.buffer_position = lite->x.buffer_use = 0;
    return 0;
}

static jv_error lite_set_url(jvhttp *http, const char *url)
{
    jvhttp_lite *lite = jv_http_get_context(http);
    return jv_http_exchange_copy_url(&lite->url, url);
}

/* The exchange is embedded in lite, so its buffer and connection must go before lite itself is
   freed. */
static void lite_destroy(void *context)
{
    jvhttp_lite *lite = context;
    if (lite == NULL)
        return;
    jv_http_exchange_release(&lite->x);
    jv_free(lite->url);
    jv_free(lite);
}

jvhttp *jv_http_lite_create(void)
{
    jvhttp *http = jv_http_generic_create();
    if (http == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create generic jvhttp context");
        return NULL;
    }
    jvhttp_lite *lite = jv_cmalloc(sizeof(*lite));
    if (lite == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvhttp lite context");
        jv_http_destroy(http);
        return NULL;
    }
    /* The destroy callback is not installed yet, so lite has to be freed by hand here, separately
       from the generic object. */
    if (jv_http_exchange_init(&lite->x, LITE_BUFFER_SIZE) != 0) {
        jv_free(lite);
        jv_http_destroy(http);
        return NULL;
    }
    /* From here on the object owns lite, and lite_destroy releases it. The context is set only
       once the exchange is ready, so the callbacks never meet a half-built one. */
    jv_http_set_context(http, lite);
    jv_http_set_destroy_callback(http, lite_destroy);
    jv_http_set_reset_callback(http, lite_reset);
    jv_http_set_url_callback(http, lite_set_url);
    jv_http_set_perform_callback(http, lite_perform);
    return http;
}
