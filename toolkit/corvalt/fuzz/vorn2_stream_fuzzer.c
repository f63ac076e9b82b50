/* Update archives are outside input: any bytes, split anywhere, either parse into entries
 * or end with an error; the handled count only ever marks whole entries received, and
 * nothing is written outside the channel's folder. The first byte picks the chunk size and
 * whether combined diff updates are allowed and whether it comes from a peer. */
#include <dirent.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvutf8fs.h"
#include "jvlib/jvvorn2.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* sha256 of "abc" and of the empty file */
#define SHA_ABC "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#define SHA_EMPTY "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
#define HEADER(version)                                                                                               \
    "{\"type\":\"chan\",\"version\":" #version ",\"title\":\"t\",\"cookie\":\"c\",\"files\":["                        \
    "{\"filename\":\"abc\",\"size\":3,\"sha256\":\"" SHA_ABC "\"},"                                                    \
    "{\"filename\":\"e\",\"size\":0,\"sha256\":\"" SHA_EMPTY "\",\"path\":\"sub\"}]}"

static jvvorn2 *vorn2;
static char root[] = "/tmp/jvvorn2fuzzXXXXXX";

/* Whether the folder (below the root) holds no names but the listed ones. */
static int only_names(const char *folder, ...)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", root, folder);
    if (folder == root)
        snprintf(path, sizeof path, "%s", root);
    DIR *dir = opendir(path);
    if (dir == NULL)
        return 1;
    int clean = 1;
    struct dirent *item;
    while (clean && (item = readdir(dir)) != NULL) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        int listed = 0;
        va_list names;
        va_start(names, folder);
        for (const char *name; !listed && (name = va_arg(names, const char *)) != NULL;)
            listed = strcmp(name, item->d_name) == 0;
        va_end(names);
        clean = listed;
    }
    closedir(dir);
    return clean;
}

/* What an input wrote goes before the next one: inputs stay independent and the unverified
 * files an abandoned stream leaves (its download's clean-up is not part of this) do not pile
 * up on the disk. */
static void remove_written(void)
{
    char path[256];
    snprintf(path, sizeof path, "%s/data/chan/2", root);
    jv_utf8dir_remove_recursive(path);
    snprintf(path, sizeof path, "%s/data/chan/patch.bsdiff", root);
    jv_utf8deletefile(path);
}

static void remove_root(void)
{
    jv_utf8dir_remove_recursive(root);
}

static void setup(void)
{
    jv_log_stderr_disable(NULL);
    if (mkdtemp(root) == NULL)
        abort();
    atexit(remove_root);
    char path[256];
    snprintf(path, sizeof path, "%s/data/chan/1/abc", root);
    jv_utf8mkdir_file_path(path);
    if (jv_utf8file_data_save(path, "abc", 3) != 0)
        abort();
    snprintf(path, sizeof path, "%s/data", root);
    vorn2 = jv_vorn2_create();
    if (vorn2 == NULL || jv_vorn2_set_datadir_utf8(vorn2, path) != 0)
        abort();
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (vorn2 == NULL)
        setup();
    if (size == 0)
        return 0;
    size_t chunk = (data[0] & 0x3f) + 1;
    vorn2->allow_combined_diff_updates = (data[0] & 0x40) != 0;
    int peer = (data[0] & 0x80) != 0;
    data++, size--;
    jvvorn2_download d;
    memset(&d, 0, sizeof d);
    d.vorn2 = vorn2;
    d.header = jvvorn2_header_parse(HEADER(2));
    d.prevheader = jvvorn2_header_parse(HEADER(1));
    d.sha256 = jv_sha256_create();
    d.peer = peer;
    d.state = JVVORN2_STREAM_ENTRY_HEADER;
    if (d.header == NULL || d.prevheader == NULL || d.sha256 == NULL)
        abort();
    jv_error error = 0;
    for (size_t at = 0; at < size && error == 0; at += chunk)
        error = jvvorn2_stream_body(data + at, size - at < chunk ? size - at : chunk, &d);
    if (d.handled > d.received || (error == 0 && d.state == JVVORN2_STREAM_ENTRY_HEADER && d.bytecount == 0 &&
                                   d.handled != d.received))
        abort();
    /* names that are no digest never reach the file system: nothing appears beside the
     * channel's version folders and its patch file */
    if (!only_names(root, "data", NULL) || !only_names("data", "chan", NULL) ||
        !only_names("data/chan", "1", "2", "patch.bsdiff", NULL))
        abort();
    jvvorn2_stream_forget_file(&d);
    remove_written();
    jvvorn2_header_destroy(d.header);
    jvvorn2_header_destroy(d.prevheader);
    jv_sha256_destroy(d.sha256);
    return 0;
}
