#include "lib/c/crypto/jvsysrandom.h"

#include <errno.h>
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
