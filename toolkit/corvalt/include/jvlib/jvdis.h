/* The data-intake client: posts one body of data to the intake URL of a tenant, topic and
 * content format with an API key, and checks that the reply is JSON. Results are jv_error
 * codes, 0 success. One thread at a time per handle. */
#ifndef JVLIB_JVDIS_H
#define JVLIB_JVDIS_H

#include <stdint.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvdis jvdis;

JV_EXPORT jvdis *jv_dis_create(void);
JV_EXPORT void jv_dis_destroy(jvdis *dis);
JV_EXPORT void jv_dis_uninit(void);
JV_EXPORT void jv_dis_enable_system_ca(jvdis *dis);
JV_EXPORT jv_error jv_dis_set_ca_filename(jvdis *dis, const char *filename);
JV_EXPORT jv_error jv_dis_set_ca_path(jvdis *dis, const char *path);
/* "https://" only (else 22, the old URL kept); "/" appended when missing. */
JV_EXPORT jv_error jv_dis_set_url(jvdis *dis, const char *url);
JV_EXPORT jv_error jv_dis_set_tenant(jvdis *dis, const char *tenant);
JV_EXPORT jv_error jv_dis_set_topic(jvdis *dis, const char *topic);
JV_EXPORT jv_error jv_dis_set_content_format(jvdis *dis, const char *format);
JV_EXPORT jv_error jv_dis_set_apikey(jvdis *dis, const char *apikey);
/* Copies the bytes (NUL bytes included); a failed copy leaves none held. */
JV_EXPORT jv_error jv_dis_set_content_data(jvdis *dis, const void *data, uint32_t length);
/* 22 when a value is missing (no request), 209 when the reply is not JSON, 211 when the
 * status is not 200, else the request's own errors. */
JV_EXPORT jv_error jv_dis_send(jvdis *dis);

JV_END_DECLS

#endif
