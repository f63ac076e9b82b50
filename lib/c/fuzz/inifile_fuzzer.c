/* Fuzz target for the INI loader. Any input loads or fails cleanly; a document that loads
 * saves to text that loads again and saves to the same bytes, and a key set in it reads
 * back stripped. When the document already holds that key, setting and removing it changes
 * the text, so only the read-back is checked then. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "jvlib/jvlog.h"
#include "lib/c/util/jvinifile_internal.h"

static char saved1[64];
static char saved2[64];

static void remove_files(void)
{
    unlink(saved1);
    unlink(saved2);
}

int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    jv_log_stderr_disable(NULL);
    snprintf(saved1, sizeof(saved1), "/tmp/jvini-fuzz-%d-1.ini", (int)getpid());
    snprintf(saved2, sizeof(saved2), "/tmp/jvini-fuzz-%d-2.ini", (int)getpid());
    atexit(remove_files);
    return 0;
}

static char *read_all(const char *path, long *length)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        abort();
    fseek(file, 0, SEEK_END);
    *length = ftell(file);
    fseek(file, 0, SEEK_SET);
    char *data = malloc((size_t)*length + 1);
    if (data == NULL || fread(data, 1, (size_t)*length, file) != (size_t)*length)
        abort();
    fclose(file);
    return data;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *stream = fmemopen((void *)data, size, "rb");
    if (stream == NULL)
        return 0;
    jv_error error = 0;
    jvinifile *ini = jv_inifile_load_stream(stream, "fuzz", &error);
    fclose(stream);
    if (ini == NULL)
        return 0;
    if (jv_inifile_save(ini, saved1) != 0)
        abort();
    jv_inifile_destroy(ini);
    ini = jv_inifile_load(saved1, &error);
    if (ini == NULL || error != 0)
        abort();
    const int key_was_there = jv_inifile_get(ini, "fuzz section", "fuzz key") != NULL;
    if (jv_inifile_set(ini, "fuzz section", " fuzz key ", " value ") != 0)
        abort();
    const char *value = jv_inifile_get(ini, "fuzz section", "fuzz key");
    if (value == NULL || strcmp(value, "value") != 0)
        abort();
    unsigned count = 0;
    jv_inifile_remove(ini, "fuzz section", "fuzz key", &count);
    if (count < 1 || jv_inifile_save(ini, saved2) != 0)
        abort();
    jv_inifile_destroy(ini);
    if (key_was_there)
        return 0;
    long length1 = 0, length2 = 0;
    char *text1 = read_all(saved1, &length1);
    char *text2 = read_all(saved2, &length2);
    /* The set may have added a header line; without it the two saves are equal. */
    const char header[] = "[fuzz section]\n";
    int same = length1 == length2 && memcmp(text1, text2, (size_t)length1) == 0;
    int header_added = length2 == length1 + (long)strlen(header) && memcmp(text1, text2, (size_t)length1) == 0 &&
                       memcmp(text2 + length1, header, strlen(header)) == 0;
    if (!same && !header_added)
        abort();
    free(text1);
    free(text2);
    return 0;
}
