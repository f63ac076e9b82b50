/* LAN sharing, client side: discovery of peers holding a version, session open and the
 * download of the version's files from a peer. Runs on the download's thread. */
#include <arpa/inet.h>
#include <inttypes.h>
#include <netinet/in.h>
#include <stdatomic.h>
#include <string.h>
#include <sys/socket.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhex.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvtimeout.h"
#include "jvlib/jvutf8fs.h"
#include "lib/c/net/jvhandle_udp.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_peerwave.h"

/* The magic and type checks both answers share; 0 or the table's code. */
static jv_error check_start(const unsigned char *data, size_t length, unsigned type)
{
    /* Each length test comes before the bytes it covers are read: four for the magic, then five
       for the type at data[4]. A packet that is too short gives 34, a foreign magic or type gives
       215. */
    if (length < 4) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain magic bytes", (unsigned long)length);
        return 34;
    }
    if (memcmp(data, JVVORN2_PEERWAVE_MAGIC, 4) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "magic 0x%02x%02x%02x%02x does not match expected ('PWV2')", data[0], data[1],
               data[2], data[3]);
        return 215;
    }
    if (length < 5) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain the packet type", (unsigned long)length);
        return 34;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "packet type %u", data[4]);
    /* Both answers hold a 32-bit number at offset 5, a name length in one and an HTTP port in the
       other, so the type must be settled before either parser reads on. */
    if (data[4] != type) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the packet type %u does not match the expected %u", data[4], type);
        return 215;
    }
    return 0;
}

/* The cookie length field and the cookie at offset; 0 with its hexadecimal text. */
static jv_error read_cookie(const unsigned char *data, size_t length, size_t offset, size_t *end, char **cookie,
                            const char *memory_text)
{
    /* After this test length - offset is at least 4, so the unsigned subtraction further down
       cannot wrap once offset has moved past the length field. */
    if (length < offset + 4) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain session cookie length (4 bytes)",
               (unsigned long)length);
        return 34;
    }
    uint32_t cookielength = jvvorn2_peerwave_get32(data + offset);
    /* The limit is applied to the number the peer sent before it is used as a size for the
       conversion. */
    if (cookielength > JVVORN2_PEERWAVE_MAX_COOKIE) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "session cookie length %lu too long", (unsigned long)cookielength);
        return 34;
    }
    offset += 4;
    /* Written as a subtraction so that the peer's number is not added to anything before it has
       been compared with what really arrived. */
    if (length - offset < cookielength) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain session cookie of length %lu",
               (unsigned long)length, (unsigned long)cookielength);
        return 34;
    }
    *cookie = jv_bin2hex(data + offset, cookielength);
    /* On this path the caller's pointer holds NULL, so there is nothing for it to free. On success
       the caller owns the text. */
    if (*cookie == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", memory_text);
        return 12;
    }
    *end = offset + cookielength;
    /* Surplus bytes after the cookie are logged and ignored; the answer still counts as valid. */
    if (length > *end)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "packet length %lu exceeds the expected length %lu", (unsigned long)length,
               (unsigned long)*end);
    return 0;
}

/* Walks the answer to a discovery query field by field. For the name "abc" the name length is at
   5, the name at 9, the version at 12, the client count at 20, the cookie length at 21 and the
   cookie at 25, so a 4-byte cookie makes 29 bytes. On 0 the caller owns *cookie, which may be an
   empty text; on an error *cookie is NULL. */
jv_error jvvorn2_peerwave_parse_find_servers_response(jvvorn2 *vorn2, const char *series, int64_t version,
                                                      const unsigned char *data, size_t length, char **cookie)
{
    (void)vorn2;
    *cookie = NULL;
    jv_error error = check_start(data, length, JVVORN2_PEERWAVE_QUERY_ANSWER);
    if (error != 0)
        return error;
    /* Nine bytes are the magic, the type and the 4-byte name length. */
    if (length < 9) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain the series name length",
               (unsigned long)length);
        return 34;
    }
    uint32_t namelength = jvvorn2_peerwave_get32(data + 5);
    if (namelength > JVVORN2_PEERWAVE_MAX_SERIES) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "series name length %lu too long", (unsigned long)namelength);
        return 36;
    }
    /* length is at least 9 here, so the subtraction cannot wrap. */
    if (length - 9 < namelength) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain the series name of length %lu",
               (unsigned long)length, (unsigned long)namelength);
        return 34;
    }
    const char *name = (const char *)data + 9;
    /* The lengths are compared first, so a name that is only a prefix, such as "ab" for "abc", is
       refused and memcmp stays within both texts. The name in the packet has no terminating NUL,
       hence the bounded %.*s in the log. */
    if (strlen(series) != namelength || memcmp(name, series, namelength) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT,
               "series name in the response '%.*s' does not match the requested series name '%s'", (int)namelength,
               name, series);
        return 215;
    }
    size_t offset = 9 + namelength;
    if (length - offset < 8) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain series version number",
               (unsigned long)length);
        return 34;
    }
    int64_t received = jvvorn2_peerwave_get64(data + offset);
    JV_LOG(JV_LOG_LEVEL_TRACE, "received version %" PRId64, received);
    /* A busy peer, or one still fetching the version, answers with version 0 and an empty cookie.
       That becomes 115, which the caller remembers as "try later"; another version gives 215. The
       cookie is not looked at in either case. */
    if (received != version) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the received version %" PRId64 " does not match the requested version %" PRId64,
               received, version);
        return received == 0 ? 115 : 215;
    }
    offset += 8;
    if (length - offset < 1) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain the number of connected clients",
               (unsigned long)length);
        return 34;
    }
    /* The count is only logged; it plays no part in choosing a peer. */
    JV_LOG(JV_LOG_LEVEL_TRACE, "number of connected clients: %u", data[offset]);
    offset += 1;
    size_t end = 0;
    return read_cookie(data, length, offset, &end, cookie,
                       "not enough memory to convert the binary session cookie into hexadecimal");
}

/* Checks the answer to a session open: HTTP port at 5, cookie length at 9, cookie from 13. The
   cookie must be the one sent in the request, which ties the answer to this session. *port is
   written only on success. */
jv_error jvvorn2_peerwave_parse_session_response(const unsigned char *data, size_t length, const char *expected,
                                                 unsigned int *port)
{
    JV_LOG(JV_LOG_LEVEL_TRACE, "parsing unicast session open response");
    jv_error error = check_start(data, length, JVVORN2_PEERWAVE_OPEN_ANSWER);
    if (error != 0)
        return error;
    if (length < 9) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "packet length %lu too short to contain the HTTP port number (4 bytes)",
               (unsigned long)length);
        return 34;
    }
    uint32_t httpport = jvvorn2_peerwave_get32(data + 5);
    JV_LOG(JV_LOG_LEVEL_TRACE, "HTTP port %u", httpport);
    /* The port travels as 32 bits, so values above 65535 are possible on the wire and must be
       refused before one goes into a URL. */
    if (httpport == 0 || httpport > 65535) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "HTTP port %u is outside the valid range 1-65535", httpport);
        return 71;
    }
    char *cookie = NULL;
    size_t end = 0;
    error = read_cookie(data, length, 9, &end, &cookie,
                        "not enough memory to convert the received binary session cookie into hexadecimal");
    if (error != 0)
        return error;
    JV_LOG(JV_LOG_LEVEL_TRACE, "cookie '%s'", cookie);
    /* Both sides are hexadecimal text: expected is the text kept from discovery, cookie is
       converted anew from the bytes in this packet. */
    if (strcmp(cookie, expected) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the cookie '%s' in the response does not match the expected cookie '%s'", cookie,
               expected);
        jv_free(cookie);
        return 215;
    }
    jv_free(cookie);
    *port = httpport;
    return 0;
}

/* Builds the download URL, which the caller frees; NULL means out of memory. Without an earlier
   version to reuse files from, the URL asks for the whole archive. Otherwise each file's verified
   field is borrowed as a mark for "need not be fetched", and the URL may list only the missing
   digests. jvvorn2_peerwave_expected_length reads the same marks, and
   jvvorn2_peerwave_handle_session_response clears them before the download. */
char *jvvorn2_peerwave_url(const char *address, unsigned int port, const char *cookie, jvvorn2_header *header,
                           jvvorn2_header *prevheader)
{
    char *url = jv_strdupf("http://%s:%u" JVVORN2_PEERWAVE_PATH "?cookie=%s", address, port, cookie);
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for download URL");
        return NULL;
    }
    if (prevheader == NULL || prevheader->filelist == NULL)
        return url;
    unsigned files = 0, needed = 0;
    uint64_t bytes = 0, neededbytes = 0;
    /* The cast from link to file needs the list link to be the first member of jvvorn2_file. */
    for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        /* A file counts as reused when an earlier entry of this header has the same digest or the
           previous version holds it. Of several equal files that are missing, only the first stays
           unmarked, so a digest is asked for once. */
        int reused = jvvorn2_header_find_earlier_file(header, file->sha256, file) != NULL ||
                     jvvorn2_header_find_file(prevheader, file->sha256) != NULL;
        file->verified = reused;
        /* A size below zero counts as 0, since the conversion to unsigned would turn it into a
           huge total. */
        uint64_t size = file->size > 0 ? (uint64_t)file->size : 0;
        files++;
        bytes += size;
        if (!reused) {
            needed++;
            neededbytes += size;
        }
    }
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "downloading update, files: %u (%u missed), size %" PRIu64 " (%" PRIu64 " missed)",
           files, needed, bytes, neededbytes);
    /* A partial request is made only for 1 to 15 missing files and when it saves more than a
       sixteenth of the bytes. With 1600 bytes in total, 1500 missing saves 100, which is not above
       1600 / 16 = 100, so the whole archive is fetched; 1499 missing saves 101 and gets the digest
       list. The marks stay set on this return too. */
    if (needed < 1 || needed > 15 || bytes - neededbytes <= bytes / 16)
        return url;
    /* Each digest adds "&h", its index, "=" and 64 hexadecimal characters. The highest index is
       14, so an entry takes at most 69 characters and 78 leaves room to spare; the last 1 is for
       the NUL. */
    size_t size = strlen(url) + 78u * needed + 1;
    char *longer = jv_malloc(size);
    if (longer == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for download URL");
        jv_free(url);
        return NULL;
    }
    /* used is the write position and stays below size because the buffer was measured for exactly
       the files that the next loop appends. */
    size_t used = (size_t)jv_snprintf(longer, size, "%s", url);
    unsigned n = 0;
    for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        /* n counts only the files written, so the parameters run h0, h1, h2 without gaps and a
           partial URL contains "&h0=", which the caller looks for. */
        if (!file->verified)
            used += (size_t)jv_snprintf(longer + used, size - used, "&h%u=%s", n++, file->sha256);
    }
    jv_free(url);
    return longer;
}

/* Computes how many bytes the archive may have, used as the limit for the peer's response. With
   only_needed set it relies on the verified marks left by jvvorn2_peerwave_url, so it must run
   after that call and before the marks are cleared. */
uint64_t jvvorn2_peerwave_expected_length(jvvorn2_header *header, int only_needed)
{
    /* The sum starts with 8 bytes that belong to no file; each file sent adds its entry header,
       its digest text and its content. */
    uint64_t length = 8;
    for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        /* the server sends every file whose digest was asked, copies included */
        int asked = !only_needed;
        /* Looks for any unmarked entry with this digest. Take A missing, a second copy of A, and B
           already present: only the first A is unmarked and named in the URL, yet both copies of A
           are counted, while B is not. When the whole archive is wanted, asked starts as 1 and
           this search is skipped. */
        for (jvlistlink *other = header->filelist->head; !asked && other != NULL; other = other->next)
            asked = !((jvvorn2_file *)other)->verified && strcmp(((jvvorn2_file *)other)->sha256, file->sha256) == 0;
        if (asked)
            length += JVVORN2_ENTRY_HEADER_SIZE + strlen(file->sha256) + (file->size > 0 ? (uint64_t)file->size : 0);
    }
    return length;
}

/* Turns a confirmed session into the download itself: parse the answer, build the URL, drop old
   resume state, limit the response, then fetch. The return value is therefore either a protocol
   error or the result of the whole archive download. */
jv_error jvvorn2_peerwave_handle_session_response(jvvorn2 *vorn2, jvvorn2_header *header,
                                                  jvvorn2_header *prevheader, const unsigned char *data,
                                                  size_t length, const char *cookie, const char *address)
{
    unsigned int port = 0;
    jv_error error = jvvorn2_peerwave_parse_session_response(data, length, cookie, &port);
    if (error != 0)
        return error;
    char *url = jvvorn2_peerwave_url(address, port, cookie, header, prevheader);
    if (url == NULL)
        return 12;
    /* no resume state of the update server may survive a peer download */
    char *state = jvvorn2_state_path(vorn2, header->typestring);
    /* Without the path the old state could not be looked for, so the download is given up rather
       than started beside it. */
    if (state == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for download state file name");
        jv_free(url);
        return 12;
    }
    if (jv_utf8file_exists(state) == 1)
        jv_utf8deletefile(state);
    jv_free(state);
    /* a peer is any LAN host: it may not send the client elsewhere, nor more than it asked */
    jv_http_set_max_response_body(vorn2->peer_http,
                                  jvvorn2_peerwave_expected_length(header, strstr(url, "&h0=") != NULL));
    /* The marks meant "reused" only for the URL and the length limit. They are cleared here so
       that the download does not start with files already flagged as verified. */
    for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next)
        ((jvvorn2_file *)link)->verified = 0;
    /* Set before the download starts, as is the body limit, because both have to be in force for
       the request that follows. */
    jv_http_set_follow_redirects(vorn2->peer_http, 0);
    error = jvvorn2_download_archive(vorn2, url, 1, header, 0, prevheader);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "downloading update via peerwave returned error %d (%s)", error,
               jv_error_string(error));
    jv_free(url);
    return error;
}

/* The sender's IPv4 address of the datagram just read; 0 when it is none. */
static int sender_ipv4(jvhandle *handle, uint32_t *ipv4)
{
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    /* The handle reports the sender of its latest read, so this has to run before the next read on
       the same handle. */
    jv_error error = jv_handle_get_peer_name(handle, (struct sockaddr *)&address, &length);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "fetching the peer address failed, error %d (%s)", error, jv_error_string(error));
        return 0;
    }
    /* Fewer than two bytes cannot hold the address family that the next tests look at. */
    if (length < 2) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the peer address length %lu is too short", (unsigned long)length);
        return 0;
    }
    if (address.ss_family == AF_INET6) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "IPv6 support for peerwave not implemented");
        return 0;
    }
    /* Only the IPv4 family gets past this point, which is what makes the cast to sockaddr_in
       valid. The result is put in host byte order, the form IPV4_ARGS takes apart. */
    if (address.ss_family != AF_INET) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unsupported address family %d", address.ss_family);
        return 0;
    }
    *ipv4 = ntohl(((struct sockaddr_in *)&address)->sin_addr.s_addr);
    return 1;
}

/* Splits a host-order address into the four numbers for a "%u.%u.%u.%u" format: 0x01020304 gives
   1, 2, 3, 4. The argument is evaluated four times, so it must have no side effects. */
#define IPV4_ARGS(a) (unsigned)((a) >> 24), (unsigned)((a) >> 16 & 255), (unsigned)((a) >> 8 & 255), (unsigned)((a)&255)

/* Opens the UDP handle used both to send a request and to read its answers. The caller destroys
   it; on NULL the failure is already logged. */
static jvhandle *udp_to(const char *address, unsigned int port)
{
    jvhandle *handle = jv_handle_udp_connect(address, port);
    if (handle == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to generate UDP socket for sending to %s:%u", address, port);
    else
        JV_LOG(JV_LOG_LEVEL_TRACE, "created UDP socket for sending to %s:%u", address, port);
    return handle;
}

/* Series name length, name and version from offset 5: the part both requests share. */
static size_t fill_series(unsigned char *p, unsigned type, const jvvorn2_header *header)
{
    /* The caller's buffer must hold at least 17 + n bytes, as nothing here checks it. */
    size_t n = strlen(header->typestring);
    memcpy(p, JVVORN2_PEERWAVE_MAGIC, 4);
    p[4] = (unsigned char)type;
    jvvorn2_peerwave_put32(p + 5, (uint32_t)n);
    memcpy(p + 9, header->typestring, n);
    jvvorn2_peerwave_put64(p + 9 + n, header->version);
    JV_LOG(JV_LOG_LEVEL_TRACE, "series name '%s', length %lu", header->typestring, (unsigned long)n);
    /* 4 bytes of magic, 1 of type, 4 of name length, n of name and 8 of version. For "abc" that is
       20, which is also the offset where a session open puts its cookie length. */
    return 17 + n;
}

/* Adds a peer, replacing an earlier entry of the same address, at a random end. */
static int add_server(jvvorn2 *vorn2, jvlist *list, uint32_t ipv4, char *cookie)
{
    jvvorn2_peerwave_server *entry = jv_cmalloc(sizeof *entry);
    char *address = jv_strdupf("%u.%u.%u.%u", IPV4_ARGS(ipv4));
    /* The function takes over the cookie, so it is freed here as well; the caller must not touch
       it again whatever the result. */
    if (entry == NULL || address == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory");
        jv_free(entry);
        jv_free(address);
        jv_free(cookie);
        return 0;
    }
    entry->address = address;
    entry->ipv4 = ipv4;
    entry->port = vorn2->peerwave.port;
    entry->cookie = cookie;
    int added = 1;
    for (jvlistlink *link = list->head; link != NULL; link = link->next) {
        jvvorn2_peerwave_server *old = (jvvorn2_peerwave_server *)link;
        /* A peer that answers again has its old entry removed and freed, and the new one with the
           newer cookie takes its place. The loop may free the node it stands on because it leaves
           at once. */
        if (old->ipv4 == ipv4) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "peerwave server '%s' is already added", address);
            jv_list_remove(list, old);
            jv_free(old->address);
            jv_free(old->cookie);
            jv_free(old);
            added = 0;
            break;
        }
    }
    if (added)
        JV_LOG(JV_LOG_LEVEL_TRACE, "add peerwave server '%s' to list", address);
    /* The random generator is shared by the whole handle, so each draw is made under its mutex. */
    jv_mutex_lock(vorn2->random_mutex);
    uint32_t bit = jv_random_uint(vorn2->random) & 1u;
    jv_mutex_unlock(vorn2->random_mutex);
    /* Putting peers at the head or the tail by chance varies their order, so that it does not
       simply follow who answered first. */
    if (bit)
        jv_list_add_tail(list, entry);
    else
        jv_list_add_head(list, entry);
    /* 1 only for an address not seen before. A replaced entry returns 0 and so does not use up
       another place in the caller's limit. */
    return added;
}

/* Sends the query and gathers the answers that arrive before the deadline, for at most
   JVVORN2_PEERWAVE_PASSES rounds. On 0 the caller owns a list with at least one peer; otherwise
   *servers is NULL. The error is 115 when some peer said "try later", 207 when no peer was usable,
   and 125 after an abort. */
jv_error jvvorn2_peerwave_find_servers(jvvorn2 *vorn2, jvvorn2_header *header, jvlist **servers)
{
    JV_ASSERT(vorn2->peerwave.port >= 1 && vorn2->peerwave.port <= 65535);
    *servers = NULL;
    const char *address =
        vorn2->peerwave.discovery_address != NULL ? vorn2->peerwave.discovery_address : JVVORN2_PEERWAVE_DISCOVERY_DEFAULT;
    jvlist *list = jv_list_create();
    jvtimeout *deadline = jv_timeout_create();
    unsigned char *query = jv_malloc(17 + strlen(header->typestring));
    if (list == NULL || deadline == NULL || query == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory");
        jv_list_destroy(list);
        jv_timeout_destroy(deadline);
        jv_free(query);
        return 12;
    }
    jvhandle *handle = udp_to(address, vorn2->peerwave.port);
    if (handle == NULL) {
        jv_list_destroy(list);
        jv_timeout_destroy(deadline);
        jv_free(query);
        return 202;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "Generate a broadcast request");
    size_t querylength = fill_series(query, JVVORN2_PEERWAVE_QUERY, header);
    unsigned counted = 0;
    int trylater = 0;
    jv_error error = 0;
    unsigned char buffer[JVVORN2_PEERWAVE_READ_SIZE];
    /* The request bytes are built once and sent again unchanged in each pass. */
    for (unsigned pass = 0; pass < JVVORN2_PEERWAVE_PASSES && error == 0; pass++) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "sending broadcast query for series + version, length %lu",
               (unsigned long)querylength);
        if (jv_handle_write(handle, query, querylength) != querylength) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send broadcast query for series and version");
            error = 202;
            break;
        }
        jv_timeout_set(deadline, JVVORN2_PEERWAVE_WAIT_SECONDS, 0);
        int32_t seconds = 0;
        uint32_t microseconds = 0;
        /* Two things end the collecting: enough different peers, or the deadline of this pass. */
        while (counted < JVVORN2_PEERWAVE_MAX_SERVERS && jv_timeout_check(deadline, &seconds, &microseconds) == 0) {
            jv_handle_set_read_timeout(handle, JVVORN2_PEERWAVE_WAIT_SECONDS, 0);
            size_t got = jv_handle_read(handle, buffer, sizeof buffer);
            /* A read without data ends this pass but is no error of the search; the next pass may
               still find a peer. */
            if (got == 0) {
                jv_error readerror = jv_handle_get_error(handle);
                JV_LOG(JV_LOG_LEVEL_TRACE, "jv_handle_read() returned error %d (%s)", readerror,
                       jv_error_string(readerror));
                break;
            }
            JV_LOG(JV_LOG_LEVEL_TRACE, "got a packet of size %lu", (unsigned long)got);
            /* A read can block for some time, so the abort flag is looked at as soon as it
               returns, and once more after the loop for the case where no packet came. */
            if (atomic_load(&vorn2->abort)) {
                error = 125;
                break;
            }
            uint32_t ipv4 = 0;
            if (!sender_ipv4(handle, &ipv4))
                continue;
            JV_LOG(JV_LOG_LEVEL_TRACE, "received packet from %u.%u.%u.%u", IPV4_ARGS(ipv4));
            char *cookie = NULL;
            jv_error parsed = jvvorn2_peerwave_parse_find_servers_response(vorn2, header->typestring, header->version,
                                                                          buffer, got, &cookie);
            /* Remembered rather than returned, because another peer may still have the version
               ready. */
            if (parsed == 115) {
                trylater = 1;
                continue;
            }
            if (parsed != 0) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "processing peerwave find servers response failed, error %d (%s)", parsed,
                       jv_error_string(parsed));
                continue;
            }
            /* An empty cookie names no session on the server, so a session open with it could not
               succeed. */
            if (cookie[0] == '\0') {
                JV_LOG(JV_LOG_LEVEL_INPUT, "the received cookie is empty, rejecting");
                jv_free(cookie);
                continue;
            }
            /* 64 hexadecimal characters stand for 32 bytes of cookie. */
            if (strlen(cookie) > 64) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "the received cookie length %lu is suspiciously high, rejecting",
                       (unsigned long)strlen(cookie));
                jv_free(cookie);
                continue;
            }
            counted += (unsigned)add_server(vorn2, list, ipv4, cookie);
        }
        if (error == 0 && atomic_load(&vorn2->abort))
            error = 125;
        /* One peer is enough to stop; the query is repeated only while the list is empty. */
        if (list->head != NULL || counted >= JVVORN2_PEERWAVE_MAX_SERVERS)
            break;
    }
    jv_handle_destroy(handle);
    jv_timeout_destroy(deadline);
    jv_free(query);
    unsigned long collected = 0;
    for (jvlistlink *link = list->head; link != NULL; link = link->next)
        collected++;
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "%lu peerwave servers were collected", collected);
    if (error == 0 && collected > 0) {
        *servers = list;
        return 0;
    }
    /* Reached with an error or an empty list. Entries gathered before an abort or a failed send
       are given up here with the list. */
    jvvorn2_peerwave_server_list_free(list);
    if (error != 0)
        return error;
    return trylater ? 115 : 207;
}

/* Opens a session with one peer and, once it is confirmed, downloads the files within the same
   call through jvvorn2_peerwave_handle_session_response. A return of 0 thus means that the
   download succeeded, not merely that the session is open. */
jv_error jvvorn2_peerwave_open_session(jvvorn2 *vorn2, jvvorn2_peerwave_server *server, jvvorn2_header *header,
                                       jvvorn2_header *prevheader)
{
    JV_ASSERT(vorn2->peerwave.port >= 1 && vorn2->peerwave.port <= 65535);
    unsigned char *cookie = NULL;
    size_t cookielength = 0;
    /* The cookie is kept as text but travels as bytes, so "0a1b2c3d" is sent as 4 bytes. */
    jv_error error = jv_hex2bin(server->cookie, &cookie, &cookielength);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to convert hexadecimal cookie '%s' into binary, error %d (%s)",
               server->cookie, error, jv_error_string(error));
        return error;
    }
    if (cookielength > JVVORN2_PEERWAVE_MAX_COOKIE) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "session cookie length %lu too long", (unsigned long)cookielength);
        jv_free(cookie);
        return 34;
    }
    /* The 17 bytes and the name written by fill_series, 4 for the cookie length, then the cookie.
       For "abc" and a 4-byte cookie that is 21 + 3 + 4 = 28. */
    size_t length = 21 + strlen(header->typestring) + cookielength;
    unsigned char *request = jv_malloc(length);
    if (request == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for unicast session open message (%lu bytes)",
               (unsigned long)length);
        jv_free(cookie);
        return 12;
    }
    jvhandle *handle = udp_to(server->address, vorn2->peerwave.port);
    if (handle == NULL) {
        jv_free(request);
        jv_free(cookie);
        return 202;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "generate unicast session open request");
    size_t offset = fill_series(request, JVVORN2_PEERWAVE_OPEN, header);
    jvvorn2_peerwave_put32(request + offset, (uint32_t)cookielength);
    memcpy(request + offset + 4, cookie, cookielength);
    jv_free(cookie);
    /* three ignored answers are no success: the session was never confirmed */
    jv_error result = 215;
    unsigned char buffer[JVVORN2_PEERWAVE_READ_SIZE];
    for (unsigned attempt = 0; attempt < JVVORN2_PEERWAVE_PASSES; attempt++) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "sending unicast session open, length %lu", (unsigned long)length);
        if (jv_handle_write(handle, request, length) != length) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send unicast session open");
            result = 202;
            break;
        }
        jv_handle_set_read_timeout(handle, JVVORN2_PEERWAVE_WAIT_SECONDS, 0);
        size_t got = jv_handle_read(handle, buffer, sizeof buffer);
        if (got == 0) {
            /* The read error becomes the result if no later attempt replaces it; the request is
               then sent again while attempts remain. */
            result = jv_handle_get_error(handle);
            JV_LOG(JV_LOG_LEVEL_TRACE, "jv_handle_read() returned error %d (%s)", result, jv_error_string(result));
            continue;
        }
        if (atomic_load(&vorn2->abort)) {
            result = 125;
            break;
        }
        JV_LOG(JV_LOG_LEVEL_TRACE, "got a packet of size %lu", (unsigned long)got);
        uint32_t ipv4 = 0;
        if (!sender_ipv4(handle, &ipv4))
            continue;
        /* Only the peer that gave out the cookie may answer. A packet from elsewhere is dropped,
           and it uses up one attempt. */
        if (ipv4 != server->ipv4) {
            JV_LOG(JV_LOG_LEVEL_INPUT,
                   "received packet from unexpected address %u.%u.%u.%u, expected it to be from %u.%u.%u.%u",
                   IPV4_ARGS(ipv4), IPV4_ARGS(server->ipv4));
            continue;
        }
        jv_error handled = jvvorn2_peerwave_handle_session_response(vorn2, header, prevheader, buffer, got,
                                                                    server->cookie, server->address);
        /* Success and "try later" are final for this peer. Any other error, including one from the
           download, leads to another session open while attempts remain, and the last one is
           returned. */
        if (handled == 0 || handled == 115) {
            result = handled;
            break;
        }
        JV_LOG(JV_LOG_LEVEL_INPUT, "processing unicast session open response failed, error %d (%s)", handled,
               jv_error_string(handled));
        result = handled;
    }
    jv_handle_destroy(handle);
    jv_free(request);
    return result;
}
