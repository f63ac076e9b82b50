/* SHA-1 (FIPS 180-4, section 6.1), portable C. */
#include "jvlib/jvsha1.h"

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/crypto/jvmdblock.h"
#include "lib/c/util/jvassert.h"

struct jvsha1 {
    jvmdblock md;
};

static void sha1_compress(uint32_t *state, const unsigned char *blocks, size_t count)
{
    uint32_t w[80];
    for (; count > 0; count--, blocks += 64) {
        for (int t = 0; t < 16; t++) {
            w[t] = jv_md_load_be32(blocks + 4 * t);
        }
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
    memset(&sha1->md, 0, sizeof(sha1->md));
    memcpy(sha1->md.state, initial, sizeof(initial));
    sha1->md.compress = sha1_compress;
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
    jv_md_digest(&sha1->md, digest, 5);
}
