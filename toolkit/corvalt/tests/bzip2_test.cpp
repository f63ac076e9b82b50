// bzip2 decompression against streams made by Debian's bzip2, and the BSDIFF40 applier
// against Debian's bsdiff (and patches built by python3's bz2 and struct where a patch
// must be wrong on purpose).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jvlib/jvbspatch.h"
#include "jvlib/jvbzip2.h"
#include "lib/c/tests/jvlog_capture.h"
#include "platform/testsupport/RunCommand.h"

extern "C" {
#include "toolkit/corvalt/jvbspatch/jvbspatch_internal.h"
}

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/jvbzip2XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        d_ = pattern;
    }
    void TearDown() override { jvtest::runCommand("rm -rf " + d_); }
    void run(const std::string &command)
    {
        auto r = jvtest::runCommand("cd " + d_ + " && " + command + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    }
    std::string d_;
};

// Compressed bytes served from memory in pieces of at most `piece`.
struct Source {
    std::string bytes;
    size_t at = 0;
    size_t piece = 65536;
};

int source(jvbzip2 *, void *buffer, int room, void *data)
{
    auto *s = static_cast<Source *>(data);
    size_t n = std::min({size_t(room), s->bytes.size() - s->at, s->piece});
    memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    return int(n);
}

int sink(jvbzip2 *, const void *bytes, int count, void *data)
{
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), size_t(count));
    return count;
}

class JvBzip2 : public Folder {
protected:
    void SetUp() override
    {
        Folder::SetUp();
        // text-like and random parts: several bzip2 blocks of both kinds
        run("python3 -c 'import random; r = random.Random(7); "
            "open(\"f\", \"wb\").write(bytes(r.randrange(256) for _ in range(300000)) + b\"line of text\\n\" * 60000)' "
            "&& bzip2 -kc f > f.bz2");
        plain_ = read_file(d_ + "/f");
        packed_ = read_file(d_ + "/f.bz2");
        ASSERT_GT(plain_.size(), 1000000u);
        h_ = jv_bzip2_create();
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override
    {
        jv_bzip2_destroy(h_);
        Folder::TearDown();
    }
    // Pull mode with reads of `room` bytes and source pieces of `piece`: what came out, and
    // the error after the last read.
    std::string pull(const std::string &packed, size_t room, size_t piece, jv_error *error)
    {
        Source s{packed, 0, piece};
        EXPECT_EQ(jv_bzip2_decompress_from_callback(h_, source, &s), 0);
        std::string out;
        std::vector<char> buffer(room);
        for (;;) {
            size_t n = jv_bzip2_read(h_, buffer.data(), room);
            out.append(buffer.data(), n);
            if (n < room)
                break;
        }
        *error = jv_bzip2_get_error(h_);
        return out;
    }
    std::string plain_, packed_;
    jvbzip2 *h_ = nullptr;
};

TEST_F(JvBzip2, PullModeReadsTheWholeStream)
{
    jv_error error = 0;
    EXPECT_EQ(pull(packed_, plain_.size() + 100, 65536, &error), plain_); // one read
    EXPECT_EQ(error, 204);
    char byte;
    EXPECT_EQ(jv_bzip2_read(h_, &byte, 1), 0u);
    EXPECT_EQ(jv_bzip2_get_error(h_), 204);
    EXPECT_EQ(pull(packed_, 24, 1000, &error), plain_); // 24-byte reads, small source pieces
    EXPECT_EQ(error, 204);
    EXPECT_EQ(jv_bzip2_read(h_, &byte, 1), 0u);
    EXPECT_EQ(jv_bzip2_get_error(h_), 204);
}

TEST_F(JvBzip2, PushModeDeliversTheWholeStream)
{
    for (size_t piece : {size_t(1), size_t(65536)}) {
        std::string out;
        ASSERT_EQ(jv_bzip2_decompress_to_callback(h_, sink, &out), 0);
        size_t at = 0;
        while (at < packed_.size()) {
            size_t n = std::min(piece, packed_.size() - at);
            size_t consumed = jv_bzip2_write(h_, packed_.data() + at, n);
            at += consumed;
            if (consumed < n)
                break;
        }
        EXPECT_EQ(at, packed_.size()) << piece;
        EXPECT_EQ(jv_bzip2_get_error(h_), 204) << piece;
        EXPECT_TRUE(out == plain_) << piece;
    }
    // into a file, with bytes after the stream left unconsumed
    FILE *file = fopen((d_ + "/out").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(jv_bzip2_decompress_to_file(h_, file), 0);
    std::string more = packed_ + "trailing bytes";
    EXPECT_EQ(jv_bzip2_write(h_, more.data(), more.size()), packed_.size());
    EXPECT_EQ(jv_bzip2_get_error(h_), 204);
    EXPECT_EQ(jv_bzip2_write(h_, "x", 1), 0u);
    EXPECT_EQ(jv_bzip2_get_error(h_), 204);
    fclose(file);
    run("cmp f out");
}

TEST_F(JvBzip2, DamagedStreamsGive22)
{
    std::string flipped = packed_;
    flipped[flipped.size() / 2] ^= 0x10;
    std::string cut = packed_.substr(0, packed_.size() / 2);
    const struct {
        const char *what;
        const std::string *bytes;
    } cases[] = {{"bit flipped", &flipped}, {"truncated", &cut}};
    for (const auto &c : cases) {
        jv_error error = 0;
        std::string out = pull(*c.bytes, 4096, 65536, &error);
        EXPECT_EQ(error, 22) << c.what;
        EXPECT_LT(out.size(), plain_.size()) << c.what;
        if (c.bytes == &cut) // a cut stream's output is a true prefix (a flipped bit spoils its whole block)
            EXPECT_TRUE(out == plain_.substr(0, out.size())) << c.what;
    }
    std::string out;
    ASSERT_EQ(jv_bzip2_decompress_to_callback(h_, sink, &out), 0);
    size_t consumed = jv_bzip2_write(h_, flipped.data(), flipped.size());
    EXPECT_EQ(jv_bzip2_get_error(h_), 22);
    EXPECT_LT(consumed, flipped.size());
    // a call out of order
    jvbzip2 *idle = jv_bzip2_create();
    char byte;
    EXPECT_EQ(jv_bzip2_read(idle, &byte, 1), 0u);
    EXPECT_EQ(jv_bzip2_get_error(idle), 22);
    EXPECT_EQ(jv_bzip2_write(idle, "x", 1), 0u);
    EXPECT_EQ(jv_bzip2_get_error(idle), 22);
    jv_bzip2_destroy(idle);
}

TEST(JvBspatchNumbers, SignMagnitudeTable)
{
    const struct {
        unsigned char bytes[8];
        int64_t value;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{1, 0, 0, 0, 0, 0, 0, 0}, 1},
        {{1, 0, 0, 0, 0, 0, 0, 0x80}, -1},
        {{0, 0, 0, 0, 0, 0, 0, 0x80}, 0},
        {{0x34, 0x12, 0, 0, 0, 0, 0, 0}, 0x1234},
        {{0, 0, 0, 0, 1, 0, 0, 0x80}, -(int64_t(1) << 32)},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, INT64_MAX},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, -INT64_MAX}, // not two's complement -1
    };
    for (const auto &c : cases)
        EXPECT_EQ(jv_bspatch_offtin(c.bytes), c.value);
}

class JvBspatch : public Folder {};

TEST_F(JvBspatch, RandomPairsMatchBsdiff)
{
    // twenty pairs of up to 4 MiB (bsdiff cannot map an empty old file): new is old with
    // pieces changed, inserted and removed; the last pair is the large one
    run("python3 -c '\n"
        "import random\n"
        "r = random.Random(11)\n"
        "for k in range(20):\n"
        "    size = (4 << 20) - 1 if k == 19 else r.choice([2, 1, 100, 4096, 65536, 70000, r.randrange(1 << 20)])\n"
        "    old = bytearray(r.getrandbits(8) for _ in range(min(size, 4096))) * (size // 4096 + 1)\n"
        "    old = old[:size]\n"
        "    new = bytearray(old)\n"
        "    for _ in range(r.randrange(1, 20)):\n"
        "        at = r.randrange(len(new) + 1)\n"
        "        op = r.randrange(3)\n"
        "        piece = bytes(r.getrandbits(8) for _ in range(r.randrange(1, 3000)))\n"
        "        if op == 0: new[at:at] = piece\n"
        "        elif op == 1: del new[at:at + len(piece)]\n"
        "        else: new[at:at + len(piece)] = piece\n"
        "    open(\"old%d\" % k, \"wb\").write(old)\n"
        "    open(\"new%d\" % k, \"wb\").write(new[:4 << 20])\n"
        "' && seq 0 19 | xargs -P 3 -I K bsdiff oldK newK patchK");
    for (int k = 0; k < 20; k++) {
        std::string n = std::to_string(k);
        run(std::string(JV_BSPATCH_CLI) + " old" + n + " out" + n + " patch" + n + " && cmp new" + n + " out" + n);
    }
}

// Patches written by python3 (struct for the numbers, bz2 for the blocks), some broken.
class JvBspatchCrafted : public Folder {
protected:
    // entries: "(diff, extra, seek), ..." in python syntax; diff and extra bytes as python
    // expressions.
    void craft(const std::string &name, const std::string &entries, const std::string &diff,
               const std::string &extra, long new_size)
    {
        run("python3 -c '\n"
            "import bz2, struct\n"
            "def num(v): return struct.pack(\"<Q\", abs(v) | (1 << 63 if v < 0 else 0))\n"
            "ctrl = b\"\".join(num(a) + num(b) + num(c) for a, b, c in [" + entries + "])\n"
            "c, d, e = bz2.compress(ctrl), bz2.compress(" + diff + "), bz2.compress(" + extra + ")\n"
            "open(\"" + name + "\", \"wb\").write(b\"BSDIFF40\" + num(len(c)) + num(len(d)) + num(" +
            std::to_string(new_size) + ") + c + d + e)\n'");
    }
    int apply(const std::string &old_file, const std::string &patch)
    {
        jvbspatch *context = jv_bspatch_create();
        int result = jv_bspatch_patch_utf8(context, (d_ + "/" + old_file).c_str(), (d_ + "/new").c_str(),
                                           (d_ + "/" + patch).c_str());
        jv_bspatch_destroy(context);
        return result;
    }
};

TEST_F(JvBspatchCrafted, RunsMustFitTheOldAndTheNewFile)
{
    run("head -c 100 /dev/urandom > old100 && head -c 10 /dev/urandom > old10");
    // diff bytes of 1 add to the old bytes; the seek goes back 50, the next run re-reads them
    craft("good", "(60, 4, -50), (40, 0, 0)", "b\"\\x01\" * 100", "b\"XYZW\"", 104);
    EXPECT_EQ(apply("old100", "good"), 0);
    std::string old = read_file(d_ + "/old100"), expected;
    for (int k = 0; k < 60; k++)
        expected += char(old[k] + 1);
    expected += "XYZW";
    for (int k = 10; k < 50; k++)
        expected += char(old[k] + 1);
    EXPECT_EQ(read_file(d_ + "/new"), expected);

    JvLogCapture log;
    EXPECT_EQ(apply("old10", "good"), -1); // the diff run reaches past the old file's end
    EXPECT_TRUE(log.contains("Error reading 60 bytes of old data")) << log.all();

    const struct {
        const char *entries;
        long new_size;
    } corrupt[] = {
        {"(-1, 0, 0)", 100},   // negative diff
        {"(0, -1, 0)", 100},   // negative extra
        {"(101, 0, 0)", 100},  // more than the new file holds
        {"(60, 50, 0)", 100},  // extra beyond it
        {"(10, 0, -20)", 100}, // a seek before the old file's start
    };
    for (const auto &c : corrupt) {
        craft("bad", c.entries, "b\"\\x00\" * 200", "b\"E\" * 100", c.new_size);
        EXPECT_EQ(apply("old100", "bad"), -1) << c.entries;
    }
    // an oversized run is refused before any of it is written
    craft("bad", "(101, 0, 0)", "b\"\\x00\" * 200", "b\"\"", 100);
    EXPECT_EQ(apply("old100", "bad"), -1);
    EXPECT_EQ(read_file(d_ + "/new"), "");
}

TEST_F(JvBspatchCrafted, HeaderAndEndings)
{
    run("head -c 100 /dev/urandom > old");
    craft("empty", "", "b\"\"", "b\"\"", 0); // no control entries: an empty new file
    EXPECT_EQ(apply("old", "empty"), 0);
    EXPECT_EQ(read_file(d_ + "/new"), "");
    craft("short", "(10, 0, 0)", "b\"\\x00\" * 10", "b\"\"", 50); // fewer bytes than announced: still 0
    EXPECT_EQ(apply("old", "short"), 0);
    EXPECT_EQ(read_file(d_ + "/new"), read_file(d_ + "/old").substr(0, 10));
    JvLogCapture log;
    run("printf 'BSDIFF41' > magic && head -c 40 /dev/zero >> magic && head -c 20 /dev/zero > tiny");
    EXPECT_EQ(apply("old", "magic"), -1);
    EXPECT_TRUE(log.contains("the patch file did not start with magic 'BSDIFF40'"));
    EXPECT_EQ(apply("old", "tiny"), -1);
    EXPECT_EQ(apply("old", "missing"), -1);
}

} // namespace
