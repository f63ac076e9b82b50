/* bzip2 decompression over libbz2's stream interface, in pull mode (a source callback
 * feeds compressed bytes) or push mode (compressed bytes written in, decompressed ones
 * delivered to a sink or a file). One 64 KiB buffer, the fast algorithm, an allocator that
 * checks its multiplication. One thread at a time per handle. */
#include <bzlib.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "jvlib/jvbzip2.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

/* Size of the one buffer each handle owns: pull mode fills it with compressed input, push mode
   with decompressed output, so a source or sink callback deals with at most 65536 bytes per call.
   The value must fit an int, since both callbacks take their length as one. */
#define BUFFER_SIZE 65536u
#define STATE_IDLE 0
#define STATE_COMPRESSING 1
#define STATE_DECOMPRESSING 2

/* A handle is in pull mode when source is set; otherwise it is in push mode and output goes to
   sink or, failing that, to file. start() clears all three, and the public start functions then
   set just one. The handle owns buffer and the state inside stream, but not file or the user data
   pointers, which the caller keeps valid while decompressing. */
struct jvbzip2 {
    int state;
    jv_error error;
    size_t buffer_size;
    char *buffer;
    bz_stream stream;
    /* Set once libbz2 reports the end of the stream. Later reads and writes then return 0 with
       error 204 instead of calling the decoder again. */
    int end;
    jvbzip2_source_callback source;
    void *source_data;
    jvbzip2_sink_callback sink;
    void *sink_data;
    FILE *file;
};

/* libbz2's allocation hook. It hands over count and size separately, so the product is checked
   here; a NULL result makes the library report BZ_MEM_ERROR. */
static void *bz_alloc(void *opaque, int count, int size)
{
    (void)opaque;
    /* Dividing instead of multiplying keeps the test itself from overflowing, and the size != 0
       part guards the division. With a 32-bit size_t and size 4 the limit is 1073741823 items, so
       a count of 1073741824 is refused. */
    if (count < 0 || size < 0 || (size != 0 && (size_t)count > SIZE_MAX / (size_t)size)) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to allocate %d x %d bytes of memory because of multiplication overflow",
               count, size);
        return NULL;
    }
    void *memory = jv_malloc((size_t)count * (size_t)size);
    if (memory == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory in bzalloc callback (%lu bytes)",
               (unsigned long)((size_t)count * (size_t)size));
    return memory;
}

static void bz_free(void *opaque, void *memory)
{
    (void)opaque;
    jv_free(memory);
}

jvbzip2 *jv_bzip2_create(void)
{
    /* Zeroed memory matters: the state starts as STATE_IDLE, so the first end_stream() leaves the
       uninitialized bz_stream alone. */
    jvbzip2 *handle = jv_calloc(1, sizeof *handle);
    if (handle == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvbzip2 context");
        return NULL;
    }
    handle->buffer_size = BUFFER_SIZE;
    if ((handle->buffer = jv_malloc(BUFFER_SIZE)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the internal buffer (%lu bytes)",
               (unsigned long)BUFFER_SIZE);
        jv_free(handle);
        return NULL;
    }
    return handle;
}

/* Releases libbz2's own memory according to the state, then goes idle so that a second call does
   nothing. Both start() and destroy rely on that. */
static void end_stream(jvbzip2 *handle)
{
    if (handle->state == STATE_DECOMPRESSING) {
        int ended = BZ2_bzDecompressEnd(&handle->stream);
        JV_ASSERT(ended == BZ_OK);
    } else if (handle->state == STATE_COMPRESSING) {
        int ended = BZ2_bzCompressEnd(&handle->stream);
        JV_ASSERT(ended == BZ_OK);
    }
    handle->state = STATE_IDLE;
}

void jv_bzip2_destroy(jvbzip2 *handle)
{
    if (handle == NULL)
        return;
    end_stream(handle);
    jv_free(handle->buffer);
    jv_free(handle);
}

/* Tells why a read or write came back short: 204 means the end of the stream, 0 no error, other
   values a failure. Each read or write resets it on entry, so ask before the next call. */
jv_error jv_bzip2_get_error(jvbzip2 *handle)
{
    JV_ASSERT(handle != NULL);
    return handle->error;
}

/* Lets a sink report its own failure: deliver() looks at the handle's error after the callback
   returns and stops the write if one is set. */
void jv_bzip2_set_error(jvbzip2 *handle, jv_error error)
{
    JV_ASSERT(handle != NULL);
    handle->error = error;
}

/* Common start of the three decompress functions. A handle can be reused, even in the middle of a
   stream, because the old stream is ended first. On failure the state stays idle, so a later read
   or write is refused with 22. */
static int start(jvbzip2 *handle)
{
    /* Must come before the memset, which would wipe the pointers libbz2 needs to free its state. */
    end_stream(handle);
    memset(&handle->stream, 0, sizeof handle->stream);
    handle->stream.bzalloc = bz_alloc;
    handle->stream.bzfree = bz_free;
    handle->end = 0;
    handle->source = NULL;
    handle->source_data = NULL;
    handle->sink = NULL;
    handle->sink_data = NULL;
    handle->file = NULL;
    /* Verbosity 1; the final 0 selects the faster decoder, which uses more memory than the small
       one. */
    int result = BZ2_bzDecompressInit(&handle->stream, 1, 0);
    switch (result) {
    case BZ_OK:
        handle->state = STATE_DECOMPRESSING;
        handle->error = 0;
        return 0;
    case BZ_CONFIG_ERROR:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompressInit() returned BZ_CONFIG_ERROR");
        handle->error = 22;
        break;
    case BZ_PARAM_ERROR:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompressInit() returned BZ_PARAM_ERROR");
        handle->error = 22;
        break;
    case BZ_MEM_ERROR:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompressInit() returned BZ_MEM_ERROR");
        handle->error = 12;
        break;
    default:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompressInit() returned an unexpected error %d", result);
        handle->error = 202;
        break;
    }
    return -1;
}

/* The source is stored after start(), which clears it. No input is fetched yet; the first
   jv_bzip2_read() does that. */
int jv_bzip2_decompress_from_callback(jvbzip2 *handle, jvbzip2_source_callback source, void *data)
{
    JV_ASSERT(handle != NULL && source != NULL);
    if (start(handle) != 0)
        return -1;
    handle->source = source;
    handle->source_data = data;
    return 0;
}

int jv_bzip2_decompress_to_callback(jvbzip2 *handle, jvbzip2_sink_callback sink, void *data)
{
    JV_ASSERT(handle != NULL && sink != NULL);
    if (start(handle) != 0)
        return -1;
    handle->sink = sink;
    handle->sink_data = data;
    return 0;
}

int jv_bzip2_decompress_to_file(jvbzip2 *handle, FILE *file)
{
    JV_ASSERT(handle != NULL && file != NULL);
    if (start(handle) != 0)
        return -1;
    handle->file = file;
    return 0;
}

/* The error of a failed decompression step, logged. */
static jv_error step_error(int result)
{
    switch (result) {
    case BZ_PARAM_ERROR:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompress() returned BZ_PARAM_ERROR");
        return 22;
    case BZ_DATA_ERROR:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompress() returned BZ_DATA_ERROR");
        return 22;
    case BZ_DATA_ERROR_MAGIC:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompress() returned BZ_DATA_ERROR_MAGIC");
        return 22;
    case BZ_SEQUENCE_ERROR:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompress() returned BZ_SEQUENCE_ERROR");
        return 22;
    case BZ_MEM_ERROR:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompress() returned BZ_MEM_ERROR");
        return 12;
    default:
        JV_LOG(JV_LOG_LEVEL_FAILURE, "BZ2_bzDecompress() returned an unexpected error %d", result);
        return 202;
    }
}

/* Fills the caller's buffer, fetching input whenever the decoder has used up the last piece. It
   returns fewer than room bytes only at the end of the stream or on an error, and bytes produced
   before either still count. Unused input stays in the handle's buffer for the next read. */
size_t jv_bzip2_read(jvbzip2 *handle, void *buffer, size_t room)
{
    JV_ASSERT(handle != NULL && buffer != NULL);
    JV_ASSERT(room > 0);
    handle->error = 0;
    if (handle->state != STATE_DECOMPRESSING || handle->source == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid call, operation not yet started");
        handle->error = 22;
        return 0;
    }
    if (handle->end) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "EOF reached");
        handle->error = 204;
        return 0;
    }
    size_t produced = 0;
    for (;;) {
        size_t want = room - produced;
        handle->stream.next_out = (char *)buffer + produced;
        /* avail_out is an unsigned int, so a larger room is offered in parts; the loop moves
           next_out on by what was produced. */
        handle->stream.avail_out = want > UINT_MAX ? UINT_MAX : (unsigned)want;
        if (handle->stream.avail_in == 0) {
            int got = handle->source(handle, handle->buffer, (int)handle->buffer_size, handle->source_data);
            if (got <= 0) {
                /* the source ended before the stream did: a cut stream, not a wait */
                JV_LOG(JV_LOG_LEVEL_INPUT, "the compressed stream ended early");
                handle->error = 22;
                return produced;
            }
            handle->stream.next_in = handle->buffer;
            handle->stream.avail_in = (unsigned)got;
        }
        unsigned before = handle->stream.avail_out;
        int result = BZ2_bzDecompress(&handle->stream);
        JV_LOG(JV_LOG_LEVEL_TRACE, "BZ2_bzDecompress() returned %d", result);
        /* Only the drop in avail_out counts as new output: with room 100, steps giving 60 and then
           40 bytes bring produced to 100 and end the loop. */
        produced += before - handle->stream.avail_out;
        if (result == BZ_OK) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "count %lu", (unsigned long)produced);
            if (produced == room)
                return room;
            continue;
        }
        if (result == BZ_STREAM_END) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "BZ_STREAM_END");
            handle->end = 1;
            handle->error = 204;
            return produced;
        }
        handle->error = step_error(result);
        return produced;
    }
}

/* Hands n decompressed bytes on; 0 when all went, else the write stops (error set). */
static int deliver(jvbzip2 *handle, size_t n)
{
    size_t taken;
    if (handle->sink != NULL) {
        taken = (size_t)handle->sink(handle, handle->buffer, (int)n, handle->sink_data);
    } else if (handle->file != NULL) {
        taken = fwrite(handle->buffer, 1, n, handle->file);
        if (taken != n)
            handle->error = errno == ENOSPC ? 28 : 203;
    } else {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no decompression target");
        handle->error = 22;
        return -1;
    }
    /* The error may come from the failed fwrite above or from the sink. 204 passes, because
       jv_bzip2_write() sets it before handing on the last bytes of a stream. */
    if (handle->error != 0 && handle->error != 204) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "jverror %d (%s)", handle->error, jv_error_string(handle->error));
        return -1;
    }
    /* Catches a sink that took fewer bytes without setting an error itself. */
    if (taken != n) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "short write, only %lu bytes out of %lu written", (unsigned long)taken,
               (unsigned long)n);
        handle->error = 203;
        return -1;
    }
    return 0;
}

/* Decompresses the given bytes and delivers the output in buffer-sized pieces before returning.
   The result is the number of input bytes the decoder took, which can be less than count when the
   stream ends, delivery fails or the data is bad. */
size_t jv_bzip2_write(jvbzip2 *handle, const void *bytes, size_t count)
{
    JV_ASSERT(handle != NULL && bytes != NULL);
    handle->error = 0;
    if (handle->state != STATE_DECOMPRESSING || handle->source != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid call, operation not yet started");
        handle->error = 22;
        return 0;
    }
    if (count == 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid call, write size was zero");
        handle->error = 22;
        return 0;
    }
    if (handle->end) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "EOF reached");
        handle->error = 204;
        return 0;
    }
    /* Holds because start() zeroes the stream and the exits after this point drop leftover input;
       the caller's bytes are not kept between writes. */
    JV_ASSERT(handle->stream.avail_in == 0);
    /* libbz2 counts input in unsigned ints: larger writes go in slices */
    size_t consumed = 0;
    while (consumed < count && handle->error == 0) {
        size_t slice = count - consumed > UINT_MAX ? UINT_MAX : count - consumed;
        handle->stream.next_in = (char *)bytes + consumed;
        handle->stream.avail_in = (unsigned)slice;
        /* A full output buffer may mean more is waiting inside the decoder, so the loop goes on
           even without input. If a small input expands to 150000 bytes, pieces of 65536, 65536 and
           18928 can follow. */
        while (handle->stream.avail_in > 0 || handle->stream.avail_out == 0) {
            unsigned in_before = handle->stream.avail_in;
            handle->stream.next_out = handle->buffer;
            handle->stream.avail_out = (unsigned)handle->buffer_size;
            int result = BZ2_bzDecompress(&handle->stream);
            JV_LOG(JV_LOG_LEVEL_TRACE, "BZ2_bzDecompress() returned %d", result);
            size_t produced = handle->buffer_size - handle->stream.avail_out;
            JV_LOG(JV_LOG_LEVEL_TRACE, "%u compressed bytes consumed, %lu left", in_before - handle->stream.avail_in,
                   (unsigned long)handle->stream.avail_in);
            if (result == BZ_OK) {
                JV_LOG(JV_LOG_LEVEL_TRACE, "count %lu", (unsigned long)produced);
                if (produced > 0 && deliver(handle, produced) != 0)
                    break;
                /* no input left and the buffer not filled: this slice is done */
                if (handle->stream.avail_in == 0 && handle->stream.avail_out != 0)
                    break;
                continue;
            }
            if (result == BZ_STREAM_END) {
                JV_LOG(JV_LOG_LEVEL_TRACE, "BZ_STREAM_END");
                handle->end = 1;
                /* Set before the last delivery, so a failing file or short sink write can replace
                   it with its own error. */
                handle->error = 204;
                if (produced > 0)
                    (void)deliver(handle, produced);
                break;
            }
            handle->error = step_error(result);
            if (result == BZ_DATA_ERROR) {
                /* nothing of this write counts as consumed */
                handle->stream.next_in = NULL;
                handle->stream.avail_in = 0;
                return 0;
            }
            break;
        }
        /* Counts only what the decoder took. If a 1000-byte slice leaves 200 bytes after the
           stream's end, 800 are reported and the caller knows where trailing data begins. */
        consumed += slice - handle->stream.avail_in;
        if (handle->stream.avail_in != 0)
            break;
    }
    /* The pointer refers to the caller's memory, which may be gone by the next write. */
    handle->stream.next_in = NULL;
    handle->stream.avail_in = 0;
    return consumed;
}
