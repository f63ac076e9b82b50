/* CPU check shared by the SHA-1 and SHA-256 contexts. */
#include "lib/c/crypto/jvshaext.h"

#include <stdatomic.h>
#include <stdlib.h>

#ifdef JV_HAVE_SHA_EXTENSIONS
#include <cpuid.h>

static int cpu_has_sha_extensions(void)
{
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return 0;
    }
    const int ssse3 = (ecx >> 9) & 1;
    const int sse41 = (ecx >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        return 0;
    }
    const int sha = (ebx >> 29) & 1;
    return ssse3 && sse41 && sha;
}

/* cpuid traps to the hypervisor on virtual machines (microseconds each), so the answer is
 * looked up once per process: -1 not yet, else 0 or 1. Threads racing on the first lookup
 * store the same answer. */
static atomic_int cpu_sha = -1;

static int cpu_has_sha_extensions_cached(void)
{
    int known = atomic_load_explicit(&cpu_sha, memory_order_relaxed);
    if (known < 0) {
        known = cpu_has_sha_extensions();
        atomic_store_explicit(&cpu_sha, known, memory_order_relaxed);
    }
    return known;
}
#endif

int jv_sha_extensions_usable(void)
{
#ifdef JV_HAVE_SHA_EXTENSIONS
    return cpu_has_sha_extensions_cached() && getenv("JVLIB_NO_SHA_EXTENSIONS") == NULL;
#else
    return 0;
#endif
}
