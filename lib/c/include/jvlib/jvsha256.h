/* Streaming SHA-256 (FIPS 180-4), with the same streaming rules as jvsha1.h: update any
 * number of times, finalize once, digest; finalize does not reset, init does. Uses the
 * CPU's SHA extensions when present (the environment variable JVLIB_NO_SHA_EXTENSIONS,
 * read at each init, forces the portable code). One thread at a time. */
#ifndef JVLIB_JVSHA256_H
#define JVLIB_JVSHA256_H

#include <stddef.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

#define JV_SHA256_DIGEST_SIZE 32

typedef struct jvsha256 jvsha256;

/* A context in the initial state, or NULL. */
JV_EXPORT jvsha256 *jv_sha256_create(void);
JV_EXPORT void jv_sha256_destroy(jvsha256 *sha256);
JV_EXPORT void jv_sha256_init(jvsha256 *sha256);
JV_EXPORT void jv_sha256_update(jvsha256 *sha256, const void *data, size_t length);
JV_EXPORT void jv_sha256_finalize(jvsha256 *sha256);
/* Writes 32 bytes. */
JV_EXPORT void jv_sha256_digest(const jvsha256 *sha256, unsigned char *digest);

JV_END_DECLS

#endif
