/* The HTTPS back end's context (library-internal); used by the performing thread. */
#ifndef JVLIB_JVHTTPS_INTERNAL_H
#define JVLIB_JVHTTPS_INTERNAL_H

#include "jvlib/jvhttp.h"
#include "jvlib/jvurl.h"
#include "lib/c/net/jvhttp_exchange.h"
#include "toolkit/corvalt/jvhttps/jvhttps_trust.h"

typedef struct jvhttps {
    jvhttp_exchange x;    /* receive buffer and the connection of the running perform */
    char *url;            /* the back end's copy of the current URL */
    jvhttps_trust *trust; /* made at the first https:// perform, kept until destroy */
} jvhttps;

/* One https:// request: TCP (or a CONNECT tunnel through the proxy), TLS with the trust
 * decision, then the HTTP/1.0 exchange over it. */
jv_error jv_https_secure_exchange(jvhttp *http, jvhttps *h, jvurl *url);
/* A connect failure as the back end reports it: 201, 62, 210, 125 and 12 stay, anything
 * else is 200. */
jv_error jv_https_connect_error(jv_error error);

#endif
