/* Discovery and session open answers come from any host of the local network: any bytes
 * either parse into a cookie of at most 64 bytes (128 hexadecimal digits) or are refused. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_peerwave.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int quiet;
    if (!quiet) {
        jv_log_stderr_disable(NULL);
        quiet = 1;
    }
    char *cookie = NULL;
    jv_error error = jvvorn2_peerwave_parse_find_servers_response(NULL, "chanA", 5, data, size, &cookie);
    if ((error == 0) != (cookie != NULL))
        abort();
    if (cookie != NULL && strlen(cookie) > 128)
        abort();
    unsigned int port = 0;
    error = jvvorn2_peerwave_parse_session_response(data, size, cookie != NULL ? cookie : "0a0b0c0d", &port);
    if (error == 0 && (port == 0 || port > 65535))
        abort();
    jv_free(cookie);
    return 0;
}
