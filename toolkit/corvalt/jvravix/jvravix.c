/* The reputation client: the handle and its settings, the cached query and the readers of
 * the last answer. One thread at a time per handle; a query blocks it for the exchange. */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvcache.h"
#include "jvlib/jvhex.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvhttps.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvravix.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvurlencode.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvravix/jvravix_internal.h"
#include "toolkit/corvalt/jvservice_url.h"

#define REQUEST_TIMEOUT_SECONDS 30
#define CACHE_LIMIT 1048576u

struct jvravix {
    jvhttp *http;
    jvjson *reply;
    jvcache *cache;
    jvsha256 *sha256;
    char *url;
    char *apikey;
    uint32_t timeout;
    int32_t file_reputation;
    jvravix_proxy_callback proxy_callback;
    void *proxy_user_data;
};

void jv_ravix_destroy(jvravix *ravix)
{
    if (ravix == NULL)
        return;
    jv_free(ravix->url);
    jv_free(ravix->apikey);
    if (ravix->sha256 != NULL)
        jv_sha256_destroy(ravix->sha256);
    if (ravix->cache != NULL)
        jv_cache_destroy(ravix->cache);
    if (ravix->reply != NULL)
        jv_json_destroy(ravix->reply);
    if (ravix->http != NULL)
        jv_http_destroy(ravix->http);
    jv_free(ravix);
}

void jv_ravix_uninit(void)
{
}

static jvravix *create_failed(jvravix *ravix, const char *message)
{
    JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", message);
    jv_ravix_destroy(ravix);
    return NULL;
}

jvravix *jv_ravix_create(void)
{
    jvravix *ravix = jv_calloc(1, sizeof *ravix);
    if (ravix == NULL)
        return create_failed(NULL, "not enough memory for jvravix context");
    ravix->file_reputation = -1;
    if ((ravix->http = jv_https_create()) == NULL)
        return create_failed(ravix, "unable to create jvhttp client context");
    jv_http_set_timeout(ravix->http, REQUEST_TIMEOUT_SECONDS, 0);
    if ((ravix->reply = jv_json_create()) == NULL)
        return create_failed(ravix, "unable to create jvjson module context");
    if ((ravix->cache = jv_cache_create(CACHE_LIMIT)) == NULL)
        return create_failed(ravix, "unable to create the answer cache");
    if ((ravix->sha256 = jv_sha256_create()) == NULL)
        return create_failed(ravix, "unable to create the SHA-256 context");
    return ravix;
}

void jv_ravix_enable_system_ca(jvravix *ravix)
{
    JV_ASSERT(ravix != NULL);
    jv_http_enable_system_ca(ravix->http);
}

jv_error jv_ravix_set_ca_filename(jvravix *ravix, const char *filename)
{
    JV_ASSERT(ravix != NULL);
    return jv_http_set_ca_filename(ravix->http, filename);
}

jv_error jv_ravix_set_ca_path(jvravix *ravix, const char *path)
{
    JV_ASSERT(ravix != NULL);
    return jv_http_set_ca_path(ravix->http, path);
}

jv_error jv_ravix_set_url(jvravix *ravix, const char *url)
{
    JV_ASSERT(ravix != NULL);
    return jvservice_set_url(&ravix->url, url);
}

jv_error jv_ravix_set_apikey(jvravix *ravix, const char *apikey)
{
    JV_ASSERT(ravix != NULL);
    JV_ASSERT(apikey != NULL);
    if (ravix->apikey != NULL && strcmp(ravix->apikey, apikey) == 0)
        return 0;
    char *copy = jv_strdup(apikey);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for apikey");
        return 12;
    }
    jv_free(ravix->apikey);
    ravix->apikey = copy;
    return 0;
}

void jv_ravix_set_timeout(jvravix *ravix, uint32_t milliseconds)
{
    JV_ASSERT(ravix != NULL);
    ravix->timeout = milliseconds;
    jvservice_set_timeout(ravix->http, milliseconds);
}

jv_error jv_ravix_set_proxy(jvravix *ravix, const char *host, int port)
{
    JV_ASSERT(ravix != NULL);
    JV_ASSERT(port >= 0 && port <= 65535);
    JV_ASSERT(host == NULL || port != 0);
    return jv_http_set_proxy(ravix->http, host, port);
}

static jv_error proxy_adapter(jvhttp *http, const char *scheme, const char *host, int port, void *user_data)
{
    (void)http;
    jvravix *ravix = user_data;
    JV_ASSERT(scheme != NULL && host != NULL && port >= 1 && port <= 65535);
    return ravix->proxy_callback != NULL
               ? ravix->proxy_callback(ravix, scheme, host, port, ravix->proxy_user_data)
               : 0;
}

void jv_ravix_set_proxy_callback(jvravix *ravix, jvravix_proxy_callback callback, void *user_data)
{
    JV_ASSERT(ravix != NULL);
    ravix->proxy_callback = callback;
    ravix->proxy_user_data = user_data;
    jv_http_set_proxy_callback(ravix->http, callback != NULL ? proxy_adapter : NULL, ravix);
}

char *jvravix_cache_key(jvsha256 *sha256, const char *name_space, const char *key)
{
    unsigned char digest[32];
    jv_sha256_init(sha256);
    jv_sha256_update(sha256, name_space, strlen(name_space) + 1);
    jv_sha256_update(sha256, key, strlen(key) + 1);
    jv_sha256_finalize(sha256);
    jv_sha256_digest(sha256, digest);
    char *hex = jv_bin2hex(digest, sizeof digest);
    if (hex == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for hexadecimal digest");
    return hex;
}

/* A copy of the cached answer, or NULL (every failure counts as a miss). */
static char *cache_lookup(jvravix *ravix, const char *cache_key)
{
    const void *data = NULL;
    size_t length = 0;
    if (cache_key == NULL || jv_cache_get(ravix->cache, cache_key, &data, &length) != 0 || length == 0)
        return NULL;
    char *copy = jv_malloc(length);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for cached item (%lu bytes)", (unsigned long)length);
        return NULL;
    }
    memcpy(copy, data, length);
    copy[length - 1] = '\0';
    return copy;
}

/* The answer from the server: 0 with *answer, or the error. 200 answers are cached. */
static jv_error fetch(jvravix *ravix, const char *name_space, const char *key, const char *cache_key, char **answer)
{
    char *ns = jv_urlencode(name_space);
    if (ns == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to encode namespace");
        return 12;
    }
    char *k = jv_urlencode(key);
    if (k == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to encode key");
        jv_free(ns);
        return 12;
    }
    char *url = jv_strdupf("%s%s/%s", ravix->url, ns, k);
    jv_free(ns);
    jv_free(k);
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for Ravix query URL");
        return 12;
    }
    jv_error error = jv_http_set_url(ravix->http, url);
    jv_free(url);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set ravix URL, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    char *header = jv_strdupf("x-apikey: %s", ravix->apikey);
    if (header == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for apikey");
        return 12;
    }
    error = jv_http_add_header(ravix->http, header);
    jv_free(header);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set x-apikey header, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    if ((error = jv_http_perform(ravix->http)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    int status = jv_http_get_status_code(ravix->http);
    if (status != 200) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request returned status code %d, expected 200 OK", status);
        return 211;
    }
    if ((error = jv_http_get_response_body(ravix->http, answer)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to get the response body, error %d (%s)", error,
               jv_error_string(error));
        return error;
    }
    if (cache_key != NULL) {
        error = jv_cache_set(ravix->cache, cache_key, *answer, strlen(*answer) + 1);
        if (error != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "cache set failed, error %d (%s)", error, jv_error_string(error));
            JV_LOG(JV_LOG_LEVEL_FAILURE, "caching response failed, error %d (%s)", error, jv_error_string(error));
        }
    }
    return 0;
}

static jv_error answer_read(jvravix *ravix, const char *name_space, char *answer)
{
    int parsed = jv_json_parse(ravix->reply, answer) == 0;
    jv_free(answer);
    if (!parsed) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to parse the response body JSON");
        return 209;
    }
    if (strcmp(name_space, "domain") == 0)
        return 0;
    if (strcmp(name_space, "filesha1") == 0) {
        int64_t reputation = 0;
        if (jv_json_fetch_int64(ravix->reply, &reputation, "fso_r", NULL) == 0 && reputation >= INT32_MIN &&
            reputation <= INT32_MAX) {
            ravix->file_reputation = (int32_t)reputation;
            return 0;
        }
        ravix->file_reputation = -1;
    }
    JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to update reputation, error %d (%s)", 207, jv_error_string(207));
    return 207;
}

jv_error jv_ravix_query(jvravix *ravix, const char *name_space, const char *key)
{
    JV_ASSERT(ravix != NULL);
    JV_ASSERT(name_space != NULL);
    JV_ASSERT(key != NULL);
    jv_error result;
    if (ravix->url == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the server base URL is not set");
        result = 22;
    } else if (ravix->apikey == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "apikey is not set");
        result = 22;
    } else {
        char *cache_key = jvravix_cache_key(ravix->sha256, name_space, key);
        char *answer = cache_lookup(ravix, cache_key);
        result = answer != NULL ? 0 : fetch(ravix, name_space, key, cache_key, &answer);
        jv_free(cache_key);
        if (result == 0)
            result = answer_read(ravix, name_space, answer);
    }
    jv_error reset = jv_http_reset(ravix->http);
    if (reset != 0)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "resetting HTTP context failed, error %d (%s)", reset, jv_error_string(reset));
    return result;
}

jv_error jv_ravix_get_file_reputation(jvravix *ravix, int32_t *reputation)
{
    JV_ASSERT(ravix != NULL);
    JV_ASSERT(reputation != NULL);
    *reputation = ravix->file_reputation;
    return ravix->file_reputation >= 0 ? 0 : 207;
}

/* A decimal integer at *text (leading blanks and a sign allowed): 0 and *text moved past it. */
static int parse_int(const char **text, int32_t *value)
{
    char *end = NULL;
    errno = 0;
    long parsed = strtol(*text, &end, 10);
    if (end == *text || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
        return -1;
    *value = (int32_t)parsed;
    *text = end;
    return 0;
}

jv_error jvravix_parse_rating(const char *category, const char *rating, int32_t *value, int32_t *minimum,
                              int32_t *maximum)
{
    *value = *minimum = *maximum = 0;
    const char *p = rating;
    int32_t v = 0;
    if (parse_int(&p, &v) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "category '%s' ratings '%s' do no start with an integer", category, rating);
        return 207;
    }
    *value = *minimum = *maximum = v;
    if (*p == '\0')
        return 0;
    if (*p != ';') {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid separator '%c' for category '%s' in '%s', semicolon expected", *p,
               category, rating);
        return 207;
    }
    p++;
    int32_t min = 0;
    if (parse_int(&p, &min) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "minimum value is not an integer in '%s'", rating);
        return 207;
    }
    if (*p == '\0') {
        JV_LOG(JV_LOG_LEVEL_INPUT, "minimum value given without maximum for category '%s' in '%s'", category, rating);
        return 207;
    }
    if (*p != '/') {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid separator '%c' for category '%s' in '%s', slash expected", *p, category,
               rating);
        return 207;
    }
    p++;
    *minimum = min;
    int32_t max = 0;
    if (parse_int(&p, &max) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "maximum value is not an integer in '%s'", rating);
        return 207;
    }
    *maximum = max;
    if (*p != '\0')
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "garbage after the ratings for category '%s' in '%s'", category, rating);
    return 0;
}

jv_error jv_ravix_get_category(jvravix *ravix, const char *category, int32_t *value, int32_t *minimum,
                               int32_t *maximum)
{
    JV_ASSERT(ravix != NULL);
    JV_ASSERT(category != NULL && value != NULL && minimum != NULL && maximum != NULL);
    *value = *minimum = *maximum = 0;
    const char *rating = NULL;
    if (jv_json_fetch_string(ravix->reply, &rating, "cat", category, NULL) != 0)
        return 207;
    return jvravix_parse_rating(category, rating, value, minimum, maximum);
}
