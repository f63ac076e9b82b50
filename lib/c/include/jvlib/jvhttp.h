/* HTTP request object. The caller fills the prepared request through setters, runs it with
 * jv_http_perform, then reads status, headers and body from the active request (the one
 * the last perform used). A back end (jv_http_lite_create: plain HTTP/1.0) installs the
 * five callbacks and does the network work through the back-end services below.
 * One thread sets up, performs and reads an object; jv_http_abort may come from any
 * thread or callback. */
#ifndef JVLIB_JVHTTP_H
#define JVLIB_JVHTTP_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvhttp jvhttp;
typedef struct jvhttprequest jvhttprequest;

#define JV_HTTP_METHOD_CUSTOM 1
#define JV_HTTP_METHOD_GET 2
#define JV_HTTP_METHOD_POST 3
#define JV_HTTP_METHOD_PUT 4
#define JV_HTTP_METHOD_DELETE 5

/* Proxy-authentication schemes named by "proxy-authenticate". */
#define JV_HTTP_AUTH_BASIC 1u
#define JV_HTTP_AUTH_DIGEST 2u
#define JV_HTTP_AUTH_NTLM 4u
#define JV_HTTP_AUTH_NEGOTIATE 8u

/* 0 to go on; anything else aborts the transfer. expected is -1 when unknown. */
typedef int (*jvhttp_progress_callback)(int64_t so_far, int64_t expected, void *user_data);
/* 0 when the bytes were taken; else an error code that ends the transfer. */
typedef jv_error (*jvhttp_body_callback)(const void *data, size_t size, void *user_data);
/* Called before each request is sent; may call jv_http_set_proxy(_with_auth). */
typedef jv_error (*jvhttp_proxy_callback)(jvhttp *http, const char *scheme, const char *host,
                                          int port, void *user_data);
typedef void (*jvhttp_completion_callback)(jvhttp *http, jv_error error, void *user_data);

/* Back-end interface. */
typedef void (*jvhttp_destroy_callback)(void *context);
typedef jv_error (*jvhttp_reset_callback)(jvhttp *http);
typedef jv_error (*jvhttp_url_callback)(jvhttp *http, const char *url);
typedef jv_error (*jvhttp_perform_callback)(jvhttp *http);
typedef int (*jvhttp_perform_async_callback)(jvhttp *http, jvhttprequest *request, jv_error *error);
/* A back end's create function, for the download helpers. */
typedef jvhttp *(*jvhttp_create_function)(void);

/* ---- life cycle and back-end installation ---- */
JV_EXPORT jvhttp *jv_http_generic_create(void);
JV_EXPORT void jv_http_destroy(jvhttp *http);
/* A clean prepared request; proxy, timeouts and CA settings stay. */
JV_EXPORT jv_error jv_http_reset(jvhttp *http);
JV_EXPORT void jv_http_set_context(jvhttp *http, void *context);
JV_EXPORT void *jv_http_get_context(jvhttp *http);
JV_EXPORT void jv_http_set_destroy_callback(jvhttp *http, jvhttp_destroy_callback callback);
JV_EXPORT void jv_http_set_reset_callback(jvhttp *http, jvhttp_reset_callback callback);
JV_EXPORT void jv_http_set_url_callback(jvhttp *http, jvhttp_url_callback callback);
JV_EXPORT void jv_http_set_perform_callback(jvhttp *http, jvhttp_perform_callback callback);
JV_EXPORT void jv_http_set_perform_async_callback(jvhttp *http, jvhttp_perform_async_callback callback);
JV_EXPORT void jv_http_set_async_context(jvhttp *http, void *context);
JV_EXPORT void *jv_http_get_async_context(jvhttp *http);

/* ---- request setters (prepared request) ---- */
JV_EXPORT jv_error jv_http_set_url(jvhttp *http, const char *url);
JV_EXPORT void jv_http_set_method_get(jvhttp *http);
JV_EXPORT void jv_http_set_method_post(jvhttp *http);
JV_EXPORT void jv_http_set_method_put(jvhttp *http);
JV_EXPORT void jv_http_set_method_delete(jvhttp *http);
JV_EXPORT jv_error jv_http_set_method(jvhttp *http, const char *method);
JV_EXPORT jv_error jv_http_set_request_body(jvhttp *http, const void *data, uint32_t length);
/* A ready header line "name: value" (no line end); emptied by every perform. */
JV_EXPORT jv_error jv_http_add_header(jvhttp *http, const char *line);
JV_EXPORT void jv_http_set_timeout(jvhttp *http, int32_t seconds, uint32_t microseconds);
JV_EXPORT void jv_http_set_idle_timeout(jvhttp *http, int32_t seconds, uint32_t microseconds);
JV_EXPORT jv_error jv_http_set_proxy(jvhttp *http, const char *host, int port);
JV_EXPORT jv_error jv_http_set_proxy_with_auth(jvhttp *http, const char *host, int port,
                                               const char *user, const char *password);
JV_EXPORT void jv_http_set_proxy_callback(jvhttp *http, jvhttp_proxy_callback callback, void *user_data);
JV_EXPORT void jv_http_enable_system_ca(jvhttp *http);
JV_EXPORT jv_error jv_http_set_ca_filename(jvhttp *http, const char *filename);
JV_EXPORT jv_error jv_http_set_ca_path(jvhttp *http, const char *path);
JV_EXPORT void jv_http_set_response_body_callback(jvhttp *http, jvhttp_body_callback callback,
                                                  void *user_data);
JV_EXPORT void jv_http_set_upload_progress_callback(jvhttp *http, jvhttp_progress_callback callback,
                                                    void *user_data);
JV_EXPORT void jv_http_set_download_progress_callback(jvhttp *http, jvhttp_progress_callback callback,
                                                      void *user_data);
JV_EXPORT void jv_http_set_progress_callbacks(jvhttp *http, jvhttp_progress_callback upload,
                                              void *upload_user_data, jvhttp_progress_callback download,
                                              void *download_user_data);
JV_EXPORT void jv_http_deprecated_allow_invalid_tls_certificate_name(jvhttp *http);
JV_EXPORT void jv_http_deprecated_disallow_invalid_tls_certificate_name(jvhttp *http);
JV_EXPORT int jv_http_deprecated_is_invalid_tls_certificate_name_allowed(jvhttp *http);

/* ---- running and results (active request) ---- */
/* Whether perform follows 301 and 302 (the default); when not, the redirect is the answer.
 * Kept across resets. */
JV_EXPORT void jv_http_set_follow_redirects(jvhttp *http, int follow);
/* A response body growing beyond this many bytes ends the perform with 34 (0: no limit, the
 * default). Kept across resets. */
JV_EXPORT void jv_http_set_max_response_body(jvhttp *http, uint64_t bytes);
/* Follows 301 and 302 (at most ten requests, then 34); 62 full-transfer timer, 201 idle;
 * 71 for a redirect without Location or from https to http; 125 after an abort. */
JV_EXPORT jv_error jv_http_perform(jvhttp *http);
JV_EXPORT void jv_http_abort(jvhttp *http);
JV_EXPORT int jv_http_is_aborted(jvhttp *http);
JV_EXPORT int jv_http_get_status_code(jvhttp *http);
JV_EXPORT const char *jv_http_get_response_header(jvhttp *http, const char *name);
JV_EXPORT jv_error jv_http_get_response_header_int(jvhttp *http, const char *name, uint32_t *value);
JV_EXPORT jv_error jv_http_get_response_body(jvhttp *http, char **body);
JV_EXPORT jv_error jv_http_get_response_body_and_size(jvhttp *http, unsigned char **data, size_t *size);

/* ---- back-end services ---- */
JV_EXPORT void jv_http_get_proxy(jvhttp *http, const char **host, int *port);
JV_EXPORT void jv_http_get_proxy_auth(jvhttp *http, const char **user, const char **password);
JV_EXPORT const char *jv_http_get_method(jvhttp *http);
/* Iterates the prepared request's header lines: NULL cursor for the first. */
JV_EXPORT void *jv_http_get_header(jvhttp *http, void *cursor, const char **line);
JV_EXPORT const void *jv_http_get_request_body(jvhttp *http, uint32_t *length);
JV_EXPORT void jv_http_get_ca_information(jvhttp *http, const char **filename, const char **path);
JV_EXPORT int jv_http_is_system_ca_enabled(jvhttp *http);
JV_EXPORT void jv_http_set_status_code(jvhttp *http, int code);
JV_EXPORT jv_error jv_http_write_response_header(jvhttp *http, const char *name, const char *value);
JV_EXPORT jv_error jv_http_write_response_body(jvhttp *http, const void *data, size_t size);
JV_EXPORT void jv_http_progress_upload_check(jvhttp *http);
JV_EXPORT void jv_http_progress_download_check(jvhttp *http);
JV_EXPORT void jv_http_progress_upload_force(jvhttp *http);
JV_EXPORT void jv_http_progress_download_force(jvhttp *http);
/* 0, 62 (full transfer) or 201 (idle), with the time a wait may take (-1, 0: no limit). */
JV_EXPORT jv_error jv_http_timeout_check(jvhttp *http, int32_t *seconds, uint32_t *microseconds);
JV_EXPORT void jv_http_timeout_reset(jvhttp *http, int32_t *seconds, uint32_t *microseconds);
JV_EXPORT void jv_http_get_idle_timeout(jvhttp *http, int32_t *seconds, uint32_t *microseconds);
JV_EXPORT void jv_http_reset_idle_timeout(jvhttp *http);
/* After a 407: 0 when a new "proxy-authorization" line is ready to send again (also when
 * the response was no 407); 22, 71 (no proxy), 13 (no user), 207 (nothing left to try). */
JV_EXPORT jv_error jv_http_handle_auth_request(jvhttp *http);
JV_EXPORT void jv_http_set_active_request(jvhttp *http, jvhttprequest *request);
JV_EXPORT void jv_http_complete_request(jvhttp *http, jvhttprequest *request, jv_error error);

/* ---- downloads to a file ---- */
JV_EXPORT jv_error jv_http_generic_get_url_to_file(const char *url, const char *filename,
                                                   jvhttp_create_function create);
JV_EXPORT jv_error jv_http_generic_get_url_to_fileptr_with_timeout(const char *url, FILE *file,
                                                                   int32_t seconds, uint32_t microseconds,
                                                                   jvhttp_create_function create);

/* ---- the plain HTTP/1.0 back end ---- */
JV_EXPORT jvhttp *jv_http_lite_create(void);
/* Splits an absolute URL; the user part is dropped, IPv6 brackets stay in the host. Any
 * out may be NULL; results are new strings. 0, 22 or 12. */
JV_EXPORT jv_error jv_http_parse_url(const char *url, char **scheme, char **host, int *port, char **path);

JV_END_DECLS

#endif
