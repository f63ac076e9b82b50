/* The embedded HTTP server's handle and per-request connection record (library-internal).
 * The handle is set up by one thread; a connection record lives on one worker thread for
 * one request. */
#ifndef JVLIB_JVHTTPD_INTERNAL_H
#define JVLIB_JVHTTPD_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvhttpd.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvmutex.h"
#include "jvlib/jvstringhash.h"

struct mg_context;
struct mg_connection;

typedef struct jvhttpd_pathitem {
    char *path;
    char *filename; /* static file only */
    char *mimetype; /* static file only */
    jvhttpd_callback callback;
    void *data;
} jvhttpd_pathitem;

struct jvhttpd {
    struct mg_context *context; /* present while started */
    jvstringhash *paths;        /* of jvhttpd_pathitem */
    unsigned int port;
    unsigned int worker_threads; /* 0: the server library's default */
    jvmutex *quit_mutex;
    int quit;
    size_t max_body;
    unsigned int request_timeout_ms;
};

/* A name and value pair of the cookie and header lists. */
typedef struct jvhttpd_pair {
    jvlistlink link;
    char *name;
    char *value;
} jvhttpd_pair;

typedef struct jvhttpd_chunk {
    jvlistlink link;
    size_t length;
    char data[];
} jvhttpd_chunk;

typedef struct jvhttpd_upload {
    jvlistlink link;
    char path[];
} jvhttpd_upload;

struct jvhttpdconnection {
    uint64_t bytes_sent; /* non-zero: the head has gone out */
    char *mimetype;
    jvlist cookielist;
    jvlist headerlist;
    jvlist contentlist;
    jvlist uploadlist;
    size_t upload_count; /* files the form handler was allowed to store */
    uint64_t content_length;
    struct mg_connection *connection;
    char *postdata;
    size_t postdata_length;
};

/* Reads the body of a POST before the callback (multipart uploads into temporary files). */
jv_error jvhttpd_read_post(jvhttpdconnection *connection);
/* Deletes the uploaded files and frees everything the record holds. */
void jvhttpd_connection_release(jvhttpdconnection *connection);
/* Status line, Content-Type, Content-Length, added headers, blank line; 0 or -1. */
int jvhttpd_send_head(jvhttpdconnection *connection, int status, const char *reason, const char *mimetype,
                      uint64_t length);

#endif
