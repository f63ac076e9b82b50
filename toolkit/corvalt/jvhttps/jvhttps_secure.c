/* The https:// path: a TCP connection to the server, or a CONNECT tunnel through the proxy
 * (one credential round when it answers 407), TLS on it with the certificate decided
 * before the request leaves, then the HTTP/1.0 exchange inside. Runs on the performing
 * thread. */
#include <stdint.h>
#include <string.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvtls.h"
#include "jvlib/jvurl.h"
#include "lib/c/net/jvhttp_exchange.h"
#include "lib/c/net/jvhttp_internal.h"
#include "toolkit/corvalt/jvhttps/jvhttps_internal.h"
#include "toolkit/corvalt/jvtls/jvtls_checked.h"

#define BODY_LIMIT 2147483648u /* 2^31 */

static jv_error connect_to(jvhttp *http, jvhttps *h, const char *host, unsigned port, const char *what)
{
    jv_error result = jv_http_exchange_connect(http, &h->x, host, port);
    if (result != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s %s port %u failed, error %d (%s)", what, host, port, result,
               jv_error_string(result));
        result = jv_https_connect_error(result);
    }
    return result;
}

/* The CONNECT request, with the proxy's credentials when an authentication step left them. */
static jv_error send_connect(jvhttp *http, jvhttps *h, const char *host, unsigned port)
{
    /* keep-alive: a credential round, NTLM's above all, belongs to one connection */
    char *head = jv_strdupf("CONNECT %s:%u HTTP/1.0\r\nHost: %s:%u\r\nProxy-Connection: keep-alive\r\n", host,
                            port, host, port);
    if (head == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for request");
        return 12;
    }
    jv_error result = jv_http_exchange_send_text(http, &h->x, head);
    jv_free(head);
    const char *line;
    for (void *cursor = jv_http_get_header(http, NULL, &line); cursor != NULL && result == 0;
         cursor = jv_http_get_header(http, cursor, &line)) {
        if (jv_http_header_is(line, "proxy-authorization") &&
            (result = jv_http_exchange_send_text(http, &h->x, line)) == 0)
            result = jv_http_exchange_send_text(http, &h->x, "\r\n");
    }
    if (result == 0)
        result = jv_http_exchange_send_text(http, &h->x, "\r\n");
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "sending the CONNECT request failed, error %d (%s)", result,
               jv_error_string(result));
    return result;
}

/* Whether the proxy keeps the connection after its answer: HTTP/1.0 ends it unless the
 * answer says keep-alive. */
static int keeps_connection(jvhttp *http, const jvhttp_exchange *x)
{
    if (x->peer_closed)
        return 0;
    const char *names[] = {"proxy-connection", "connection"};
    for (size_t k = 0; k < sizeof names / sizeof names[0]; k++) {
        const char *value = jv_http_get_response_header(http, names[k]);
        if (value == NULL)
            continue;
        size_t length = strlen(value);
        jv_strptrstrip(&value, &length);
        return length == 10 && jv_strncasecmp(value, "keep-alive", 10) == 0;
    }
    return 0;
}

/* 0 with *open set when the proxy opened the tunnel; 0 with *open clear when the perform
 * ends with the proxy's answer (a second 407, or no method left); else the error. */
static jv_error open_tunnel(jvhttp *http, jvhttps *h, const char *host, unsigned port, const char *proxy_host,
                            unsigned proxy_port, int *open)
{
    *open = 0;
    int credentials_sent = 0;
    for (;;) {
        h->x.peer_closed = 0;
        jv_error result;
        if ((result = jv_http_exchange_aborted(http)) != 0 || (result = send_connect(http, h, host, port)) != 0 ||
            (result = jv_http_exchange_read_status(http, &h->x)) != 0 ||
            (result = jv_http_exchange_read_headers(http, &h->x)) != 0)
            return result;
        int status = jv_http_get_status_code(http);
        if (status >= 200 && status < 300) {
            jv_http_clear_response(http); /* the caller sees the server's answer, not the proxy's */
            jv_http_set_status_code(http, 0);
            *open = 1;
            return 0;
        }
        if ((result = jv_http_exchange_read_body(http, &h->x)) != 0)
            return result;
        if (status != 407) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "the proxy %s port %u refused the tunnel to %s port %u, HTTP status %d",
                   proxy_host, proxy_port, host, port, status);
            return JV_ERROR_CANNOT_CONNECT;
        }
        JV_LOG(JV_LOG_LEVEL_TRACE, "got HTTP status code 407 from the proxy, authentication required");
        /* One credential round: NTLM's challenge reply belongs to the round its negotiate
         * message opened. */
        jvhttprequest *r = http->active;
        int ntlm_reply = credentials_sent && r->auth_current == JV_HTTP_AUTH_NTLM && r->auth_step == 1;
        if (credentials_sent && !ntlm_reply)
            return 0;
        const char *user = NULL, *password = NULL;
        jv_http_get_proxy_auth(http, &user, &password);
        if (user == NULL || user[0] == '\0') {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "No proxy credentials provided");
            return 22;
        }
        result = jv_http_handle_auth_request(http);
        if (result == JV_ERROR_NOT_FOUND) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "all proxy authentication methods failed");
            return 0;
        }
        if (result != 0)
            return result;
        credentials_sent = 1;
        h->x.buffer_position = h->x.buffer_use = 0;
        if (!keeps_connection(http, &h->x)) {
            jv_http_exchange_close(&h->x);
            if ((result = connect_to(http, h, proxy_host, proxy_port, "reconnecting to proxy")) != 0)
                return result;
        }
    }
}

/* TLS on the open connection; the handle takes the TCP connection with it. */
static jv_error secure(jvhttp *http, jvhttps *h, const char *host)
{
    int32_t s;
    uint32_t us;
    jv_error result = jv_http_timeout_check(http, &s, &us);
    if (result != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "a timeout occurred");
        return result;
    }
    /* the handshake's reads wait at most what the object's timers allow */
    jv_handle_set_read_timeout(h->x.connection, s, us);
    const char *ca_file = NULL, *ca_path = NULL;
    jv_http_get_ca_information(http, &ca_file, &ca_path);
    jvhttps_policy policy = {h->trust, ca_file, ca_path, jv_http_is_system_ca_enabled(http),
                             jv_http_deprecated_is_invalid_tls_certificate_name_allowed(http)};
    jvhandle *tls = NULL;
    result = jv_tls_openssl_client_wrap_checked(jv_https_trust_binding(h->trust), &tls, h->x.connection, host,
                                                jv_https_trust_check, &policy);
    if (result != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "TLS connection to %s failed, error %d (%s)", host, result,
               jv_error_string(result));
        return result;
    }
    jv_tls_openssl_set_autodestroy(tls);
    h->x.connection = tls;
    jv_http_reset_idle_timeout(http);
    jv_http_progress_download_check(http);
    return 0;
}

jv_error jv_https_secure_exchange(jvhttp *http, jvhttps *h, jvurl *url)
{
    uint32_t body_length = 0;
    (void)jv_http_get_request_body(http, &body_length);
    if (body_length >= BODY_LIMIT) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the size of the request body exceeds the maximum supported (2^31-1)");
        return 34;
    }
    const char *host = jv_url_get_host(url);
    unsigned port = (unsigned)jv_url_get_port(url);
    const char *target = jv_url_get_localpart(url);
    const char *proxy_host = NULL;
    int proxy_port = 0;
    jv_http_get_proxy(http, &proxy_host, &proxy_port);
    int proxied = proxy_host != NULL && proxy_host[0] != '\0';
    jv_error result = jv_http_exchange_aborted(http);
    if (result != 0)
        return result;
    if (proxied) {
        int open = 0;
        if ((result = connect_to(http, h, proxy_host, (unsigned)proxy_port, "connecting to proxy")) != 0 ||
            (result = open_tunnel(http, h, host, port, proxy_host, (unsigned)proxy_port, &open)) != 0 || !open)
            return result;
    } else if ((result = connect_to(http, h, host, port, "connecting to")) != 0) {
        return result;
    }
    if ((result = jv_http_exchange_aborted(http)) != 0 || (result = secure(http, h, host)) != 0)
        return result;
    return jv_http_exchange_round_trip(http, &h->x, target, host, port, 443, 1);
}
