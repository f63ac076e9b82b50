/* The update archive stream: entries of a 28-byte header, a name and data, parsed chunk by
 * chunk as they arrive and written straight into the new version folder (stored, bzip2
 * decompressed or patched against a file of the version held), each finished file checked
 * against the new header. Only the entry header and the name are buffered. Entry names
 * come from outside: they reach a path only as digests. Used by the thread that runs the
 * transfer. */
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jvlib/jvbspatch.h"
#include "jvlib/jvbzip2.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvutf8fs.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

#define MAGIC "VORN2AR1"
/* A SHA-256 digest has 32 bytes, written as two hex digits each. */
#define DIGEST_HEX 64
/* Also sets how often an abort is noticed while a file is hashed, since the flag is read once per
   block. */
#define HASH_BLOCK 65536
/* One fixed name is enough for the received patches, because entries are handled one at a time and
   finish_patch() deletes the file before the next one starts. */
#define PATCH_NAME "patch.bsdiff"
#define FROM_TEXT "_from_"

/* Indexed by the encoding constant and used for the log, so the order has to follow the values of
   those constants. */
static const char *const encoding_names[] = {"skip", "skip", "plain", "bzip2", "bsdiff40"};

/* Accepts exactly 64 lowercase hex digits; uppercase is refused. A name that passes holds no
   separator and no dot, which is what lets it become part of a path. The length is passed in so
   that a piece of a longer name can be checked without a terminator, as choose_patched() does. */
int jvvorn2_digest_name_valid(const char *name, size_t length)
{
    if (length != DIGEST_HEX)
        return 0;
    for (size_t k = 0; k < length; k++) {
        char c = name[k];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    }
    return 1;
}

/* The context must have been finalized by the caller. The digits are lowercase because the result
   is compared byte by byte with the header's text. */
static void digest_hex(jvsha256 *sha256, char hex[DIGEST_HEX + 1])
{
    static const char digits[] = "0123456789abcdef";
    unsigned char digest[JV_SHA256_DIGEST_SIZE];
    jv_sha256_digest(sha256, digest);
    for (int k = 0; k < JV_SHA256_DIGEST_SIZE; k++) {
        /* The high half of the byte comes first: 0xa7 gives 10, the digit 'a', and then 7, the
           digit '7'. */
        hex[2 * k] = digits[digest[k] >> 4];
        hex[2 * k + 1] = digits[digest[k] & 15];
    }
    hex[DIGEST_HEX] = '\0';
}

/* Reads errno, so it has to be called straight after the failed call, before logging or closing
   can change it. A full disk is told apart as 28; other causes give 203. */
static jv_error write_error(void) { return errno == ENOSPC ? 28 : 203; }

/* Drops what belongs to the current entry, after a finished entry as well as after an error. Each
   pointer is cleared, so a second call finds nothing left to release. The file itself is only
   forgotten, since it belongs to the header's list, and whatever was written stays on disk. */
void jvvorn2_stream_forget_file(jvvorn2_download *download)
{
    if (download->output != NULL) {
        fclose(download->output);
        download->output = NULL;
    }
    if (download->bzip2 != NULL) {
        jv_bzip2_destroy(download->bzip2);
        download->bzip2 = NULL;
    }
    jv_free(download->outputpath);
    download->outputpath = NULL;
    download->file = NULL;
}

/* Expects a finalized hash in the download and the number of hashed bytes in written. A file
   passes only if both digest and size agree with the header; the return value is 1 for a pass and
   0 otherwise. */
int jvvorn2_stream_verify_file(jvvorn2_download *download, jvvorn2_file *file)
{
    char hex[DIGEST_HEX + 1];
    digest_hex(download->sha256, hex);
    /* The count is taken over and reset at once, so it is zero again on each way out of this
       function. */
    uint64_t written = download->written;
    download->written = 0;
    size_t expected_length = file->sha256 != NULL ? strlen(file->sha256) : 0;
    /* The length test comes first because memcmp() reads 64 characters. A missing or shorter
       digest therefore counts as a mismatch. */
    if (expected_length < DIGEST_HEX || memcmp(file->sha256, hex, DIGEST_HEX) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "calculated digest %s", hex);
        JV_LOG(JV_LOG_LEVEL_INPUT, "The expected digest is %s", file->sha256 != NULL ? file->sha256 : "(none)");
        JV_LOG(JV_LOG_LEVEL_INPUT, "the digest of '%s' does not match", file->filename);
        return 0;
    }
    if (expected_length > DIGEST_HEX)
        JV_LOG(JV_LOG_LEVEL_INPUT, "The expected digest contains more than 64 hex digits: '%s'", file->sha256);
    /* Size -1 marks an intermediate file, whose size no header announced. Once its digest matches,
       the size is learned from the bytes counted and the expected totals grow with it. Above
       INT32_MAX the size stays -1 and the file is rejected below. */
    if (file->size == -1 && written <= INT32_MAX) {
        file->size = (int32_t)written;
        download->expectedfiles++;
        download->expectedbytes += written;
    }
    if (file->size >= 0 && (uint64_t)file->size == written) {
        /* The totals are raised only the first time, so a file that is checked again is not
           counted twice. */
        if (!file->verified) {
            file->verified = 1;
            download->verifiedfiles++;
            download->verifiedbytes += written;
            jvvorn2_progress_set_verified(download->vorn2->progress, download->verifiedbytes);
        }
        JV_LOG(JV_LOG_LEVEL_TRACE, "verified files set to %" PRIu64, download->verifiedfiles);
        return 1;
    }
    JV_LOG(JV_LOG_LEVEL_INPUT,
           "the digest of '%s' matches but the file size %" PRIu64
           " does not match the expected size %" PRId32 " in the metadata, rejecting the file",
           file->filename, written, file->size);
    return 0;
}

/* Hashes the file at download->outputpath, which the caller has to set beforehand and still owns
   afterwards. It overwrites the download's hash and byte count, so it must not run while an
   entry's data is being hashed. Gives 0, 214 for a wrong digest or size, 207 if the file is
   absent, 202 if it cannot be read, 125 on abort or 12. */
jv_error jvvorn2_stream_check_file(jvvorn2_download *download, jvvorn2_file *file)
{
    const char *path = download->outputpath;
    if (path == NULL || !jv_utf8file_exists(path)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to open file '%s' that does not exist", path != NULL ? path : "(null)");
        return 207;
    }
    unsigned char *buffer = jv_malloc(HASH_BLOCK);
    if (buffer == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for sha256 buffer");
        return 12;
    }
    FILE *in = jv_utf8file_open_binary(path);
    if (in == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to open file '%s' for reading", path);
        jv_free(buffer);
        return 202;
    }
    jv_error result = 0;
    uint64_t total = 0;
    jv_sha256_init(download->sha256);
    size_t got;
    while ((got = fread(buffer, 1, HASH_BLOCK, in)) > 0) {
        if (atomic_load(&download->vorn2->abort)) {
            result = 125;
            break;
        }
        jv_sha256_update(download->sha256, buffer, got);
        total += got;
    }
    /* fread() returns 0 at the end of the file as well as on an error, and only ferror() tells
       them apart. Without this a partly read file would be reported as a mismatch. */
    if (result == 0 && ferror(in)) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read file '%s'", path);
        result = 202;
    }
    fclose(in);
    jv_free(buffer);
    if (result != 0)
        return result;
    jv_sha256_finalize(download->sha256);
    /* The verification reads the size from this field, not from an argument. */
    download->written = total;
    return jvvorn2_stream_verify_file(download, file) ? 0 : 214;
}

/* A file for a digest in no header, appended to the new header's list; NULL when not allowed. */
static jvvorn2_file *make_intermediate(jvvorn2_download *download, const char *sha256)
{
    if (!download->vorn2->allow_combined_diff_updates) {
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "Skip sha256:%s content because combined diff. updates are not allowed", sha256);
        return NULL;
    }
    jvvorn2_file *file = jvvorn2_file_create();
    if (file != NULL) {
        file->filename = jv_strdupf("%s%s", JVVORN2_TEMPFILE_PREFIX, sha256);
        file->sha256 = jv_strdup(sha256);
        /* The size is not known yet; jvvorn2_stream_verify_file() fills it in after the first
           matching digest. */
        file->size = -1;
    }
    /* One test covers the three allocations, so a half-built file never gets into the list. */
    if (file == NULL || file->filename == NULL || file->sha256 == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "Cannot allocate jvvorn2_file structure");
        jvvorn2_file_destroy(file);
        return NULL;
    }
    /* From here on the list owns the file, and a later entry that names the same digest finds it
       through the header lookup. */
    jv_list_add_tail(download->header->filelist, file);
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "Added intermediate file '%s'", file->filename);
    return file;
}

/* Looks in the new header first. If combined diff updates are allowed, it then looks on disk for
   an intermediate file of that digest which the list does not know yet, and adds it. */
jvvorn2_file *jvvorn2_stream_find_file(jvvorn2_download *download, const char *sha256)
{
    jvvorn2_file *file = jvvorn2_header_find_file(download->header, sha256);
    if (file != NULL) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "Found file with sha256:%s", sha256);
        return file;
    }
    /* The digest becomes part of a file name below, so its form is checked before a path is built. */
    if (download->vorn2->allow_combined_diff_updates && jvvorn2_digest_name_valid(sha256, strlen(sha256))) {
        /* A throwaway file on the stack that carries only the name, enough to ask for the path
           without touching the header's list. */
        jvvorn2_file probe = {.filename = NULL};
        char *name = jv_strdupf("%s%s", JVVORN2_TEMPFILE_PREFIX, sha256);
        probe.filename = name;
        char *path = name != NULL ? jvvorn2_file_path(download->vorn2, download->header, &probe) : NULL;
        jv_free(name);
        if (path != NULL && jv_utf8file_exists(path)) {
            file = make_intermediate(download, sha256);
            if (file != NULL) {
                /* The check reads its path from outputpath, which may already belong to the
                   running entry, so the old value is put back afterwards. */
                char *saved = download->outputpath;
                download->outputpath = path;
                jv_error checked = jvvorn2_stream_check_file(download, file);
                download->outputpath = saved;
                /* The file is returned whatever the check said; only its verified mark and the log
                   show the outcome. */
                JV_LOG(JV_LOG_LEVEL_NOTABLE,
                       checked == 0 ? "Found valid intermediate file with sha256: %s"
                                    : "Failed to validate intermediate file with sha256: %s",
                       sha256);
            }
            jv_free(path);
            return file;
        }
        jv_free(path);
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "Cannot find file with sha256:%s", sha256);
    return NULL;
}

/* ---- entry header ---- */

static jv_error entry_header(jvvorn2_download *d, const unsigned char *data, size_t length, size_t *consumed)
{
    /* A chunk may end inside the 28 bytes, so they are collected over several calls with bytecount
       as the fill level. If 10 bytes arrive first, the next call takes at most 18, and what
       follows them is left for the name. */
    size_t take = JVVORN2_ENTRY_HEADER_SIZE - d->bytecount;
    if (take > length)
        take = length;
    memcpy(d->vorn2ar1header + d->bytecount, data, take);
    d->bytecount += (uint32_t)take;
    *consumed = take;
    if (d->bytecount < JVVORN2_ENTRY_HEADER_SIZE)
        return 0;
    const unsigned char *h = d->vorn2ar1header;
    JV_LOG(JV_LOG_LEVEL_TRACE, "header complete");
    if (memcmp(h, MAGIC, 8) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "invalid magic 0x%02x%02x%02x%02x%02x%02x%02x%02x", h[0], h[1], h[2], h[3], h[4],
               h[5], h[6], h[7]);
        return 22;
    }
    uint64_t size = 0;
    /* The data size is big-endian in bytes 8 to 15: six zero bytes followed by 01 02 give 258. */
    for (int k = 8; k < 16; k++)
        size = size << 8 | h[k];
    /* streamleft counts down as data arrives, while datasize keeps the full value for the size
       check and the offset. */
    d->datasize = d->streamleft = size;
    /* The encoding field has a fixed width of eight bytes, and shorter names are padded with zeros
       that have to match too. */
    if (memcmp(h + 16, "PLAIN\0\0\0", 8) == 0)
        d->encoding = JV_VORN2_STREAM_ENCODING_PLAIN;
    else if (memcmp(h + 16, "BZIP2\0\0\0", 8) == 0)
        d->encoding = JV_VORN2_STREAM_ENCODING_BZIP2;
    else if (memcmp(h + 16, "BSDIFF40", 8) == 0)
        d->encoding = JV_VORN2_STREAM_ENCODING_BSDIFF40;
    else {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unrecognized stream encoding 0x%02x%02x%02x%02x%02x%02x%02x%02x", h[16], h[17],
               h[18], h[19], h[20], h[21], h[22], h[23]);
        return 22;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "stream encoding is %s", encoding_names[d->encoding]);
    /* The casts come before the shifts so that a top byte of 0x80 or more is not shifted into the
       sign of an int. The bytes 00 00 00 86 give 134, the length of a patch name. */
    uint32_t namelength = (uint32_t)h[24] << 24 | (uint32_t)h[25] << 16 | (uint32_t)h[26] << 8 | h[27];
    if (namelength == 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "zero file name length is invalid");
        return 22;
    }
    /* entry_name() copies this many bytes into d->filename and adds a terminator, so the buffer
       needs room for the maximum plus one. */
    if (namelength > JV_VORN2_MAXFILENAMELEN) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "file name length %lu exceeds the maximum allowed (%u)", (unsigned long)namelength,
               (unsigned)JV_VORN2_MAXFILENAMELEN);
        return 22;
    }
    d->namelength = namelength;
    d->state = JVVORN2_STREAM_NAME;
    d->bytecount = 0;
    /* From a peer only stored files are accepted, which keeps its data away from the decompressor
       and the patcher. */
    if (d->peer && d->encoding != JV_VORN2_STREAM_ENCODING_PLAIN) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "PLAIN encoding is expected only");
        return 22;
    }
    d->entries++;
    /* An archive normally has at most one entry per file of the header: with 5 files listed, the
       sixth entry is refused. Combined diff updates are exempt unless the data comes from a peer,
       because they also bring intermediate files. */
    uint64_t limit = 0;
    for (jvlistlink *link = d->header->filelist->head; link != NULL; link = link->next)
        limit++;
    if ((d->peer || !d->vorn2->allow_combined_diff_updates) && d->entries > limit) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "exceeded files limit %lu (max expected: %lu)", (unsigned long)d->entries,
               (unsigned long)limit);
        return 22;
    }
    return 0;
}

/* ---- name ---- */

/* The header's file for a PLAIN or BZIP2 entry; NULL (skip) or an error. */
static jv_error choose_stored(jvvorn2_download *d, const char *kind)
{
    const char *name = d->filename;
    jvvorn2_file *file = NULL;
    /* A name that is not a digest is never looked up and can never create an intermediate file, so
       it ends as a skipped entry or, from a peer, as an error. */
    int valid = jvvorn2_digest_name_valid(name, d->namelength);
    if (valid)
        file = jvvorn2_header_find_file(d->header, name);
    if (file == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT,
               "the update archive contains a %s file named '%s' that is not present in the update header information",
               kind, name);
        /* A peer may only send what the header lists, so an unknown name ends the transfer. In an
           archive from elsewhere the entry is skipped, or kept as an intermediate file where that
           is allowed. */
        if (d->peer)
            return 22;
        if (valid)
            file = make_intermediate(d, name);
        if (file == NULL)
            return 0;
    } else if (d->peer && (file->size < 0 || (uint64_t)file->size != d->datasize)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "Got unexpected file '%s' size %lu (expected %lu)", name, (unsigned long)d->datasize,
               (unsigned long)file->size);
        return 22;
    }
    /* Returning 0 with d->file still NULL makes entry_name() skip the entry, so the good file on
       disk is not opened and emptied. */
    if (file->verified) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "file '%s' has already been verified, skipping", name);
        return 0;
    }
    /* The hash starts here because the content is hashed while it is written, not read back
       afterwards. */
    d->file = file;
    jv_sha256_init(d->sha256);
    if (d->encoding == JV_VORN2_STREAM_ENCODING_BZIP2) {
        d->bzip2 = jv_bzip2_create();
        if (d->bzip2 == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create bzip2 decompression context");
            d->file = NULL;
            return 12;
        }
    }
    return 0;
}

/* The target of a patch entry; NULL (skip) when unknown. Both digests must be whole digests. */
static void choose_patched(jvvorn2_download *d)
{
    /* No hash is started for a patch: the arriving bytes are the patch itself, and finish_patch()
       hashes the result from disk. */
    const char *name = d->filename;
    const char *first = strchr(name, '_');
    if (first == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "The filename '%s' is not in format HASH1_from_HASH2", name);
        return;
    }
    /* The length must be 64 + 6 + 64 = 134. It is tested first, so the comparisons that follow
       stay inside the name. */
    int valid = d->namelength == 2 * DIGEST_HEX + strlen(FROM_TEXT) && jvvorn2_digest_name_valid(name, DIGEST_HEX) &&
                memcmp(name + DIGEST_HEX, FROM_TEXT, strlen(FROM_TEXT)) == 0 &&
                jvvorn2_digest_name_valid(name + DIGEST_HEX + strlen(FROM_TEXT), DIGEST_HEX);
    char target[DIGEST_HEX + 1];
    jvvorn2_file *file = NULL;
    if (valid) {
        /* The lookup needs a terminated string, and in the name the first digest runs straight on
           into "_from_". */
        memcpy(target, name, DIGEST_HEX);
        target[DIGEST_HEX] = '\0';
        file = jvvorn2_header_find_file(d->header, target);
    }
    if (file == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT,
               "the update archive contains a bsdiff40 patch to a file named '%s' that is not present in the update "
               "header information",
               name);
        if (valid)
            file = make_intermediate(d, target);
    }
    d->file = file;
}

/* Opens an output file without following a link at its place, and only a plain file of this
 * user with no other name: a link or hard link planted there must not redirect the bytes into
 * another file. Emptied only after that check. */
static FILE *open_own_output(const char *path, int *refused)
{
    *refused = 0;
    /* O_TRUNC is left out on purpose, since it would empty an existing file before the checks
       below have seen it. With O_NOFOLLOW a symbolic link as the last part of the path fails with
       ELOOP, which is reported as refused. */
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *refused = errno == ELOOP;
        return NULL;
    }
    struct stat st;
    /* The checks look at the open descriptor and not at the path, so they describe the very file
       that will be written, even if the path is replaced in the meantime. */
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        *refused = 1;
        return NULL;
    }
    FILE *out = NULL;
    /* After fdopen() succeeds the stream owns the descriptor; until then it has to be closed here. */
    if (ftruncate(fd, 0) != 0 || (out = fdopen(fd, "wb")) == NULL)
        close(fd);
    return out;
}

static FILE *create_output(const char *path)
{
    int refused = 0;
    FILE *out = open_own_output(path, &refused);
    /* The folder usually exists, so its path is created only after a first failure, followed by
       one more try. A refused file is not tried again, as new folders would not change the answer. */
    if (out == NULL && !refused) {
        if (jv_utf8mkdir_file_path(path) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create path for '%s'", path);
            return NULL;
        }
        out = open_own_output(path, &refused);
    }
    if (refused)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "refusing to write '%s': a link, another name of a file or not this user's file",
               path);
    else if (out == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create output file '%s'", path);
    return out;
}

static int sink_to_output(jvbzip2 *handle, const void *bytes, int count, void *data);

static jv_error entry_name(jvvorn2_download *d, const unsigned char *data, size_t length, size_t *consumed)
{
    /* Collects the name over several chunks in the same way as the entry header. The work below
       runs once, when the last byte of the name is in. */
    size_t take = d->namelength - d->bytecount;
    if (take > length)
        take = length;
    memcpy(d->filename + d->bytecount, data, take);
    d->bytecount += (uint32_t)take;
    *consumed = take;
    if (d->bytecount < d->namelength)
        return 0;
    d->filename[d->namelength] = '\0';
    JV_LOG(JV_LOG_LEVEL_TRACE, "filename '%s' read complete", d->filename);
    jv_error error = 0;
    if (d->encoding == JV_VORN2_STREAM_ENCODING_PLAIN)
        error = choose_stored(d, "plain");
    else if (d->encoding == JV_VORN2_STREAM_ENCODING_BZIP2)
        error = choose_stored(d, "bzip2");
    else
        choose_patched(d);
    if (error != 0)
        return error;
    d->state = JVVORN2_STREAM_DATA;
    d->bytecount = 0;
    /* With no target file the entry still has to be read to its end, because the next header
       follows directly after its data. The skip encoding consumes the bytes without writing them. */
    if (d->file == NULL) {
        d->encoding = JV_VORN2_STREAM_ENCODING_SKIP;
        return 0;
    }
    /* A patch goes to the temporary file first, since it can be applied only once it is complete.
       Stored and compressed entries are written straight to their final place, whose path comes
       from the header's file and not from the archive's name. */
    if (d->encoding == JV_VORN2_STREAM_ENCODING_BSDIFF40) {
        d->outputpath = jvvorn2_channel_file_path(d->vorn2, d->header->typestring, PATCH_NAME);
        if (d->outputpath == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for bsdiff file path name");
            return 12;
        }
    } else {
        d->outputpath = jvvorn2_file_path(d->vorn2, d->header, d->file);
        if (d->outputpath == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for update file path name");
            return 12;
        }
    }
    d->output = create_output(d->outputpath);
    if (d->output == NULL)
        return 203;
    /* The decompressor hands its output to sink_to_output(), which needs d->output, so the file
       has to be open before this call. */
    if (d->encoding == JV_VORN2_STREAM_ENCODING_BZIP2 &&
        jv_bzip2_decompress_to_callback(d->bzip2, sink_to_output, d) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to start decompression to file '%s'", d->outputpath);
        return 202;
    }
    d->written = 0;
    jvvorn2_progress_force_report(d->vorn2->progress);
    return 0;
}

/* ---- data ---- */

static void count_output(jvvorn2_download *d, const void *bytes, size_t count)
{
    jv_sha256_update(d->sha256, bytes, count);
    d->written += count;
    jvvorn2_progress_add_transferred(d->vorn2->progress, count);
    /* Too many bytes are only logged here. The file is turned down at the end of the entry, when
       jvvorn2_stream_verify_file() compares the sizes. */
    if (d->file->size >= 0 && d->written > (uint64_t)d->file->size)
        JV_LOG(JV_LOG_LEVEL_INPUT, "the output file is exceeding its size, %lu > %lu", (unsigned long)d->written,
               (unsigned long)d->file->size);
}

static int sink_to_output(jvbzip2 *handle, const void *bytes, int count, void *data)
{
    jvvorn2_download *d = data;
    size_t put = fwrite(bytes, 1, (size_t)count, d->output);
    if (put < (size_t)count) {
        /* The error is fetched before logging, as errno may change there. It is then stored in the
           handle, where bzip2_data() picks it up. */
        jv_error error = write_error();
        JV_LOG(JV_LOG_LEVEL_FAILURE, "writing file failed, error %d (%s)", error, jv_error_string(error));
        if (put > 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "short write, %lu bytes out of %lu written", (unsigned long)put,
                   (unsigned long)count);
        jv_bzip2_set_error(handle, error);
    }
    /* Only the bytes that were written are hashed and counted, so count and digest describe the
       output and not the input. */
    count_output(d, bytes, put);
    return (int)put;
}

static jv_error plain_data(jvvorn2_download *d, const unsigned char *data, size_t length, size_t *consumed)
{
    size_t put = fwrite(data, 1, length, d->output);
    *consumed = put;
    /* A short write is not an error as long as something was written: with 600 of 1000 bytes done,
       consumed is 600 and the loop in jvvorn2_stream_body() offers the other 400 again. */
    if (put == 0 && length > 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to write to '%s'", d->outputpath);
        return 203;
    }
    count_output(d, data, put);
    return 0;
}

static jv_error bzip2_data(jvvorn2_download *d, const unsigned char *data, size_t length, size_t *consumed)
{
    size_t used = jv_bzip2_write(d->bzip2, data, length);
    *consumed = used;
    /* A chunk that is taken completely needs no look at the decompressor's state; whether the
       compressed stream really ended is decided in finish_stored(). */
    if (used == length)
        return 0;
    jv_error error = jv_bzip2_get_error(d->bzip2);
    if (error == 204) {
        /* the entry holds bytes after the compressed stream's end */
        JV_LOG(JV_LOG_LEVEL_INPUT, "%lu bytes after the end of the bzip2 data of '%s'", (unsigned long)(length - used),
               d->filename);
        return 22;
    }
    /* Input left over without a recorded error is treated as damaged data, so the loop does not
       offer the same bytes again. */
    return error != 0 ? error : 22;
}

static jv_error patch_data(jvvorn2_download *d, const unsigned char *data, size_t length, size_t *consumed)
{
    size_t put = fwrite(data, 1, length, d->output);
    *consumed = put;
    /* Unlike plain_data(), a short write ends the transfer here. The bytes are not hashed and not
       added to written, because those describe the finished file and not the patch. */
    if (put < length) {
        jv_error error = write_error();
        JV_LOG(JV_LOG_LEVEL_FAILURE, "write error %d (%s)", error, jv_error_string(error));
        return error;
    }
    jvvorn2_progress_add_transferred(d->vorn2->progress, put);
    return 0;
}

/* Closes the output and verifies a stored or decompressed file. */
static jv_error finish_stored(jvvorn2_download *d)
{
    jv_error error = 0;
    /* 204 means that the compressed stream reached its own end. The entry's data being used up
       does not prove that, so it is tested before the file is accepted. */
    if (d->encoding == JV_VORN2_STREAM_ENCODING_BZIP2) {
        jv_error state = jv_bzip2_get_error(d->bzip2);
        if (state != 204) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "expected to get JV_ERROR_END_OF_FILE but got error %d (%s)", state,
                   jv_error_string(state));
            /* a stream cut short reports nothing: that is damaged data too */
            return state != 0 ? state : 22;
        }
    } else {
        JV_LOG(JV_LOG_LEVEL_TRACE, "end of stream reached");
    }
    /* Buffered bytes are written out by fclose(), so a full disk may show up only now. The stream
       is gone even if the call fails, hence the pointer is cleared in both cases. */
    if (fclose(d->output) != 0)
        error = write_error();
    d->output = NULL;
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to close '%s'", d->outputpath);
        return error;
    }
    jv_sha256_finalize(d->sha256);
    /* The verification stands on the left so that it runs for both kinds of source. A mismatch
       from a peer deletes the file and ends the transfer; otherwise the file just stays unverified
       and the following entries are still read. */
    if (!jvvorn2_stream_verify_file(d, d->file) && d->peer) {
        if (jv_utf8deletefile(d->outputpath) == 0)
            JV_LOG(JV_LOG_LEVEL_INPUT, "Unverified file '%s' was removed", d->outputpath);
        else
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete the file '%s', error:%d", d->outputpath, errno);
        return 22;
    }
    return 0;
}

/* Applies the received patch to its source, then checks the result on disk. */
static jv_error finish_patch(jvvorn2_download *d)
{
    /* The patch has to be flushed and closed before the patcher opens it by path. */
    int closed = fclose(d->output);
    d->output = NULL;
    if (closed != 0) {
        jv_error error = write_error();
        JV_LOG(JV_LOG_LEVEL_FAILURE, "write error %d (%s)", error, jv_error_string(error));
        return error;
    }
    jvbspatch *patcher = jv_bspatch_create();
    if (patcher == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvbspatch context");
        return 12;
    }
    jv_error error = 0;
    /* Ownership of the path moves to patch, which is freed at the end. Clearing outputpath keeps
       jvvorn2_stream_forget_file() from freeing it a second time. */
    char *patch = d->outputpath, *oldpath = NULL, *newpath = NULL;
    d->outputpath = NULL;
    if (d->prevheader == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the bsdiff contents refer to previous files but there is no previous header present");
        error = 22;
        goto done;
    }
    /* An underscore is certain here: d->file is set only when choose_patched() has found the form
       digest, "_from_", digest. The text after the last underscore is the source digest. */
    const char *source = strrchr(d->filename, '_') + 1;
    JV_LOG(JV_LOG_LEVEL_TRACE, "The old file sha256 is '%s'", source);
    /* The source is usually a file of the version held. If it is not there, it may be a file of
       the new version, such as an intermediate one made by an earlier entry. oldheader follows the
       choice, because the path depends on the header. */
    jvvorn2_file *old = jvvorn2_header_find_file(d->prevheader, source);
    const jvvorn2_header *oldheader = d->prevheader;
    if (old == NULL) {
        old = jvvorn2_stream_find_file(d, source);
        oldheader = d->header;
    }
    /* The error is still 0 here, so a patch with an unknown source is dropped, its target stays
       unverified and the stream goes on. */
    if (old == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to find the sha256 name '%s' in headers", source);
        goto done;
    }
    oldpath = jvvorn2_file_path(d->vorn2, oldheader, old);
    if (oldpath == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the patch old file name");
        error = 12;
        goto done;
    }
    newpath = jvvorn2_file_path(d->vorn2, d->header, d->file);
    if (newpath == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the patch new file name");
        error = 12;
        goto done;
    }
    if (jv_utf8mkdir_file_path(newpath) != 0 && errno != EEXIST) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create needed directories for the new file '%s'", newpath);
        error = 202;
        goto done;
    }
    /* The patcher's result is not decisive, because the digest check that follows judges what is
       really on disk. */
    if (jv_bspatch_patch_utf8(patcher, oldpath, newpath, patch) != 0)
        JV_LOG(JV_LOG_LEVEL_INPUT, "patching file '%s' from '%s' failed, continue anyway", newpath, oldpath);
    if (jv_utf8deletefile(patch) != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete the temporary patch file '%s'", patch);
    /* The check reads from outputpath, so the path is handed over and newpath cleared;
       jvvorn2_stream_forget_file() frees it later. */
    d->outputpath = newpath;
    newpath = NULL;
    /* A mismatch comes back as 214 and ends the transfer, unlike in finish_stored(). */
    error = jvvorn2_stream_check_file(d, d->file);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to verify file %s, error %d (%s)", d->outputpath, error,
               jv_error_string(error));
done:
    /* The early exits arrive with the patch still on disk, so it is removed here as well. */
    if (patch != NULL && jv_utf8file_exists(patch))
        jv_utf8deletefile(patch);
    jv_free(patch);
    jv_free(oldpath);
    jv_free(newpath);
    jv_bspatch_destroy(patcher);
    return error;
}

/* The end of an entry's data (at once for an empty entry). */
static jv_error finish_entry(jvvorn2_download *d)
{
    jv_error error = 0;
    switch (d->encoding) {
    case JV_VORN2_STREAM_ENCODING_SKIP:
        break;
    case JV_VORN2_STREAM_ENCODING_PLAIN:
    case JV_VORN2_STREAM_ENCODING_BZIP2:
        error = finish_stored(d);
        break;
    default:
        error = finish_patch(d);
        break;
    }
    /* On an error the entry is neither released nor counted here. jvvorn2_stream_body() does the
       release, and handled keeps pointing to the start of this entry. */
    if (error != 0)
        return error;
    jvvorn2_stream_forget_file(d);
    d->state = JVVORN2_STREAM_ENTRY_HEADER;
    d->bytecount = 0;
    /* Grows by whole entries only, so it always names an offset where an entry header begins. A
       name of 64 bytes with 1000 bytes of data adds 28 + 64 + 1000 = 1092. */
    d->handled += JVVORN2_ENTRY_HEADER_SIZE + d->namelength + d->datasize;
    return 0;
}

static jv_error entry_data(jvvorn2_download *d, const unsigned char *data, size_t length, size_t *consumed)
{
    /* A chunk may run past this entry into the next header. Cutting it here leaves the rest to the
       loop, and the cast loses nothing because streamleft is below a size_t value. */
    if (length > d->streamleft)
        length = (size_t)d->streamleft;
    jv_error error = 0;
    switch (d->encoding) {
    case JV_VORN2_STREAM_ENCODING_SKIP:
        *consumed = length;
        break;
    case JV_VORN2_STREAM_ENCODING_PLAIN:
        error = plain_data(d, data, length, consumed);
        break;
    case JV_VORN2_STREAM_ENCODING_BZIP2:
        error = bzip2_data(d, data, length, consumed);
        break;
    case JV_VORN2_STREAM_ENCODING_BSDIFF40:
        error = patch_data(d, data, length, consumed);
        break;
    default:
        JV_LOG(JV_LOG_LEVEL_IMPOSSIBLE, "unhandled stream encoding %u", d->encoding);
        return 203;
    }
    /* Uses what was consumed and not the length offered, since a short write leaves bytes that
       come round again. */
    d->streamleft -= *consumed;
    if (error != 0 || d->streamleft > 0)
        return error;
    return finish_entry(d);
}

/* Receives the body in chunks of whatever size and keeps its place between calls in d->state and
   d->bytecount. Each round lets one state take what it needs, so a single chunk may finish one
   entry and begin the next. A nonzero result means the current entry has been released. */
jv_error jvvorn2_stream_body(const void *data, size_t length, void *context)
{
    jvvorn2_download *d = context;
    const unsigned char *bytes = data;
    jv_error error = 0;
    while (error == 0 && length > 0) {
        if (atomic_load(&d->vorn2->abort)) {
            error = 125;
            break;
        }
        size_t consumed = 0;
        switch (d->state) {
        case JVVORN2_STREAM_STATUS: {
            /* The status is looked at only when the first body bytes arrive. This round consumes
               nothing, so the same bytes are read as an entry header in the next one. */
            int status = jv_http_get_status_code(d->http);
            if (status == 200 || status == 206) {
                /* a whole archive (a server that ignored the range) starts at offset 0 */
                if (status == 200 && d->handled > 0) {
                    JV_LOG(JV_LOG_LEVEL_NOTABLE, "the server sent the whole archive, not from %" PRIu64, d->handled);
                    d->handled = 0;
                }
                d->state = JVVORN2_STREAM_ENTRY_HEADER;
                d->bytecount = 0;
            } else {
                JV_LOG(JV_LOG_LEVEL_INPUT, "HTTP status code %d", status);
                error = 207;
            }
            break;
        }
        case JVVORN2_STREAM_ENTRY_HEADER:
            error = entry_header(d, bytes, length, &consumed);
            break;
        case JVVORN2_STREAM_NAME:
            error = entry_name(d, bytes, length, &consumed);
            /* an empty entry has no data to wait for: it is complete now */
            if (error == 0 && d->state == JVVORN2_STREAM_DATA && d->datasize == 0)
                error = finish_entry(d);
            break;
        case JVVORN2_STREAM_DATA:
            error = entry_data(d, bytes, length, &consumed);
            break;
        default:
            JV_LOG(JV_LOG_LEVEL_IMPOSSIBLE, "unhandled state %u", d->state);
            error = 22;
            break;
        }
        bytes += consumed;
        length -= consumed;
        d->received += consumed;
        /* The report runs after a failed round too, but its own error counts only if the round
           itself had none, so the first cause is what the caller gets. */
        jv_error reported = jvvorn2_report(d->vorn2);
        if (error == 0)
            error = reported;
    }
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "result %d (%s)", error, jv_error_string(error));
        jvvorn2_stream_forget_file(d);
    }
    return error;
}
