#include "lib/c/crypto/jvsysrandom.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>

int jv_sysrandom_fill(void *buffer, size_t length, size_t *filled)
{
    unsigned char *bytes = buffer;
    size_t got = 0;
    int err = 0;
    while (got < length) {
        ssize_t n = getrandom(bytes + got, length - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        got += (size_t)n;
    }
    if (filled != NULL)
        *filled = got;
    return err;
}

/* 16 reseeds' worth: the system call is then a small part of a reseed's cost. */
#define RESERVE_BYTES (16 * 1024)

struct jvsysreserve {
    size_t left; /* unused bytes at the start of `bytes`; 0 in a forked child */
    unsigned char bytes[RESERVE_BYTES];
};

jvsysreserve *jv_sysreserve_create(void)
{
    void *map = mmap(NULL, sizeof(jvsysreserve), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return NULL;
    if (madvise(map, sizeof(jvsysreserve), MADV_WIPEONFORK) != 0) {
        munmap(map, sizeof(jvsysreserve));
        return NULL;
    }
    return map;
}

void jv_sysreserve_destroy(jvsysreserve *reserve)
{
    if (reserve == NULL)
        return;
    explicit_bzero(reserve->bytes, reserve->left);
    munmap(reserve, sizeof(*reserve));
}

int jv_sysreserve_fill(jvsysreserve *reserve, void *buffer, size_t length, size_t *filled)
{
    if (reserve == NULL || length > RESERVE_BYTES)
        return jv_sysrandom_fill(buffer, length, filled);
    if (reserve->left < length) {
        size_t got = 0;
        if (jv_sysrandom_fill(reserve->bytes, RESERVE_BYTES, &got) != 0) {
            /* Part of a batch is not kept: the request goes to the system on its own and
             * reports the system's own error. */
            explicit_bzero(reserve->bytes, got);
            reserve->left = 0;
            return jv_sysrandom_fill(buffer, length, filled);
        }
        reserve->left = RESERVE_BYTES;
    }
    unsigned char *from = reserve->bytes + reserve->left - length;
    memcpy(buffer, from, length);
    explicit_bzero(from, length);
    reserve->left -= length;
    if (filled != NULL)
        *filled = length;
    return 0;
}
