/* The reputation client: asks the reputation service about one key in one namespace
 * ("filesha1", "domain"), keeps 200 answers in a 1 MiB memory cache, and reads the file
 * reputation and category ratings of the last answer. Results are jv_error codes, 0 success.
 * One thread at a time per handle. */
#ifndef JVLIB_JVRAVIX_H
#define JVLIB_JVRAVIX_H

#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvravix jvravix;
/* Called before each request; may set the proxy (jv_ravix_set_proxy). 0 to go on. */
typedef jv_error (*jvravix_proxy_callback)(jvravix *ravix, const char *protocol, const char *host, int port,
                                           void *user_data);

JV_EXPORT jvravix *jv_ravix_create(void);
JV_EXPORT void jv_ravix_destroy(jvravix *ravix);
JV_EXPORT void jv_ravix_uninit(void);
JV_EXPORT void jv_ravix_enable_system_ca(jvravix *ravix);
JV_EXPORT jv_error jv_ravix_set_ca_filename(jvravix *ravix, const char *filename);
JV_EXPORT jv_error jv_ravix_set_ca_path(jvravix *ravix, const char *path);
JV_EXPORT jv_error jv_ravix_set_url(jvravix *ravix, const char *url);
JV_EXPORT jv_error jv_ravix_set_apikey(jvravix *ravix, const char *apikey);
JV_EXPORT void jv_ravix_set_timeout(jvravix *ravix, uint32_t milliseconds);
JV_EXPORT jv_error jv_ravix_set_proxy(jvravix *ravix, const char *host, int port);
JV_EXPORT void jv_ravix_set_proxy_callback(jvravix *ravix, jvravix_proxy_callback callback, void *user_data);
/* 0; 22 without URL or API key; 211 for a status other than 200 (not cached); 209 for an
 * answer that is not JSON; 207 when a "filesha1" answer has no "fso_r" or the namespace is
 * neither "filesha1" nor "domain". */
JV_EXPORT jv_error jv_ravix_query(jvravix *ravix, const char *name_space, const char *key);
/* 0 when the held reputation is 0 or more, 207 when negative (unknown). */
JV_EXPORT jv_error jv_ravix_get_file_reputation(jvravix *ravix, int32_t *reputation);
/* The category's rating "V" or "V;MIN/MAX" from the last answer: 0 or 207. */
JV_EXPORT jv_error jv_ravix_get_category(jvravix *ravix, const char *category, int32_t *value, int32_t *minimum,
                                         int32_t *maximum);

JV_END_DECLS

#endif
