/* The token service client: names the APIs wanted (with versions), authenticates by access
 * token, Basic (uuid and password) or simple credentials in one POST, and looks up each
 * API's service (URL, time to live, headers, params) in the reply. Results are jv_error
 * codes, 0 success. One thread at a time per handle. */
#ifndef JVLIB_JVLINTROW_H
#define JVLIB_JVLINTROW_H

#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvlintrow jvlintrow;
/* Called before each request; may set the proxy (jv_lintrow_set_proxy). 0 to go on. */
typedef jv_error (*jvlintrow_proxy_callback)(jvlintrow *lintrow, const char *protocol, const char *host, int port,
                                             void *user_data);

JV_EXPORT jvlintrow *jv_lintrow_create(void);
JV_EXPORT void jv_lintrow_destroy(jvlintrow *lintrow);
JV_EXPORT void jv_lintrow_uninit(void);
JV_EXPORT void jv_lintrow_set_timeout(jvlintrow *lintrow, uint32_t milliseconds);
JV_EXPORT void jv_lintrow_enable_system_ca(jvlintrow *lintrow);
JV_EXPORT jv_error jv_lintrow_set_ca_filename(jvlintrow *lintrow, const char *filename);
JV_EXPORT jv_error jv_lintrow_set_ca_path(jvlintrow *lintrow, const char *path);
JV_EXPORT jv_error jv_lintrow_set_proxy(jvlintrow *lintrow, const char *host, int port);
JV_EXPORT void jv_lintrow_set_proxy_callback(jvlintrow *lintrow, jvlintrow_proxy_callback callback,
                                             void *user_data);
JV_EXPORT jv_error jv_lintrow_set_url(jvlintrow *lintrow, const char *url);
/* Listed for the next authentication only (the list empties after every request). */
JV_EXPORT jv_error jv_lintrow_add_request_api(jvlintrow *lintrow, const char *name, int32_t version);
/* 0; 211 when the status is not 200 (the JSON reply is still kept); 209 when the reply is
 * not JSON; 22 without a URL. */
JV_EXPORT jv_error jv_lintrow_authenticate_access_token(jvlintrow *lintrow, const char *token);
JV_EXPORT jv_error jv_lintrow_authenticate_basic(jvlintrow *lintrow, const char *region, const char *uuid,
                                                 const char *password);
JV_EXPORT jv_error jv_lintrow_authenticate_simple(jvlintrow *lintrow, const char *username,
                                                  const char *password_sha1);
/* The service of an API in the last reply: 207 when absent, 211 when a member is missing,
 * 12 when a header or param value is not text. Headers and params are NULL-terminated
 * key, value, ... arrays valid until the next look-up, authentication or destroy. */
JV_EXPORT jv_error jv_lintrow_fetch_service(jvlintrow *lintrow, const char *api, const char *service,
                                            const char **service_url, int32_t *ttl, const char ***headers,
                                            const char ***params);

JV_END_DECLS

#endif
