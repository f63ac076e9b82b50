/* LAN sharing, server side: start and stop, discovery answers and session opens on the UDP
 * reception thread, sessions and the active download count shared with the HTTP workers.
 * Start and stop belong to the handle's thread; the rest runs on the server's threads
 * under one mutex at a time. */
#include <inttypes.h>
#include <string.h>
#include <sys/stat.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhex.h"
#include "jvlib/jvhttpd.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvrandom.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvvorn2_peerwave.h"
#include "lib/c/net/jvudpserver.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_peerwave.h"

/* ---- sessions ---- */

static void cookieitem_free(jvvorn2_peerwave_cookieitem *item)
{
    /* The item must be out of the cookie list, or never have been in it, since nothing is unlinked
       here. */
    jv_free(item->series);
    jv_free(item->cookie);
    jv_free(item);
}

/* Finds a live session and renews it. A NULL series, a version of 0 or less and a NULL cookie each
   match anything. The caller must hold the cookie mutex, because even a lookup removes expired
   entries and writes last_use. The result still belongs to the list, so its fields may be read
   only until the mutex is released. */
jvvorn2_peerwave_cookieitem *jvvorn2_peerwave_cookieitem_find(jvvorn2_peerwave_sharing *server, const char *series,
                                                              int64_t version, const char *cookie)
{
    int64_t now = jvvorn2_now();
    jvvorn2_peerwave_cookieitem *found = NULL;
    jvlistlink *link = server->cookies->head;
    while (link != NULL) {
        jvvorn2_peerwave_cookieitem *item = (jvvorn2_peerwave_cookieitem *)link;
        /* The next link is fetched first, because the current item may be freed below. */
        link = link->next;
        /* An entry expires as soon as its age reaches the limit. A last_use in the future, as
           after the clock was set back, also counts as expired; otherwise such an entry could
           outlive its time by the size of the jump. */
        if (item->last_use > now || now - item->last_use >= JVVORN2_PEERWAVE_SESSION_SECONDS) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "remove expired entry with cookie '%s'", item->cookie);
            jv_list_remove(server->cookies, item);
            cookieitem_free(item);
            continue;
        }
        /* The first match is kept, but the loop goes on to the end so that each call clears out
           every expired entry. */
        if (found == NULL && (series == NULL || strcmp(series, item->series) == 0) &&
            (version <= 0 || version == item->version) && (cookie == NULL || strcmp(cookie, item->cookie) == 0))
            found = item;
    }
    if (found != NULL) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "update last use time for entry with cookie '%s'", found->cookie);
        /* Each hit starts the session's time anew, so a session in use does not run out. */
        found->last_use = now;
    }
    return found;
}

/* A copy of the session's cookie, or NULL; the cookie list mutex is held. */
static char *copy_cookie(jvvorn2_peerwave_cookieitem *item)
{
    char *copy = jv_strdup(item->cookie);
    if (copy == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a copy of cookie");
    /* The copy lets the caller go on after unlocking, when the item itself may be expired and
       freed by another thread. */
    return copy;
}

/* Returns the cookie for a series and version, creating a session if none is live; the caller
   frees it. Peers asking for the same version share one session. Drawing a new cookie needs the
   random mutex, so the cookie mutex is released first and the list is searched again afterwards.
   NULL means the random draw, an allocation or the copy failed. */
char *jvvorn2_peerwave_get_cookie(jvvorn2 *vorn2, const char *series, int64_t version)
{
    jvvorn2_peerwave_sharing *server = vorn2->peerwave.server;
    char *result = NULL;
    jv_mutex_lock(server->cookie_mutex);
    jvvorn2_peerwave_cookieitem *item = jvvorn2_peerwave_cookieitem_find(server, series, version, NULL);
    if (item != NULL)
        result = copy_cookie(item);
    jv_mutex_unlock(server->cookie_mutex);
    /* Only the pointer's being NULL is tested after unlocking. A session that was found but could
       not be copied returns NULL here instead of creating a second one. */
    if (item != NULL)
        return result;
    /* Runs again only when the drawn cookie is already taken by a live session; the other paths
       return. */
    for (;;) {
        unsigned char bytes[4];
        jv_mutex_lock(vorn2->random_mutex);
        int drawn = jv_random_buffer(vorn2->random, bytes, sizeof bytes);
        jv_mutex_unlock(vorn2->random_mutex);
        if (drawn != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to generate random cookie");
            return NULL;
        }
        /* Four random bytes become a text of eight hexadecimal characters. */
        char *cookie = jv_bin2hex(bytes, sizeof bytes);
        if (cookie == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for hexadecimal random cookie");
            return NULL;
        }
        jv_mutex_lock(server->cookie_mutex);
        /* With series NULL and version 0 the search covers all sessions, so a cookie is unique
           across series and not just within one. */
        if (jvvorn2_peerwave_cookieitem_find(server, NULL, 0, cookie) != NULL) {
            jv_mutex_unlock(server->cookie_mutex);
            jv_free(cookie);
            continue;
        }
        /* Another thread may have created this session while no mutex was held. Its cookie is then
           used and the fresh one thrown away, which keeps one session for each series and version. */
        item = jvvorn2_peerwave_cookieitem_find(server, series, version, NULL);
        if (item != NULL) {
            result = copy_cookie(item);
            jv_mutex_unlock(server->cookie_mutex);
            jv_free(cookie);
            return result;
        }
        item = jv_cmalloc(sizeof *item);
        if (item == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for peerwave cookie item");
        } else if ((item->series = jv_strdup(series)) == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for peerwave cookie seriesname");
        } else {
            /* From here the item owns the cookie. Clearing the local pointer keeps the common exit
               from freeing it a second time. */
            item->version = version;
            item->cookie = cookie;
            cookie = NULL;
            item->last_use = jvvorn2_now();
            jv_list_add_tail(server->cookies, item);
            /* If only this copy fails, the session stays in the list and a later query can still
               hand it out. */
            result = copy_cookie(item);
            item = NULL;
        }
        /* item is still set only when the series name could not be copied; a finished item belongs
           to the list and was cleared above. */
        if (item != NULL)
            cookieitem_free(item);
        jv_mutex_unlock(server->cookie_mutex);
        jv_free(cookie);
        return result;
    }
}

/* ---- active downloads ---- */

unsigned int jvvorn2_peerwave_get_active_downloads(jvvorn2_peerwave_sharing *server)
{
    jv_mutex_lock(server->active_mutex);
    unsigned int active = server->active_downloads;
    jv_mutex_unlock(server->active_mutex);
    return active;
}

/* Takes a download slot, with the test and the increment under one lock so that two workers cannot
   both take the last one. On 0 nothing was counted, so the caller must not give a slot back. */
int jvvorn2_peerwave_inc_active_downloads(jvvorn2_peerwave_sharing *server)
{
    jv_mutex_lock(server->active_mutex);
    int counted = server->active_downloads < JVVORN2_PEERWAVE_MAX_DOWNLOADS;
    if (counted)
        server->active_downloads++;
    /* Copied under the lock so that the log call below can run without it. */
    unsigned int active = server->active_downloads;
    jv_mutex_unlock(server->active_mutex);
    if (counted)
        JV_LOG(JV_LOG_LEVEL_TRACE, "inc_active_downloads: %u", active);
    else
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "exceeded maximum allowed concurrent downloads");
    return counted;
}

void jvvorn2_peerwave_dec_active_downloads(jvvorn2_peerwave_sharing *server)
{
    jv_mutex_lock(server->active_mutex);
    /* The count is unsigned, so a decrement at 0 would wrap to a huge number and block every later
       download. */
    if (server->active_downloads > 0)
        server->active_downloads--;
    unsigned int active = server->active_downloads;
    jv_mutex_unlock(server->active_mutex);
    JV_LOG(JV_LOG_LEVEL_TRACE, "dec_active_downloads: %u", active);
}

/* ---- availability ---- */

static int is_directory(const char *path)
{
    struct stat st;
    /* A path that cannot be examined counts as not being a directory. */
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* Decides how a request for a version is met: 0 when it can be served, 115 when it may come later,
   207 when this host has nothing to offer. Suppose the latest local version is 5. Version 4 gives
   207; version 5 with its directory gives 0; versions 5 without a directory and 7 give 115 if the
   series directory exists, else 207. */
jv_error jvvorn2_peerwave_check_availability(jvvorn2 *vorn2, const char *series, int64_t version)
{
    int64_t latest = jvvorn2_local_updates_get_version(vorn2, series);
    if (version == 0 || version == -1 || latest <= 0 || version < latest)
        return 207;
    char *versiondir = jv_strdupf("%s%c%s%c%" PRId64, vorn2->datadir, JVVORN2_SEPARATOR, series, JVVORN2_SEPARATOR,
                                  version);
    char *seriesdir = jv_strdupf("%s%c%s", vorn2->datadir, JVVORN2_SEPARATOR, series);
    if (versiondir == NULL || seriesdir == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to compose path");
        jv_free(versiondir);
        jv_free(seriesdir);
        return 12;
    }
    int have_version = is_directory(versiondir);
    /* The version directory lies inside the series directory, so finding the first answers the
       second without another stat. */
    int have_series = have_version || is_directory(seriesdir);
    jv_free(versiondir);
    jv_free(seriesdir);
    /* A directory alone is not enough: one for a version above the latest known falls through to
       115. */
    if (version == latest && have_version) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "we have requested series '%s' version %" PRId64, series, version);
        return 0;
    }
    if (have_series) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "we've not downloaded requested series '%s' version %" PRId64 " yet", series,
               version);
        return 115;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "we do not have requested series '%s' version %" PRId64, series, version);
    return 207;
}

/* ---- datagrams ---- */

static jv_error send_answer(jvhandle *reply, unsigned char *answer, size_t length)
{
    JV_LOG(JV_LOG_LEVEL_TRACE, "sending a response (size %lu)", (unsigned long)length);
    size_t written = jv_handle_write(reply, answer, length);
    JV_LOG(JV_LOG_LEVEL_TRACE, "jv_handle_write() returned %lu/%lu bytes", (unsigned long)written,
           (unsigned long)length);
    /* An answer has to leave in one write, so a partial one is an error and the rest is not sent
       afterwards. */
    if (written != length) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "short write %lu/%lu bytes", (unsigned long)written, (unsigned long)length);
        return 203;
    }
    return 0;
}

/* Sends the fixed part of an answer followed by the cookie's length and bytes. */
static jv_error send_with_cookie(jvhandle *reply, const unsigned char *fixed, size_t fixedlength, const char *cookie)
{
    unsigned char *bytes = NULL;
    size_t cookielength = 0;
    /* Cookies are kept as text and sent as bytes. The empty text of a "try later" answer goes the
       same way and ends as a length field of 0 with nothing after it. */
    jv_error error = jv_hex2bin(cookie, &bytes, &cookielength);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to convert hexadecimal cookie '%s' into binary, error %d (%s)", cookie,
               error, jv_error_string(error));
        return error;
    }
    /* A session answer with a 4-byte cookie has 9 + 4 + 4 = 17 bytes. */
    size_t length = fixedlength + 4 + cookielength;
    unsigned char *answer = jv_malloc(length);
    if (answer == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for query response message (%lu bytes)", (unsigned long)length);
        jv_free(bytes);
        return 12;
    }
    memcpy(answer, fixed, fixedlength);
    jvvorn2_peerwave_put32(answer + fixedlength, (uint32_t)cookielength);
    /* With an empty cookie there is nothing to copy, and memcpy must not be handed a pointer that
       may not refer to any bytes. */
    if (cookielength > 0)
        memcpy(answer + fixedlength + 4, bytes, cookielength);
    error = send_answer(reply, answer, length);
    jv_free(answer);
    jv_free(bytes);
    return error;
}

/* Writes the layout that jvvorn2_peerwave_parse_find_servers_response reads. The buffer is sized
   for the longest name, so series must not exceed JVVORN2_PEERWAVE_MAX_SERIES; names from
   read_series meet this. */
static jv_error send_query_response(jvvorn2 *vorn2, jvhandle *reply, const char *series, int64_t version,
                                    const char *cookie)
{
    size_t n = strlen(series);
    unsigned char fixed[18 + JVVORN2_PEERWAVE_MAX_SERIES];
    memcpy(fixed, JVVORN2_PEERWAVE_MAGIC, 4);
    fixed[4] = JVVORN2_PEERWAVE_QUERY_ANSWER;
    jvvorn2_peerwave_put32(fixed + 5, (uint32_t)n);
    memcpy(fixed + 9, series, n);
    jvvorn2_peerwave_put64(fixed + 9 + n, version);
    /* The client count sits right after the version: for "abc" at offset 20, with the cookie
       length following at 21. */
    fixed[17 + n] = (unsigned char)jvvorn2_peerwave_get_active_downloads(vorn2->peerwave.server);
    return send_with_cookie(reply, fixed, 18 + n, cookie);
}

/* Confirms a session by sending back its cookie with the HTTP port. UDP and HTTP are both started
   on peerwave.port, so that one number is sent. */
static jv_error send_session_response(jvvorn2 *vorn2, jvhandle *reply, const char *cookie)
{
    JV_LOG(JV_LOG_LEVEL_TRACE, "generating Unicast session open response");
    unsigned char fixed[9];
    memcpy(fixed, JVVORN2_PEERWAVE_MAGIC, 4);
    fixed[4] = JVVORN2_PEERWAVE_OPEN_ANSWER;
    jvvorn2_peerwave_put32(fixed + 5, vorn2->peerwave.port);
    return send_with_cookie(reply, fixed, sizeof fixed, cookie);
}

/* The name becomes a directory below datadir when availability is checked. Neither '.' nor '/' is
   accepted, so it cannot name a path outside its own place. */
static int series_char_valid(unsigned char c)
{
    return c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* The series name and version both requests carry; 0 with a new name, else drop. */
static int read_series(const unsigned char *data, size_t length, char **series, int64_t *version)
{
    if (length < 9) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain series name length", (unsigned long)length);
        return -1;
    }
    uint32_t n = jvvorn2_peerwave_get32(data + 5);
    if (n > JVVORN2_PEERWAVE_MAX_SERIES) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "series name length %lu too long", (unsigned long)n);
        return -1;
    }
    /* length is at least 9 here, so the subtraction cannot wrap. */
    if (length - 9 < n) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain series name of length %lu",
               (unsigned long)length, (unsigned long)n);
        return -1;
    }
    char *name = jv_strndup((const char *)data + 9, n);
    if (name == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for series name (%lu bytes)", (unsigned long)n);
        return -1;
    }
    /* jv_strndup stops at a NUL, so a shorter copy shows that the packet's name had one inside.
       Such a name is refused, as is an empty one. */
    int valid = n > 0 && strlen(name) == n;
    for (uint32_t i = 0; valid && i < n; i++)
        valid = series_char_valid((unsigned char)name[i]);
    if (!valid) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "series name '%s' contains invalid characters", name);
        jv_free(name);
        return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "series name '%s'", name);
    /* The earlier test proved that the name fits, so what is left after it can be computed without
       wrapping. */
    if (length - 9 - n < 8) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain series version number",
               (unsigned long)length);
        jv_free(name);
        return -1;
    }
    *version = jvvorn2_peerwave_get64(data + 9 + n);
    JV_LOG(JV_LOG_LEVEL_TRACE, "version %" PRId64, *version);
    *series = name;
    /* The outputs are written only on this path, and the caller then owns the name. It also knows
       that at least 17 + n bytes are present. */
    return 0;
}

/* Answers a discovery query in one of three ways: with the version and a session cookie, with
   version 0 and an empty cookie for "try later", or not at all. A version this host does not have
   gets silence, so the client hears only from peers that can help now or soon. */
static void handle_query(jvvorn2 *vorn2, const unsigned char *data, size_t length, jvhandle *reply)
{
    JV_LOG(JV_LOG_LEVEL_TRACE, "handle Broadcast query for series + version");
    char *series = NULL;
    int64_t version = 0;
    if (read_series(data, length, &series, &version) != 0)
        return;
    size_t expected = 17 + strlen(series);
    if (length > expected)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "packet length %lu exceeds the expected length %lu", (unsigned long)length,
               (unsigned long)expected);
    jv_error available = jvvorn2_peerwave_check_availability(vorn2, series, version);
    char *cookie = NULL;
    int trylater = 0;
    if (available == 0) {
        /* A full server answers "try later" without creating a session. The count may change
           before the peer connects, so this is only an early hint. */
        unsigned int active = jvvorn2_peerwave_get_active_downloads(vorn2->peerwave.server);
        JV_LOG(JV_LOG_LEVEL_TRACE, "active downloads %u/%u", active, JVVORN2_PEERWAVE_MAX_DOWNLOADS);
        if (active < JVVORN2_PEERWAVE_MAX_DOWNLOADS) {
            cookie = jvvorn2_peerwave_get_cookie(vorn2, series, version);
            /* Without a cookie the peer could not open a session, so no answer is sent. */
            if (cookie == NULL) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "failed to generate cookie");
                jv_free(series);
                return;
            }
        } else {
            JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "exceeded maximum allowed concurrent downloads");
            trylater = 1;
        }
    } else if (available == 115) {
        trylater = 1;
    } else {
        JV_LOG(JV_LOG_LEVEL_TRACE, "checking availability of series '%s' version '%" PRId64 "' returned error %d (%s)",
               series, version, available, jv_error_string(available));
        jv_free(series);
        return;
    }
    /* cookie is NULL in the "try later" case, hence the empty text in its place. */
    jv_error sent = send_query_response(vorn2, reply, series, trylater ? 0 : version, trylater ? "" : cookie);
    if (sent != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send response to the query, error %d (%s)", sent,
               jv_error_string(sent));
    jv_free(cookie);
    jv_free(series);
}

/* Confirms a session that a discovery answer handed out earlier. Name, version and cookie must all
   match a live entry; otherwise the packet is dropped without an answer and the client runs into
   its read timeout. */
static void handle_session_open(jvvorn2 *vorn2, const unsigned char *data, size_t length, jvhandle *reply)
{
    JV_LOG(JV_LOG_LEVEL_TRACE, "handle Unicast session open");
    char *series = NULL;
    int64_t version = 0;
    if (read_series(data, length, &series, &version) != 0)
        return;
    size_t offset = 17 + strlen(series);
    char *cookie = NULL;
    /* read_series has shown that the packet holds at least offset bytes, so the subtraction cannot
       wrap. */
    if (length - offset < 4) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain session cookie length (4 bytes)",
               (unsigned long)length);
    } else {
        /* In the chain below cookie stays NULL in each failing branch. The last branch only logs
           surplus bytes: the conversion has already succeeded by then, and the request is still
           served. */
        uint32_t cookielength = jvvorn2_peerwave_get32(data + offset);
        if (cookielength > JVVORN2_PEERWAVE_MAX_COOKIE) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "session cookie length %lu too long", (unsigned long)cookielength);
        } else if (length - offset - 4 < cookielength) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain session cookie of length %lu",
                   (unsigned long)length, (unsigned long)cookielength);
        } else if ((cookie = jv_bin2hex(data + offset + 4, cookielength)) == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to convert the session cookie to hexadecimal");
        } else if (length > offset + 4 + cookielength) {
            JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "packet length %lu exceeds the expected length %lu", (unsigned long)length,
                   (unsigned long)(offset + 4 + cookielength));
        }
    }
    if (cookie == NULL) {
        jv_free(series);
        return;
    }
    jvvorn2_peerwave_sharing *server = vorn2->peerwave.server;
    /* an empty cookie names no session */
    jv_mutex_lock(server->cookie_mutex);
    jvvorn2_peerwave_cookieitem *item =
        cookie[0] != '\0' ? jvvorn2_peerwave_cookieitem_find(server, series, version, cookie) : NULL;
    /* After this only the pointer's being NULL is tested. The answer is built from the local
       cookie text, so nothing is sent while the mutex is held and no freed item is read. */
    jv_mutex_unlock(server->cookie_mutex);
    if (item == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT,
               "unable to find matching session cookie for series '%s' version '%" PRId64 "' and cookie '%s'", series,
               version, cookie);
    } else {
        jv_error sent = send_session_response(vorn2, reply, cookie);
        if (sent != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send response to session open, error %d (%s)", sent,
                   jv_error_string(sent));
    }
    jv_free(cookie);
    jv_free(series);
}

/* Entry point for each datagram on the UDP thread; handle is the jvvorn2 registered at start.
   Checks the magic and the type and passes the packet on. It returns 0 for dropped packets as
   well, so bad input from the network is not reported as a failure of the callback. */
int jvvorn2_peerwave_server_udp_callback(struct jvudpserver *udp, jvhandle *reply, const void *datagram,
                                         size_t length, void *handle)
{
    (void)udp;
    jvvorn2 *vorn2 = handle;
    const unsigned char *data = datagram;
    if (length < 4) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain magic bytes", (unsigned long)length);
        return 0;
    }
    if (memcmp(data, JVVORN2_PEERWAVE_MAGIC, 4) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "magic 0x%02x%02x%02x%02x does not match expected ('PWV2')", data[0], data[1],
               data[2], data[3]);
        return 0;
    }
    /* The type is the fifth byte, so it needs a length test of its own after the magic. */
    if (length < 5) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain the packet type", (unsigned long)length);
        return 0;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "packet type %u", data[4]);
    if (data[4] == JVVORN2_PEERWAVE_QUERY)
        handle_query(vorn2, data, length, reply);
    else if (data[4] == JVVORN2_PEERWAVE_OPEN)
        handle_session_open(vorn2, data, length, reply);
    else
        JV_LOG(JV_LOG_LEVEL_INPUT, "unrecognized packet type %u", data[4]);
    return 0;
}

/* ---- start and stop ---- */

static void server_free(jvvorn2_peerwave_sharing *server)
{
    /* The start can fail before the list exists, so a half-built server has to be accepted here
       too. */
    if (server->cookies != NULL) {
        while (server->cookies->head != NULL) {
            jvvorn2_peerwave_cookieitem *item = (jvvorn2_peerwave_cookieitem *)server->cookies->head;
            /* Each pass removes the head, so the loop ends with an empty list. No lock is taken:
               by now no server thread may be running. */
            jv_list_remove(server->cookies, item);
            cookieitem_free(item);
        }
        jv_list_destroy(server->cookies);
    }
    jv_mutex_destroy(server->cookie_mutex);
    jv_mutex_destroy(server->active_mutex);
    jv_free(server);
}

/* Takes the server down and frees it; does nothing when none is running. UDP goes first, so no new
   session is given out while the HTTP workers finish. Both are waited for before peerwave.server
   is cleared, because their callbacks reach the sessions and counters through that pointer. */
void jvvorn2_peerwave_server_shutdown(jvvorn2 *vorn2)
{
    jvvorn2_peerwave_sharing *server = vorn2->peerwave.server;
    if (server == NULL)
        return;
    /* udp is NULL when the start failed before the UDP server ran; then only the HTTP side is
       taken down. */
    jvudpserver *udp = server->udp;
    server->udp = NULL;
    if (udp != NULL) {
        jv_udpserver_stop(udp);
        /* Stopping only asks for the end; the context may be destroyed once its thread has
           finished. */
        jv_udpserver_wait(udp);
        jv_udpserver_destroy(udp);
    }
    jvhttpd *httpd = server->httpd;
    server->httpd = NULL;
    if (httpd != NULL) {
        jv_httpd_stop(httpd);
        jv_httpd_wait(httpd);
        jv_httpd_destroy(httpd);
    }
    vorn2->peerwave.server = NULL;
    server_free(server);
}

/* Builds the shared state, then starts HTTP and after it UDP. In this order a peer that receives
   an answer finds the HTTP port already served. Each failure undoes what was set up before it, so
   on an error peerwave.server is NULL again. */
jv_error jv_vorn2_peerwave_server_start(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    JV_ASSERT(vorn2->peerwave.port >= 1 && vorn2->peerwave.port <= 65535);
    if (vorn2->peerwave.server != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "peerwave server is already running");
        return 22;
    }
    jvvorn2_peerwave_sharing *server = jv_cmalloc(sizeof *server);
    if (server == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create cookie list mutex");
        return 12;
    }
    /* The HTTP server is created last, so httpd being NULL afterwards covers each failure in this
       chain. This needs jv_cmalloc to return cleared memory, since members not reached must read
       as NULL. */
    if ((server->cookie_mutex = jv_mutex_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create cookie list mutex");
    } else if ((server->cookies = jv_list_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create cookie list");
    } else if ((server->active_mutex = jv_mutex_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create active downloads count mutex");
    } else if ((server->httpd = jv_httpd_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create peerwave HTTP server");
    } else {
        jv_httpd_set_port(server->httpd, vorn2->peerwave.port);
        jv_httpd_set_worker_threads(server->httpd, JVVORN2_PEERWAVE_WORKERS);
        /* the archive request carries no body: a LAN host cannot make a worker take one */
        jv_httpd_set_max_body(server->httpd, 0);
        if (jv_httpd_add_callback(server->httpd, JVVORN2_PEERWAVE_PATH, jvvorn2_peerwave_server_archive_callback,
                                  vorn2) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to start serving the archive callback");
            /* Clearing httpd sends this failure through the same exit as the others. */
            jv_httpd_destroy(server->httpd);
            server->httpd = NULL;
        }
    }
    if (server->httpd == NULL) {
        server_free(server);
        return 12;
    }
    /* the workers may look at the state as soon as they run */
    vorn2->peerwave.server = server;
    /* Set before the first thread starts. It may stay set after a failed start, because the
       shutdown returns at once when there is no server. */
    vorn2->peerwave.server_stop = jvvorn2_peerwave_server_shutdown;
    if (jv_httpd_start(server->httpd) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to start peerwave HTTP server");
        /* The HTTP server did not start, so it is destroyed directly, without the stop and wait
           that the shutdown uses. */
        jv_httpd_destroy(server->httpd);
        server->httpd = NULL;
        vorn2->peerwave.server = NULL;
        server_free(server);
        return 202;
    }
    jvudpserver *udp = jv_udpserver_create();
    if (udp == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create UDP server context");
        /* HTTP is running by now, so the full shutdown is needed to wait for its workers before
           the state is freed. */
        jvvorn2_peerwave_server_shutdown(vorn2);
        return 12;
    }
    jv_udpserver_set_port(udp, vorn2->peerwave.port);
    jv_udpserver_set_request_callback(udp, jvvorn2_peerwave_server_udp_callback, vorn2);
    jv_error error = jv_udpserver_start(udp);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to start UDP server, error %d (%s)", error, jv_error_string(error));
        /* udp is not yet stored in the server, so the shutdown does not see it and it has to be
           destroyed here. */
        jv_udpserver_destroy(udp);
        jvvorn2_peerwave_server_shutdown(vorn2);
        return error;
    }
    /* Stored only once it runs, so the shutdown stops and waits only for a UDP server that was
       really started. */
    server->udp = udp;
    return 0;
}

/* Public counterpart of the start. Unlike the shutdown it reports 22 when nothing is running. */
jv_error jv_vorn2_peerwave_server_stop(jvvorn2 *vorn2)
{
    JV_ASSERT(vorn2 != NULL);
    if (vorn2->peerwave.server == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "peerwave server is not running, unable to stop");
        return 22;
    }
    jvvorn2_peerwave_server_shutdown(vorn2);
    return 0;
}
