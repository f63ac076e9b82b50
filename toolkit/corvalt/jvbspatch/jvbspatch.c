/* BSDIFF40 patches applied by streaming: three pull-mode bzip2 readers on the one patch
 * file (each seeks to its own place before every read), the old file read forward in
 * 64 KiB chunks with the seeks the control entries ask for. A run that does not fit the
 * new file's announced size, or a seek of the old file that fails, fails the patch before
 * anything wrong is written. One thread at a time per context. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "jvlib/jvbspatch.h"
#include "jvlib/jvbzip2.h"
#include "jvlib/jvfile.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvutf8fs.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvbspatch/jvbspatch_internal.h"

#define CHUNK 65536u
#define HEADER_SIZE 32
#define CONTROL_ENTRY 24

struct jvbspatch {
    unsigned char old_data[CHUNK];
    unsigned char diff_data[CHUNK];
    unsigned char output[CHUNK];
};

typedef struct bz2reader {
    FILE *patch;
    int64_t offset;    /* where the next compressed bytes of this block lie */
    int64_t remaining; /* kept for the log; the stream's own end marker ends the block */
    jvbzip2 *bzip2;
} bz2reader;

int64_t jv_bspatch_offtin(const unsigned char bytes[8])
{
    uint64_t magnitude = bytes[7] & 0x7fu;
    for (int k = 6; k >= 0; k--)
        magnitude = magnitude << 8 | bytes[k];
    return (bytes[7] & 0x80u) != 0 ? -(int64_t)magnitude : (int64_t)magnitude;
}

jvbspatch *jv_bspatch_create(void)
{
    jvbspatch *context = jv_malloc(sizeof *context);
    if (context == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvbspatch context");
    return context;
}

void jv_bspatch_destroy(jvbspatch *context) { jv_free(context); }

static int block_read(jvbzip2 *handle, void *buffer, int room, void *data)
{
    (void)handle;
    bz2reader *reader = data;
    if (jv_file_seek64(reader->patch, reader->offset, SEEK_SET) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "seek failed, error %d", errno);
        return 0;
    }
    size_t got = fread(buffer, 1, (size_t)room, reader->patch);
    reader->offset += (int64_t)got;
    reader->remaining -= (int64_t)got;
    return (int)got;
}

static void reader_destroy(bz2reader *reader)
{
    if (reader == NULL)
        return;
    jv_bzip2_destroy(reader->bzip2);
    jv_free(reader);
}

static bz2reader *reader_create(FILE *patch, int64_t offset, int64_t length)
{
    bz2reader *reader = jv_calloc(1, sizeof *reader);
    if (reader == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for bz2reader context");
        return NULL;
    }
    reader->patch = patch;
    reader->offset = offset;
    reader->remaining = length;
    if ((reader->bzip2 = jv_bzip2_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvbzip2 handle");
        jv_free(reader);
        return NULL;
    }
    if (jv_bzip2_decompress_from_callback(reader->bzip2, block_read, reader) != 0) {
        jv_error error = jv_bzip2_get_error(reader->bzip2);
        JV_LOG(JV_LOG_LEVEL_FAILURE, "starting decompression failed, error %d (%s)", error, jv_error_string(error));
        reader_destroy(reader);
        return NULL;
    }
    return reader;
}

/* Exactly n bytes from a block, or -1. */
static int read_exactly(bz2reader *reader, unsigned char *buffer, size_t n)
{
    size_t got = 0;
    while (got < n) {
        size_t part = jv_bzip2_read(reader->bzip2, buffer + got, n - got);
        got += part;
        if (part == 0 || (got < n && jv_bzip2_get_error(reader->bzip2) != 0))
            break;
    }
    return got == n ? 0 : -1;
}

static int read_number(FILE *patch, int64_t *value, const char *failure)
{
    unsigned char bytes[8];
    if (fread(bytes, 1, 8, patch) != 8) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", failure);
        return -1;
    }
    *value = jv_bspatch_offtin(bytes);
    return 0;
}

static int diff_run(jvbspatch *context, FILE *old, FILE *out, bz2reader *diff, int64_t amount)
{
    while (amount > 0) {
        size_t chunk = amount > (int64_t)CHUNK ? CHUNK : (size_t)amount;
        JV_LOG(JV_LOG_LEVEL_TRACE, "processing diff chunk of %lu bytes", (unsigned long)chunk);
        if (fread(context->old_data, 1, chunk, old) != chunk) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Error reading %lu bytes of old data", (unsigned long)chunk);
            return -1;
        }
        if (read_exactly(diff, context->diff_data, chunk) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Error reading %lu bytes of diff data", (unsigned long)chunk);
            return -1;
        }
        for (size_t k = 0; k < chunk; k++)
            context->output[k] = (unsigned char)(context->old_data[k] + context->diff_data[k]);
        if (fwrite(context->output, 1, chunk, out) != chunk) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Error writing %lu bytes to the new file", (unsigned long)chunk);
            return -1;
        }
        amount -= (int64_t)chunk;
    }
    return 0;
}

static int extra_run(jvbspatch *context, FILE *out, bz2reader *extra, int64_t amount)
{
    while (amount > 0) {
        size_t chunk = amount > (int64_t)CHUNK ? CHUNK : (size_t)amount;
        JV_LOG(JV_LOG_LEVEL_TRACE, "processing extra chunk of %lu bytes", (unsigned long)chunk);
        if (read_exactly(extra, context->output, chunk) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Error reading %lu bytes of extra data", (unsigned long)chunk);
            return -1;
        }
        if (fwrite(context->output, 1, chunk, out) != chunk) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Error writing %lu extra bytes to the new file", (unsigned long)chunk);
            return -1;
        }
        amount -= (int64_t)chunk;
    }
    return 0;
}

static int run_entries(jvbspatch *context, FILE *old, FILE *out, bz2reader *control, bz2reader *diff,
                       bz2reader *extra, int64_t new_size)
{
    int64_t newfileleft = new_size;
    for (unsigned long entry = 1;; entry++) {
        unsigned char bytes[CONTROL_ENTRY];
        size_t got = jv_bzip2_read(control->bzip2, bytes, CONTROL_ENTRY);
        if (got == 0) {
            jv_error error = jv_bzip2_get_error(control->bzip2);
            if (error == 204)
                return 0;
            JV_LOG(JV_LOG_LEVEL_FAILURE, "reading control block returned error %d (%s)", error,
                   jv_error_string(error));
            return -1;
        }
        if (got != CONTROL_ENTRY && read_exactly(control, bytes + got, CONTROL_ENTRY - got) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "error reading control data, got %lu, wanted %lu", (unsigned long)got,
                   (unsigned long)CONTROL_ENTRY);
            return -1;
        }
        int64_t diff_amount = jv_bspatch_offtin(bytes);
        int64_t extra_amount = jv_bspatch_offtin(bytes + 8);
        int64_t seek = jv_bspatch_offtin(bytes + 16);
        JV_LOG(JV_LOG_LEVEL_TRACE, "control %lu: diff %lld, extra %lld, forward %lld", entry, (long long)diff_amount,
               (long long)extra_amount, (long long)seek);
        if (diff_amount < 0 || diff_amount > newfileleft) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "corrupt patch: diff run of %lld bytes with %lld bytes left to write",
                   (long long)diff_amount, (long long)newfileleft);
            return -1;
        }
        if (diff_run(context, old, out, diff, diff_amount) != 0)
            return -1;
        newfileleft -= diff_amount;
        if (extra_amount < 0 || extra_amount > newfileleft) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "corrupt patch: extra run of %lld bytes with %lld bytes left to write",
                   (long long)extra_amount, (long long)newfileleft);
            return -1;
        }
        if (extra_run(context, out, extra, extra_amount) != 0)
            return -1;
        newfileleft -= extra_amount;
        if (seek >= 0)
            JV_LOG(JV_LOG_LEVEL_TRACE, "seeking the old file forwards %llu bytes", (unsigned long long)seek);
        else
            JV_LOG(JV_LOG_LEVEL_TRACE, "seeking the old file backwards %llu bytes", (unsigned long long)-seek);
        /* going on from the wrong place would write wrong bytes */
        if (seek != 0 && jv_file_seek64(old, seek, SEEK_CUR) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "seeking the old file failed");
            return -1;
        }
    }
}

static int apply(jvbspatch *context, FILE *patch, FILE *old, FILE *out)
{
    int64_t length = -1;
    if (jv_file_seek64(patch, 0, SEEK_END) == 0)
        length = (int64_t)ftello(patch);
    if (length < 0 || jv_file_seek64(patch, 0, SEEK_SET) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to find out patch file length");
        return -1;
    }
    if (length < HEADER_SIZE) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "patch file length %ld is too short (header is 32 bytes)", (long)length);
        return -1;
    }
    char magic[8];
    if (fread(magic, 1, 8, patch) != 8) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read patch file header magic");
        return -1;
    }
    if (memcmp(magic, "BSDIFF40", 8) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the patch file did not start with magic '%s'", "BSDIFF40");
        return -1;
    }
    int64_t control_length, diff_length, new_size;
    if (read_number(patch, &control_length, "unable to read patch file control block length") != 0)
        return -1;
    if (control_length < 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid control block length %lld", (long long)control_length);
        return -1;
    }
    if (read_number(patch, &diff_length, "unable to read patch file diff block length") != 0)
        return -1;
    if (diff_length < 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid diff block length %lld", (long long)diff_length);
        return -1;
    }
    if (read_number(patch, &new_size, "unable to read patch file new size") != 0)
        return -1;
    if (new_size < 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid new size %lld", (long long)new_size);
        return -1;
    }
    int64_t rest = length - HEADER_SIZE;
    if (rest < control_length) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the patch file is too short for control block (%lld bytes)", (long long)rest);
        return -1;
    }
    rest -= control_length;
    if (rest < diff_length) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the patch file is too short for diff block (%lld bytes)", (long long)rest);
        return -1;
    }
    int64_t extra_length = rest - diff_length;
    JV_LOG(JV_LOG_LEVEL_TRACE, "control block length %lld", (long long)control_length);
    JV_LOG(JV_LOG_LEVEL_TRACE, "diff block length %lld", (long long)diff_length);
    JV_LOG(JV_LOG_LEVEL_TRACE, "extra block length %lld", (long long)extra_length);
    JV_LOG(JV_LOG_LEVEL_TRACE, "resulting file size %lld", (long long)new_size);
    bz2reader *control = reader_create(patch, HEADER_SIZE, control_length);
    bz2reader *diff = control != NULL ? reader_create(patch, HEADER_SIZE + control_length, diff_length) : NULL;
    bz2reader *extra =
        diff != NULL ? reader_create(patch, HEADER_SIZE + control_length + diff_length, extra_length) : NULL;
    int result = -1;
    if (extra != NULL)
        result = run_entries(context, old, out, control, diff, extra, new_size);
    reader_destroy(control);
    reader_destroy(diff);
    reader_destroy(extra);
    return result;
}

int jv_bspatch_patch_utf8(jvbspatch *context, const char *old_file, const char *new_file, const char *patch_file)
{
    JV_ASSERT(context != NULL && old_file != NULL && new_file != NULL && patch_file != NULL);
    FILE *patch = jv_utf8file_open_binary(patch_file);
    if (patch == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to open patch file '%s' for reading", patch_file);
        return -1;
    }
    FILE *old = jv_utf8file_open_binary(old_file);
    if (old == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to open old file '%s' for reading", old_file);
        fclose(patch);
        return -1;
    }
    FILE *out = jv_utf8file_create_binary(new_file);
    if (out == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to open new file '%s' for writing", new_file);
        fclose(old);
        fclose(patch);
        return -1;
    }
    int result = apply(context, patch, old, out);
    if (fclose(out) != 0 && result == 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "closing the new file '%s' failed", new_file);
        result = -1;
    }
    fclose(old);
    fclose(patch);
    return result;
}
