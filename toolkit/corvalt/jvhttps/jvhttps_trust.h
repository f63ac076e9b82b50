/* The HTTPS back end's certificate policy over the run-time OpenSSL binding
 * (library-internal). One trust engine per request object, used by its performing thread. */
#ifndef JVLIB_JVHTTPS_TRUST_H
#define JVLIB_JVHTTPS_TRUST_H

#include "jvlib/jverror.h"
#include "jvlib/jvtls.h"

typedef struct jvhttps_trust jvhttps_trust;

/* What the request object says about trust for one connection. */
typedef struct jvhttps_policy {
    jvhttps_trust *trust;
    const char *ca_file;    /* the only roots when set: PEM certificates or one DER certificate */
    const char *ca_path;    /* unsupported: with no CA file every connection is refused */
    int system_ca;          /* the system roots, only when there is no CA file */
    int allow_invalid_name; /* the deprecated switch: no host check */
} jvhttps_policy;

/* Binds the OpenSSL functions the policy needs; NULL when the libraries cannot be loaded. */
jvhttps_trust *jv_https_trust_create(void);
void jv_https_trust_destroy(jvhttps_trust *trust);
jvtls_openssl *jv_https_trust_binding(jvhttps_trust *trust);
/* The decision on a finished handshake (a jv_tls_openssl_check; user_data is the
 * jvhttps_policy): 0, 215 name, 221 date, 216 untrusted root, wrong usage or no trust
 * source allowed, 12 memory, 202 an OpenSSL call failed. */
jv_error jv_https_trust_check(jvtls_openssl *binding, void *ssl, const char *host, void *user_data);

#endif
