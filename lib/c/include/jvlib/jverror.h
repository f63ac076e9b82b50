/* Error codes of jvliball. 0 is success; 1..125 are Linux's errno numbers of the same
 * meaning (so <errno.h> names such as ENOMEM or EINVAL may be returned directly); 200..221
 * are the library's own; 222 and 223 exist without a text. */
#ifndef JVLIB_JVERROR_H
#define JVLIB_JVERROR_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef int jv_error;

#define JV_ERROR_NONE 0
#define JV_ERROR_IN_PROGRESS 115 /* EINPROGRESS */

#define JV_ERROR_CANNOT_CONNECT 200
#define JV_ERROR_TIMED_OUT 201
#define JV_ERROR_GENERIC 202
#define JV_ERROR_WRITE 203
#define JV_ERROR_END_OF_FILE 204
#define JV_ERROR_UNSUPPORTED 205
#define JV_ERROR_BUSY 206
#define JV_ERROR_NOT_FOUND 207
#define JV_ERROR_INTERNAL 208
#define JV_ERROR_INVALID_SYNTAX 209
#define JV_ERROR_RESOLVE_HOST 210
#define JV_ERROR_SERVER_ERROR 211
#define JV_ERROR_BAD_HANDLE 212
#define JV_ERROR_WAKEUP 213
#define JV_ERROR_INCOMPLETE 214
#define JV_ERROR_ID_MISMATCH 215
#define JV_ERROR_UNTRUSTED_ROOT_CA 216
#define JV_ERROR_NO_ADDRESS_IN_FAMILY 217
#define JV_ERROR_TEMPORARY_FAILURE 218
#define JV_ERROR_PERMANENT_FAILURE 219
#define JV_ERROR_SELF_SIGNED_CERT 220
#define JV_ERROR_CERT_EXPIRED 221
#define JV_ERROR_MALFORMED_URL 222     /* no text */
#define JV_ERROR_BUFFER_TOO_SMALL 223  /* no text; the needed length is still reported */
#define JV_ERROR_COUNT 224             /* one more than the largest code */

/* Constant text of a code; "unknown error" for codes without a text. Never allocates. */
JV_EXPORT const char *jv_error_string(jv_error code);

JV_END_DECLS

#endif
