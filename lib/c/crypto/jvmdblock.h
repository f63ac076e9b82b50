/* Block buffering shared by the SHA-1 and SHA-256 contexts (not installed): 64-byte blocks,
 * a 64-bit byte count, big-endian length padding. The compression function is the
 * algorithm's own. */
#ifndef JVLIB_CRYPTO_JVMDBLOCK_H
#define JVLIB_CRYPTO_JVMDBLOCK_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef void (*jv_md_compress_fn)(uint32_t *state, const unsigned char *blocks, size_t count);

typedef struct jvmdblock {
    uint32_t state[8];
    unsigned char buffer[64];
    size_t buffered;
    uint64_t count;
    jv_md_compress_fn compress;
} jvmdblock;

static inline void jv_md_update(jvmdblock *md, const unsigned char *data, size_t length)
{
    md->count += length;
    if (md->buffered > 0) {
        size_t take = 64 - md->buffered;
        if (take > length) {
            take = length;
        }
        memcpy(md->buffer + md->buffered, data, take);
        md->buffered += take;
        data += take;
        length -= take;
        if (md->buffered < 64) {
            return;
        }
        md->compress(md->state, md->buffer, 1);
        md->buffered = 0;
    }
    if (length >= 64) {
        md->compress(md->state, data, length / 64);
        data += length & ~(size_t)63;
        length &= 63;
    }
    if (length > 0) {
        memcpy(md->buffer, data, length);
        md->buffered = length;
    }
}

/* Pads in the block buffer and compresses the last block or two. The buffered position and
 * the byte count keep their values, so later updates go on from the padded state. */
static inline void jv_md_finalize(jvmdblock *md)
{
    uint64_t bits = md->count * 8;
    size_t pos = md->buffered;
    md->buffer[pos++] = 0x80;
    if (pos > 56) {
        memset(md->buffer + pos, 0, 64 - pos);
        md->compress(md->state, md->buffer, 1);
        pos = 0;
    }
    memset(md->buffer + pos, 0, 56 - pos);
    for (int i = 0; i < 8; i++) {
        md->buffer[56 + i] = (unsigned char)(bits >> (56 - 8 * i));
    }
    md->compress(md->state, md->buffer, 1);
}

static inline void jv_md_digest(const jvmdblock *md, unsigned char *digest, int words)
{
    for (int i = 0; i < words; i++) {
        /* One big-endian store per word: callers that take a digest per block (the random
         * pool's stirring) would otherwise pay four byte stores per word. */
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const uint32_t word = __builtin_bswap32(md->state[i]);
#else
        const uint32_t word = md->state[i];
#endif
        memcpy(digest + 4 * i, &word, sizeof(word));
    }
}

static inline uint32_t jv_md_load_be32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static inline uint32_t jv_md_rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

#endif
