/* Version headers from an update server or a peer are outside input: any text either
 * parses into a header whose names stay inside the version folder, or is refused. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* A name that could leave its folder. */
static int escapes(const char *name) { return strcmp(name, "..") == 0 || strchr(name, '/') != NULL || strchr(name, '\\') != NULL; }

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
    jvvorn2_header *header = jvvorn2_header_parse(text);
    if (header != NULL) {
        if (!jvvorn2_channel_name_valid(header->typestring))
            abort();
        for (jvlistlink *link = header->filelist->head; link != NULL; link = link->next) {
            jvvorn2_file *file = (jvvorn2_file *)link;
            if (file->filename[0] == '\0' || strcmp(file->filename, ".") == 0 || escapes(file->filename) ||
                file->sha256 == NULL)
                abort();
        }
        jvvorn2_header_destroy(header);
    }
    free(text);
    return 0;
}
