/* The HTTPS back end of jvhttp: creation, the four back-end slots, the scheme dispatch and
 * the http:// path (plain HTTP/1.0, at most ten requests when a proxy keeps asking for
 * credentials). Runs on the performing thread. */
#include <string.h>

#include "jvlib/jvhttp.h"
#include "jvlib/jvhttps.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvurl.h"
#include "lib/c/net/jvhttp_exchange.h"
#include "lib/c/net/jvhttp_internal.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvhttps/jvhttps_internal.h"

#define HTTPS_BUFFER_SIZE 4096
#define HTTPS_MAX_AUTH_ROUNDS 10u

/* Meant for failures only: 0 is not among the kept codes and would come back as
   JV_ERROR_CANNOT_CONNECT. */
jv_error jv_https_connect_error(jv_error error)
{
    switch (error) {
    case 12:
    case 62:
    case 125:
    case JV_ERROR_TIMED_OUT:
    case JV_ERROR_RESOLVE_HOST:
        return error;
    default:
        return JV_ERROR_CANNOT_CONNECT;
    }
}

/* http://: to the host, or to the proxy with the whole URL as the target. A proxy's 407
 * is answered by the object's authentication; the connection is kept unless the proxy
 * ended it (NTLM's challenge belongs to it). */
static jv_error plain_exchange(jvhttp *http, jvhttps *h, jvurl *url)
{
    const char *host = jv_url_get_host(url);
    unsigned port = (unsigned)jv_url_get_port(url);
    const char *target = jv_url_get_localpart(url);
    const char *proxy_host = NULL;
    int proxy_port = 0;
    jv_http_get_proxy(http, &proxy_host, &proxy_port);
    /* An empty proxy name counts as no proxy, just like NULL. */
    int proxied = proxy_host != NULL && proxy_host[0] != '\0';
    const char *connect_host = proxied ? proxy_host : host;
    unsigned connect_port = proxied ? (unsigned)proxy_port : port;
    /* For a direct request the target is the local part, such as /a; a proxy needs the full URL to
       know where to forward it. host and port stay those of the URL in both cases. */
    if (proxied)
        target = h->url;
    /* Asked before connecting, so a perform that was already aborted opens no connection. */
    jv_error result = jv_http_exchange_aborted(http);
    if (result != 0)
        return result;
    if ((result = jv_http_exchange_connect(http, &h->x, connect_host, connect_port)) != 0) {
        if (proxied)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "connecting to proxy %s port %u failed, error %d (%s)", proxy_host,
                   connect_port, result, jv_error_string(result));
        return result;
    }
    for (unsigned rounds = 0;;) {
        if ((result = jv_http_exchange_round_trip(http, &h->x, target, host, port, 80, 0)) != 0)
            return result;
        /* A 407 that comes without a proxy in use is passed on like any other answer. */
        if (jv_http_get_status_code(http) != 407 || !proxied)
            return 0;
        JV_LOG(JV_LOG_LEVEL_TRACE, "got HTTP status code 407 from the proxy, authentication required");
        result = jv_http_handle_auth_request(http);
        /* With no method left to try, the 407 itself is the answer: the perform succeeds and the
           caller sees the status code. */
        if (result == JV_ERROR_NOT_FOUND) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "all proxy authentication methods failed");
            return 0;
        }
        if (result != 0)
            return result;
        /* Counts answered challenges. The tenth 407 brings rounds to 10 and ends the loop before
           an eleventh request is sent. */
        if (++rounds == HTTPS_MAX_AUTH_ROUNDS) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "exceeded %u proxy authentication retries", rounds);
            return 13;
        }
        /* Bytes left over from the 407 answer would otherwise be taken for the start of the next
           one. */
        h->x.buffer_position = h->x.buffer_use = 0;
        if (jv_http_exchange_closes(http, &h->x)) {
            jv_http_exchange_close(&h->x);
            if ((result = jv_http_exchange_connect(http, &h->x, connect_host, connect_port)) != 0) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "reconnecting to proxy %s port %u failed, error %d (%s)", connect_host,
                       connect_port, result, jv_error_string(result));
                return result;
            }
        }
    }
}

/* Drops the connection and buffered bytes but keeps the URL and the trust object for the next
   perform. */
static jv_error https_reset(jvhttp *http)
{
    jvhttps *h = jv_http_get_context(http);
    h->x.buffer_position = h->x.buffer_use = 0;
    jv_http_exchange_close(&h->x);
    return 0;
}

/* Passed to jv_http_exchange_perform() as the callback that carries out a request for the given
   URL. The scheme is compared exactly, so it has to be in lower case. */
static jv_error dispatch(jvhttp *http, void *context, jvurl *url)
{
    jvhttps *h = context;
    const char *scheme = jv_url_get_scheme(url);
    if (strcmp(scheme, "https") == 0) {
        if (h->trust == NULL && (h->trust = jv_https_trust_create()) == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create the TLS engine");
            return 202;
        }
        return jv_https_secure_exchange(http, h, url);
    }
    if (strcmp(scheme, "http") == 0)
        return plain_exchange(http, h, url);
    JV_LOG(JV_LOG_LEVEL_INPUT, "the URL '%s' must start with http:// or https://", h->url);
    return JV_ERROR_UNSUPPORTED;
}

static jv_error https_perform(jvhttp *http)
{
    jvhttps *h = jv_http_get_context(http);
    return jv_http_exchange_perform(http, &h->x, h->url, dispatch, h);
}

static jv_error https_set_url(jvhttp *http, const char *url)
{
    jvhttps *h = jv_http_get_context(http);
    return jv_http_exchange_copy_url(&h->url, url);
}

static void https_destroy(void *context)
{
    JV_ASSERT(context != NULL);
    jvhttps *h = context;
    jv_https_trust_destroy(h->trust);
    jv_http_exchange_release(&h->x);
    jv_free(h->url);
    jv_free(h);
}

jvhttp *jv_https_create(void)
{
    jvhttp *http = jv_http_generic_create();
    if (http == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create generic jvhttp context");
        return NULL;
    }
    /* Must be zeroed, since dispatch() takes a NULL trust as "not made yet" and https_destroy()
       may run before a URL is set. */
    jvhttps *h = jv_calloc(1, sizeof *h);
    if (h == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvhttps context");
        jv_http_destroy(http);
        return NULL;
    }
    /* From the destroy callback on, jv_http_destroy() releases h too. Before that point h must be
       freed by hand, after it never, or it would be freed twice. That is why the callbacks are set
       before the exchange is initialised. */
    jv_http_set_context(http, h);
    jv_http_set_destroy_callback(http, https_destroy);
    jv_http_set_reset_callback(http, https_reset);
    jv_http_set_url_callback(http, https_set_url);
    jv_http_set_perform_callback(http, https_perform);
    if (jv_http_exchange_init(&h->x, HTTPS_BUFFER_SIZE) != 0) {
        jv_http_destroy(http); /* the destroy slot frees the context */
        return NULL;
    }
    return http;
}

/* Nothing to undo: this file keeps no global state, and each trust object goes with its jvhttp
   object. */
void jv_https_uninit(void) {}
