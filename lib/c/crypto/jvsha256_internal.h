/* SHA-256 calls for the library's own use (not installed). */
#ifndef JVLIB_CRYPTO_JVSHA256_INTERNAL_H
#define JVLIB_CRYPTO_JVSHA256_INTERNAL_H

#include "jvlib/jvsha256.h"

/* Back to the initial state with the compression code chosen at the last init: for many
 * short messages in a row, where init's look at the CPU and the environment would cost
 * more than the hash. */
void jv_sha256_restart(jvsha256 *sha256);

#endif
