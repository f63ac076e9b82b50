/* The system's cryptographic generator (not installed). */
#ifndef JVLIB_CRYPTO_JVSYSRANDOM_H
#define JVLIB_CRYPTO_JVSYSRANDOM_H

#include <stddef.h>

/* Fills the buffer from getrandom, retrying interrupted and short reads: 0, or the errno
 * of the failure (*filled tells how many bytes were written before it). */
int jv_sysrandom_fill(void *buffer, size_t length, size_t *filled);

#endif
