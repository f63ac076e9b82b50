/* The system's cryptographic generator (not installed). */
#ifndef JVLIB_CRYPTO_JVSYSRANDOM_H
#define JVLIB_CRYPTO_JVSYSRANDOM_H

#include <stddef.h>

/* Fills the buffer from getrandom, retrying interrupted and short reads: 0, or the errno
 * of the failure (*filled tells how many bytes were written before it). */
int jv_sysrandom_fill(void *buffer, size_t length, size_t *filled);

/* System random bytes fetched ahead by one larger getrandom and handed out once each: a
 * pool that takes 1024 fresh bytes at every reseed would otherwise pay a system call per
 * reseed. The bytes live in a mapping the kernel wipes in a forked child, so a parent and
 * its child never take the same ones, and each is wiped as it is handed out. */
typedef struct jvsysreserve jvsysreserve;

/* NULL when the mapping cannot be made (or the kernel cannot wipe it in a child). */
jvsysreserve *jv_sysreserve_create(void);
void jv_sysreserve_destroy(jvsysreserve *reserve);

/* As jv_sysrandom_fill. A NULL reserve, or a request larger than the reserve, goes
 * straight to the system. */
int jv_sysreserve_fill(jvsysreserve *reserve, void *buffer, size_t length, size_t *filled);

#endif
