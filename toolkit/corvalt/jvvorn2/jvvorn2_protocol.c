/* The update server's requests on the handle's main request object: URLs with their
 * parameters in the path, the User-Agent, status codes turned into results, the
 * "retry-after" hint and the options retry loop. Used by the thread that runs the operation. */
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* Builds request URLs from the base URL, a one-letter request code and ';' separated parameters,
   performs them and turns the answers into JSON or an error number. The fetch functions share
   vorn2->jvhttp, so they read the body and headers they need first and reset the object
   afterwards. jvvorn2_fetch_version_retrying sits on top: it gets options through the 503 loop,
   hands them to the caller's download function and chooses what to repeat when that returns 207.
   The last functions look up a channel's version and cookie in a parsed updates list. */
#define MODULE_VERSION "1.1.78"
/* Bounds two nested loops: the requests for one set of options that are answered with 503, and the
   download rounds in jvvorn2_fetch_version_retrying. */
#define OPTIONS_ATTEMPTS 10
/* Also the value used when the server gives no usable retry-after. */
#define WAIT_MIN 10u
/* Caps only the sleep in the options loop; jvvorn2_retry_after itself can return up to 86400. */
#define WAIT_MAX 60u

void (*jvvorn2_sleep_hook)(unsigned seconds);

static void wait_seconds(unsigned seconds)
{
    if (jvvorn2_sleep_hook != NULL)
        jvvorn2_sleep_hook(seconds);
    else
        sleep(seconds);
}

/* Refuses what would change the meaning of the URL the cookie is pasted into: ';' would start
   another parameter, '/' another path segment, '?' a query, '#' a fragment and '%' an escape.
   Control characters, space and DEL are refused too. An empty cookie passes, and the pointer must
   not be NULL. */
int jvvorn2_cookie_valid(const char *cookie)
{
    /* Read as unsigned, bytes from 0x80 up pass; as signed char they could be negative and fall
       under the 0x20 test. */
    for (const unsigned char *c = (const unsigned char *)cookie; *c != '\0'; c++) {
        if (*c <= 0x20 || *c == 0x7f || strchr(";/?#%", *c) != NULL) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "cookie '%s' holds a character that cannot stand in a URL path", cookie);
            return 0;
        }
    }
    return 1;
}

/* Maps machine names to a small fixed set. The digit in names such as i386 or i686 is not looked
   at, so both give "x86", and "armv7l" gives "arm" by its prefix. The results are string literals
   and must not be freed. */
static const char *architecture(const char *machine)
{
    if (strcmp(machine, "x86_64") == 0 || strcmp(machine, "amd64") == 0)
        return "amd64";
    if (strlen(machine) == 4 && machine[0] == 'i' && strcmp(machine + 2, "86") == 0)
        return "x86";
    if (strncmp(machine, "arm", 3) == 0 || strcmp(machine, "aarch64") == 0)
        return "arm";
    if (strcmp(machine, "ia64") == 0)
        return "ia64";
    return machine[0] == '\0' ? "unknown" : "unrecognized";
}

/* Product "abc", version "2.0" and comment "x" on 64-bit Linux give "User-Agent: jvvorn2/1.1.78
   (Linux; amd64) abc/2.0 (x)". Version and comment are each optional, but without a product
   neither is used. */
jv_error jvvorn2_set_user_agent(jvvorn2 *vorn2, jvhttp *http)
{
    struct utsname names;
    if (uname(&names) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to get the operating system name");
        return 12;
    }
    char *suffix = NULL;
    if (vorn2->user_agent_product != NULL) {
        const char *version = vorn2->user_agent_version, *comment = vorn2->user_agent_comment;
        suffix = jv_strdupf(" %s%s%s%s%s%s", vorn2->user_agent_product, version != NULL ? "/" : "",
                            version != NULL ? version : "", comment != NULL ? " (" : "",
                            comment != NULL ? comment : "", comment != NULL ? ")" : "");
        /* Running out of memory here costs only the suffix; the header is still sent without it. */
        if (suffix == NULL)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for User-Agent suffix");
    }
    char *line = jv_strdupf("User-Agent: jvvorn2/%s (%s%s%s)%s", MODULE_VERSION, names.sysname, "; ",
                            architecture(names.machine), suffix != NULL ? suffix : "");
    jv_free(suffix);
    if (line == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for User-Agent header");
        return 12;
    }
    jv_error error = jv_http_add_header(http, line);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to add User-Agent header, error %d (%s)", error, jv_error_string(error));
    jv_free(line);
    return error;
}

/* Accepts a plain decimal number of seconds from 10 to 86400. "30" gives 30, while "9", "30s" or
   an HTTP date gives WAIT_MIN, so callers get a usable number in any case. */
uint32_t jvvorn2_retry_after(jvhttp *http)
{
    const char *text = jv_http_get_response_header(http, "retry-after");
    if (text == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the server response did not contain retry-after");
        return WAIT_MIN;
    }
    char *end = NULL;
    long value = strtol(text, &end, 10);
    /* end == text catches a value without digits, and *end catches trailing text. On overflow
       strtol returns a limit of long, which the range test refuses. */
    if (end == text || *end != '\0' || value < 10 || value > 86400) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid retry-after value %d", (int)value);
        return WAIT_MIN;
    }
    return (uint32_t)value;
}

/* A failure is only logged, so the result of the request that came before is not replaced. */
static void reset(jvhttp *http)
{
    jv_error error = jv_http_reset(http);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the HTTP context, error %d (%s)", error, jv_error_string(error));
}

/* The request object's byte count, reported: called while bytes arrive and once a second
 * while none do, so a callback can stop a stalled transfer. */
static int http_progress(int64_t so_far, int64_t expected, void *data)
{
    (void)expected;
    jvvorn2 *vorn2 = data;
    /* The progress counters are unsigned, so a negative count is taken as 0 instead of turning
       into a huge number. */
    jvvorn2_progress_http_bytes(vorn2->progress, so_far > 0 ? (uint64_t)so_far : 0);
    return jvvorn2_report(vorn2);
}

/* Sets the URL and the User-Agent and performs; the status is left for the caller. */
jv_error jvvorn2_perform(jvvorn2 *vorn2, jvhttp *http, const char *url, const char *what)
{
    jv_error error = jv_http_set_url(http, url);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set HTTP URL '%s', error %d (%s)", url, error, jv_error_string(error));
        return error;
    }
    JV_LOG(JV_LOG_LEVEL_PROGRESS, "downloading %s '%s'", what, url);
    error = jvvorn2_set_user_agent(vorn2, http);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set User-Agent header");
        return error;
    }
    /* The callback is set only for the duration of the perform call, so the request object does
       not keep a pointer to the handle afterwards. */
    jv_http_set_download_progress_callback(http, http_progress, vorn2);
    error = jv_http_perform(http);
    jv_http_set_download_progress_callback(http, NULL, NULL);
    /* 125 is the code this module returns for an abort, so it is passed up without a failure
       message. */
    if (error != 0 && error != 125)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to perform the HTTP operation, error %d (%s)", error, jv_error_string(error));
    return error;
}

/* Parses the response body into a new tree that the caller must destroy. The caller picks the
   error for a body that is not JSON: 209 for the updates list, 208 for options. *out is written
   only on success. */
static jv_error body_json(jvhttp *http, jvjson **out, jv_error not_json)
{
    char *body = NULL;
    jv_error error = jv_http_get_response_body(http, &body);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to fetch the response, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    jvjson *json = jv_json_create();
    if (json == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvjson context");
        jv_free(body);
        return 12;
    }
    if (jv_json_parse(json, body != NULL ? body : "") != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "parsing JSON response failed");
        jv_json_destroy(json);
        jv_free(body);
        return not_json;
    }
    jv_free(body);
    *out = json;
    return 0;
}

/* Asks for the updates of the subscribed channels in one request. With a base URL "B/" and
   channels a and b the URL is "B/u;t=a;b"; with no channels it is "B/u;t=-". On success the caller
   owns *list; otherwise it is NULL. */
jv_error jvvorn2_fetch_update_list(jvvorn2 *vorn2, jvjson **list)
{
    *list = NULL;
    if (vorn2->url == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the server base URL is not set");
        return 22;
    }
    char *url = NULL;
    if (vorn2->channels->head == NULL) {
        url = jv_strdupf("%su;t=-", vorn2->url);
    } else {
        url = jv_strdupf("%su;t=", vorn2->url);
        /* Each round builds a longer string and frees the old one. If an allocation fails, url
           becomes NULL, which ends the loop and leads to the return of 12 below. The cast needs
           the link to be the first member of jvvorn2_channel. */
        for (jvlistlink *link = vorn2->channels->head; link != NULL && url != NULL; link = link->next) {
            char *longer = jv_strdupf("%s%s%s", url, link == vorn2->channels->head ? "" : ";",
                                      ((jvvorn2_channel *)link)->name);
            jv_free(url);
            url = longer;
        }
    }
    if (url == NULL)
        return 12;
    jv_error error = jvvorn2_perform(vorn2, vorn2->jvhttp, url, "updates list");
    if (error == 0) {
        int status = jv_http_get_status_code(vorn2->jvhttp);
        if (status == 200)
            error = body_json(vorn2->jvhttp, list, 209);
        else {
            /* A 503 is left out of the log but still gives 211, unlike the header and options
               requests, which turn it into 115. */
            if (status != 503)
                JV_LOG(JV_LOG_LEVEL_INPUT, "unexpected HTTP status code %d, expected 200", status);
            error = 211;
        }
    }
    reset(vorn2->jvhttp);
    jv_free(url);
    return error;
}

/* A negative prevversion means there is no previous version, and prevcookie is then not read. Code
   'o', channel x, version 5, cookie k, previous version 4 and cookie j give
   "o;t=x;v=5;c=k;pv=4;pc=j" after the base URL. The caller frees the string. */
static char *versioned_url(jvvorn2 *vorn2, char code, const char *channel, int64_t version, const char *cookie,
                           int64_t prevversion, const char *prevcookie)
{
    if (prevversion >= 0)
        return jv_strdupf("%s%c;t=%s;v=%" PRId64 ";c=%s;pv=%" PRId64 ";pc=%s", vorn2->url, code, channel, version,
                          cookie, prevversion, prevcookie);
    return jv_strdupf("%s%c;t=%s;v=%" PRId64 ";c=%s", vorn2->url, code, channel, version, cookie);
}

/* Checks the parameters, composes the URL and performs; 0 with the status, the body left
 * on the request object for the caller, who resets it. */
static jv_error versioned_request(jvvorn2 *vorn2, char code, const char *what, const char *channel, int64_t version,
                                  const char *cookie, int64_t prevversion, const char *prevcookie, int *status)
{
    if (vorn2->url == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the server base URL is not set");
        return 22;
    }
    /* Checked before the URL is composed, since the cookies go into it unescaped. */
    if (!jvvorn2_cookie_valid(cookie) || (prevcookie != NULL && !jvvorn2_cookie_valid(prevcookie)))
        return 22;
    char *url = versioned_url(vorn2, code, channel, version, cookie, prevversion, prevcookie);
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for version string");
        return 12;
    }
    jv_error error = jvvorn2_perform(vorn2, vorn2->jvhttp, url, what);
    jv_free(url);
    *status = error == 0 ? jv_http_get_status_code(vorn2->jvhttp) : 0;
    /* 200 and 503 both go back as success, because the callers handle 503 themselves; other codes
       end here as 211. */
    if (error == 0 && *status != 200 && *status != 503) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unexpected HTTP status code %d, expected 200", *status);
        error = 211;
    }
    return error;
}

/* Returns the header as unparsed text in *json, which the caller frees. There is no previous
   version in this request, hence the -1 and NULL. */
jv_error jvvorn2_fetch_header(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie, char **json)
{
    JV_ASSERT(channel != NULL && cookie != NULL && version >= 0);
    *json = NULL;
    /* Starts at 0 because versioned_request returns without writing it when the URL or a cookie is
       refused or memory runs out. */
    int status = 0;
    jv_error error = versioned_request(vorn2, 'h', "header", channel, version, cookie, -1, NULL, &status);
    if (error == 0 && status == 503) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "server returned HTTP status code 503 (try again later)");
        error = 115;
    } else if (error == 0 && (error = jv_http_get_response_body(vorn2->jvhttp, json)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to fetch the response, error %d (%s)", error, jv_error_string(error));
    }
    reset(vorn2->jvhttp);
    return error;
}

jv_error jvvorn2_fetch_options(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie,
                               int64_t prevversion, const char *prevcookie, jvjson **options, uint32_t *retry_after)
{
    JV_ASSERT(channel != NULL && cookie != NULL && version >= 0 && prevversion >= -1);
    /* Previous version and cookie come as a pair: both given, or -1 and NULL. */
    JV_ASSERT((prevversion >= 0) == (prevcookie != NULL));
    *options = NULL;
    int status = 0;
    jv_error error =
        versioned_request(vorn2, 'o', "options", channel, version, cookie, prevversion, prevcookie, &status);
    if (error == 0 && status == 503) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "service not available, try again later");
        /* Has to be read before the reset below, while the response headers are still there.
           *retry_after is written only on a 503, so the caller should give it a starting value. */
        if (retry_after != NULL)
            *retry_after = jvvorn2_retry_after(vorn2->jvhttp);
        error = 115;
    } else if (error == 0) {
        error = body_json(vorn2->jvhttp, options, 208);
    }
    reset(vorn2->jvhttp);
    return error;
}

/* Repeats the options request only while the result is 115, the code for a 503; success and other
   errors return at once. Ten attempts have nine waits between them, so the requested sleep adds up
   to at most 540 seconds. */
jv_error jvvorn2_fetch_options_retrying(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie,
                                        int64_t prevversion, const char *prevcookie, jvjson **options)
{
    jv_error error = 115;
    for (unsigned attempt = 1; attempt <= OPTIONS_ATTEMPTS; attempt++) {
        if (attempt > 1)
            JV_LOG(JV_LOG_LEVEL_NOTABLE, "retrying downloading options");
        uint32_t retry_after = WAIT_MIN;
        error = jvvorn2_fetch_options(vorn2, channel, version, cookie, prevversion, prevcookie, options, &retry_after);
        if (error != 115)
            return error;
        if (attempt == OPTIONS_ATTEMPTS)
            break;
        /* A hint of 30 is used as it is, and 3600 is cut to 60. */
        unsigned wait = retry_after < WAIT_MIN ? WAIT_MIN : retry_after > WAIT_MAX ? WAIT_MAX : retry_after;
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "server returned 503, retrying in %u seconds", wait);
        wait_seconds(wait);
        /* Tested after the sleep, so an abort set while waiting ends the loop before another
           request goes out. */
        if (atomic_load(&vorn2->abort))
            return 125;
    }
    JV_LOG(JV_LOG_LEVEL_INPUT, "server returned 503 for download options, retry count exceeded");
    return error;
}

/* One bit drawn under the random mutex: the handle's generator is shared across threads. */
static int random_bit(jvvorn2 *vorn2)
{
    jv_mutex_lock(vorn2->random_mutex);
    uint32_t value = jv_random_uint(vorn2->random);
    jv_mutex_unlock(vorn2->random_mutex);
    return (int)(value & 1u);
}

/* Returns 0 or -1; the detailed error only reaches the log. The download function borrows the
   options tree: it is destroyed here on success, on failure and before a new one is fetched, so
   the function must not destroy it or keep pointers into it. */
int jvvorn2_fetch_version_retrying(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie,
                                   int64_t prevversion, const char *prevcookie, jvvorn2_options_download download,
                                   void *data)
{
    jvjson *options = NULL;
    jv_error error = 0;
    for (unsigned long retry = 0;; retry++) {
        if (options == NULL) {
            error = jvvorn2_fetch_options_retrying(vorn2, channel, version, cookie, prevversion, prevcookie, &options);
            if (error != 0) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch download options for channel '%s' version %" PRId64
                       ", error %d (%s)", channel, version, error, jv_error_string(error));
                return -1;
            }
        }
        error = download(vorn2, options, data);
        if (error == 0) {
            jv_json_destroy(options);
            return 0;
        }
        /* 207 is the one download result that leads to another round. */
        if (error != 207) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "jvvorn2_download_update() returned error %d (%s)", error,
                   jv_error_string(error));
            jv_json_destroy(options);
            return -1;
        }
        /* retry counts from 0, so the tenth failed download, with retry at 9, gives up. */
        if (retry + 1 >= OPTIONS_ATTEMPTS) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to download even after %lu tries, giving up", retry + 1);
            jv_json_destroy(options);
            return -1;
        }
        /* A 1 keeps the parsed options, and the next round goes straight to the download. A 0
           drops them, and setting the pointer to NULL makes the top of the loop fetch them again. */
        int archive = random_bit(vorn2);
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "retry fetching %s, retry #%lu", archive ? "archive" : "options", retry + 1);
        if (!archive) {
            jv_json_destroy(options);
            options = NULL;
        }
    }
}

/* Gives the first element of the "updates" array, or NULL if the member is missing, is not an
   array or has no first element. The node belongs to list. The cast on the closing NULL matters
   because a variadic call does not convert a bare NULL to a pointer. */
const jvjsonnode *jvvorn2_update_first(jvjson *list)
{
    const jvjsonnode *updates = NULL, *entry = NULL;
    if (jv_json_fetch_node_const(list, &updates, "updates", (const char *)NULL) != 0 ||
        !jv_json_is_array(list, updates) ||
        jv_json_node_fetch_node_const(list, updates, &entry, "#", 0UL, (const char *)NULL) != 0)
        return NULL;
    return entry;
}

/* Fills in placeholders for missing fields, so one incomplete entry does not stop a walk through
   the list. index serves only the log messages. */
void jvvorn2_update_fields(jvjson *list, const jvjsonnode *entry, unsigned long index, const char **type,
                           int *version, const char **cookie)
{
    if (jv_json_node_fetch_string(list, entry, type, "type", (const char *)NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch type from updates at index %lu", index);
        *type = "N/A";
    }
    if (jv_json_node_fetch_int(list, entry, version, "version", (const char *)NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch version from updates at index %lu", index);
        *version = -1;
    }
    if (jv_json_node_fetch_string(list, entry, cookie, "cookie", (const char *)NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch cookie from updates at index %lu", index);
        *cookie = "N/A";
    }
}

/* Returns 1 at the first entry whose type equals channel; later duplicates are not looked at. When
   it returns 0, *update is untouched. */
int jvvorn2_update_find(jvjson *list, const char *channel, jvvorn2_update *update)
{
    const jvjsonnode *entry = jvvorn2_update_first(list);
    if (entry == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "empty updates section");
        return 0;
    }
    for (unsigned long index = 0; entry != NULL; entry = jv_json_node_fetch_next_const(list, entry), index++) {
        const char *type = NULL, *cookie = NULL;
        int version = -1;
        jvvorn2_update_fields(list, entry, index, &type, &version, &cookie);
        if (strcmp(type, channel) == 0) {
            /* A match can carry the placeholders. Version -1 breaks the assertion version >= 0 in
               the fetch functions, so test it first; cookie "N/A" contains '/', which
               jvvorn2_cookie_valid refuses. */
            update->version = version;
            /* Stored without a copy, so keep the list alive for as long as update is in use. */
            update->cookie = cookie;
            return 1;
        }
    }
    JV_LOG(JV_LOG_LEVEL_INPUT, "no channel named '%s'", channel);
    return 0;
}
