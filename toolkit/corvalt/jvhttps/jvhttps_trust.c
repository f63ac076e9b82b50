/* The HTTPS certificate policy: the server's chain must end at a certificate of the CA
 * file (every certificate there is a trust anchor), or at a system root when system CAs
 * are enabled and no CA file is set; each certificate of the chain that names extended
 * key usages must name a server one; the host must match unless the deprecated switch is
 * on. Decided on the finished handshake, before any request byte leaves. The OpenSSL
 * functions come from the run-time binding. Used by one performing thread at a time. */
#include <arpa/inet.h>
#include <stddef.h>
#include <string.h>

#include "jvlib/jvfile.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvpem2der.h"
#include "jvlib/jvstring.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvhttps/jvhttps_trust.h"
#include "toolkit/corvalt/jvtls/jvtls_checked.h"

/* Decides whether a server's certificate is accepted, by calling OpenSSL through function pointers
   looked up at run time. jv_https_trust_create fills those pointers from trust_table, and the
   engine it returns must outlive each check that uses it. jv_https_trust_check looks at the server
   certificate's name and dates first, then fills a fresh store from the CA file or the system
   roots and passes it to verify_chain, which also walks the finished chain for usages. The first
   failure ends the decision, and the store is freed again, so no anchor carries over from one
   connection to the next. */
#define V_FLAG_PARTIAL_CHAIN 0x80000ul
/* No OpenSSL header is included to check these numbers, so they must equal the loaded library's
   own. verify_chain turns this error and the next into 221 instead of 216. */
#define V_ERR_CERT_NOT_YET_VALID 9
#define V_ERR_CERT_HAS_EXPIRED 10
#define NID_EXT_KEY_USAGE 126
/* With this flag X509_check_host takes a wildcard only as a whole label: a lone * can stand for
   www, but w* cannot. */
#define CHECK_FLAG_NO_PARTIAL_WILDCARDS 0x4u

/* Server authentication, and the two server-gated-cryptography usages that old
 * certificates carry instead. */
static const char *const server_usages[] = {"1.3.6.1.5.5.7.3.1", "1.3.6.1.4.1.311.10.3.3", "2.16.840.1.113730.4.1"};

/* OpenSSL's types appear as void pointers because its headers are not included. A signature that
   differs from the library's would go unnoticed at build time and make the call undefined. A
   member added here also needs a row in trust_table, or it stays null from the jv_calloc. */
typedef struct trust_functions {
    void *(*d2i_X509)(void **, const unsigned char **, long);
    void *(*X509_STORE_new)(void);
    void (*X509_STORE_free)(void *);
    int (*X509_STORE_add_cert)(void *, void *);
    int (*X509_STORE_set_default_paths)(void *);
    int (*X509_STORE_set_flags)(void *, unsigned long);
    void *(*X509_STORE_CTX_new)(void);
    int (*X509_STORE_CTX_init)(void *, void *, void *, void *);
    void (*X509_STORE_CTX_free)(void *);
    int (*X509_verify_cert)(void *);
    int (*X509_STORE_CTX_get_error)(void *);
    void *(*X509_STORE_CTX_get0_chain)(void *);
    void *(*SSL_get_peer_cert_chain)(const void *);
    void *(*SSL_get_peer_certificate)(const void *);
    int (*X509_check_host)(void *, const char *, size_t, unsigned int, char **);
    int (*X509_check_ip_asc)(void *, const char *, unsigned int);
    void *(*X509_get_ext_d2i)(const void *, int, int *, int *);
    int (*sk_num)(const void *);
    void *(*sk_value)(const void *, int);
    int (*OBJ_obj2txt)(char *, int, const void *, int);
    void (*EXTENDED_KEY_USAGE_free)(void *);
    void (*X509_free)(void *);
    int (*X509_cmp_current_time)(const void *);
    const void *(*X509_get0_notBefore)(const void *);
    const void *(*X509_get0_notAfter)(const void *);
    const char *(*X509_verify_cert_error_string)(long);
} trust_functions;

/* The pointers in f lead into the libraries held by binding, so the two are released together.
   Once jv_https_trust_create returns an engine, each row of the table has been found, which is why
   the checks call through f without testing for null. */
struct jvhttps_trust {
    jvtls_openssl *binding;
    trust_functions f;
};

typedef struct trust_entry {
    const char *names[2]; /* the name, then a fallback */
    /* Selects the library searched: 1 for crypto, 0 for the SSL one, where the two SSL_ functions
       live. */
    int in_crypto;
    /* Byte position of the member in trust_functions that receives the pointer, as computed by TF. */
    size_t offset;
} trust_entry;

#define TF(field) offsetof(trust_functions, field)
/* A row with one name leaves the second null, meaning no fallback. Both names of a pair must share
   signature and ownership, since callers cannot tell which was found: either peer certificate
   function hands over a reference to free, while either chain function only lends its stack. */
static const trust_entry trust_table[] = {
    {{"d2i_X509"}, 1, TF(d2i_X509)},
    {{"X509_STORE_new"}, 1, TF(X509_STORE_new)},
    {{"X509_STORE_free"}, 1, TF(X509_STORE_free)},
    {{"X509_STORE_add_cert"}, 1, TF(X509_STORE_add_cert)},
    {{"X509_STORE_set_default_paths"}, 1, TF(X509_STORE_set_default_paths)},
    {{"X509_STORE_set_flags"}, 1, TF(X509_STORE_set_flags)},
    {{"X509_STORE_CTX_new"}, 1, TF(X509_STORE_CTX_new)},
    {{"X509_STORE_CTX_init"}, 1, TF(X509_STORE_CTX_init)},
    {{"X509_STORE_CTX_free"}, 1, TF(X509_STORE_CTX_free)},
    {{"X509_verify_cert"}, 1, TF(X509_verify_cert)},
    {{"X509_STORE_CTX_get_error"}, 1, TF(X509_STORE_CTX_get_error)},
    {{"X509_STORE_CTX_get0_chain", "X509_STORE_CTX_get_chain"}, 1, TF(X509_STORE_CTX_get0_chain)},
    {{"SSL_get_peer_cert_chain"}, 0, TF(SSL_get_peer_cert_chain)},
    {{"SSL_get1_peer_certificate", "SSL_get_peer_certificate"}, 0, TF(SSL_get_peer_certificate)},
    {{"X509_check_host"}, 1, TF(X509_check_host)},
    {{"X509_check_ip_asc"}, 1, TF(X509_check_ip_asc)},
    {{"X509_get_ext_d2i"}, 1, TF(X509_get_ext_d2i)},
    {{"OPENSSL_sk_num", "sk_num"}, 1, TF(sk_num)},
    {{"OPENSSL_sk_value", "sk_value"}, 1, TF(sk_value)},
    {{"OBJ_obj2txt"}, 1, TF(OBJ_obj2txt)},
    {{"EXTENDED_KEY_USAGE_free"}, 1, TF(EXTENDED_KEY_USAGE_free)},
    {{"X509_free"}, 1, TF(X509_free)},
    {{"X509_cmp_current_time"}, 1, TF(X509_cmp_current_time)},
    {{"X509_get0_notBefore", "X509_get_notBefore"}, 1, TF(X509_get0_notBefore)},
    {{"X509_get0_notAfter", "X509_get_notAfter"}, 1, TF(X509_get0_notAfter)},
    {{"X509_verify_cert_error_string"}, 1, TF(X509_verify_cert_error_string)},
};

jvhttps_trust *jv_https_trust_create(void)
{
    jvhttps_trust *trust = jv_calloc(1, sizeof *trust);
    if (trust == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the TLS engine");
        return NULL;
    }
    if ((trust->binding = jv_tls_openssl_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to load the OpenSSL libraries");
        jv_free(trust);
        return NULL;
    }
    /* All or nothing: one symbol missing under both its names gives up the whole engine, so a
       check can never meet a half-filled table. */
    for (size_t k = 0; k < sizeof trust_table / sizeof trust_table[0]; k++) {
        const trust_entry *e = &trust_table[k];
        void *found = jv_tls_openssl_symbol(trust->binding, e->in_crypto, e->names[0]);
        if (found == NULL && e->names[1] != NULL)
            found = jv_tls_openssl_symbol(trust->binding, e->in_crypto, e->names[1]);
        if (found == NULL) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find function '%s' in OpenSSL library", e->names[0]);
            jv_tls_openssl_destroy(trust->binding);
            jv_free(trust);
            return NULL;
        }
        /* The pointer's bytes are copied because ISO C defines no conversion from void * to a
           function pointer. This relies on the two having the same size and representation. */
        memcpy((char *)&trust->f + e->offset, &found, sizeof found);
    }
    return trust;
}

void jv_https_trust_destroy(jvhttps_trust *trust)
{
    if (trust == NULL)
        return;
    /* The binding goes first, as its pointer is read out of the block freed next. */
    jv_tls_openssl_destroy(trust->binding);
    jv_free(trust);
}

/* Lends the binding to the TLS wrapper. The engine keeps ownership, so the caller must not destroy
   it. */
jvtls_openssl *jv_https_trust_binding(jvhttps_trust *trust) { return trust->binding; }

/* Adds one DER certificate to the store as an anchor. The caller keeps der and frees it; a parse
   failure and a refused insertion both give 202. */
static jv_error add_der(const trust_functions *f, void *store, const unsigned char *der, size_t length)
{
    /* d2i_X509 moves the pointer it is given past the bytes it read, hence the separate variable. */
    const unsigned char *p = der;
    void *certificate = f->d2i_X509(NULL, &p, (long)length);
    if (certificate == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create certificate context");
        return 202;
    }
    int added = f->X509_STORE_add_cert(store, certificate);
    /* The store takes its own reference, so this one is dropped whether or not the insertion
       worked. */
    f->X509_free(certificate);
    if (added != 1) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "adding the certificate to the store failed");
        return 202;
    }
    return 0;
}

/* Every certificate of the CA file into the store: PEM blocks, or the whole file as one
 * DER certificate when it holds no PEM block. */
static jv_error load_ca_file(const trust_functions *f, void *store, const char *ca_file, const char *ca_path)
{
    /* A path counts only when no file is set; with both set, the file is loaded and the path
       ignored. */
    if (ca_file == NULL && ca_path != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "setting the CA path is unsupported");
        return 205;
    }
    if (ca_file == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no CA filename set");
        return 22;
    }
    void *data = NULL;
    size_t length = 0;
    if (jv_file_data_load(ca_file, &data, &length) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read CA certificate file '%s'", ca_file);
        return 202;
    }
    jv_error result;
    jvpem2der *pem = jv_pem2der_create(data, length, &result);
    /* Here 207 means that no PEM block was found, which leads to the DER attempt. Other errors
       from the PEM reader are final. */
    if (pem == NULL && result == 207) {
        if ((result = add_der(f, store, data, length)) != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "loading certificate file '%s' failed, error %d (%s)", ca_file, result,
                   jv_error_string(result));
    } else if (pem == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to convert PEM to DER, error %d (%s)", result, jv_error_string(result));
    } else {
        for (;;) {
            unsigned char *der = NULL;
            size_t der_length = 0;
            result = jv_pem2der_next(pem, &der, &der_length);
            /* 204 marks the end of the blocks, not a failure. A file with three certificates gives
               three blocks and then 204 on the fourth call, which becomes 0. */
            if (result == 204) {
                result = 0;
                break;
            }
            if (result != 0) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "conversion from PEM to DER failed, error %d (%s)", result,
                       jv_error_string(result));
                break;
            }
            result = add_der(f, store, der, der_length);
            /* Each converted block belongs to this loop, so it is freed before the result is
               tested and the break below cannot leak it. */
            jv_free(der);
            if (result != 0) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "loading converted DER certificate failed, error %d (%s)", result,
                       jv_error_string(result));
                break;
            }
        }
        jv_pem2der_destroy(pem);
    }
    /* Freed only after the PEM reader that was created over this data is gone. */
    jv_free(data);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "reading the certificate file failed, error %d (%s)", result,
               jv_error_string(result));
    return result;
}

/* 0 when the certificate names no extended key usage or one of the server ones. */
static jv_error check_usage(const trust_functions *f, void *certificate)
{
    /* The decoded list is a new object that must be freed below, whereas sk_value only lends its
       entries. */
    void *usages = f->X509_get_ext_d2i(certificate, NID_EXT_KEY_USAGE, NULL, NULL);
    if (usages == NULL)
        return 0;
    /* Starts as refused, and one match is enough. A certificate that lists client authentication
       (1.3.6.1.5.5.7.3.2) and then server authentication (1.3.6.1.5.5.7.3.1) stays at 216 after
       the first entry and becomes 0 at the second. */
    jv_error result = 216;
    int count = f->sk_num(usages);
    for (int k = 0; k < count && result != 0; k++) {
        char oid[80] = "";
        /* The last argument asks for the dotted number instead of a name, which is the form
           server_usages holds. An identifier too long for the buffer is cut, and at 79 characters
           it cannot equal one of the shorter entries. */
        if (f->OBJ_obj2txt(oid, (int)sizeof oid, f->sk_value(usages, k), 1) <= 0)
            continue;
        for (size_t u = 0; u < sizeof server_usages / sizeof server_usages[0]; u++)
            if (strcmp(oid, server_usages[u]) == 0)
                result = 0;
    }
    f->EXTENDED_KEY_USAGE_free(usages);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_INPUT, "the certificate is not meant for servers (no server authentication usage)");
    return result;
}

/* Parses only and makes no DNS query. The result picks the kind of certificate entry compared: IP
   addresses for a literal, DNS names otherwise. Sixteen bytes hold an IPv6 address and so an IPv4
   one too. */
static int is_ip_literal(const char *host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

static jv_error check_name(const trust_functions *f, void *certificate, const char *host)
{
    /* a URL writes an IPv6 address in brackets */
    size_t length = strlen(host);
    /* "[::1]" has length 5, so three characters are copied from the second one on, giving "::1".
       Without this, inet_pton would reject the brackets and the address would be compared as a DNS
       name. */
    char *bare = length >= 2 && host[0] == '[' && host[length - 1] == ']' ? jv_strndup(host + 1, length - 2)
                                                                          : jv_strdup(host);
    if (bare == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the host name");
        return 12;
    }
    int matched = is_ip_literal(bare) ? f->X509_check_ip_asc(certificate, bare, 0)
                                      : f->X509_check_host(certificate, bare, strlen(bare),
                                                           CHECK_FLAG_NO_PARTIAL_WILDCARDS, NULL);
    jv_free(bare);
    /* OpenSSL answers 1 for a match, 0 for none and a negative number for an error; everything but
       1 is refused. */
    if (matched != 1) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "certificate name does not match, verification failed, host %s", host);
        return 215;
    }
    return 0;
}

/* Looks at the server's own certificate only. Expired certificates further up are found by
   X509_verify_cert, and verify_chain gives them the same 221. */
static jv_error check_dates(const trust_functions *f, void *certificate)
{
    /* The comparison is negative for a time in the past and positive for one in the future, so an
       end in the past or a start in the future refuses the certificate. */
    if (f->X509_cmp_current_time(f->X509_get0_notAfter(certificate)) < 0 ||
        f->X509_cmp_current_time(f->X509_get0_notBefore(certificate)) > 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "Certificate date is invalid");
        return 221;
    }
    return 0;
}

/* The chain from the server's certificate to a root of the store, and the usage of each
 * certificate on it. */
static jv_error verify_chain(const trust_functions *f, void *store, void *certificate, void *untrusted)
{
    void *context = f->X509_STORE_CTX_new();
    /* The certificates in untrusted are what the server sent: they may help to build the chain but
       do not count as anchors. The store stays the caller's to free. */
    if (context == NULL || f->X509_STORE_CTX_init(context, store, certificate, untrusted) != 1) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create the chain verification context");
        if (context != NULL)
            f->X509_STORE_CTX_free(context);
        return 202;
    }
    jv_error result = 0;
    if (f->X509_verify_cert(context) != 1) {
        int error = f->X509_STORE_CTX_get_error(context);
        JV_LOG(JV_LOG_LEVEL_INPUT, "certificate verification failed, error %d (%s)", error,
               f->X509_verify_cert_error_string(error));
        /* An expired intermediate gives error 10 and so 221; an unknown issuer gives 216. */
        result = error == V_ERR_CERT_HAS_EXPIRED || error == V_ERR_CERT_NOT_YET_VALID ? 221 : 216;
    } else {
        /* The chain is lent by the context, so the walk must end before the context is freed. It
           runs from the server's certificate up to and including the anchor, and stops at the
           first one with a wrong usage. */
        void *chain = f->X509_STORE_CTX_get0_chain(context);
        int count = chain != NULL ? f->sk_num(chain) : 0;
        for (int k = 0; k < count && result == 0; k++)
            result = check_usage(f, f->sk_value(chain, k));
    }
    f->X509_STORE_CTX_free(context);
    return result;
}

/* Called back by the TLS wrapper with the policy that secure built on its stack, so the policy
   must not be kept after the return. */
jv_error jv_https_trust_check(jvtls_openssl *binding, void *ssl, const char *host, void *user_data)
{
    (void)binding;
    const jvhttps_policy *policy = user_data;
    JV_ASSERT(policy != NULL && policy->trust != NULL);
    const trust_functions *f = &policy->trust->f;
    /* A CA path alone also counts as pinned. It then fails in load_ca_file and the connection is
       refused, instead of falling back to the system roots. */
    int pinned = policy->ca_file != NULL || policy->ca_path != NULL;
    if (!pinned && !policy->system_ca) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "Connection succeeded using a system CA but use of them is not enabled");
        return 216;
    }
    /* This is a counted reference. From here on there is no early return, so that each outcome
       reaches the X509_free at the end. */
    void *certificate = f->SSL_get_peer_certificate(ssl);
    if (certificate == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "the server sent no certificate");
        return 216;
    }
    jv_error result = 0;
    /* The order settles which error is reported: a certificate that is both expired and issued for
       another host gives 215, or 221 when the name check is off. */
    if (!policy->allow_invalid_name)
        result = check_name(f, certificate, host);
    if (result == 0)
        result = check_dates(f, certificate);
    void *store = NULL;
    if (result == 0 && (store = f->X509_STORE_new()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create a memory based certificate store");
        result = 12;
    }
    if (result == 0 && pinned) {
        /* every certificate of the file is an anchor, as a pinned intermediate should be */
        jv_error loaded = load_ca_file(f, store, policy->ca_file, policy->ca_path);
        /* Must be set before verify_chain, because without it OpenSSL accepts only a self-signed
           certificate as the end of the chain. */
        if (loaded == 0)
            f->X509_STORE_set_flags(store, V_FLAG_PARTIAL_CHAIN);
        if (loaded != 0 || (loaded = verify_chain(f, store, certificate, f->SSL_get_peer_cert_chain(ssl))) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Checking against the pinned certificate failed, error %d (%s)", loaded,
                   jv_error_string(loaded));
            /* Only the date error keeps its number. An unreadable CA file (202) or an unsupported
               path (205) reaches the caller as 216, with the true cause in the log. */
            result = loaded == 221 ? 221 : 216;
        }
    } else if (result == 0) {
        if (f->X509_STORE_set_default_paths(store) != 1) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to load the system CA certificates");
            result = 202;
        } else {
            result = verify_chain(f, store, certificate, f->SSL_get_peer_cert_chain(ssl));
        }
    }
    if (store != NULL)
        f->X509_STORE_free(store);
    f->X509_free(certificate);
    return result;
}
