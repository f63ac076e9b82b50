/* Embedded HTTP server over CivetWeb: an exact table of paths, each a static file or a
 * callback that answers through a per-request connection record.
 * The handle is set up by one thread (paths before start or while no request runs);
 * callbacks run on the server's worker threads; jv_httpd_stop may come from any thread. */
#ifndef JVLIB_JVHTTPD_H
#define JVLIB_JVHTTPD_H

#include <stddef.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvhttpd jvhttpd;
typedef struct jvhttpdconnection jvhttpdconnection;

/* The answer's HTTP status; 0 means 200. */
typedef int (*jvhttpd_callback)(jvhttpd *httpd, jvhttpdconnection *connection, void *data);

/* Request bodies above this many bytes get 413 unread (a chunked body too: its size is
 * not known up front). */
#define JV_HTTPD_DEFAULT_MAX_BODY (1024u * 1024u)
/* Multipart uploads keep at most this many files. */
#define JV_HTTPD_MAX_UPLOADS 16u
/* A client that stalls a request this long loses its worker. */
#define JV_HTTPD_DEFAULT_REQUEST_TIMEOUT_MS 30000u

/* ---- handle ---- */
JV_EXPORT jvhttpd *jv_httpd_create(void);
/* Does not stop a started server: stop and wait first. */
JV_EXPORT void jv_httpd_destroy(jvhttpd *httpd);
JV_EXPORT void jv_httpd_set_port(jvhttpd *httpd, unsigned int port);
JV_EXPORT void jv_httpd_set_worker_threads(jvhttpd *httpd, unsigned int count);
/* Largest request body taken (0: none at all). */
JV_EXPORT void jv_httpd_set_max_body(jvhttpd *httpd, size_t bytes);
JV_EXPORT void jv_httpd_set_request_timeout(jvhttpd *httpd, unsigned int milliseconds);
/* 0, or -1 (memory; a path already served). */
JV_EXPORT int jv_httpd_add_static_file(jvhttpd *httpd, const char *path, const char *filename,
                                       const char *mimetype);
JV_EXPORT int jv_httpd_add_callback(jvhttpd *httpd, const char *path, jvhttpd_callback callback, void *data);
JV_EXPORT int jv_httpd_remove(jvhttpd *httpd, const char *path);
/* 0, or 1 on any failure. */
JV_EXPORT int jv_httpd_start(jvhttpd *httpd);
JV_EXPORT void jv_httpd_stop(jvhttpd *httpd);
/* Blocks until stopped, then stops the server (waiting for its workers). */
JV_EXPORT void jv_httpd_wait(jvhttpd *httpd);
JV_EXPORT int jv_httpd_run(jvhttpd *httpd);
/* The first listening port, or -1. */
JV_EXPORT int jv_httpd_get_port(jvhttpd *httpd);

/* ---- connection (inside a callback) ---- */
JV_EXPORT const char *jv_httpd_get_header(jvhttpdconnection *connection, const char *name);
JV_EXPORT jv_error jv_httpd_get_query_parameter(jvhttpdconnection *connection, char **value, const char *name);
JV_EXPORT jv_error jv_httpd_get_post_parameter(jvhttpdconnection *connection, char **value, const char *name);
JV_EXPORT char *jv_httpd_get_cookie(jvhttpdconnection *connection, const char *name);
JV_EXPORT int jv_httpd_set_cookie(jvhttpdconnection *connection, const char *name, const char *value);
JV_EXPORT const char *jv_httpd_get_upload(jvhttpdconnection *connection);
JV_EXPORT int jv_httpd_add_header(jvhttpdconnection *connection, const char *name, const char *value);
JV_EXPORT int jv_httpd_nocache(jvhttpdconnection *connection);
JV_EXPORT int jv_httpd_connection_set_mimetype(jvhttpdconnection *connection, const char *mimetype);
JV_EXPORT int jv_httpd_content_append_string(jvhttpdconnection *connection, const char *text);
/* Writes at once (the caller then owns the head): 0 when all went out, else -1. */
JV_EXPORT int jv_httpd_connection_send_data(jvhttpdconnection *connection, const void *data, size_t count);
JV_EXPORT int jv_httpd_connection_send_string(jvhttpdconnection *connection, const char *text);
JV_EXPORT int jv_httpd_send_file(jvhttpdconnection *connection, const char *filename, const char *mimetype);
JV_EXPORT void jv_httpd_free(void *pointer);

JV_END_DECLS

#endif
