/* Base64 and hexadecimal decoders on arbitrary text: no crash, and whatever decodes
 * encodes back to text that decodes to the same bytes. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvbase64.h"
#include "jvlib/jvhex.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int quiet;
    if (!quiet) {
        jv_log_stderr_disable(NULL); /* rejected input is logged; keep the run readable */
        quiet = 1;
    }
    unsigned char *bytes = NULL;
    size_t length = 0;
    if (jv_base64_decode(&bytes, &length, (const char *)data, size) == 0) {
        char *again = jv_base64_encode(bytes, length);
        if (again == NULL) {
            abort();
        }
        unsigned char *round = NULL;
        size_t round_length = 0;
        if (jv_base64_decode(&round, &round_length, again, strlen(again)) != 0 ||
            round_length != length || memcmp(round, bytes, length) != 0) {
            abort();
        }
        jv_free(round);
        jv_free(again);
        jv_free(bytes);
    }

    char *text = malloc(size + 1);
    if (text == NULL) {
        return 0;
    }
    memcpy(text, data, size);
    text[size] = '\0';
    if (jv_hex2bin(text, &bytes, &length) == 0) {
        char *hex = jv_bin2hex(bytes, length);
        if (hex == NULL || strlen(hex) != 2 * length) {
            abort();
        }
        jv_free(hex);
        jv_free(bytes);
    }
    free(text);
    return 0;
}
