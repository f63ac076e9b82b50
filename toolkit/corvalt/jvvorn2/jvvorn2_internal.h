/* The update-channel client's handle, header, local updates list and progress accounting
 * (library-internal). The handle is used by one thread at a time; the local updates list
 * is guarded by its own mutex; the abort flag may be set from any thread. */
#ifndef JVLIB_JVVORN2_INTERNAL_H
#define JVLIB_JVVORN2_INTERNAL_H

#ifdef __cplusplus
/* C++ tests and benchmarks include this inside extern "C"; g++ has no <stdatomic.h>. The
 * two atomics have the same size and alignment. */
extern "C++" {
#include <atomic>
}
typedef std::atomic<int> jvvorn2_atomic_int;
#else
#include <stdatomic.h>
typedef atomic_int jvvorn2_atomic_int;
#endif
#include <stdint.h>
#include <stdio.h>

#include "jvlib/jvhttp.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvmutex.h"
#include "jvlib/jvpath.h"
#include "jvlib/jvrandom.h"
#include "jvlib/jvtimer.h"
#include "jvlib/jvbzip2.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvvorn2.h"

#define JVVORN2_SEPARATOR '/'
#define JVVORN2_TRYLATER_BACKOFF 14400u

/* Test hooks (NULL in use): a fake clock in place of jv_time's seconds and of the
 * progress stopwatch's milliseconds since its start. */
extern int64_t (*jvvorn2_time_hook)(void);
extern uint32_t (*jvvorn2_stopwatch_hook)(void);
/* jv_time, or the hook's seconds. */
int64_t jvvorn2_now(void);

/* ---- progress accounting ---- */
typedef struct jvvorn2_progress {
    jvtimer *stopwatch;
    int32_t last_report; /* whole seconds of the last report; -1: the next one goes out */
    jvvorn2_progress_callback callback;
    void *callback_data;
    jvvorn2_dnld_progress_callback dnld_callback;
    void *dnld_callback_data;
    uint64_t headerbytes;
    uint64_t verifiedbytes;
    int64_t updatesize; /* -1 unknown */
    uint64_t transferred;
    int follow_http;
    uint64_t archive_size;
    uint64_t download_base;
    uint64_t current;
    uint64_t missing_bytes;
} jvvorn2_progress;

jvvorn2_progress *jvvorn2_progress_create(void);
void jvvorn2_progress_destroy(jvvorn2_progress *progress);
void jvvorn2_progress_reset(jvvorn2_progress *progress);
void jvvorn2_progress_set_callback(jvvorn2_progress *progress, jvvorn2_progress_callback callback, void *data);
void jvvorn2_progress_set_dnld_callback(jvvorn2_progress *progress, jvvorn2_dnld_progress_callback callback,
                                        void *data);
void jvvorn2_progress_follow_http(jvvorn2_progress *progress);
void jvvorn2_progress_unfollow_http(jvvorn2_progress *progress);
void jvvorn2_progress_http_bytes(jvvorn2_progress *progress, uint64_t n);
void jvvorn2_progress_header_done(jvvorn2_progress *progress);
void jvvorn2_progress_options_done(jvvorn2_progress *progress);
void jvvorn2_progress_set_update_size(jvvorn2_progress *progress, int64_t size);
void jvvorn2_progress_clear_update_size(jvvorn2_progress *progress);
void jvvorn2_progress_restart(jvvorn2_progress *progress);
void jvvorn2_progress_clear_transferred(jvvorn2_progress *progress);
void jvvorn2_progress_add_transferred(jvvorn2_progress *progress, uint64_t n);
void jvvorn2_progress_set_verified(jvvorn2_progress *progress, uint64_t n);
void jvvorn2_progress_start_archive(jvvorn2_progress *progress, uint64_t size);
void jvvorn2_progress_set_missing(jvvorn2_progress *progress, uint64_t n);
void jvvorn2_progress_add_downloaded(jvvorn2_progress *progress, uint64_t n);
void jvvorn2_progress_force_report(jvvorn2_progress *progress);
/* 0, or the first non-zero callback result. */
jv_error jvvorn2_progress_report(jvvorn2_progress *progress);
/* Reports; a callback's non-zero answer stops the running operation like jv_vorn2_abort
 * (the flag set, both request objects aborted) and gives 125. */
jv_error jvvorn2_report(jvvorn2 *vorn2);

/* ---- headers and files ---- */
typedef struct jvvorn2_file {
    jvlistlink link;
    char *filename;
    int32_t size; /* -1 unknown */
    jvpath *path; /* NULL: the version folder itself */
    char *sha256;
    int verified;
} jvvorn2_file;

typedef struct jvvorn2_header {
    jvlist *filelist; /* of jvvorn2_file, in the order of "files" */
    char *jsonstring;
    jvjson *json;
    const char *typestring; /* points into json */
    int64_t version;
    char *versionstring;
    const char *title;  /* points into json */
    const char *cookie; /* points into json */
} jvvorn2_header;

/* ---- local updates list ---- */
typedef struct jvvorn2_local_update_channel {
    jvlistlink link;
    char *channel;
    int64_t version;  /* 0: none known */
    int64_t trylater; /* jv_time seconds of the first try-later answer; 0: none */
} jvvorn2_local_update_channel;

typedef struct jvvorn2_channel {
    jvlistlink link;
    char *name;
} jvvorn2_channel;

struct jvvorn2 {
    jvhttp *jvhttp;
    jvlist *channels; /* of jvvorn2_channel, ascending byte order, unique */
    struct jvhttp *peer_http; /* "struct": the member above hides the type name in C++ */
    jvmutex *random_mutex;
    jvrandom *random;
    char *datadir;
    jvvorn2_progress *progress;
    int allow_combined_diff_updates;
    jvvorn2_proxy_callback proxy_callback;
    jvvorn2_proxy_callback_wchar proxy_callback_wchar;
    void *proxy_callback_data;
    char *user_agent_product;
    char *user_agent_version;
    char *user_agent_comment;
    char *url;
    char *content_url;
    jvvorn2_atomic_int abort;
    jvjson *updatelist;
    jvmutex *local_updates_mutex;
    jvlist *local_updates;
    struct {
        char *discovery_address;
        unsigned int port;
        int client_enabled;
        uint32_t trylater_backoff;
        void (*server_stop)(jvvorn2 *vorn2); /* set while the sharing server runs */
        struct jvvorn2_peerwave_sharing *server; /* the sharing server's state while it runs */
    } peerwave;
};

/* Whether a channel name is 1-256 bytes of letters, digits, "-" and "_"; logs a refusal. */
int jvvorn2_channel_name_valid(const char *channel);
/* Clears the abort flag and resets the progress: the start of every top-level operation. */
void jvvorn2_operation_begin(jvvorn2 *vorn2);

jvvorn2_header *jvvorn2_header_parse(const char *json);
jvvorn2_header *jvvorn2_header_load(jvvorn2 *vorn2, const char *channel);
jv_error jvvorn2_header_store(jvvorn2 *vorn2, const jvvorn2_header *header);
void jvvorn2_header_destroy(jvvorn2_header *header);
char *jvvorn2_header_path(jvvorn2 *vorn2, const char *channel);
char *jvvorn2_channel_file_path(jvvorn2 *vorn2, const char *channel, const char *filename);
char *jvvorn2_file_path(jvvorn2 *vorn2, const jvvorn2_header *header, const jvvorn2_file *file);
jvvorn2_file *jvvorn2_file_create(void);
void jvvorn2_file_destroy(jvvorn2_file *file);
void jvvorn2_file_list_destroy(jvlist *list);
jvvorn2_file *jvvorn2_file_list_find(jvlist *list, const char *sha256);
jvvorn2_file *jvvorn2_file_list_find_before(jvlist *list, const char *sha256, const jvvorn2_file *stop);
jvvorn2_file *jvvorn2_header_find_file(jvvorn2_header *header, const char *sha256);
jvvorn2_file *jvvorn2_header_find_earlier_file(jvvorn2_header *header, const char *sha256, const jvvorn2_file *file);

jv_error jvvorn2_local_updates_create(jvvorn2 *vorn2);
void jvvorn2_local_updates_destroy(jvvorn2 *vorn2);
int jvvorn2_local_updates_rebuild(jvvorn2 *vorn2, const char *datadir);
void jvvorn2_local_updates_set_version(jvvorn2 *vorn2, const char *channel, int64_t version);
int64_t jvvorn2_local_updates_get_version(jvvorn2 *vorn2, const char *channel);
jv_error jvvorn2_local_updates_remove(jvvorn2 *vorn2, const char *channel);
/* 115 while the back-off runs, 207 once it is over. */
jv_error jvvorn2_local_updates_trylater(jvvorn2 *vorn2, const char *channel);
jvvorn2_local_update_channel *jvvorn2_local_updates_find(jvlist *list, const char *channel);
jvvorn2_local_update_channel *jvvorn2_local_updates_get(jvlist *list, const char *channel);
void jvvorn2_local_updates_clear(jvlist *list);

/* ---- archive stream ---- */
#define JV_VORN2_MAXFILENAMELEN 256
#define JVVORN2_ENTRY_HEADER_SIZE 28
#define JVVORN2_TEMPFILE_PREFIX "jvvorn2_tempfile_"

enum {
    JV_VORN2_STREAM_ENCODING_SKIP = 1,
    JV_VORN2_STREAM_ENCODING_PLAIN = 2,
    JV_VORN2_STREAM_ENCODING_BZIP2 = 3,
    JV_VORN2_STREAM_ENCODING_BSDIFF40 = 4
};

enum {
    JVVORN2_STREAM_STATUS = 1,
    JVVORN2_STREAM_ENTRY_HEADER = 2,
    JVVORN2_STREAM_NAME = 3,
    JVVORN2_STREAM_DATA = 4
};

/* The transfer of one archive (or one repair) into a new version folder. Used by the
 * thread that runs the operation. */
typedef struct jvvorn2_download {
    jvvorn2 *vorn2;
    jvhttp *http; /* the request in use; NULL when the archive is read from a file */
    jvvorn2_header *header;
    jvvorn2_header *prevheader; /* NULL: none held */
    jvsha256 *sha256;
    int peer;
    unsigned state;
    uint32_t bytecount; /* bytes of the current header or name read */
    unsigned char vorn2ar1header[JVVORN2_ENTRY_HEADER_SIZE];
    uint64_t datasize;
    uint64_t streamleft;
    unsigned encoding;
    uint32_t namelength;
    char filename[JV_VORN2_MAXFILENAMELEN + 1];
    jvvorn2_file *file;
    char *outputpath;
    jvbzip2 *bzip2;
    FILE *output;
    uint64_t entries;
    uint64_t expectedfiles;
    uint64_t verifiedfiles;
    uint64_t expectedbytes;
    uint64_t verifiedbytes;
    uint64_t written;
    uint64_t archiveleft;
    uint64_t received;
    uint64_t handled; /* archive offset up to which whole entries were processed */
} jvvorn2_download;

/* The archive body handler: consumes the whole chunk, or stops at the first error. */
jv_error jvvorn2_stream_body(const void *data, size_t length, void *download);
/* Whether the bytes just written match the file's digest and size (counts a verified file). */
int jvvorn2_stream_verify_file(jvvorn2_download *download, jvvorn2_file *file);
/* Hashes the file at the output path and verifies it: 207 absent, 214 no match, 125 abort. */
jv_error jvvorn2_stream_check_file(jvvorn2_download *download, jvvorn2_file *file);
/* The new header's file with that digest, else a valid intermediate file, else NULL. */
jvvorn2_file *jvvorn2_stream_find_file(jvvorn2_download *download, const char *sha256);
/* Closes the current output, drops the decompressor and forgets the current file. */
void jvvorn2_stream_forget_file(jvvorn2_download *download);
/* Whether a text is 64 lower-case hexadecimal digits (the only form that may name a file). */
int jvvorn2_digest_name_valid(const char *name, size_t length);

/* ---- protocol ---- */
/* Test hook (NULL in use): stands in for sleep in the options retry loop. */
extern void (*jvvorn2_sleep_hook)(unsigned seconds);
/* Whether a cookie can stand in a URL path (no ";", "/", "?", "#", "%", blank or control). */
int jvvorn2_cookie_valid(const char *cookie);
jv_error jvvorn2_set_user_agent(jvvorn2 *vorn2, jvhttp *http);
/* The "retry-after" seconds of a reply: 10 to 86400, else 10. */
uint32_t jvvorn2_retry_after(jvhttp *http);
/* Sets the URL and the User-Agent and performs; the caller judges the status and resets. */
jv_error jvvorn2_perform(jvvorn2 *vorn2, jvhttp *http, const char *url, const char *what);
jv_error jvvorn2_fetch_update_list(jvvorn2 *vorn2, jvjson **list);
/* A channel's entry of the update list; the cookie points into the list. */
typedef struct jvvorn2_update {
    int64_t version; /* -1 when the entry has none */
    const char *cookie;
} jvvorn2_update;
/* 1 with the first entry of that type, else 0. */
int jvvorn2_update_find(jvjson *list, const char *channel, jvvorn2_update *update);
/* The first element of the list's "updates" array, NULL when there is none. */
const jvjsonnode *jvvorn2_update_first(jvjson *list);
/* One element's "type", "version" and "cookie"; a missing one reads "N/A" (version -1),
 * logged with the element's index. */
void jvvorn2_update_fields(jvjson *list, const jvjsonnode *entry, unsigned long index, const char **type,
                           int *version, const char **cookie);
jv_error jvvorn2_fetch_header(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie, char **json);
/* prevversion -1 and prevcookie NULL when nothing is held. */
jv_error jvvorn2_fetch_options(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie,
                               int64_t prevversion, const char *prevcookie, jvjson **options, uint32_t *retry_after);
/* Up to 10 attempts while the server says 503, waiting its hint clamped to 10..60 s. */
jv_error jvvorn2_fetch_options_retrying(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie,
                                        int64_t prevversion, const char *prevcookie, jvjson **options);
/* Downloads a version with these options: 0, or an error (207: archive or file missing). */
typedef jv_error (*jvvorn2_options_download)(jvvorn2 *vorn2, jvjson *options, void *data);
/* Options (retrying 503s), then the download; a 207 retries, one random bit picking the
 * archive again or fresh options first, at most 10 downloads. 0 or -1. */
int jvvorn2_fetch_version_retrying(jvvorn2 *vorn2, const char *channel, int64_t version, const char *cookie,
                                   int64_t prevversion, const char *prevcookie, jvvorn2_options_download download,
                                   void *data);

/* ---- archive transfer ---- */
jvvorn2_download *jvvorn2_download_create(jvvorn2 *vorn2, jvhttp *http, jvvorn2_header *header,
                                          jvvorn2_header *prevheader, int peer);
void jvvorn2_download_destroy(jvvorn2_download *download);
char *jvvorn2_state_path(jvvorn2 *vorn2, const char *channel);
jv_error jvvorn2_download_write_state(jvvorn2_download *download);
/* check_url: the state must name the content URL in force (a server transfer); an import
 * from a folder has no URL to match. */
jv_error jvvorn2_download_read_state(jvvorn2_download *download, int check_url, int64_t *version,
                                     int64_t *prevversion, int64_t *handled);
const char *jvvorn2_content_url(jvvorn2 *vorn2);
jv_error jvvorn2_download_collect(jvvorn2_download *download);
jv_error jvvorn2_download_recover(jvvorn2_download *download);
void jvvorn2_download_remove_intermediates(jvvorn2_download *download);
/* Fetches an archive into the header's version folder, resuming and completing it; the
 * header is stored when every file verified. */
jv_error jvvorn2_download_archive(jvvorn2 *vorn2, const char *url, int peer, jvvorn2_header *header,
                                  uint64_t archive_size, jvvorn2_header *prevheader);

/* ---- sharing client (the LAN peer download) ---- */
/* One peer that answered discovery; the list and its entries belong to the caller, which
 * frees each entry's texts, the entry, then the list. */
typedef struct jvvorn2_peerwave_server {
    jvlistlink link;
    char *address;   /* dotted quad of the sender */
    uint32_t ipv4;   /* the sender's address as a number */
    unsigned int port;
    char *cookie;    /* lower-case hexadecimal */
} jvvorn2_peerwave_server;

/* Frees a list of found peers with its entries; NULL is allowed. */
void jvvorn2_peerwave_server_list_free(jvlist *servers);
/* Peers holding this header's channel and version: 0 with a non-empty list, else an error
 * (115 when only try-later answers came, 207 none) and NULL. */
jv_error jvvorn2_peerwave_find_servers(jvvorn2 *vorn2, jvvorn2_header *header, jvlist **servers);
/* Opens a session with the peer and downloads the version from it in peer mode. */
jv_error jvvorn2_peerwave_open_session(jvvorn2 *vorn2, jvvorn2_peerwave_server *server, jvvorn2_header *header,
                                       jvvorn2_header *prevheader);

/* ---- update check and downloads ---- */
/* Downloads a version with options already fetched: peers first when enabled, then the
 * server's archive. */
jv_error jvvorn2_download_with_options(jvvorn2 *vorn2, jvjson *options, jvvorn2_header *header,
                                       jvvorn2_header *prevheader);

#endif
