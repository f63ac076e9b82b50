/* Ratings come from the reputation server: any text either gives a result of 0 or 207, with
 * a minimum and maximum taken from it only when the text says "V;MIN/MAX". */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "toolkit/corvalt/jvravix/jvravix_internal.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int quiet;
    if (!quiet) {
        jv_log_stderr_disable(NULL);
        quiet = 1;
    }
    char *text = malloc(size + 1);
    if (text == NULL)
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    int32_t value = -1, minimum = -1, maximum = -1;
    jv_error result = jvravix_parse_rating("c", text, &value, &minimum, &maximum);
    if (result != 0 && result != 207)
        abort();
    /* Without a ";" the minimum and maximum are the value itself. */
    if (strchr(text, ';') == NULL && (minimum != value || maximum != value))
        abort();
    free(text);
    return 0;
}
