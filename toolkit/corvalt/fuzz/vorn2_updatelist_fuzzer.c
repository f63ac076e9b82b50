/* The update list comes from the update server: any text is either refused as JSON or
 * printed and searched without a fault, a found entry always having a cookie text. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static jvvorn2 *vorn2;
    if (vorn2 == NULL) {
        jv_log_stderr_disable(NULL);
        if (freopen("/dev/null", "w", stdout) == NULL || (vorn2 = jv_vorn2_create()) == NULL)
            abort();
    }
    char *text = malloc(size + 1);
    jvjson *list = jv_json_create();
    if (text == NULL || list == NULL)
        abort();
    memcpy(text, data, size);
    text[size] = '\0';
    if (jv_json_parse(list, text) == 0) {
        vorn2->updatelist = list;
        if (jv_vorn2_updates_list(vorn2) != 0)
            abort();
        vorn2->updatelist = NULL;
        jvvorn2_update update = {0, NULL};
        if (jvvorn2_update_find(list, "chanA", &update) && update.cookie == NULL)
            abort();
    }
    jv_json_destroy(list);
    free(text);
    return 0;
}
