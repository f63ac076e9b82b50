/* Whether the SHA-1 and SHA-256 contexts use the x86 SHA extensions (not installed). */
#ifndef JVLIB_CRYPTO_JVSHAEXT_H
#define JVLIB_CRYPTO_JVSHAEXT_H

#if defined(__x86_64__) || defined(__i386__)
#define JV_HAVE_SHA_EXTENSIONS 1
#endif

/* 1 when the CPU has the SHA extensions (with SSSE3 and SSE4.1) and the environment does not
 * hold JVLIB_NO_SHA_EXTENSIONS. The CPU is asked once per process; the environment is read at
 * each call, so tests can run both paths. */
int jv_sha_extensions_usable(void);

#endif
