/* SHA-1 (FIPS 180-4, section 6.1). Two compression functions: portable C, and one on the
 * x86 SHA extensions, chosen at init when the CPU has them (several times faster). */
#include "jvlib/jvsha1.h"

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/crypto/jvmdblock.h"
#include "lib/c/crypto/jvshaext.h"
#include "lib/c/util/jvassert.h"

#ifdef JV_HAVE_SHA_EXTENSIONS
#include <immintrin.h>
#endif

struct jvsha1 {
    jvmdblock md;
};

/* Folds count 64-byte blocks into the five state words in order; a count of 0 leaves the state as
   it was. */
static void sha1_compress_portable(uint32_t *state, const unsigned char *blocks, size_t count)
{
    uint32_t w[80];
    for (; count > 0; count--, blocks += 64) {
        for (int t = 0; t < 16; t++) {
            w[t] = jv_md_load_be32(blocks + 4 * t);
        }
        /* w[16], for example, is w[13] ^ w[8] ^ w[2] ^ w[0] rotated left by one bit. */
        for (int t = 16; t < 80; t++) {
            w[t] = jv_md_rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int t = 0; t < 80; t++) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            /* Uses the old a to e, so it comes before the shift below; the sums wrap modulo 2^32,
               as SHA-1 requires. */
            uint32_t temp = jv_md_rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = jv_md_rotl(b, 30);
            b = a;
            a = temp;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#ifdef JV_HAVE_SHA_EXTENSIONS

/* Rounds 4g .. 4g+3 (g > 0) on the message words in cur, with e the E input of this group
 * and enext that of the next. The schedule runs three groups ahead: msg2 finishes the words
 * of group g+1 in next, msg1 and the xor start those of g+3 and g+2 in prev and prev2. */
#define JV_SHA1_GROUP(g, e, enext, cur, next, prev, prev2)          \
    do {                                                            \
        e = _mm_sha1nexte_epu32(e, cur);                            \
        enext = abcd;                                               \
        if ((g) >= 3 && (g) <= 18) {                                \
            next = _mm_sha1msg2_epu32(next, cur);                   \
        }                                                           \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);               \
        if ((g) <= 16) {                                            \
            prev = _mm_sha1msg1_epu32(prev, cur);                   \
        }                                                           \
        if ((g) >= 2 && (g) <= 17) {                                \
            prev2 = _mm_xor_si128(prev2, cur);                      \
        }                                                           \
    } while (0)

/* The target attribute enables these instructions for this function alone. A CPU without them
   would fault here, so choose_compress hands it out only after its check. */
__attribute__((target("sha,sse4.1,ssse3"))) static void sha1_compress_shani(uint32_t *state,
                                                                           const unsigned char *blocks,
                                                                           size_t count)
{
    /* The instructions keep A in the highest lane and E alone in the highest lane of its
     * own register; message words go in reversed (word 0 highest). */
    const __m128i byteswap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)state), 0x1B);
    __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
    __m128i e1, w0, w1, w2, w3;

    for (; count > 0; count--, blocks += 64) {
        const __m128i abcd_saved = abcd;
        const __m128i e_saved = e0;
        /* The mask reverses all 16 bytes, which both converts the big-endian words and puts word 0
           highest; the loads accept any alignment. */
        w0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 0)), byteswap);
        w1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 16)), byteswap);
        w2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 32)), byteswap);
        w3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 48)), byteswap);

        /* Group 0 stands outside the macro because e0 already holds the real E, so the words are
           simply added; sha1nexte would rotate it by 30 first. */
        e0 = _mm_add_epi32(e0, w0);
        /* The A from before four rounds, rotated left by 30, is the E after them, so it is kept
           before abcd changes. */
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        JV_SHA1_GROUP(1, e1, e0, w1, w2, w0, w3);
        JV_SHA1_GROUP(2, e0, e1, w2, w3, w1, w0);
        /* First group to finish new words: w0 went through msg1 in group 1 and the xor in group 2,
           and msg2 here makes it words 16..19, just in time for group 4. */
        JV_SHA1_GROUP(3, e1, e0, w3, w0, w2, w1);
        JV_SHA1_GROUP(4, e0, e1, w0, w1, w3, w2);
        /* Round 20 starts here, and 5 / 5 = 1 selects the second round function and its constant.
           The instruction takes that selector as a compile-time constant, hence the literal group
           numbers. */
        JV_SHA1_GROUP(5, e1, e0, w1, w2, w0, w3);
        JV_SHA1_GROUP(6, e0, e1, w2, w3, w1, w0);
        JV_SHA1_GROUP(7, e1, e0, w3, w0, w2, w1);
        JV_SHA1_GROUP(8, e0, e1, w0, w1, w3, w2);
        JV_SHA1_GROUP(9, e1, e0, w1, w2, w0, w3);
        JV_SHA1_GROUP(10, e0, e1, w2, w3, w1, w0);
        JV_SHA1_GROUP(11, e1, e0, w3, w0, w2, w1);
        JV_SHA1_GROUP(12, e0, e1, w0, w1, w3, w2);
        JV_SHA1_GROUP(13, e1, e0, w1, w2, w0, w3);
        JV_SHA1_GROUP(14, e0, e1, w2, w3, w1, w0);
        JV_SHA1_GROUP(15, e1, e0, w3, w0, w2, w1);
        /* Last msg1: it starts the words of group 16 + 3 = 19, the final ones. Group 17 does their
           xor and group 18 their msg2. */
        JV_SHA1_GROUP(16, e0, e1, w0, w1, w3, w2);
        JV_SHA1_GROUP(17, e1, e0, w1, w2, w0, w3);
        JV_SHA1_GROUP(18, e0, e1, w2, w3, w1, w0);
        JV_SHA1_GROUP(19, e1, e0, w3, w0, w2, w1);

        /* e0 holds the A from before group 19; nexte rotates it into the final E and adds the
           saved one. The lower lanes come from e_saved and stay zero, as the plain add at the
           start of the next block needs. */
        e0 = _mm_sha1nexte_epu32(e0, e_saved);
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }

    _mm_storeu_si128((__m128i *)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

#endif /* JV_HAVE_SHA_EXTENSIONS */

static jv_md_compress_fn choose_compress(void)
{
#ifdef JV_HAVE_SHA_EXTENSIONS
    if (jv_sha_extensions_usable()) {
        return sha1_compress_shani;
    }
#endif
    return sha1_compress_portable;
}

/* The context comes back already initialised, and the caller releases it with jv_sha1_destroy;
   NULL means memory ran out. */
jvsha1 *jv_sha1_create(void)
{
    jvsha1 *sha1 = jv_cmalloc(sizeof(*sha1));
    if (sha1 == NULL) {
        JV_LOG(7, "not enough memory for SHA-1 context");
        return NULL;
    }
    jv_sha1_init(sha1);
    return sha1;
}

void jv_sha1_destroy(jvsha1 *sha1)
{
    JV_ASSERT(sha1 != NULL);
    jv_free(sha1);
}

void jv_sha1_init(jvsha1 *sha1)
{
    JV_ASSERT(sha1 != NULL);
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    /* Clears first, because the state words and the function pointer set below live in the same
       struct. A context can thus be initialised again for a new message. */
    memset(&sha1->md, 0, sizeof(sha1->md));
    memcpy(sha1->md.state, initial, sizeof(initial));
    sha1->md.compress = choose_compress();
}

void jv_sha1_update(jvsha1 *sha1, const void *data, size_t length)
{
    JV_ASSERT(sha1 != NULL);
    JV_ASSERT(data != NULL || length == 0);
    if (length > 0) {
        jv_md_update(&sha1->md, data, length);
    }
}

void jv_sha1_finalize(jvsha1 *sha1)
{
    JV_ASSERT(sha1 != NULL);
    jv_md_finalize(&sha1->md);
}

void jv_sha1_digest(const jvsha1 *sha1, unsigned char *digest)
{
    JV_ASSERT(sha1 != NULL);
    JV_ASSERT(digest != NULL);
    /* 5 state words of 4 bytes: digest needs room for 20, and jv_sha1_finalize must have run
       first. */
    jv_md_digest(&sha1->md, digest, 5);
}
