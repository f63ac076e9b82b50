/* The update-channel client's handle: its members made in order (a failure releases what
 * was made), configuration, the sorted channel list and abort. One thread at a time per
 * handle; jv_vorn2_abort from any thread. */
#include <stdatomic.h>
#include <string.h>

#include "jvlib/jvhttp.h"
#include "jvlib/jvhttps.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvmutex.h"
#include "jvlib/jvrandom.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvvorn2.h"
#include "jvlib/jvwchar.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* Passed to both request objects when the handle is made, jvhttp and peer_http alike, so a change
   here alters the two together. */
#define IDLE_TIMEOUT_SECONDS 30
/* Relative name, used until jv_vorn2_set_datadir_utf8 replaces it. The handle stores a heap copy
   because both the setter and jv_vorn2_destroy pass the field to jv_free. */
#define DEFAULT_DATADIR "vorn2data"

/* Empties the list but keeps the list object, so it serves both unregistering and destruction. The
   casts between link and channel here and in jv_vorn2_channel_register_utf8 need the link to stay
   the first member of jvvorn2_channel. */
static void channels_clear(jvlist *channels)
{
    while (channels->head != NULL) {
        jvvorn2_channel *channel = (jvvorn2_channel *)channels->head;
        /* Unlink before freeing: the links live inside the channel, and the loop reads a new head
           on each pass. */
        jv_list_remove(channels, channel);
        jv_free(channel->name);
        jv_free(channel);
    }
}

/* Accepts NULL and also a half-made handle: jv_vorn2_create calls it on failure, when the members
   not yet reached are still zero from jv_calloc. A new member must keep to this, with zero meaning
   nothing to release. */
void jv_vorn2_destroy(jvvorn2 *vorn2)
{
    if (vorn2 == NULL)
        return;
    /* Goes first because the stop function receives the whole handle, whose members must still
       exist at that point. */
    if (vorn2->peerwave.server_stop != NULL) {
        vorn2->peerwave.server_stop(vorn2);
        vorn2->peerwave.server_stop = NULL;
    }
    jv_free(vorn2->peerwave.discovery_address);
    jv_free(vorn2->content_url);
    jv_free(vorn2->url);
    jv_free(vorn2->user_agent_product);
    jv_free(vorn2->user_agent_version);
    jv_free(vorn2->user_agent_comment);
    if (vorn2->updatelist != NULL)
        jv_json_destroy(vorn2->updatelist);
    /* Gets NULL when jv_vorn2_create failed before the progress object was made, so that function
       has to go on accepting it. */
    jvvorn2_progress_destroy(vorn2->progress);
    jv_free(vorn2->datadir);
    if (vorn2->random != NULL)
        jv_random_destroy(vorn2->random);
    if (vorn2->random_mutex != NULL)
        jv_mutex_destroy(vorn2->random_mutex);
    if (vorn2->jvhttp != NULL)
        jv_http_destroy(vorn2->jvhttp);
    if (vorn2->peer_http != NULL)
        jv_http_destroy(vorn2->peer_http);
    jvvorn2_local_updates_destroy(vorn2);
    /* The list object does not own its channels here; they are freed first, and the pointer is
       NULL if creation stopped before the list. */
    if (vorn2->channels != NULL) {
        channels_clear(vorn2->channels);
        jv_list_destroy(vorn2->channels);
    }
    jv_free(vorn2);
}

/* Prepares the handle for a new operation by clearing what jv_vorn2_abort left behind, so an abort
   given before this call does not carry over. A failed reset is only logged and the operation goes
   on. The progress object must exist already, as it is not checked. */
void jvvorn2_operation_begin(jvvorn2 *vorn2)
{
    atomic_store(&vorn2->abort, 0);
    /* an abort given after the last transfer ended still marks the request objects */
    if (vorn2->jvhttp != NULL && jv_http_reset(vorn2->jvhttp) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the HTTP context");
    if (vorn2->peer_http != NULL && jv_http_reset(vorn2->peer_http) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the Peerwave HTTP context");
    jvvorn2_progress_reset(vorn2->progress);
}

/* Returns a complete handle or NULL. The zeroed allocation is what lets one jv_vorn2_destroy call
   clean up after a failure at whatever step. */
jvvorn2 *jv_vorn2_create(void)
{
    jvvorn2 *vorn2 = jv_calloc(1, sizeof *vorn2);
    if (vorn2 == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvvorn2 context");
        return NULL;
    }
    /* Becomes 1 only once the last member of the chain exists; each failure just falls through
       with it still 0. */
    int made = 0;
    if ((vorn2->jvhttp = jv_https_create()) != NULL) {
        jv_http_set_idle_timeout(vorn2->jvhttp, IDLE_TIMEOUT_SECONDS, 0);
        /* If the list cannot be made, the second request object is not attempted and stays NULL,
           which jv_vorn2_destroy checks for. */
        if ((vorn2->channels = jv_list_create()) != NULL && (vorn2->peer_http = jv_https_create()) != NULL) {
            jv_http_set_idle_timeout(vorn2->peer_http, IDLE_TIMEOUT_SECONDS, 0);
            if ((vorn2->random_mutex = jv_mutex_create()) == NULL)
                JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvrandom mutex");
            else if ((vorn2->random = jv_random_create()) == NULL)
                JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create random generator context");
            else if ((vorn2->datadir = jv_strdup(DEFAULT_DATADIR)) == NULL)
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the default data directory name");
            else if ((vorn2->progress = jvvorn2_progress_create()) != NULL)
                made = 1;
        }
    }
    /* These steps need the members above: jvvorn2_operation_begin uses the progress object without
       a check. The local updates come last and can still turn success into failure. */
    if (made) {
        jvvorn2_operation_begin(vorn2);
        vorn2->peerwave.trylater_backoff = JVVORN2_TRYLATER_BACKOFF;
        vorn2->allow_combined_diff_updates = 0;
        made = jvvorn2_local_updates_create(vorn2) == 0;
    }
    if (!made) {
        jv_vorn2_destroy(vorn2);
        return NULL;
    }
    return vorn2;
}

void jv_vorn2_uninit(void) {}

/* The pointer must come from the jv_malloc family. Unlike jv_vorn2_destroy, this asserts that it
   is not NULL. */
void jv_vorn2_free(void *pointer)
{
    JV_ASSERT(pointer != NULL);
    jv_free(pointer);
}

/* "http://" or "https://", stored with a trailing "/". */
static jv_error set_server_url(char **slot, const char *url, const char *scheme_message, const char *memory_message)
{
    if (strncmp(url, "http://", 7) != 0 && strncmp(url, "https://", 8) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, scheme_message, url);
        return 22;
    }
    size_t length = strlen(url);
    /* A url ending in "/up" is stored ending in "/up/", while one already ending in "/up/" is
       copied unchanged. Only the last byte is looked at, so several trailing slashes stay. */
    char *copy = length > 0 && url[length - 1] == '/' ? jv_strdup(url) : jv_strdupf("%s/", url);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, memory_message, url);
        return 12;
    }
    /* The old value is released only once the new copy exists, so a bad scheme or a lack of memory
       leaves the previous url in force. */
    jv_free(*slot);
    *slot = copy;
    return 0;
}

jv_error jv_vorn2_set_url_utf8(jvvorn2 *vorn2, const char *url)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(url != NULL);
    return set_server_url(&vorn2->url, url, "the server url '%s' must begin with 'http://' or 'https://'",
                          "not enough memory for server url '%s'");
}

jv_error jv_vorn2_set_content_url_utf8(jvvorn2 *vorn2, const char *url)
{
    JV_ASSERT(vorn2 != NULL);
    /* NULL clears the content url, whereas jv_vorn2_set_url_utf8 asserts that its url is given. */
    if (url == NULL) {
        jv_free(vorn2->content_url);
        vorn2->content_url = NULL;
        return 0;
    }
    return set_server_url(&vorn2->content_url, url,
                          "the server content url '%s' must begin with 'http://' or 'https://'",
                          "not enough memory for server content url '%s'");
}

/* Stores the directory without trailing separators and then rebuilds the local updates for it. The
   return value is -1 if the copy fails, otherwise whatever the rebuild returns; by then the new
   directory is already stored, even if the rebuild fails. */
int jv_vorn2_set_datadir_utf8(jvvorn2 *vorn2, const char *datadir)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(datadir != NULL);
    size_t length = strlen(datadir);
    /* With '/' as separator, "data//" shrinks from length 6 to 4 and is kept as "data". A name
       made only of separators ends up empty. */
    while (length > 0 && datadir[length - 1] == JVVORN2_SEPARATOR)
        length--;
    char *copy = jv_strndup(datadir, length);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for local data directory '%s'", datadir);
        return -1;
    }
    jv_free(vorn2->datadir);
    vorn2->datadir = copy;
    return jvvorn2_local_updates_rebuild(vorn2, vorn2->datadir);
}

/* Replaces all three stored parts together rather than adding to them: giving only a product drops
   an earlier version and comment, and three NULLs clear everything. A version or comment without a
   product is refused with 22. */
jv_error jv_vorn2_append_user_agent_utf8(jvvorn2 *vorn2, const char *product, const char *version,
                                         const char *comment)
{
    JV_ASSERT(vorn2 != NULL);
    if (product == NULL && version != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "product version cannot be set with no product name");
        return 22;
    }
    if (product == NULL && comment != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "comment cannot be set with no product name");
        return 22;
    }
    char *parts[3] = {NULL, NULL, NULL};
    const char *given[3] = {product, version, comment};
    /* All copies are made before the handle is touched, so failure keeps the old parts. If the
       comment (k = 2) cannot be copied, parts 0 and 1 are freed; a part that was not given stays
       NULL. */
    for (int k = 0; k < 3; k++) {
        if (given[k] != NULL && (parts[k] = jv_strdup(given[k])) == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to append User-Agent header");
            for (int j = 0; j < k; j++)
                jv_free(parts[j]);
            return 12;
        }
    }
    jv_free(vorn2->user_agent_product);
    jv_free(vorn2->user_agent_version);
    jv_free(vorn2->user_agent_comment);
    vorn2->user_agent_product = parts[0];
    vorn2->user_agent_version = parts[1];
    vorn2->user_agent_comment = parts[2];
    return 0;
}

/* Acts on jvhttp alone; peer_http is not given the proxy. A port above 0 is required only when a
   host is given. */
jv_error jv_vorn2_set_proxy_utf8(jvvorn2 *vorn2, const char *host, int port)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(port <= 65535);
    JV_ASSERT(host == NULL || port > 0);
    return jv_http_set_proxy(vorn2->jvhttp, host, port);
}

jv_error jv_vorn2_set_proxy_with_auth_utf8(jvvorn2 *vorn2, const char *host, int port, const char *user,
                                           const char *password)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(port <= 65535);
    JV_ASSERT(host == NULL || port > 0);
    return jv_http_set_proxy_with_auth(vorn2->jvhttp, host, port, user, password);
}

/* The request object's proxy callback: hands the request to the caller's callback. */
static jv_error proxy_adapter(jvhttp *http, const char *scheme, const char *host, int port, void *user_data)
{
    (void)http;
    jvvorn2 *vorn2 = user_data;
    /* The two setters each clear the other's callback, so at most one is set and both can share
       proxy_callback_data. */
    if (vorn2->proxy_callback != NULL)
        return vorn2->proxy_callback(vorn2, scheme, host, port, vorn2->proxy_callback_data);
    if (vorn2->proxy_callback_wchar == NULL)
        return 0;
    /* The wide strings belong to this function and are freed right after the callback returns, so
       a callback that wants to keep them must copy them. */
    char16_t *wide_scheme = jv_wchar_from_utf8(scheme);
    char16_t *wide_host = jv_wchar_from_utf8(host);
    jv_error result;
    if (wide_scheme == NULL || wide_host == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for converting the hostname to wide characters");
        result = 12;
    } else {
        result = vorn2->proxy_callback_wchar(vorn2, wide_scheme, wide_host, port, vorn2->proxy_callback_data);
    }
    jv_free(wide_scheme);
    jv_free(wide_host);
    return result;
}

void jv_vorn2_set_proxy_callback_utf8(jvvorn2 *vorn2, jvvorn2_proxy_callback callback, void *data)
{
    JV_ASSERT(vorn2 != NULL);
    vorn2->proxy_callback = callback;
    vorn2->proxy_callback_wchar = NULL;
    vorn2->proxy_callback_data = data;
    /* The handle itself is the user data, which is how proxy_adapter finds the callback. A NULL
       callback removes the adapter too. */
    jv_http_set_proxy_callback(vorn2->jvhttp, callback != NULL ? proxy_adapter : NULL, vorn2);
}

void jv_vorn2_set_proxy_callback_wchar(jvvorn2 *vorn2, jvvorn2_proxy_callback_wchar callback, void *data)
{
    JV_ASSERT(vorn2 != NULL);
    vorn2->proxy_callback = NULL;
    vorn2->proxy_callback_wchar = callback;
    vorn2->proxy_callback_data = data;
    jv_http_set_proxy_callback(vorn2->jvhttp, callback != NULL ? proxy_adapter : NULL, vorn2);
}

void jv_vorn2_enable_system_ca(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    jv_http_enable_system_ca(vorn2->jvhttp);
}

jv_error jv_vorn2_set_ca_filename_utf8(jvvorn2 *vorn2, const char *filename)
{
    JV_ASSERT(vorn2 != NULL);
    return jv_http_set_ca_filename(vorn2->jvhttp, filename);
}

jv_error jv_vorn2_set_ca_path_utf8(jvvorn2 *vorn2, const char *path)
{
    JV_ASSERT(vorn2 != NULL);
    return jv_http_set_ca_path(vorn2->jvhttp, path);
}

void jv_vorn2_deprecated_allow_invalid_tls_certificate_name(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    jv_http_deprecated_allow_invalid_tls_certificate_name(vorn2->jvhttp);
}

void jv_vorn2_deprecated_disallow_invalid_tls_certificate_name(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    jv_http_deprecated_disallow_invalid_tls_certificate_name(vorn2->jvhttp);
}

void jv_vorn2_set_progress_callback(jvvorn2 *vorn2, jvvorn2_progress_callback callback, void *data)
{
    JV_ASSERT(vorn2 != NULL);
    jvvorn2_progress_set_callback(vorn2->progress, callback, data);
}

void jv_vorn2_set_dnld_progress_callback(jvvorn2 *vorn2, jvvorn2_dnld_progress_callback callback, void *data)
{
    JV_ASSERT(vorn2 != NULL);
    jvvorn2_progress_set_dnld_callback(vorn2->progress, callback, data);
}

/* One-way within this file: jv_vorn2_create sets the flag to 0 and no function here turns it off
   again. */
void jv_vorn2_allow_combined_diff_updates(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    vorn2->allow_combined_diff_updates = 1;
}

void jv_vorn2_set_peerwave_port(jvvorn2 *vorn2, unsigned int port)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(port >= 1);
    JV_ASSERT(port <= 65535);
    vorn2->peerwave.port = port;
}

void jv_vorn2_enable_peerwave_client(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    vorn2->peerwave.client_enabled = 1;
}

void jv_vorn2_disable_peerwave_client(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    vorn2->peerwave.client_enabled = 0;
}

jv_error jv_vorn2_set_peerwave_discovery_address(jvvorn2 *vorn2, const char *address)
{
    JV_ASSERT(vorn2 != NULL);
    /* Stays NULL when no address is given, so the assignment below then clears the stored one. On
       a failed copy the old address is kept. */
    char *copy = NULL;
    if (address != NULL && (copy = jv_strdup(address)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for peerwave discovery address");
        return 12;
    }
    jv_free(vorn2->peerwave.discovery_address);
    vorn2->peerwave.discovery_address = copy;
    return 0;
}

/* Keeps the list sorted and free of duplicates. Returns 22 for an invalid name, 17 for one already
   listed and 12 when memory runs out; the list is unchanged in each case. */
jv_error jv_vorn2_channel_register_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    /* ascending byte order: the first name not below the new one marks the place */
    jvlistlink *next = vorn2->channels->head;
    for (; next != NULL; next = next->next) {
        int order = strcmp(((jvvorn2_channel *)next)->name, channel);
        if (order == 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "channel '%s' is already on the channel list", channel);
            return 17;
        }
        /* Sorted order means a greater name proves the new one is absent. With "a" and "c" listed,
           "b" passes "a", stops at "c" and goes in between. Bytes are compared, so "B" sorts
           before "a". */
        if (order > 0)
            break;
    }
    jvvorn2_channel *item = jv_calloc(1, sizeof *item);
    if (item == NULL || (item->name = jv_strdup(channel)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for channel '%s'", channel);
        jv_free(item);
        return 12;
    }
    /* No greater name was found, which covers an empty list as well. */
    if (next == NULL) {
        jv_list_add_tail(vorn2->channels, item);
    } else {
        /* linked in before next */
        item->link.next = next;
        /* Must be read before next->prev is overwritten below, or the item would point back to
           itself. A NULL here means next was the head, so the item becomes the new head. The end
           of the list is unaffected, since next still follows the item. */
        item->link.prev = next->prev;
        if (next->prev != NULL)
            next->prev->next = &item->link;
        else
            vorn2->channels->head = &item->link;
        next->prev = &item->link;
    }
    return 0;
}

void jv_vorn2_channel_unregister_all(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    channels_clear(vorn2->channels);
}

/* Sets the flag and then marks both request objects, without waiting for the operation to stop.
   The state lasts until the next jvvorn2_operation_begin. The handle must outlive the call, as
   nothing here guards against a concurrent jv_vorn2_destroy. */
void jv_vorn2_abort(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    atomic_store(&vorn2->abort, 1);
    jv_http_abort(vorn2->jvhttp);
    jv_http_abort(vorn2->peer_http);
}

/* Any nonzero answer from the progress report aborts the whole handle. The answer itself is only
   logged; the caller gets 125 whatever its value was. */
jv_error jvvorn2_report(jvvorn2 *vorn2)
{
    jv_error answer = jvvorn2_progress_report(vorn2->progress);
    if (answer == 0)
        return 0;
    JV_LOG(JV_LOG_LEVEL_INPUT, "progress callback returned %d, aborting operation", answer);
    jv_vorn2_abort(vorn2);
    return 125;
}
