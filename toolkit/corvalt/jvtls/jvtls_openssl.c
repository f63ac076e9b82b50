/* TLS over OpenSSL loaded at run time: the binding resolves every function by name once
 * per process (under a guard), and a TLS handle pumps ciphertext between two memory BIOs
 * and the wrapped connection handle. The certificate is decided right after the
 * handshake, before the caller can send a byte. A TLS handle is used by one thread at a
 * time. */
#include <limits.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvlibrary.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvtls.h"
#include "toolkit/corvalt/jvtls/jvtls_checked.h"
#include "toolkit/corvalt/jvtls/jvtls_match.h"

#define SSL_LIBRARY "libssl.so.3"
#define CRYPTO_LIBRARY "libcrypto.so.3"
#define TLS_BUFFER 4096u

#define OP_NO_SSLv2 0x01000000ul
#define OP_NO_SSLv3 0x02000000ul
#define OP_NO_TLSv1 0x04000000ul
#define OP_NO_TLSv1_1 0x10000000ul
#define CTRL_OPTIONS 32
#define CTRL_MODE 33
#define CTRL_SET_TLSEXT_HOSTNAME 55
#define MODE_AUTO_RETRY 4L
#define BIO_C_SET_BUF_MEM_EOF_RETURN 130
#define ERROR_SSL 1
#define ERROR_WANT_READ 2
#define ERROR_WANT_WRITE 3
#define ERROR_ZERO_RETURN 6
#define V_ERR_CERT_HAS_EXPIRED 10
#define V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT 18
#define NID_COMMON_NAME 13
#define NID_SUBJECT_ALT_NAME 85
#define GEN_DNS 2
#define GEN_IPADD 7

typedef struct general_name {
    int type;
    void *value;
} general_name;

/* One pointer per function, in resolution order. */
typedef struct openssl_functions {
    int (*SSL_library_init)(void);
    void (*SSL_load_error_strings)(void);
    void (*ERR_load_BIO_strings)(void);
    void (*OPENSSL_add_all_algorithms_noconf)(void);
    const void *(*client_method)(void);
    void *(*SSL_CTX_new)(const void *);
    uint64_t (*SSL_CTX_set_options)(void *, uint64_t);
    long (*SSL_CTX_ctrl)(void *, int, long, void *);
    void (*SSL_CTX_set_verify)(void *, int, void *);
    int (*SSL_CTX_set_cipher_list)(void *, const char *);
    int (*SSL_CTX_set_default_verify_paths)(void *);
    int (*SSL_CTX_load_verify_locations)(void *, const char *, const char *);
    const void *(*BIO_s_mem)(void);
    void *(*BIO_new)(const void *);
    long (*BIO_ctrl)(void *, int, long, void *);
    void *(*SSL_new)(void *);
    void (*SSL_set_bio)(void *, void *, void *);
    long (*SSL_ctrl)(void *, int, long, void *);
    void (*SSL_set_connect_state)(void *);
    int (*SSL_is_init_finished)(const void *);
    int (*SSL_do_handshake)(void *);
    int (*SSL_get_error)(const void *, int);
    void (*ERR_error_string_n)(unsigned long, char *, size_t);
    size_t (*BIO_ctrl_pending)(void *);
    int (*BIO_read)(void *, void *, int);
    int (*BIO_write)(void *, const void *, int);
    long (*SSL_get_verify_result)(const void *);
    const char *(*X509_verify_cert_error_string)(long);
    void *(*SSL_get_peer_certificate)(const void *);
    void *(*X509_get_subject_name)(const void *);
    int (*X509_NAME_get_text_by_NID)(void *, int, char *, int);
    void (*X509_free)(void *);
    void *(*X509_get_ext_d2i)(const void *, int, int *, int *);
    int (*sk_num)(const void *);
    void *(*sk_value)(const void *, int);
    const unsigned char *(*ASN1_STRING_data)(void *);
    int (*ASN1_STRING_length)(const void *);
    void (*GENERAL_NAMES_free)(void *);
    int (*SSL_write)(void *, const void *, int);
    int (*SSL_read)(void *, void *, int);
    void (*SSL_free)(void *);
    void (*SSL_CTX_free)(void *);
    void (*ERR_remove_state)(unsigned long);
    void (*ENGINE_cleanup)(void);
    void (*CONF_modules_unload)(int);
    void (*ERR_free_strings)(void);
    void (*EVP_cleanup)(void);
    void *(*SSL_COMP_get_compression_methods)(void);
    void (*CRYPTO_cleanup_all_ex_data)(void);
} openssl_functions;

struct jvtls_openssl {
    jvlibrary *ssl;
    jvlibrary *crypto;
    openssl_functions f;
};

enum { IN_SSL, IN_CRYPTO };
typedef struct function_entry {
    const char *names[3]; /* the name, then fallbacks */
    int library;
    int required;
    size_t offset;
} function_entry;

#define FN(field) offsetof(openssl_functions, field)
static const function_entry function_table[] = {
    {{"SSL_library_init"}, IN_SSL, 0, FN(SSL_library_init)},
    {{"SSL_load_error_strings"}, IN_SSL, 0, FN(SSL_load_error_strings)},
    {{"ERR_load_BIO_strings"}, IN_CRYPTO, 1, FN(ERR_load_BIO_strings)},
    {{"OPENSSL_add_all_algorithms_noconf"}, IN_CRYPTO, 0, FN(OPENSSL_add_all_algorithms_noconf)},
    /* TLS_client_method first: a new-style library negotiates 1.2 or 1.3 with it */
    {{"TLS_client_method", "TLSv1_2_client_method", NULL}, IN_SSL, 1, FN(client_method)},
    {{"SSL_CTX_new"}, IN_SSL, 1, FN(SSL_CTX_new)},
    {{"SSL_CTX_set_options"}, IN_SSL, 0, FN(SSL_CTX_set_options)},
    {{"SSL_CTX_ctrl"}, IN_SSL, 1, FN(SSL_CTX_ctrl)},
    {{"SSL_CTX_set_verify"}, IN_SSL, 1, FN(SSL_CTX_set_verify)},
    {{"SSL_CTX_set_cipher_list"}, IN_SSL, 1, FN(SSL_CTX_set_cipher_list)},
    {{"SSL_CTX_set_default_verify_paths"}, IN_SSL, 1, FN(SSL_CTX_set_default_verify_paths)},
    {{"SSL_CTX_load_verify_locations"}, IN_SSL, 1, FN(SSL_CTX_load_verify_locations)},
    {{"BIO_s_mem"}, IN_CRYPTO, 1, FN(BIO_s_mem)},
    {{"BIO_new"}, IN_CRYPTO, 1, FN(BIO_new)},
    {{"BIO_ctrl"}, IN_CRYPTO, 1, FN(BIO_ctrl)},
    {{"SSL_new"}, IN_SSL, 1, FN(SSL_new)},
    {{"SSL_set_bio"}, IN_SSL, 1, FN(SSL_set_bio)},
    {{"SSL_ctrl"}, IN_SSL, 1, FN(SSL_ctrl)},
    {{"SSL_set_connect_state"}, IN_SSL, 1, FN(SSL_set_connect_state)},
    {{"SSL_is_init_finished"}, IN_SSL, 1, FN(SSL_is_init_finished)},
    {{"SSL_do_handshake"}, IN_SSL, 1, FN(SSL_do_handshake)},
    {{"SSL_get_error"}, IN_SSL, 1, FN(SSL_get_error)},
    {{"ERR_error_string_n"}, IN_CRYPTO, 1, FN(ERR_error_string_n)},
    {{"BIO_ctrl_pending"}, IN_CRYPTO, 1, FN(BIO_ctrl_pending)},
    {{"BIO_read"}, IN_CRYPTO, 1, FN(BIO_read)},
    {{"BIO_write"}, IN_CRYPTO, 1, FN(BIO_write)},
    {{"SSL_get_verify_result"}, IN_SSL, 1, FN(SSL_get_verify_result)},
    {{"X509_verify_cert_error_string"}, IN_SSL, 0, FN(X509_verify_cert_error_string)},
    {{"SSL_get1_peer_certificate", "SSL_get_peer_certificate"}, IN_SSL, 1, FN(SSL_get_peer_certificate)},
    {{"X509_get_subject_name"}, IN_CRYPTO, 1, FN(X509_get_subject_name)},
    {{"X509_NAME_get_text_by_NID"}, IN_CRYPTO, 1, FN(X509_NAME_get_text_by_NID)},
    {{"X509_free"}, IN_CRYPTO, 1, FN(X509_free)},
    {{"X509_get_ext_d2i"}, IN_CRYPTO, 1, FN(X509_get_ext_d2i)},
    {{"OPENSSL_sk_num", "sk_num"}, IN_CRYPTO, 1, FN(sk_num)},
    {{"OPENSSL_sk_value", "sk_value"}, IN_CRYPTO, 1, FN(sk_value)},
    {{"ASN1_STRING_get0_data", "ASN1_STRING_data"}, IN_CRYPTO, 1, FN(ASN1_STRING_data)},
    {{"ASN1_STRING_length"}, IN_CRYPTO, 1, FN(ASN1_STRING_length)},
    {{"GENERAL_NAMES_free"}, IN_CRYPTO, 1, FN(GENERAL_NAMES_free)},
    {{"SSL_write"}, IN_SSL, 1, FN(SSL_write)},
    {{"SSL_read"}, IN_SSL, 1, FN(SSL_read)},
    {{"SSL_free"}, IN_SSL, 1, FN(SSL_free)},
    {{"SSL_CTX_free"}, IN_SSL, 1, FN(SSL_CTX_free)},
    {{"ERR_remove_state"}, IN_CRYPTO, 1, FN(ERR_remove_state)},
    {{"ENGINE_cleanup"}, IN_SSL, 0, FN(ENGINE_cleanup)},
    {{"CONF_modules_unload"}, IN_CRYPTO, 1, FN(CONF_modules_unload)},
    {{"ERR_free_strings"}, IN_CRYPTO, 0, FN(ERR_free_strings)},
    {{"EVP_cleanup"}, IN_CRYPTO, 0, FN(EVP_cleanup)},
    {{"SSL_COMP_get_compression_methods"}, IN_SSL, 1, FN(SSL_COMP_get_compression_methods)},
    {{"CRYPTO_cleanup_all_ex_data"}, IN_CRYPTO, 0, FN(CRYPTO_cleanup_all_ex_data)},
};

static pthread_mutex_t binding_guard = PTHREAD_MUTEX_INITIALIZER;
static jvtls_openssl *binding_instance;

static jv_error resolve(jvtls_openssl *b)
{
    for (size_t k = 0; k < sizeof function_table / sizeof function_table[0]; k++) {
        const function_entry *e = &function_table[k];
        void *found = NULL;
        for (int n = 0; n < 3 && e->names[n] != NULL && found == NULL; n++)
            found = jv_library_function(e->library == IN_SSL ? b->ssl : b->crypto, e->names[n]);
        if (found == NULL && e->required) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find function '%s' in OpenSSL library",
                   e->names[1] != NULL ? e->names[1] : e->names[0]);
            return 207;
        }
        memcpy((char *)&b->f + e->offset, &found, sizeof found);
    }
    if (b->f.X509_verify_cert_error_string == NULL)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "X509_verify_cert_error_string() was not found in OpenSSL library, error "
                                        "strings are not available");
    return 0;
}

static void unload(jvtls_openssl *b)
{
    if (b->crypto != NULL)
        jv_library_destroy(b->crypto);
    if (b->ssl != NULL)
        jv_library_destroy(b->ssl);
    jv_free(b);
}

jvtls_openssl *jv_tls_openssl_create(void)
{
    pthread_mutex_lock(&binding_guard);
    jvtls_openssl *b = binding_instance;
    if (b != NULL) {
        pthread_mutex_unlock(&binding_guard);
        return b;
    }
    b = jv_calloc(1, sizeof *b);
    jv_error result = 12;
    if (b != NULL && (b->ssl = jv_library_create(SSL_LIBRARY)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to load %s", SSL_LIBRARY);
    } else if (b != NULL && (b->crypto = jv_library_create(CRYPTO_LIBRARY)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to load %s", CRYPTO_LIBRARY);
    } else if (b != NULL && (result = resolve(b)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "fetching symbols from the OpenSSL library failed, error %d (%s)", result,
               jv_error_string(result));
    } else if (b != NULL) {
        /* Old-style libraries need explicit initialisation; new ones do it themselves. */
        if (b->f.SSL_library_init != NULL)
            b->f.SSL_library_init();
        if (b->f.SSL_load_error_strings != NULL)
            b->f.SSL_load_error_strings();
        b->f.ERR_load_BIO_strings();
        if (b->f.OPENSSL_add_all_algorithms_noconf != NULL)
            b->f.OPENSSL_add_all_algorithms_noconf();
        binding_instance = b;
        pthread_mutex_unlock(&binding_guard);
        return b;
    }
    if (b != NULL)
        unload(b);
    pthread_mutex_unlock(&binding_guard);
    return NULL;
}

void jv_tls_openssl_destroy(jvtls_openssl *binding) { (void)binding; }

void jv_tls_openssl_uninit(void)
{
    pthread_mutex_lock(&binding_guard);
    jvtls_openssl *b = binding_instance;
    binding_instance = NULL;
    pthread_mutex_unlock(&binding_guard);
    if (b == NULL)
        return;
    b->f.ERR_remove_state(0);
    if (b->f.ENGINE_cleanup != NULL)
        b->f.ENGINE_cleanup();
    b->f.CONF_modules_unload(1);
    if (b->f.ERR_free_strings != NULL)
        b->f.ERR_free_strings();
    if (b->f.EVP_cleanup != NULL)
        b->f.EVP_cleanup();
    b->f.SSL_COMP_get_compression_methods();
    if (b->f.CRYPTO_cleanup_all_ex_data != NULL)
        b->f.CRYPTO_cleanup_all_ex_data();
    unload(b);
}

typedef struct tlshandlectx {
    jvtls_openssl *binding;
    jvhandle *wrapped;
    int autodestroy;
    size_t buffer_length;
    unsigned char *buffer;
    void *ctx;
    void *in;
    void *out;
    void *ssl;
    int eof;
} tlshandlectx;

static const char *error_text(tlshandlectx *c, char text[120])
{
    text[0] = '\0';
    c->binding->f.ERR_error_string_n(0, text, 120);
    return text;
}

/* Moves pending ciphertext from the output BIO to the wrapped handle. */
static void flush_output(tlshandlectx *c)
{
    size_t pending;
    while ((pending = c->binding->f.BIO_ctrl_pending(c->out)) != 0) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "outbio: pending %lu", (unsigned long)pending);
        int n = c->binding->f.BIO_read(c->out, c->buffer, (int)c->buffer_length);
        if (n <= 0)
            return;
        size_t written = jv_handle_write(c->wrapped, c->buffer, (size_t)n);
        if (written != (size_t)n) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "short write, %lu/%lu bytes", (unsigned long)written, (unsigned long)n);
            return;
        }
    }
}

/* Ciphertext from the wrapped handle into the input BIO: 0, or the error. */
static jv_error feed_input(tlshandlectx *c)
{
    size_t n = jv_handle_read(c->wrapped, c->buffer, c->buffer_length);
    if (n == 0) {
        jv_error error = jv_handle_get_error(c->wrapped);
        return error != 0 ? error : 204;
    }
    int put = c->binding->f.BIO_write(c->in, c->buffer, (int)n);
    if (put != (int)n) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BIO_write() short write, %d/%d bytes", put, (int)n);
        return 214;
    }
    return 0;
}

static jv_error handshake(tlshandlectx *c)
{
    const openssl_functions *f = &c->binding->f;
    for (;;) {
        if (f->SSL_is_init_finished(c->ssl))
            return 0;
        int ret = f->SSL_do_handshake(c->ssl);
        JV_LOG(JV_LOG_LEVEL_TRACE, "SSL_do_handshake() returned %d", ret);
        flush_output(c);
        if (ret == 1)
            return 0;
        int error = f->SSL_get_error(c->ssl, ret);
        if (ret == 0) {
            char text[120];
            JV_LOG(JV_LOG_LEVEL_FAILURE, "%s() returned %d, error %d (%s)", "SSL_do_handshake", ret, error,
                   error_text(c, text));
            return 71; /* the peer ended the handshake */
        }
        if (error == ERROR_SSL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "OpenSSL reported a protocol error (SSL_ERROR_SSL)");
            return 71;
        }
        if (error != ERROR_WANT_READ) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unhandled error %d", error);
            return 205;
        }
        jv_error result = feed_input(c);
        if (result != 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "error %d (%s)", result, jv_error_string(result));
            return result;
        }
    }
}

static jv_error check_alt_names(tlshandlectx *c, void *certificate, const char *host)
{
    const openssl_functions *f = &c->binding->f;
    void *names = f->X509_get_ext_d2i(certificate, NID_SUBJECT_ALT_NAME, NULL, NULL);
    if (names == NULL)
        return 207;
    jv_error result = 215;
    int count = f->sk_num(names);
    for (int k = 0; k < count && result != 0; k++) {
        general_name *name = f->sk_value(names, k);
        if (name->type == GEN_DNS) {
            int length = f->ASN1_STRING_length(name->value);
            const unsigned char *data = f->ASN1_STRING_data(name->value);
            if (length < 0) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "negative namelen %d", length);
                continue;
            }
            /* a name with an embedded NUL cannot vouch for a host */
            if (memchr(data, 0, (size_t)length) != NULL)
                continue;
            char *text = jv_strndup((const char *)data, (size_t)length);
            if (text == NULL)
                return 12;
            result = jv_tls_openssl_match_name(host, text);
            jv_free(text);
        } else if (name->type == GEN_IPADD) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "GEN_IPADD unsupported");
        } else {
            JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "unrecognized type %d", name->type);
        }
    }
    f->GENERAL_NAMES_free(names);
    return result;
}

static jv_error check_certificate(tlshandlectx *c, const char *host)
{
    const openssl_functions *f = &c->binding->f;
    long verify = f->SSL_get_verify_result(c->ssl);
    if (verify != 0) {
        if (f->X509_verify_cert_error_string != NULL)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Certificate doesn't verify, SSL error %ld (%s)", verify,
                   f->X509_verify_cert_error_string(verify));
        else
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Certificate doesn't verify, SSL error %ld", verify);
        return verify == V_ERR_CERT_HAS_EXPIRED ? 221 : verify == V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ? 220 : 216;
    }
    void *certificate = f->SSL_get_peer_certificate(c->ssl);
    if (certificate == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "SSL_get_peer_certificate() failed");
        return 202;
    }
    void *subject = f->X509_get_subject_name(certificate);
    jv_error result;
    if (subject == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "X509_get_subject_name() failed");
        result = 202;
    } else if ((result = check_alt_names(c, certificate, host)) == 207) {
        char common_name[256] = "";
        f->X509_NAME_get_text_by_NID(subject, NID_COMMON_NAME, common_name, sizeof common_name);
        result = jv_tls_openssl_match_name(host, common_name);
        if (result != 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "common name '%s' does not match the host name '%s'", common_name, host);
    }
    f->X509_free(certificate);
    return result;
}

/* BIOs not yet handed to an SSL object (a set-up that failed half way). */
static void free_bios(tlshandlectx *c)
{
    void (*bio_free)(void *) = (void (*)(void *))jv_library_function(c->binding->crypto, "BIO_free");
    if (bio_free == NULL)
        return;
    if (c->in != NULL)
        bio_free(c->in);
    if (c->out != NULL)
        bio_free(c->out);
}

static void tls_destroy(jvhandle *handle)
{
    tlshandlectx *c = jv_handle_get_context(handle);
    if (c == NULL)
        return;
    if (c->autodestroy && c->wrapped != NULL)
        jv_handle_destroy(c->wrapped);
    if (c->ssl != NULL)
        c->binding->f.SSL_free(c->ssl); /* frees both BIOs */
    else
        free_bios(c);
    if (c->ctx != NULL)
        c->binding->f.SSL_CTX_free(c->ctx);
    jv_free(c->buffer);
    jv_free(c);
    jv_handle_set_context(handle, NULL);
}

static size_t tls_read(jvhandle *handle, void *buffer, size_t count)
{
    tlshandlectx *c = jv_handle_get_context(handle);
    const openssl_functions *f = &c->binding->f;
    int want = count > INT_MAX ? INT_MAX : (int)count;
    for (;;) {
        int n = f->SSL_read(c->ssl, buffer, want);
        if (n > 0)
            return (size_t)n;
        int error = f->SSL_get_error(c->ssl, n);
        if (error == ERROR_ZERO_RETURN) {
            jv_handle_set_error(handle, 204);
            return 0;
        }
        if (error != ERROR_WANT_READ) {
            char text[120];
            JV_LOG(JV_LOG_LEVEL_FAILURE, "SSL_read() returned %d, error %d (%s)", n, error, error_text(c, text));
            jv_handle_set_error(handle, c->eof ? 204 : 202);
            return 0;
        }
        if (c->eof) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "jv_tls_openssl_read_callback: end of file");
            jv_handle_set_error(handle, 204);
            return 0;
        }
        int32_t seconds;
        uint32_t microseconds;
        jv_handle_get_read_timeout(handle, &seconds, &microseconds);
        jv_handle_set_read_timeout(c->wrapped, seconds, microseconds);
        jv_error result = feed_input(c);
        if (result == 204) {
            c->eof = 1;
        } else if (result != 0) {
            jv_handle_set_error(handle, result);
            return 0;
        }
    }
}

static size_t tls_write(jvhandle *handle, const void *buffer, size_t count)
{
    tlshandlectx *c = jv_handle_get_context(handle);
    const openssl_functions *f = &c->binding->f;
    size_t done = 0;
    while (done < count) {
        size_t rest = count - done;
        int n = f->SSL_write(c->ssl, (const char *)buffer + done, rest > INT_MAX ? INT_MAX : (int)rest);
        if (n > 0) {
            done += (size_t)n;
            flush_output(c);
            continue;
        }
        int error = f->SSL_get_error(c->ssl, n);
        jv_error code = error == ERROR_SSL ? 71 : error == ERROR_WANT_READ || error == ERROR_WANT_WRITE ? 38 : 205;
        JV_LOG(JV_LOG_LEVEL_INPUT, "error %d (%s)", code, jv_error_string(code));
        jv_handle_set_error(handle, code);
        break;
    }
    return done;
}

static jv_error tls_local_port(jvhandle *handle, unsigned int *port)
{
    tlshandlectx *c = jv_handle_get_context(handle);
    return jv_handle_get_local_port(c->wrapped, port);
}

static jv_error setup(tlshandlectx *c, const char *host, int enable_system_ca, const char *ca_file,
                      const char *ca_path)
{
    const openssl_functions *f = &c->binding->f;
    if ((c->ctx = f->SSL_CTX_new(f->client_method())) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create OpenSSL SSL_CTX");
        return 202;
    }
    int old_style = f->SSL_library_init != NULL;
    uint64_t wanted = old_style ? OP_NO_SSLv2 | OP_NO_SSLv3 : OP_NO_SSLv3 | OP_NO_TLSv1 | OP_NO_TLSv1_1;
    uint64_t options = f->SSL_CTX_set_options != NULL ? f->SSL_CTX_set_options(c->ctx, wanted)
                                                      : (uint64_t)f->SSL_CTX_ctrl(c->ctx, CTRL_OPTIONS, (long)wanted, NULL);
    if ((options & OP_NO_SSLv3) == 0 || (old_style && (options & OP_NO_SSLv2) == 0)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to disable SSLv3 protocol");
        return 202;
    }
    if (!old_style && (options & OP_NO_TLSv1) == 0)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "unable to disable TLSv1.0 protocol");
    if (!old_style && (options & OP_NO_TLSv1_1) == 0)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "unable to disable TLSv1.1 protocol");
    f->SSL_CTX_set_verify(c->ctx, 0, NULL); /* decided after the handshake */
    int ret;
    if (enable_system_ca && (ret = f->SSL_CTX_set_default_verify_paths(c->ctx)) != 1) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "SSL_CTX_set_default_verify_paths() returned %d", ret);
        return 202;
    }
    if ((ca_file != NULL || ca_path != NULL) && (ret = f->SSL_CTX_load_verify_locations(c->ctx, ca_file, ca_path)) != 1) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "SSL_CTX_load_verify_locations() returned %d", ret);
        return 202;
    }
    const void *method = f->BIO_s_mem();
    if (method == NULL || (c->in = f->BIO_new(method)) == NULL || (c->out = f->BIO_new(method)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BIO_new() failed");
        return 202;
    }
    f->BIO_ctrl(c->in, BIO_C_SET_BUF_MEM_EOF_RETURN, -1, NULL);
    f->BIO_ctrl(c->out, BIO_C_SET_BUF_MEM_EOF_RETURN, -1, NULL);
    if ((c->ssl = f->SSL_new(c->ctx)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "SSL_new() failed");
        return 202;
    }
    f->SSL_set_bio(c->ssl, c->in, c->out);
    if ((f->SSL_ctrl(c->ssl, CTRL_MODE, MODE_AUTO_RETRY, NULL) & MODE_AUTO_RETRY) == 0)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "unable to enable SSL_MODE_AUTO_RETRY");
    char *sni = jv_strdup(host);
    if (sni == NULL)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "not enough memory for SNI hostname");
    else if (f->SSL_ctrl(c->ssl, CTRL_SET_TLSEXT_HOSTNAME, 0, sni) != 1)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "SSL_CTRL_SET_TLSEXT_HOSTNAME failed, maybe unsupported in OpenSSL library version");
    jv_free(sni);
    f->SSL_set_connect_state(c->ssl);
    return 0;
}

static jv_error wrap(jvtls_openssl *binding, jvhandle **out, jvhandle *handle, const char *host,
                     int enable_system_ca, const char *ca_file, const char *ca_path, jv_tls_openssl_check check,
                     void *user_data)
{
    jvhandle *tls = jv_handle_create();
    if (tls == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for TLS handle");
        return 12;
    }
    jv_handle_set_destroy_callback(tls, tls_destroy);
    jv_handle_set_read_callback(tls, tls_read);
    jv_handle_set_write_callback(tls, tls_write);
    jv_handle_set_local_port_callback(tls, tls_local_port);
    tlshandlectx *c = jv_calloc(1, sizeof *c);
    if (c == NULL || (c->buffer = jv_malloc(TLS_BUFFER)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for TLS handle context");
        jv_free(c);
        jv_handle_destroy(tls);
        return 12;
    }
    c->binding = binding;
    c->wrapped = handle;
    c->buffer_length = TLS_BUFFER;
    jv_handle_set_context(tls, c);
    jv_error result = setup(c, host, enable_system_ca, ca_file, ca_path);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create the TLS context");
    else if ((result = handshake(c)) == 0 &&
             (result = check != NULL ? check(binding, c->ssl, host, user_data) : check_certificate(c, host)) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "certificate check failed, error %d (%s)", result, jv_error_string(result));
    if (result != 0) {
        jv_handle_destroy(tls);
        return result;
    }
    *out = tls;
    return 0;
}

jv_error jv_tls_openssl_client_wrap(jvtls_openssl *binding, jvhandle **out, jvhandle *handle, const char *host,
                                    int enable_system_ca, const char *ca_file, const char *ca_path)
{
    *out = NULL;
    if (!enable_system_ca && ca_file == NULL && ca_path == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no trusted CAs specified");
        return 22;
    }
    return wrap(binding, out, handle, host, enable_system_ca, ca_file, ca_path, NULL, NULL);
}

jv_error jv_tls_openssl_client_wrap_checked(jvtls_openssl *binding, jvhandle **out, jvhandle *handle,
                                            const char *host, jv_tls_openssl_check check, void *user_data)
{
    *out = NULL;
    return wrap(binding, out, handle, host, 0, NULL, NULL, check, user_data);
}

void *jv_tls_openssl_symbol(jvtls_openssl *binding, int in_crypto, const char *name)
{
    return jv_library_function(in_crypto ? binding->crypto : binding->ssl, name);
}

void jv_tls_openssl_set_autodestroy(jvhandle *tls_handle)
{
    tlshandlectx *c = jv_handle_get_context(tls_handle);
    c->autodestroy = 1;
}
