/* LAN sharing of downloaded versions (library-internal): the datagram format, the client
 * (discovery, session open, download from a peer) and the server (discovery answers,
 * sessions, the archive over HTTP). The client runs on the download's thread; the server
 * runs one UDP reception thread and the HTTP workers, which share the handle under its
 * mutexes, never two at once. */
#ifndef JVLIB_JVVORN2_PEERWAVE_INTERNAL_H
#define JVLIB_JVVORN2_PEERWAVE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhttpd.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvmutex.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

#define JVVORN2_PEERWAVE_MAGIC "PWV2"
#define JVVORN2_PEERWAVE_QUERY 10u
#define JVVORN2_PEERWAVE_QUERY_ANSWER 100u
#define JVVORN2_PEERWAVE_OPEN 20u
#define JVVORN2_PEERWAVE_OPEN_ANSWER 120u
#define JVVORN2_PEERWAVE_MAX_SERIES 256u
#define JVVORN2_PEERWAVE_MAX_COOKIE 64u
#define JVVORN2_PEERWAVE_READ_SIZE 512u
#define JVVORN2_PEERWAVE_PASSES 3u
#define JVVORN2_PEERWAVE_WAIT_SECONDS 3
#define JVVORN2_PEERWAVE_MAX_SERVERS 15u
#define JVVORN2_PEERWAVE_MAX_DOWNLOADS 10u
#define JVVORN2_PEERWAVE_WORKERS 13u
#define JVVORN2_PEERWAVE_SESSION_SECONDS 600
#define JVVORN2_PEERWAVE_MAX_PARAMETERS 60
#define JVVORN2_PEERWAVE_PATH "/PWV2"
#define JVVORN2_PEERWAVE_DISCOVERY_DEFAULT "255.255.255.255"

/* ---- client ---- */
/* A discovery answer for this series and version: 0 with a new hexadecimal cookie. */
jv_error jvvorn2_peerwave_parse_find_servers_response(jvvorn2 *vorn2, const char *series, int64_t version,
                                                      const unsigned char *data, size_t length, char **cookie);
/* The session open answer's checks, then the download from that peer. */
jv_error jvvorn2_peerwave_handle_session_response(jvvorn2 *vorn2, jvvorn2_header *header,
                                                  jvvorn2_header *prevheader, const unsigned char *data,
                                                  size_t length, const char *cookie, const char *address);
/* Only the checks of a session open answer: 0 with the HTTP port. */
jv_error jvvorn2_peerwave_parse_session_response(const unsigned char *data, size_t length, const char *cookie,
                                                 unsigned int *port);
/* The peer URL, with the needed files' digests when few are needed; NULL on memory. */
char *jvvorn2_peerwave_url(const char *address, unsigned int port, const char *cookie, jvvorn2_header *header,
                           jvvorn2_header *prevheader);

/* Bytes of the archive a peer sends for the URL: the needed files (verified 0 after the URL
 * was made) or, without digests in the URL, every file; each 28 + name + size, plus 8. */
uint64_t jvvorn2_peerwave_expected_length(jvvorn2_header *header, int only_needed);

/* ---- server ---- */
typedef struct jvvorn2_peerwave_cookieitem {
    jvlistlink link;
    char *series;
    int64_t version;
    char *cookie;
    int64_t last_use;
} jvvorn2_peerwave_cookieitem;

typedef struct jvvorn2_peerwave_sharing {
    jvmutex *cookie_mutex;
    jvlist *cookies; /* of jvvorn2_peerwave_cookieitem */
    jvmutex *active_mutex;
    unsigned int active_downloads;
    jvhttpd *httpd;
    struct jvudpserver *udp;
} jvvorn2_peerwave_sharing;

/* The handler of one datagram on the reception thread. */
int jvvorn2_peerwave_server_udp_callback(struct jvudpserver *udp, jvhandle *reply, const void *data, size_t length,
                                         void *vorn2);
int jvvorn2_peerwave_server_archive_callback(jvhttpd *httpd, jvhttpdconnection *connection, void *vorn2);
/* 0 held, 115 known but not downloaded, 207 not here, 12. */
jv_error jvvorn2_peerwave_check_availability(jvvorn2 *vorn2, const char *series, int64_t version);
char *jvvorn2_peerwave_get_cookie(jvvorn2 *vorn2, const char *series, int64_t version);
/* The cookie list mutex is held by the caller. */
jvvorn2_peerwave_cookieitem *jvvorn2_peerwave_cookieitem_find(jvvorn2_peerwave_sharing *server, const char *series,
                                                              int64_t version, const char *cookie);
unsigned int jvvorn2_peerwave_get_active_downloads(jvvorn2_peerwave_sharing *server);
/* 1 when counted, 0 when ten already run. */
int jvvorn2_peerwave_inc_active_downloads(jvvorn2_peerwave_sharing *server);
void jvvorn2_peerwave_dec_active_downloads(jvvorn2_peerwave_sharing *server);
void jvvorn2_peerwave_server_shutdown(jvvorn2 *vorn2);

/* Big-endian helpers shared by both sides. */
static inline uint32_t jvvorn2_peerwave_get32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static inline int64_t jvvorn2_peerwave_get64(const unsigned char *p)
{
    return (int64_t)((uint64_t)jvvorn2_peerwave_get32(p) << 32 | jvvorn2_peerwave_get32(p + 4));
}
static inline void jvvorn2_peerwave_put32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}
static inline void jvvorn2_peerwave_put64(unsigned char *p, int64_t v)
{
    jvvorn2_peerwave_put32(p, (uint32_t)((uint64_t)v >> 32));
    jvvorn2_peerwave_put32(p + 4, (uint32_t)(uint64_t)v);
}

#endif
