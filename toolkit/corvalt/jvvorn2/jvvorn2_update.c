/* The update check and the version downloads: channels registered on first use, the
 * refreshed update list, header checks, download options, LAN peers first (with the
 * try-later back-off) and then the server's archive. Used by the thread that runs the
 * operation; an abort may come from any thread. */
#include <inttypes.h>
#include <stdatomic.h>
#include <string.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvvorn2.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* Names are compared with strcmp, so a channel differing in case counts as unknown. The cast from
   link to channel requires the list link to be the first member of jvvorn2_channel. */
static int channel_listed(jvvorn2 *vorn2, const char *channel)
{
    for (jvlistlink *link = vorn2->channels->head; link != NULL; link = link->next)
        if (strcmp(((jvvorn2_channel *)link)->name, channel) == 0)
            return 1;
    return 0;
}

/* Fetches the update list; a success replaces the kept one. */
static jv_error fetch_list(jvvorn2 *vorn2)
{
    jvjson *list = NULL;
    /* The new list goes into a local first, so a failed fetch leaves the earlier list usable.
       After a success the old list is destroyed, and strings taken from it must not be used again. */
    jv_error error = jvvorn2_fetch_update_list(vorn2, &list);
    if (error != 0)
        return error;
    if (vorn2->updatelist != NULL)
        jv_json_destroy(vorn2->updatelist);
    vorn2->updatelist = list;
    return 0;
}

/* An unknown channel is registered and the list fetched at once; a known one costs nothing. */
static jv_error ensure_channel(jvvorn2 *vorn2, const char *channel)
{
    /* A known channel returns without a fetch, so success here does not prove that a list is held.
       This is why callers still test updatelist for NULL. */
    if (channel_listed(vorn2, channel))
        return 0;
    /* Registration comes before the fetch, so the channel is already among the registered ones
       when the list is requested. */
    jv_error error = jv_vorn2_channel_register_utf8(vorn2, channel);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to add channel to the list, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    error = fetch_list(vorn2);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "failed to fetch updates list, error %d (%s)", error, jv_error_string(error));
    return error;
}

/* Fetches without registering a channel. On failure the error is returned and the list from an
   earlier refresh, if there was one, stays in place. */
jv_error jv_vorn2_refresh(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    jvvorn2_operation_begin(vorn2);
    jv_error error = fetch_list(vorn2);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to fetch update information from the server, error %d (%s)", error,
               jv_error_string(error));
    return error;
}

/* The channel's entry of the kept list: 0, 22 without a list, 207 when absent. */
static jv_error listed_update(jvvorn2 *vorn2, const char *channel, jvvorn2_update *update)
{
    if (vorn2->updatelist == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no updates refreshed from the server");
        return 22;
    }
    if (!jvvorn2_update_find(vorn2->updatelist, channel, update)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "channel '%s' not found", channel);
        return 207;
    }
    return 0;
}

/* The start of an operation on a channel: begun, the channel ensured; 0 or the error logged. */
static jv_error begin_on_channel(jvvorn2 *vorn2, const char *channel)
{
    /* The operation is begun before ensure_channel because a new channel already causes a fetch,
       which belongs to the operation. */
    jvvorn2_operation_begin(vorn2);
    jv_error error = ensure_channel(vorn2, channel);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "checking channel '%s' failed, error %d (%s)", channel, error,
               jv_error_string(error));
    return error;
}

/* The listed latest version of a channel, above 0: 0, or the error logged. */
static jv_error listed_latest(jvvorn2 *vorn2, const char *channel, jvvorn2_update *update)
{
    /* The lookup runs only if the start succeeded, and the first error is the one returned. The
       update is meant to be read only when the result is 0. */
    jv_error error = begin_on_channel(vorn2, channel);
    if (error != 0 || (error = listed_update(vorn2, channel, update)) != 0)
        return error;
    /* Version 1 is the lowest accepted; 0 or a negative number from the list gives 22 before a
       header is requested for it. */
    if (update->version <= 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the version number %" PRId64 " given must be greater than zero", update->version);
        return 22;
    }
    return 0;
}

/* Returns the listed version when it differs from the held one, 0 when they are equal and -1 on
   failure. The caller gets no error code, so the reason for a -1 from the steps below is found in
   the log. */
int64_t jv_vorn2_update_check_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return -1;
    if (begin_on_channel(vorn2, channel) != 0)
        return -1;
    if (vorn2->updatelist == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no updates refreshed from the server");
        return -1;
    }
    jvvorn2_update update;
    if (!jvvorn2_update_find(vorn2->updatelist, channel, &update)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find channel '%s'", channel);
        return -1;
    }
    if (update.version <= 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the previous version %" PRId64 " looks suspicious", update.version);
        return -1;
    }
    jvvorn2_header *held = jvvorn2_header_load(vorn2, channel);
    /* With no held header, same is 0 and the listed version is reported. With 40 held, a listed 40
       gives 0 and a listed 41 gives 41; with 41 held, a listed 40 gives 40. */
    int same = held != NULL && held->version == update.version;
    jvvorn2_header_destroy(held);
    if (same) {
        /* Equal versions are still recorded in the local updates, so that record agrees with the
           held header although nothing is downloaded. */
        jvvorn2_local_updates_set_version(vorn2, channel, update.version);
        return 0;
    }
    /* a lower version on the server is reported too: the server decides what is current */
    return update.version;
}

/* Fetches, parses and checks the header of a version: 0 with it, else the error. */
static jv_error fetch_checked_header(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie,
                                     jvvorn2_header **out)
{
    *out = NULL;
    char *text = NULL;
    /* The text belongs to this function and is freed right after parsing, so the parsed header
       must not point into it. */
    jv_error error = jvvorn2_fetch_header(vorn2, channel, version, cookie, &text);
    if (error != 0) {
        /* 115 is the result used here for trying again later, so it is logged as notable and not
           as a failure. It is returned to the caller unchanged. */
        JV_LOG(error == 115 ? JV_LOG_LEVEL_NOTABLE : JV_LOG_LEVEL_FAILURE,
               "unable to fetch the header information for channel '%s' version %" PRId64 ", error %d (%s)", channel,
               version, error, jv_error_string(error));
        return error;
    }
    jvvorn2_progress_header_done(vorn2->progress);
    /* The fetch may succeed without setting text; the parser is then still given a string and not
       a null pointer. */
    jvvorn2_header *header = jvvorn2_header_parse(text != NULL ? text : "");
    jv_free(text);
    if (header == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to parse header contents");
        return 202;
    }
    /* The header must name the channel that was asked for, and below also the version. If version
       7 was requested and the header says 8, it is destroyed, 211 is returned and the out pointer
       stays NULL. */
    if (strcmp(header->typestring, channel) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "mismatching typestring '%s' in header, '%s' expected", header->typestring, channel);
        jvvorn2_header_destroy(header);
        return 211;
    }
    if (header->version != version) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "mismatching version '%s' in header, '%" PRId64 "' expected", header->versionstring,
               version);
        jvvorn2_header_destroy(header);
        return 211;
    }
    *out = header;
    return 0;
}

/* Frees the servers with their strings, then the list itself. Each pass unlinks the head before
   freeing it, which moves the head on and ends the loop. NULL is accepted because a search may
   leave no list. */
void jvvorn2_peerwave_server_list_free(jvlist *servers)
{
    if (servers == NULL)
        return;
    while (servers->head != NULL) {
        jvvorn2_peerwave_server *server = (jvvorn2_peerwave_server *)servers->head;
        jv_list_remove(servers, server);
        jv_free(server->address);
        jv_free(server->cookie);
        jv_free(server);
    }
    jv_list_destroy(servers);
}

/* The peers in the order found; the result mapped so that a host without its own sharing
 * server waits while peers ask it to, and one with a server goes to the update server. */
static jv_error peers_first(jvvorn2 *vorn2, jvvorn2_header *header, jvvorn2_header *prevheader)
{
    jvlist *servers = NULL;
    int trylater = 0;
    jv_error outcome = jvvorn2_peerwave_find_servers(vorn2, header, &servers);
    /* A search that succeeds but finds nobody becomes 207; otherwise the loop would be skipped
       with outcome 0 and read as a finished download. */
    if (outcome == 0 && (servers == NULL || servers->head == NULL)) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "Can not find a peerwave server");
        outcome = 207;
    }
    /* A failed search skips the loop but still reaches the cleanup and the mapping below. */
    for (jvlistlink *link = outcome == 0 ? servers->head : NULL; link != NULL; link = link->next) {
        jvvorn2_peerwave_server *server = (jvvorn2_peerwave_server *)link;
        outcome = jvvorn2_peerwave_open_session(vorn2, server, header, prevheader);
        if (outcome == 0) {
            JV_LOG(JV_LOG_LEVEL_NOTABLE, "Successfully downloaded '%s:%" PRId64 "' from peerwave server '%s'",
                   header->typestring, header->version, server->address);
            break;
        }
        /* An abort replaces whatever error the session gave, so the remaining peers are not tried
           and the caller sees 125. */
        if (atomic_load(&vorn2->abort)) {
            outcome = 125;
            break;
        }
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "Can not download '%s:%" PRId64 "' from peerwave server '%s', error %d (%s)",
               header->typestring, header->version, server->address, outcome, jv_error_string(outcome));
        /* Remembered separately because the next peer overwrites outcome. */
        if (outcome == 115)
            trylater = 1;
    }
    /* The list is freed only after the loop, since the log lines still read the server's address. */
    jvvorn2_peerwave_server_list_free(servers);
    /* Both HTTP contexts are reset after success and failure alike, before the update server may
       be asked. A failed reset is logged and does not change the outcome. */
    if (jv_http_reset(vorn2->jvhttp) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the HTTP context");
    if (jv_http_reset(vorn2->peer_http) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to reset the Peerwave HTTP context");
    /* If one peer gives 115 and the last gives 207, trylater turns the result into 115 when
       server_stop is NULL, and into 207 when it is set. A success or 125 is never remapped through
       trylater. The second test catches a 115 from the search itself, where the loop never ran. */
    if ((outcome != 0 && outcome != 125 && trylater) || outcome == 115)
        return vorn2->peerwave.server_stop != NULL ? 207 : 115;
    return outcome;
}

/* Tries the peers if the client is enabled, then the server's archive. Options and both headers
   stay owned by the caller, and prevheader is NULL when no earlier version is held. */
jv_error jvvorn2_download_with_options(jvvorn2 *vorn2, jvjson *options, jvvorn2_header *header,
                                       jvvorn2_header *prevheader)
{
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "version %s", header->versionstring);
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "prevversion %s", prevheader != NULL ? prevheader->versionstring : "N/A");
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "downloading %s version %s", header->typestring, header->versionstring);
    const char *id = NULL;
    int64_t size = 0;
    /* The vorn2ar1 entry with its id is the one packaging handled here; without it the result is
       208 before peers or server are contacted. */
    if (jv_json_fetch_string(options, &id, "vorn2ar1", "id", (const char *)NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no known packaging method found for %s version %s", header->typestring,
               header->versionstring);
        return 208;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "vorn2ar1 available");
    /* A missing or negative size is not an error and becomes 0. This also keeps the later cast to
       uint64_t from turning -1 into 18446744073709551615. */
    if (jv_json_fetch_int64(options, &size, "vorn2ar1", "size", (const char *)NULL) != 0 || size < 0)
        size = 0;
    if (vorn2->peerwave.client_enabled) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "peerwave client enabled");
        jv_error error = peers_first(vorn2, header, prevheader);
        if (error == 0)
            return 0;
        /* A 0 from the try-later call ends the download as a success. Its other results replace
           the 115, so a 115 that remains means wait, while a different code falls through to the
           server. */
        if (error == 115 && (error = jvvorn2_local_updates_trylater(vorn2, header->typestring)) == 0)
            return 0;
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "failed to download update using peerwave, error %d (%s)", error,
               jv_error_string(error));
        if (error != 115)
            JV_LOG(JV_LOG_LEVEL_NOTABLE, "trying without peerwave");
        jvvorn2_progress_clear_update_size(vorn2->progress);
        if (error == 115)
            return 115;
        /* stopped while trying peers: no request goes to the server */
        if (atomic_load(&vorn2->abort)) {
            JV_LOG(JV_LOG_LEVEL_NOTABLE, "downloading update was aborted");
            return 125;
        }
    }
    const char *base = jvvorn2_content_url(vorn2);
    /* The base is joined directly to "f/", so it has to end with its own slash. An id of ab12 adds
       "f/ab12". */
    char *url = base != NULL ? jv_strdupf("%sf/%s", base, id) : NULL;
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, base == NULL ? "the server base URL is not set" : "not enough memory for archive URL");
        /* The two causes of a NULL url are kept apart: 22 for no base, 12 for a failed allocation. */
        return base == NULL ? 22 : 12;
    }
    jv_error error = jvvorn2_download_archive(vorn2, url, 0, header, (uint64_t)size, prevheader);
    jv_free(url);
    if (error == 125)
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "downloading update was aborted");
    else if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "downloading update failed: error %d (%s)", error, jv_error_string(error));
    return error;
}

/* Returns 0 when downloaded, 17 when this version is already held, 115 when the caller should try
   again later, or another error. */
static jv_error download_version(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie)
{
    jvvorn2_operation_begin(vorn2);
    jvvorn2_header *header = NULL;
    jv_error error = fetch_checked_header(vorn2, channel, version, cookie, &header);
    if (error != 0)
        return error;
    jvvorn2_header *held = jvvorn2_header_load(vorn2, channel);
    if (held != NULL && held->version == version) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "we already have version %s of the update", header->versionstring);
        jvvorn2_local_updates_set_version(vorn2, channel, version);
        jvvorn2_header_destroy(held);
        jvvorn2_header_destroy(header);
        return 17;
    }
    jvjson *options = NULL;
    /* With no held version the call passes -1 and a NULL cookie. A held version without a cookie
       passes an empty string, so the two cases remain distinguishable. */
    error = jvvorn2_fetch_options(vorn2, channel, version, cookie, held != NULL ? held->version : -1,
                                  held != NULL ? (held->cookie != NULL ? held->cookie : "") : NULL, &options, NULL);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to fetch download options for channel '%s' version %" PRId64
               "; error %d (%s)", channel, version, error, jv_error_string(error));
    } else {
        jvvorn2_progress_options_done(vorn2->progress);
        error = jvvorn2_download_with_options(vorn2, options, header, held);
        jvvorn2_progress_force_report(vorn2->progress);
        /* A nonzero report turns a success into 125, but an earlier error is kept. It comes before
           the version is recorded, so a download stopped here is not noted as present. */
        if (jvvorn2_report(vorn2) != 0 && error == 0)
            error = 125;
        if (error == 0)
            jvvorn2_local_updates_set_version(vorn2, channel, version);
        /* Applies to the download step alone: a 207 from fetching the header or the options goes
           back unchanged. */
        if (error == 207)
            error = 115; /* the archive is not there yet: the caller tries again later */
        jv_json_destroy(options);
    }
    jvvorn2_header_destroy(held);
    jvvorn2_header_destroy(header);
    return error;
}

jv_error jv_vorn2_download_version_utf8(jvvorn2 *vorn2, const char *channel, int version, const char *cookie)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    JV_ASSERT(cookie != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    /* Checked before the operation begins, so a bad argument causes no request. The int is widened
       to int64_t in the call below. */
    if (version <= 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the version number %d given must be greater than zero", version);
        return 22;
    }
    return download_version(vorn2, channel, version, cookie);
}

jv_error jv_vorn2_download_latest_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return 22;
    jvvorn2_update update;
    jv_error error = listed_latest(vorn2, channel, &update);
    if (error != 0)
        return error;
    /* the list is replaced by a refresh only: the cookie stays valid through the download */
    return download_version(vorn2, channel, update.version, update.cookie);
}

/* Carries both headers through the single data pointer of the retry callback. It borrows them;
   fetch_version creates and destroys them. */
typedef struct retry_download {
    jvvorn2_header *header;
    jvvorn2_header *held;
} retry_download;

/* Adapts the download to the callback form, so each attempt gets the options passed to it but the
   same two headers. */
static jv_error retry_with_options(jvvorn2 *vorn2, jvjson *options, void *data)
{
    retry_download *with = data;
    return jvvorn2_download_with_options(vorn2, options, with->header, with->held);
}

/* Header checked, then the options and download loop that retries a missing archive. */
static int fetch_version(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie)
{
    jvvorn2_operation_begin(vorn2);
    jvvorn2_header *header = NULL;
    if (fetch_checked_header(vorn2, channel, version, cookie, &header) != 0)
        return -1;
    /* The struct lives on the stack and its headers are destroyed below, so the callback may use
       it only while the retrying call runs. held is NULL when no version is stored. */
    retry_download with = {header, jvvorn2_header_load(vorn2, channel)};
    /* The result stays -1 unless the retrying call replaces it, so an already held version also
       returns -1 here, where download_version returns 17. */
    int result = -1;
    if (with.held != NULL && with.held->version == version) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "we already have version %s of the update", header->versionstring);
    } else {
        const char *heldcookie = with.held != NULL ? (with.held->cookie != NULL ? with.held->cookie : "") : NULL;
        result = jvvorn2_fetch_version_retrying(vorn2, channel, version, cookie,
                                                with.held != NULL ? with.held->version : -1, heldcookie,
                                                retry_with_options, &with);
        /* Recorded only after a result of 0, so a failed attempt leaves the local record as it
           was. */
        if (result == 0)
            jvvorn2_local_updates_set_version(vorn2, channel, version);
    }
    jvvorn2_header_destroy(with.held);
    jvvorn2_header_destroy(header);
    return result;
}

/* Differs from jv_vorn2_download_version_utf8 in retrying through a callback and in reporting bad
   arguments as -1 instead of 22. */
int jv_vorn2_fetch_version_utf8(jvvorn2 *vorn2, const char *channel, int version, const char *cookie)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    JV_ASSERT(cookie != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return -1;
    if (version <= 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the version number %d given must be greater than zero", version);
        return -1;
    }
    return fetch_version(vorn2, channel, version, cookie);
}

int jv_vorn2_update_fetch_utf8(jvvorn2 *vorn2, const char *channel)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(channel != NULL);
    if (!jvvorn2_channel_name_valid(channel))
        return -1;
    jvvorn2_update update;
    /* The specific error is dropped in favour of -1; listed_latest and its helpers have already
       logged it. */
    if (listed_latest(vorn2, channel, &update) != 0)
        return -1;
    /* The cookie comes from the kept list, so the list must not be replaced until this call
       returns. */
    return fetch_version(vorn2, channel, update.version, update.cookie);
}
