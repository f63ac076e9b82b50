/* LAN sharing, server side: the archive request on an HTTP worker thread. The held files
 * of the session's version are opened beneath the data folder without following links,
 * checked before the head goes out, and streamed as PLAIN entries, each hashed on the way:
 * a file that no longer matches its digest cuts the transfer before its last block. */
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jvlib/jvhttpd.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvstring.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_peerwave.h"

/* The most read from a file at once; the send buffer holds two such blocks. */
#define BLOCK 65536u
#define END_MAGIC "VORN2AR1"

/* Queues a plain text error answer and returns the status for the callback to hand back. Use it
   only before any byte of the 200 head has been sent. A status outside 400 to 599 becomes 500, and
   a failure in here is only logged. */
static int http_error(jvhttpdconnection *c, int status, const char *text)
{
    if (status < 400 || status > 599)
        status = 500;
    if (jv_httpd_connection_set_mimetype(c, "text/plain") != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set mime type to text/plain");
    char *body = jv_strdupf("Error %d: %s\n", status, text);
    if (body == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for error message");
    if (jv_httpd_content_append_string(c, body != NULL ? body : "Error 500: Not enough memory for error message") != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to append HTTP content");
    jv_free(body);
    return status;
}

/* Keeps only the files named by h0..h59 (all when none is named); 0, 207, 12 or another. */
static jv_error select_files(jvhttpdconnection *c, jvvorn2_header *header)
{
    jvlist requested = {NULL, NULL};
    jv_error error = 0;
    int i;
    /* Parameters are read in sequence and the first absent one (207) ends the list, so with h0 and
       h2 but no h1, h2 is never looked at. */
    for (i = 0;; i++) {
        char name[16];
        jv_snprintf(name, sizeof name, "h%d", i);
        char *value = NULL;
        jv_error got = jv_httpd_get_query_parameter(c, &value, name);
        if (got == 207)
            break;
        if (got != 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch 'h' http request paramether, error %d (%s)", got,
                   jv_error_string(got));
            error = got;
            break;
        }
        /* h0 to h59 are accepted; an h60 refuses the whole request rather than being dropped. */
        if (i >= JVVORN2_PEERWAVE_MAX_PARAMETERS) {
            jv_httpd_free(value);
            error = 207;
            break;
        }
        jvvorn2_file *file = jvvorn2_header_find_file(header, value);
        if (file == NULL) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find out requested file '%s' in the update header", value);
            jv_httpd_free(value);
            error = 207;
            break;
        }
        /* A digest named twice is recorded once. The record is separate from the header's own file
           entry, so it can be freed below without touching the header. */
        if (jvvorn2_file_list_find(&requested, value) == NULL) {
            jvvorn2_file *record = jvvorn2_file_create();
            if (record == NULL || (record->sha256 = jv_strdup(value)) == NULL) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to allocate jvvorn2_file structure");
                jvvorn2_file_destroy(record);
                jv_httpd_free(value);
                error = 12;
                break;
            }
            record->size = file->size;
            jv_list_add_tail(&requested, record);
            JV_LOG(JV_LOG_LEVEL_TRACE, "Requested file '%s=%s'", name, value);
        }
        jv_httpd_free(value);
    }
    /* With nothing requested the header keeps its full list, and after an error it is left
       unchanged. Matching is by digest, so several files with the same content all stay. */
    if (error == 0 && requested.head != NULL) {
        jvlistlink *link = header->filelist->head;
        while (link != NULL) {
            jvvorn2_file *file = (jvvorn2_file *)link;
            /* The next link is read first because the file holding the current one may be
               destroyed below. */
            link = link->next;
            if (jvvorn2_file_list_find(&requested, file->sha256) == NULL) {
                JV_LOG(JV_LOG_LEVEL_TRACE, "Removed non-requested file '%s'", file->sha256);
                jv_list_remove(header->filelist, file);
                jvvorn2_file_destroy(file);
            }
        }
    }
    /* Runs after success and failure alike, as the list head is on the stack but its records are
       on the heap. */
    while (requested.head != NULL) {
        jvvorn2_file *record = (jvvorn2_file *)requested.head;
        jv_list_remove(&requested, record);
        jvvorn2_file_destroy(record);
    }
    return error;
}

/* Opens one directory or file beneath dirfd, never through a link; -1 with errno. */
static int open_beneath(int dirfd, const char *name, int directory)
{
    /* O_NOFOLLOW guards only the last component of a path, so a name must be a single component
       for the guard to cover all of it. */
    if (strcmp(name, "..") == 0 || strchr(name, '/') != NULL) {
        errno = EACCES;
        return -1;
    }
    return openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
}

/* The held file, opened beneath the data folder, regular and of its header size; -1. */
static int open_held_file(jvvorn2 *vorn2, jvvorn2_header *header, jvvorn2_file *file)
{
    /* A file without a path of its own lies directly in the version folder; the empty part this
       leaves at the end is skipped by strtok_r. */
    const char *sub = file->path != NULL ? jv_path_peek(file->path) : NULL;
    char *relative = jv_strdupf("%s/%s/%s", header->typestring, header->versionstring, sub != NULL ? sub : "");
    if (relative == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for file path name");
        return -1;
    }
    /* The data folder itself may be reached through a link; the rule against links starts with the
       components beneath it. */
    int dirfd = open(vorn2->datadir[0] != '\0' ? vorn2->datadir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char *save = NULL;
    /* Walks down one folder at a time, for instance series, then version, then each subfolder,
       holding one descriptor and closing the parent after each step. A failed step makes dirfd -1,
       which ends the loop and skips the final open. */
    for (char *part = strtok_r(relative, "/", &save); dirfd >= 0 && part != NULL; part = strtok_r(NULL, "/", &save)) {
        if (strcmp(part, ".") == 0)
            continue;
        int next = open_beneath(dirfd, part, 1);
        close(dirfd);
        dirfd = next;
    }
    jv_free(relative);
    int fd = dirfd >= 0 ? open_beneath(dirfd, file->filename, 0) : -1;
    if (dirfd >= 0)
        close(dirfd);
    struct stat st;
    /* The check is made on the open descriptor, so it applies to the very file that will be read,
       even if the name is later given to another. The size must match because it has already been
       counted into the content length. */
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || file->size < 0 || st.st_size != file->size)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "held file '%s' is not a regular file of %ld bytes", file->filename,
               (long)file->size);
        close(fd);
        return -1;
    }
    if (fd < 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to open file '%s' for reading", file->filename);
    return fd;
}

static int send_block(jvhttpdconnection *c, const void *data, size_t length, const char *what)
{
    if (jv_httpd_connection_send_data(c, data, length) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", what);
        return -1;
    }
    return 0;
}

/* One entry: header, name, content; the last block goes out only once the digest matched. */
static int send_entry(jvhttpdconnection *c, jvvorn2_file *file, int fd, unsigned char *buffer, jvsha256 *sha256)
{
    size_t namelength = strlen(file->sha256);
    unsigned char head[JVVORN2_ENTRY_HEADER_SIZE];
    /* The entry header is 28 bytes: magic at 0, big-endian size at 8, the zero-padded type at 16
       and the name length at 24. The name that follows is the digest, not the file name. */
    memcpy(head, END_MAGIC, 8);
    jvvorn2_peerwave_put64(head + 8, (int64_t)file->size);
    memcpy(head + 16, "PLAIN\0\0\0", 8);
    jvvorn2_peerwave_put32(head + 24, (uint32_t)namelength);
    if (send_block(c, head, sizeof head, "unable to send VORN2AR1 header") != 0 ||
        send_block(c, file->sha256, namelength, "unable to send file name") != 0)
        return -1;
    JV_LOG(JV_LOG_LEVEL_TRACE, "send file '%s' length %lu", file->filename, (unsigned long)file->size);
    jv_sha256_init(sha256);
    /* Two halves of the buffer take turns: one holds the block read last and not yet sent, the
       other receives the next read. For 150000 bytes read in full blocks, the second read releases
       the first 65536 bytes, the third releases the next 65536, and the last 18928 wait for the
       digest check. */
    unsigned char *pending = buffer, *next = buffer + BLOCK;
    size_t pendinglength = 0;
    uint64_t left = (uint64_t)file->size, sent = 0;
    while (left > 0) {
        ssize_t got = read(fd, next, left < BLOCK ? (size_t)left : BLOCK);
        /* An end of file here means the file has shrunk since its size was checked. The promised
           length can no longer be met, so the transfer is given up. */
        if (got <= 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "sent only %lu bytes of %lu bytes of file content", (unsigned long)sent,
                   (unsigned long)file->size);
            return -1;
        }
        jv_sha256_update(sha256, next, (size_t)got);
        left -= (uint64_t)got;
        if (pendinglength > 0) {
            if (send_block(c, pending, pendinglength, "unable to send file data") != 0)
                return -1;
            sent += pendinglength;
        }
        unsigned char *swap = pending;
        pending = next;
        next = swap;
        pendinglength = (size_t)got;
    }
    jv_sha256_finalize(sha256);
    unsigned char digest[32];
    jv_sha256_digest(sha256, digest);
    char hex[65];
    for (int k = 0; k < 32; k++)
        jv_snprintf(hex + 2 * k, 3, "%02x", digest[k]);
    /* The computed text is in lower case and the comparison is exact, so the header's digest must
       be in lower case too. An empty file skips the loop but is still checked here. */
    if (strcmp(hex, file->sha256) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "held file '%s' no longer matches its digest, transfer cut", file->filename);
        return -1;
    }
    if (pendinglength > 0 && send_block(c, pending, pendinglength, "unable to send file data") != 0)
        return -1;
    return 0;
}

/* The head and every entry; 0, or 500 when the transfer was cut. */
static int serve(jvvorn2 *vorn2, jvhttpdconnection *c, jvvorn2_header *header, const char *series)
{
    unsigned count = 0;
    /* Starts at 8 for the end magic. One file of 1000 bytes with a 64 character digest adds 28 +
       64 + 1000, which makes 1100. */
    int64_t archivelength = 8;
    for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        if (!jvvorn2_digest_name_valid(file->sha256, strlen(file->sha256)) || file->size < 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "held file '%s' has no servable digest or size", file->filename);
            return http_error(c, 500, "unable to create peerwave server upload context");
        }
        archivelength += JVVORN2_ENTRY_HEADER_SIZE + (int64_t)strlen(file->sha256) + file->size;
        JV_LOG(JV_LOG_LEVEL_TRACE, "add file '%s' length %lu, archivelen now %" PRId64, file->filename,
               (unsigned long)file->size, archivelength);
        count++;
    }
    /* Room for at least one descriptor is requested, since a zero-sized allocation may return NULL
       and would look like a failure. An empty list is then served as the end magic alone. */
    int *fds = jv_malloc((count > 0 ? count : 1) * sizeof *fds);
    unsigned char *buffer = jv_malloc(2u * BLOCK);
    jvsha256 *sha256 = jv_sha256_create();
    if (fds == NULL || buffer == NULL || sha256 == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for peerwave server upload context");
        jv_free(fds);
        jv_free(buffer);
        jv_sha256_destroy(sha256);
        return http_error(c, 500, "unable to create peerwave server upload context");
    }
    /* every file is checked before a byte of the answer goes out */
    unsigned opened = 0;
    int status = 0;
    for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next) {
        int fd = open_held_file(vorn2, header, (jvvorn2_file *)link);
        if (fd < 0) {
            status = http_error(c, 500, "unable to open a held file");
            break;
        }
        /* Descriptors are stored in list order, and the sending loop pairs them with the files by
           position, so the list must not change in between. opened counts only the successes,
           which is what the closing loop relies on. */
        fds[opened++] = fd;
    }
    if (status == 0) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "start serving series '%s' version '%s' size '%" PRId64 "'", series,
               header->versionstring, archivelength);
        char *head = jv_strdupf("HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %" PRId64 "\r\n\r\n",
                                "application/octet-stream", archivelength);
        if (head == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the response header");
            status = http_error(c, 500, "not enough memory for the response header");
        } else if (jv_httpd_connection_send_string(c, head) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send the response header");
            /* Part of the head may already be out, so no error text is added from here on; the 500
               only reports that the transfer was cut. */
            status = 500;
        }
        jv_free(head);
        unsigned k = 0;
        for (jvlistlink *link = header->filelist->head; status == 0 && link != NULL; link = link->next, k++)
            if (send_entry(c, (jvvorn2_file *)link, fds[k], buffer, sha256) != 0)
                status = 500;
        if (status == 0 && send_block(c, END_MAGIC, 8, "unable to send VORN2AR1 end magic") != 0)
            status = 500;
    }
    for (unsigned k = 0; k < opened; k++)
        close(fds[k]);
    jv_free(fds);
    jv_free(buffer);
    jv_sha256_destroy(sha256);
    return status;
}

int jvvorn2_peerwave_server_archive_callback(jvhttpd *httpd, jvhttpdconnection *c, void *handle)
{
    (void)httpd;
    jvvorn2 *vorn2 = handle;
    jvvorn2_peerwave_sharing *server = vorn2->peerwave.server;
    char *cookie = NULL;
    jv_error error = jv_httpd_get_query_parameter(c, &cookie, "cookie");
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch cookie from the client request, error %d (%s)", error,
               jv_error_string(error));
        return http_error(c, error == 12 ? 500 : 400, "unable to fetch cookie from the client request");
    }
    /* Every path past this point must reach the matching decrement at the end, or the slot stays
       taken. The returns above and inside this branch have no slot to give back. */
    if (!jvvorn2_peerwave_inc_active_downloads(server)) {
        jv_httpd_free(cookie);
        return http_error(c, 503, "exceeded maximum allowed concurrent downloads");
    }
    char *series = NULL;
    int64_t version = 0;
    int found = 0;
    jv_mutex_lock(server->cookie_mutex);
    /* An empty cookie is never looked up, so it ends as an unknown session. */
    jvvorn2_peerwave_cookieitem *item =
        cookie[0] != '\0' ? jvvorn2_peerwave_cookieitem_find(server, NULL, 0, cookie) : NULL;
    if (item != NULL) {
        found = 1;
        /* Series and version are copied under the lock because the item belongs to the shared
           list. The lock is then released before any file is read or sent, so a long transfer does
           not hold up other sessions. */
        series = jv_strdup(item->series);
        version = item->version;
    }
    jv_mutex_unlock(server->cookie_mutex);
    int status = 0;
    jvvorn2_header *header = NULL;
    /* found is kept apart from series so that an unknown cookie gives 404 while a failed copy
       gives 500. */
    if (!found) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find matching session using cookie '%s'", cookie);
        status = http_error(c, 404, "unrecognized cookie");
    } else if (series == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for copying the series name");
        status = http_error(c, 500, "not enough memory for series name");
    } else if ((header = jvvorn2_header_load(vorn2, series)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find headers for requested series '%s'", series);
        status = http_error(c, 404, "unable to find headers for requested series");
    } else if (header->version != version) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "requested series '%s' version %" PRId64 " but there is only version %s present",
               series, version, header->versionstring);
        status = http_error(c, 404, "unable to find headers for requested version");
    } else if ((error = select_files(c, header)) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to create file list, error %d (%s)", error, jv_error_string(error));
        status = http_error(c, error == 12 ? 500 : 400, "unable to create files list for requested series");
    } else {
        status = serve(vorn2, c, header, series);
    }
    /* Reached by every branch above, with header and series possibly still NULL. */
    jvvorn2_peerwave_dec_active_downloads(server);
    jvvorn2_header_destroy(header);
    jv_free(series);
    jv_httpd_free(cookie);
    return status;
}
