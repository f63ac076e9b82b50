/* Lower-case hexadecimal. */
#include "jvlib/jvhex.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"
#include "lib/c/util/jvcodepoint.h"

char *jv_bin2hex(const void *data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    JV_ASSERT(data != NULL);
    if (length > (SIZE_MAX - 1) / 2) {
        JV_LOG(6, "size is too high for a size_t");
        return NULL;
    }
    char *out = jv_malloc(length * 2 + 1);
    if (out == NULL) {
        JV_LOG(7, "not enough memory for conversion result");
        return NULL;
    }
    const unsigned char *in = data;
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 15];
    }
    out[length * 2] = '\0';
    return out;
}

jv_error jv_hex2bin(const char *text, unsigned char **out, size_t *out_length)
{
    JV_ASSERT(text != NULL);
    JV_ASSERT(out != NULL);
    JV_ASSERT(out_length != NULL);
    *out = NULL;
    *out_length = 0;
    size_t length = strlen(text);
    if (length % 2 != 0) {
        return JV_ERROR_INCOMPLETE;
    }
    unsigned char *buffer = jv_malloc(length / 2 + 1);
    if (buffer == NULL) {
        JV_LOG(7, "not enough memory for binary buffer (%lu bytes)",
               (unsigned long)(length / 2 + 1));
        return ENOMEM;
    }
    for (size_t i = 0; i < length; i += 2) {
        int hi = jv_hex_digit_value((unsigned char)text[i]);
        int lo = jv_hex_digit_value((unsigned char)text[i + 1]);
        if (hi < 0 || lo < 0) {
            jv_free(buffer);
            return ERANGE;
        }
        buffer[i / 2] = (unsigned char)(hi << 4 | lo);
    }
    buffer[length / 2] = 0;
    *out = buffer;
    *out_length = length / 2;
    return 0;
}
