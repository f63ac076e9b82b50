/* SHA-256 (FIPS 180-4, section 6.2). Two compression functions: portable C, and one on the
 * x86 SHA extensions, chosen at init when the CPU has them (several times faster). */
#include "jvlib/jvsha256.h"

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/crypto/jvmdblock.h"
#include "lib/c/crypto/jvsha256_internal.h"
#include "lib/c/crypto/jvshaext.h"
#include "lib/c/util/jvassert.h"

#ifdef JV_HAVE_SHA_EXTENSIONS
#include <immintrin.h>
#endif

struct jvsha256 {
    jvmdblock md;
};

/* One constant per round: round t adds K256[t], and the macro below loads four at a time from
   K256[4 * k], so the order matters. */
static const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

/* n must be 1 to 31: with 0 the left shift would be by 32, which is undefined in C. The callers
   pass 2 to 25. */
static inline uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

static void sha256_compress_portable(uint32_t *state, const unsigned char *blocks, size_t count)
{
    uint32_t w[64];
    for (; count > 0; count--, blocks += 64) {
        for (int t = 0; t < 16; t++) {
            w[t] = jv_md_load_be32(blocks + 4 * t);
        }
        /* w[16], for example, is w[0] + s0 of w[1] + w[9] + s1 of w[14]. The last term of s0 and
           s1 is a plain shift, not a rotation. */
        for (int t = 16; t < 64; t++) {
            uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; t++) {
            uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            uint32_t t1 = h + S1 + ch + K256[t] + w[t];
            uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            /* Majority of the three bits: 1, 0, 1 gives 0 ^ 1 ^ 0 = 1. */
            uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = S0 + maj;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef JV_HAVE_SHA_EXTENSIONS

/* Four rounds k*4 .. k*4+3 on the message words in cur. With m2 set it also finishes the
 * schedule of next (from prev and cur); with m1 set it starts the schedule of prev. */
#define JV_SHA256_QUAD(k, cur, prev, next, m2, m1)                                  \
    do {                                                                            \
        msg = _mm_add_epi32(cur, _mm_loadu_si128((const __m128i *)&K256[4 * (k)])); \
        state1 = _mm_sha256rnds2_epu32(state1, state0, msg);                        \
        if (m2) {                                                                   \
            tmp = _mm_alignr_epi8(cur, prev, 4);                                    \
            next = _mm_add_epi32(next, tmp);                                        \
            next = _mm_sha256msg2_epu32(next, cur);                                 \
        }                                                                           \
        msg = _mm_shuffle_epi32(msg, 0x0E);                                         \
        state0 = _mm_sha256rnds2_epu32(state0, state1, msg);                        \
        if (m1) {                                                                   \
            prev = _mm_sha256msg1_epu32(prev, cur);                                 \
        }                                                                           \
    } while (0)

__attribute__((target("sha,sse4.1,ssse3"))) static void sha256_compress_shani(uint32_t *state,
                                                                             const unsigned char *blocks,
                                                                             size_t count)
{
    /* Reverses the bytes inside each 32-bit word but keeps word 0 in the lowest lane, where the
       round instruction takes its first word. */
    const __m128i byteswap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i msg, tmp, w0, w1, w2, w3;

    /* The instructions keep the state as ABEF and CDGH. */
    tmp = _mm_loadu_si128((const __m128i *)&state[0]);
    __m128i state1 = _mm_loadu_si128((const __m128i *)&state[4]);
    /* Lanes from low to high: A B C D becomes B A D C here, and E F G H becomes H G F E on the
       next line. */
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    /* Takes F E from state1 and B A from tmp, so A is highest; the blend then joins H G with D C.
       It must come second, since it overwrites the F E needed here. */
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; count > 0; count--, blocks += 64) {
        const __m128i abef = state0;
        const __m128i cdgh = state1;
        w0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 0)), byteswap);
        w1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 16)), byteswap);
        w2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 32)), byteswap);
        w3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 48)), byteswap);

        /* Each rnds2 does two rounds and returns the new ABEF, while the old ABEF serves as the
           new CDGH; the registers swap roles and are back in place after four rounds. Words 0..15
           come straight from the input, so m2 stays off until quad 3. */
        JV_SHA256_QUAD(0, w0, w3, w1, 0, 0);
        JV_SHA256_QUAD(1, w1, w0, w2, 0, 1);
        JV_SHA256_QUAD(2, w2, w1, w3, 0, 1);
        /* First new words: w0, started by msg1 in quad 1, gains words 9..12 (t - 7) from the
           alignr and the s1 part from msg2, and becomes words 16..19 for quad 4. The alignr reads
           prev before msg1 overwrites it. */
        JV_SHA256_QUAD(3, w3, w2, w0, 1, 1);
        JV_SHA256_QUAD(4, w0, w3, w1, 1, 1);
        JV_SHA256_QUAD(5, w1, w0, w2, 1, 1);
        JV_SHA256_QUAD(6, w2, w1, w3, 1, 1);
        JV_SHA256_QUAD(7, w3, w2, w0, 1, 1);
        JV_SHA256_QUAD(8, w0, w3, w1, 1, 1);
        JV_SHA256_QUAD(9, w1, w0, w2, 1, 1);
        JV_SHA256_QUAD(10, w2, w1, w3, 1, 1);
        JV_SHA256_QUAD(11, w3, w2, w0, 1, 1);
        JV_SHA256_QUAD(12, w0, w3, w1, 1, 1);
        /* Quad 12 started words 60..63, the last ones, so m1 is off from here; quad 14 finishes
           them and quad 15 only does rounds. */
        JV_SHA256_QUAD(13, w1, w0, w2, 1, 0);
        JV_SHA256_QUAD(14, w2, w1, w3, 1, 0);
        JV_SHA256_QUAD(15, w3, w2, w0, 0, 0);

        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }

    /* Undoes the reordering: tmp becomes A B E F and state1 G H C D, low to high, from which the
       blend takes A B C D and the alignr E F G H. */
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128((__m128i *)&state[0], state0);
    _mm_storeu_si128((__m128i *)&state[4], state1);
}

#endif /* JV_HAVE_SHA_EXTENSIONS */

/* Asks at each call, so a context follows the environment as it was at its init; builds for other
   processors have only the portable code. */
static jv_md_compress_fn choose_compress(void)
{
#ifdef JV_HAVE_SHA_EXTENSIONS
    if (jv_sha_extensions_usable()) {
        return sha256_compress_shani;
    }
#endif
    return sha256_compress_portable;
}

jvsha256 *jv_sha256_create(void)
{
    jvsha256 *sha256 = jv_cmalloc(sizeof(*sha256));
    if (sha256 == NULL) {
        JV_LOG(7, "not enough memory for SHA256 context");
        return NULL;
    }
    jv_sha256_init(sha256);
    return sha256;
}

void jv_sha256_destroy(jvsha256 *sha256)
{
    JV_ASSERT(sha256 != NULL);
    jv_free(sha256);
}

/* Shared by init and restart, which differ only in where compress comes from. The memset comes
   first because it clears the state and the pointer as well. */
static void start(jvsha256 *sha256, jv_md_compress_fn compress)
{
    static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memset(&sha256->md, 0, sizeof(sha256->md));
    memcpy(sha256->md.state, initial, sizeof(initial));
    sha256->md.compress = compress;
}

void jv_sha256_init(jvsha256 *sha256)
{
    JV_ASSERT(sha256 != NULL);
    start(sha256, choose_compress());
}

void jv_sha256_restart(jvsha256 *sha256)
{
    JV_ASSERT(sha256 != NULL);
    /* The pointer is read as an argument before start clears it. The context must have been
       through jv_sha256_init, or there is no valid pointer to keep. */
    start(sha256, sha256->md.compress);
}

void jv_sha256_update(jvsha256 *sha256, const void *data, size_t length)
{
    JV_ASSERT(sha256 != NULL);
    JV_ASSERT(data != NULL || length == 0);
    /* An empty update is allowed, even with NULL data, and ends here without touching the context. */
    if (length > 0) {
        jv_md_update(&sha256->md, data, length);
    }
}

void jv_sha256_finalize(jvsha256 *sha256)
{
    JV_ASSERT(sha256 != NULL);
    jv_md_finalize(&sha256->md);
}

void jv_sha256_digest(const jvsha256 *sha256, unsigned char *digest)
{
    JV_ASSERT(sha256 != NULL);
    JV_ASSERT(digest != NULL);
    /* 8 state words of 4 bytes: digest needs room for 32, and jv_sha256_finalize must have run
       first. */
    jv_md_digest(&sha256->md, digest, 8);
}
