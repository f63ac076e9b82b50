/* TLS handles whose certificate decision belongs to the caller (library-internal): the
 * HTTPS back end builds its own trust store and policy on the same binding. */
#ifndef JVLIB_JVTLS_CHECKED_H
#define JVLIB_JVTLS_CHECKED_H

#include "jvlib/jvhandle.h"
#include "jvlib/jvtls.h"

/* Decides on the finished handshake of ssl (an OpenSSL SSL object): 0 accepts, any other
 * code refuses and becomes the wrap's result. */
typedef jv_error (*jv_tls_openssl_check)(jvtls_openssl *binding, void *ssl, const char *host, void *user_data);

/* Like jv_tls_openssl_client_wrap, with no trust source loaded: check decides right after
 * the handshake, before the handle is returned. */
jv_error jv_tls_openssl_client_wrap_checked(jvtls_openssl *binding, jvhandle **out, jvhandle *handle,
                                            const char *host, jv_tls_openssl_check check, void *user_data);
/* A function of the bound "libssl.so.3" (in_crypto 0) or "libcrypto.so.3" (1), or NULL. */
void *jv_tls_openssl_symbol(jvtls_openssl *binding, int in_crypto, const char *name);

#endif
