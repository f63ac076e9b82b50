/* bzip2 decompression of one stream at a time, over libbz2. Pull mode: jv_bzip2_read asks
 * a source callback for compressed bytes. Push mode: jv_bzip2_write takes compressed bytes
 * and hands the decompressed ones to a sink callback or an open file. The error member
 * says why a call moved fewer bytes than asked: 204 the stream ended, 22 damaged data or a
 * call out of order, 12 memory, 203 a short delivery, 28 a full disk.
 * One thread at a time per handle. */
#ifndef JVLIB_JVBZIP2_H
#define JVLIB_JVBZIP2_H

#include <stddef.h>
#include <stdio.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvbzip2 jvbzip2;

/* Fills buffer with up to room compressed bytes; 0 when there are no more. */
typedef int (*jvbzip2_source_callback)(jvbzip2 *handle, void *buffer, int room, void *data);
/* Takes up to count decompressed bytes, returns how many; reports a failure with
 * jv_bzip2_set_error. */
typedef int (*jvbzip2_sink_callback)(jvbzip2 *handle, const void *bytes, int count, void *data);

JV_EXPORT jvbzip2 *jv_bzip2_create(void);
JV_EXPORT void jv_bzip2_destroy(jvbzip2 *handle);
JV_EXPORT jv_error jv_bzip2_get_error(jvbzip2 *handle);
JV_EXPORT void jv_bzip2_set_error(jvbzip2 *handle, jv_error error);
/* Start a new stream (ending one in progress); 0 or -1 with the error set. */
JV_EXPORT int jv_bzip2_decompress_from_callback(jvbzip2 *handle, jvbzip2_source_callback source, void *data);
JV_EXPORT int jv_bzip2_decompress_to_callback(jvbzip2 *handle, jvbzip2_sink_callback sink, void *data);
JV_EXPORT int jv_bzip2_decompress_to_file(jvbzip2 *handle, FILE *file);
/* Decompressed bytes placed (room above 0). A source that ends before the stream does
 * ends the read with 22. */
JV_EXPORT size_t jv_bzip2_read(jvbzip2 *handle, void *buffer, size_t room);
/* Compressed bytes consumed; bytes after the stream's end are left (204). */
JV_EXPORT size_t jv_bzip2_write(jvbzip2 *handle, const void *bytes, size_t count);

JV_END_DECLS

#endif
