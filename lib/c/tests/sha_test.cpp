// SHA-1 and SHA-256: the FIPS 180-4 example vectors, a 1,000,003-byte random file against
// sha1sum/sha256sum fed at once and byte by byte, padding at the block boundaries, and the
// streaming rules (digest before finalize, no reset by finalize, init), and OpenSSL's digests
// of every length up to 200 bytes and a few large ones. Both run with and without the CPU's
// SHA extensions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "jvlib/jvsha1.h"
#include "jvlib/jvsha256.h"
#include "platform/testsupport/RunCommand.h"

namespace {

std::string hex(const unsigned char *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

enum class Feed { AtOnce, ByteByByte, OddChunks };

template <typename Ctx>
std::string digestOf(Ctx *(*create)(), void (*update)(Ctx *, const void *, size_t), void (*finalize)(Ctx *),
                     void (*digest)(const Ctx *, unsigned char *), void (*destroy)(Ctx *), size_t digestSize,
                     const std::string &data, Feed feed)
{
    Ctx *ctx = create();
    EXPECT_NE(ctx, nullptr);
    if (feed == Feed::AtOnce) {
        update(ctx, data.data(), data.size());
    } else {
        const size_t step = feed == Feed::ByteByByte ? 1 : 37;
        for (size_t i = 0; i < data.size(); i += step) {
            update(ctx, data.data() + i, std::min(step, data.size() - i));
        }
    }
    finalize(ctx);
    unsigned char out[32];
    digest(ctx, out);
    destroy(ctx);
    return hex(out, digestSize);
}

std::string sha1(const std::string &data, Feed feed)
{
    return digestOf(jv_sha1_create, jv_sha1_update, jv_sha1_finalize, jv_sha1_digest, jv_sha1_destroy,
                    JV_SHA1_DIGEST_SIZE, data, feed);
}

std::string sha256(const std::string &data, Feed feed)
{
    return digestOf(jv_sha256_create, jv_sha256_update, jv_sha256_finalize, jv_sha256_digest, jv_sha256_destroy,
                    JV_SHA256_DIGEST_SIZE, data, feed);
}

std::string tool(const std::string &command, const std::string &path)
{
    const jvtest::CommandResult result = jvtest::runCommand(command + " " + path);
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.output.substr(0, result.output.find(' '));
}

std::string tempPath(const std::string &name)
{
    const char *root = std::getenv("JV_STATE_ROOT");
    return std::string(root ? root : "/tmp") + "/" + name;
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string openssl(const EVP_MD *md, const std::string &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &length, md, nullptr), 1);
    return hex(out, length);
}

// Both digests run once on the SHA extensions (where the CPU has them) and once portable.
class JvSha : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            setenv("JVLIB_NO_SHA_EXTENSIONS", "1", 1);
        } else {
            unsetenv("JVLIB_NO_SHA_EXTENSIONS");
        }
    }
    void TearDown() override { unsetenv("JVLIB_NO_SHA_EXTENSIONS"); }
};

const std::string kMillionA(1000000, 'a');

}  // namespace

TEST_P(JvSha, Fips180ExampleVectors)
{
    struct Case {
        std::string message, sha1, sha256;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        for (Feed feed : {Feed::AtOnce, Feed::ByteByByte, Feed::OddChunks}) {
            EXPECT_EQ(sha1(c.message, feed), c.sha1) << c.message.substr(0, 20);
            EXPECT_EQ(sha256(c.message, feed), c.sha256) << c.message.substr(0, 20);
        }
    }
}

TEST_P(JvSha, RandomMillionAndThreeBytesMatchCoreutils)
{
    std::string data(1000003, '\0');
    std::mt19937 rng(20240613);
    for (char &c : data) {
        c = static_cast<char>(rng() & 0xFF);
    }
    const std::string path = tempPath("random.bin");
    writeFile(path, data);
    const std::string expected256 = tool("sha256sum", path);
    const std::string expected1 = tool("sha1sum", path);
    ASSERT_EQ(expected256.size(), 64u);
    ASSERT_EQ(expected1.size(), 40u);
    for (Feed feed : {Feed::AtOnce, Feed::ByteByByte, Feed::OddChunks}) {
        EXPECT_EQ(sha256(data, feed), expected256);
        EXPECT_EQ(sha1(data, feed), expected1);
    }
}

TEST_P(JvSha, PaddingAtBlockBoundariesMatchesCoreutils)
{
    // 55 bytes pad within the block; 56 and 63 need a second padding block; 64, 119, 120, 128
    // cross whole blocks.
    for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u}) {
        std::string data(length, '\0');
        for (size_t i = 0; i < length; i++) {
            data[i] = static_cast<char>('A' + i % 26);
        }
        const std::string path = tempPath("pad.bin");
        writeFile(path, data);
        EXPECT_EQ(sha256(data, Feed::AtOnce), tool("sha256sum", path)) << length;
        EXPECT_EQ(sha1(data, Feed::ByteByByte), tool("sha1sum", path)) << length;
    }
}

TEST_P(JvSha, EveryLengthMatchesOpenSsl)
{
    // Lengths 0..200 cover every buffered position and one to four blocks; the large ones
    // many blocks in one call. The odd chunks leave blocks at unaligned addresses.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; n++) {
        lengths.push_back(n);
    }
    for (size_t n : {4095u, 4096u, 65537u, 1u << 20}) {
        lengths.push_back(n);
    }
    std::mt19937 rng(7);
    for (size_t length : lengths) {
        std::string data(length, '\0');
        for (char &c : data) {
            c = static_cast<char>(rng() & 0xFF);
        }
        const std::string expected1 = openssl(EVP_sha1(), data);
        const std::string expected256 = openssl(EVP_sha256(), data);
        for (Feed feed : {Feed::AtOnce, Feed::OddChunks}) {
            EXPECT_EQ(sha1(data, feed), expected1) << length;
            EXPECT_EQ(sha256(data, feed), expected256) << length;
        }
    }
}

TEST_P(JvSha, StreamingRules)
{
    unsigned char digest[32];
    // Digest right after create: the initial chaining values, big-endian.
    jvsha256 *s256 = jv_sha256_create();
    jv_sha256_digest(s256, digest);
    EXPECT_EQ(hex(digest, 32), "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19");
    jvsha1 *s1 = jv_sha1_create();
    jv_sha1_digest(s1, digest);
    EXPECT_EQ(hex(digest, 20), "67452301efcdab8998badcfe10325476c3d2e1f0");

    // Before finalize, digest is the chaining value after the last whole block: 10 bytes
    // are still buffered, so it has not moved.
    jv_sha256_update(s256, "0123456789", 10);
    jv_sha256_digest(s256, digest);
    EXPECT_EQ(hex(digest, 32), "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19");

    // Finalize, digest twice (digest changes nothing), then init and the same message again.
    jv_sha256_init(s256);
    jv_sha256_update(s256, "abc", 3);
    jv_sha256_finalize(s256);
    jv_sha256_digest(s256, digest);
    const std::string first = hex(digest, 32);
    jv_sha256_digest(s256, digest);
    EXPECT_EQ(hex(digest, 32), first);
    EXPECT_EQ(first, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Finalize does not reset: more input continues from the padded state.
    jv_sha256_update(s256, "more", 4);
    jv_sha256_finalize(s256);
    jv_sha256_digest(s256, digest);
    EXPECT_NE(hex(digest, 32), first);

    jv_sha256_init(s256);
    jv_sha256_update(s256, "abc", 3);
    jv_sha256_finalize(s256);
    jv_sha256_digest(s256, digest);
    EXPECT_EQ(hex(digest, 32), first);

    jv_sha1_update(s1, "abc", 3);
    jv_sha1_finalize(s1);
    jv_sha1_init(s1);
    jv_sha1_update(s1, "abc", 3);
    jv_sha1_finalize(s1);
    jv_sha1_digest(s1, digest);
    EXPECT_EQ(hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    jv_sha256_destroy(s256);
    jv_sha1_destroy(s1);
}

INSTANTIATE_TEST_SUITE_P(Paths, JvSha, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Portable" : "CpuExtensions";
                         });
