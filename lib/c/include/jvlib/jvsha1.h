/* Streaming SHA-1 (FIPS 180-4). A message's hash is update (any number of times), then
 * finalize once, then digest. Digest only copies out the chaining state (before finalize:
 * the value after the last complete block). Finalize does not reset: later updates continue
 * from the padded state; call init to hash a new message. Uses the CPU's SHA extensions
 * when present (the environment variable JVLIB_NO_SHA_EXTENSIONS, read at each init, forces
 * the portable code). One thread at a time. */
#ifndef JVLIB_JVSHA1_H
#define JVLIB_JVSHA1_H

#include <stddef.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

#define JV_SHA1_DIGEST_SIZE 20

typedef struct jvsha1 jvsha1;

/* A context in the initial state, or NULL. */
JV_EXPORT jvsha1 *jv_sha1_create(void);
JV_EXPORT void jv_sha1_destroy(jvsha1 *sha1);
JV_EXPORT void jv_sha1_init(jvsha1 *sha1);
JV_EXPORT void jv_sha1_update(jvsha1 *sha1, const void *data, size_t length);
JV_EXPORT void jv_sha1_finalize(jvsha1 *sha1);
/* Writes 20 bytes. */
JV_EXPORT void jv_sha1_digest(const jvsha1 *sha1, unsigned char *digest);

JV_END_DECLS

#endif
