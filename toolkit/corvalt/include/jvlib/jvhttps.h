/* HTTP request objects (jvhttp.h) whose back end speaks both schemes: http:// as plain
 * HTTP/1.0 over TCP (through a proxy as an absolute-URL request), https:// as HTTP/1.0
 * over TLS (through a proxy by CONNECT) under a trust policy: the CA file's certificates
 * are the only roots when one is set, the system roots only when enabled and no CA file
 * is set, a server usage is required, and the host is checked unless the deprecated
 * switch is on. The certificate is decided before any request byte is sent. */
#ifndef JVLIB_JVHTTPS_H
#define JVLIB_JVHTTPS_H

#include "jvlib/jvexport.h"
#include "jvlib/jvhttp.h"

JV_BEGIN_DECLS

/* A new request object, or NULL. Only the blocking jv_http_perform is supported. */
JV_EXPORT jvhttp *jv_https_create(void);
/* Nothing to release; kept beside the library's other _uninit calls. */
JV_EXPORT void jv_https_uninit(void);

JV_END_DECLS

#endif
