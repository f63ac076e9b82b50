/* CPU check shared by the SHA-1 and SHA-256 contexts. */
#include "lib/c/crypto/jvshaext.h"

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
#endif

int jv_sha_extensions_usable(void)
{
#ifdef JV_HAVE_SHA_EXTENSIONS
    return getenv("JVLIB_NO_SHA_EXTENSIONS") == NULL && cpu_has_sha_extensions();
#else
    return 0;
#endif
}
