/* The HTTP/1.0 exchange over one connection handle (library-internal): what the plain
 * back end and the HTTPS back end share. Every wait is bounded by the object's timers;
 * failures are logged where they happen. Runs on the performing thread. */
#ifndef JVLIB_NET_JVHTTP_EXCHANGE_H
#define JVLIB_NET_JVHTTP_EXCHANGE_H

#include <stddef.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvurl.h"

typedef struct jvhttp_exchange {
    char *buffer;
    size_t buffer_length;
    size_t buffer_position; /* undelivered body bytes: [position, use) */
    size_t buffer_use;
    jvhandle *connection; /* owned; NULL between performs */
    int peer_closed;      /* the last body ended at the peer's close */
} jvhttp_exchange;

/* One request on a parsed URL, run by a back end. */
typedef jv_error (*jvhttp_exchange_run)(jvhttp *http, void *context, jvurl *url);

/* A back end's perform: "no URL set" (22) without a URL, else the URL parsed and run,
 * then the buffer emptied and the connection dropped whatever the outcome. */
jv_error jv_http_exchange_perform(jvhttp *http, jvhttp_exchange *x, const char *url_text, jvhttp_exchange_run run,
                                  void *context);
/* Replaces *slot with a copy of url; 0 or 12. */
jv_error jv_http_exchange_copy_url(char **slot, const char *url);

/* A receive buffer of at least 4096 bytes (a whole line); 0 or 12. */
jv_error jv_http_exchange_init(jvhttp_exchange *x, size_t buffer_length);
void jv_http_exchange_release(jvhttp_exchange *x);
/* Drops the connection (also when there is none). */
void jv_http_exchange_close(jvhttp_exchange *x);
/* 125 with "the transfer was aborted" when the object was aborted, else 0. */
jv_error jv_http_exchange_aborted(jvhttp *http);
/* A new TCP connection to host and port as x->connection. */
jv_error jv_http_exchange_connect(jvhttp *http, jvhttp_exchange *x, const char *host, unsigned port);
jv_error jv_http_exchange_send(jvhttp *http, jvhttp_exchange *x, const void *data, size_t length);
jv_error jv_http_exchange_send_text(jvhttp *http, jvhttp_exchange *x, const char *text);
/* Request line, Host (":port" unless it is default_port), the object's header lines (no
 * proxy-authorization line when tunnelled), Content-Length and the body. */
jv_error jv_http_exchange_send_request(jvhttp *http, jvhttp_exchange *x, const char *method, const char *target,
                                      const char *host, unsigned port, unsigned default_port, int tunnelled);
/* The status line into the object's status code (71 when malformed). */
jv_error jv_http_exchange_read_status(jvhttp *http, jvhttp_exchange *x);
/* Header lines up to the empty one into the object's response headers. */
jv_error jv_http_exchange_read_headers(jvhttp *http, jvhttp_exchange *x);
/* The body to the object's sink: content-length bytes when announced, else up to the
 * peer's close (a close before the announced length is 214). */
jv_error jv_http_exchange_read_body(jvhttp *http, jvhttp_exchange *x);
/* One request and its whole response on x's connection: the abort check, send_request,
 * then the status, headers and body. peer_closed starts clear. */
jv_error jv_http_exchange_round_trip(jvhttp *http, jvhttp_exchange *x, const char *target, const char *host,
                                     unsigned port, unsigned default_port, int tunnelled);
/* Whether the connection is finished after this response (the peer closed it, or said
 * "connection: close"). */
int jv_http_exchange_closes(jvhttp *http, const jvhttp_exchange *x);

#endif
