// The update archive stream: archives written by the fixture's Python writer (payloads by
// the real bzip2 and bsdiff) fed in every split, checked with sha256sum; hostile and
// damaged entries built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jvlib/jvvorn2.h"
#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/vorn2_test_files.h"

extern "C" {
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
}

namespace {

using vorn2test::put;
using vorn2test::random_bytes;
using vorn2test::slurp;


bool exists(const std::string &path) { return std::ifstream(path).good(); }

std::string sha256sum(const std::string &path)
{
    auto r = jvtest::runCommand("sha256sum " + path);
    return r.output.substr(0, 64);
}

std::string sha_of(const std::string &bytes, const std::string &scratch)
{
    put(scratch, bytes);
    return sha256sum(scratch);
}

// One entry: magic, 64-bit big-endian size, tag, name length, name, data.
std::string entry(const std::string &tag, const std::string &name, const std::string &data, uint32_t namelength)
{
    std::string e = "VORN2AR1";
    uint64_t size = data.size();
    for (int k = 7; k >= 0; k--)
        e.push_back(static_cast<char>(size >> (8 * k)));
    e += tag;
    for (int k = 3; k >= 0; k--)
        e.push_back(static_cast<char>(namelength >> (8 * k)));
    return e + name + data;
}
std::string entry(const std::string &tag, const std::string &name, const std::string &data)
{
    return entry(tag, name, data, static_cast<uint32_t>(name.size()));
}
const std::string PLAIN("PLAIN\0\0\0", 8), BZIP2("BZIP2\0\0\0", 8), BSDIFF("BSDIFF40", 8);

class Vorn2Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/jvvorn2sXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        data_ = dir_ + "/data";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + data_ + "/chanA/1 " + dir_ + "/src").exitCode, 0);
        v_ = jv_vorn2_create();
        ASSERT_NE(v_, nullptr);
        ASSERT_EQ(jv_vorn2_set_datadir_utf8(v_, data_.c_str()), 0);
    }
    void TearDown() override
    {
        finish();
        jv_vorn2_destroy(v_);
        jvtest::runCommand("rm -rf " + dir_);
    }
    // A fresh transfer into version 2 with this header text (and version 1 held when given).
    void begin(const std::string &header, const std::string &prev = "", int peer = 0)
    {
        finish();
        jvtest::runCommand("rm -rf " + data_ + "/chanA/2");
        d_ = {};
        d_.vorn2 = v_;
        d_.header = jvvorn2_header_parse(header.c_str());
        ASSERT_NE(d_.header, nullptr);
        if (!prev.empty()) {
            d_.prevheader = jvvorn2_header_parse(prev.c_str());
            ASSERT_NE(d_.prevheader, nullptr);
        }
        d_.sha256 = jv_sha256_create();
        d_.peer = peer;
        d_.state = JVVORN2_STREAM_ENTRY_HEADER;
    }
    void finish()
    {
        jvvorn2_stream_forget_file(&d_);
        jvvorn2_header_destroy(d_.header);
        jvvorn2_header_destroy(d_.prevheader);
        if (d_.sha256 != nullptr)
            jv_sha256_destroy(d_.sha256);
        d_ = {};
    }
    jv_error feed(const std::string &bytes, const std::vector<size_t> &chunks)
    {
        size_t at = 0, k = 0;
        while (at < bytes.size()) {
            size_t n = chunks.empty() ? bytes.size() : std::min(chunks[k++ % chunks.size()], bytes.size() - at);
            jv_error e = jvvorn2_stream_body(bytes.data() + at, n, &d_);
            if (e != 0)
                return e;
            at += n;
        }
        return 0;
    }
    std::string header(const std::string &files, int version = 2)
    {
        return "{\"type\":\"chanA\",\"version\":" + std::to_string(version) +
               ",\"title\":\"T\",\"cookie\":\"c\",\"files\":[" + files + "]}";
    }
    static std::string file(const std::string &name, size_t size, const std::string &sha)
    {
        return "{\"filename\":\"" + name + "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" + sha + "\"}";
    }
    std::string dir_, data_;
    jvvorn2 *v_ = nullptr;
    jvvorn2_download d_ = {};
};

// PLAIN, BZIP2, a BSDIFF40 patch against the held version and an empty file, fed unsplit,
// at every split of the first 64 bytes and in 5/20/3-byte chunks: every file verifies and
// the handled count is the archive's length.
TEST_F(Vorn2Stream, WriterArchiveVerifiesAtEverySplit)
{
    const std::string src = dir_ + "/src/";
    std::string old_a = random_bytes(300000, 1), new_a = old_a;
    for (size_t k = 0; k < new_a.size(); k += 997)
        new_a[k] = static_cast<char>(new_a[k] + 1);
    new_a += random_bytes(5000, 9);
    put(data_ + "/chanA/1/a.bin", old_a);
    put(src + "old_a.bin", old_a);
    put(src + "a.bin", new_a);
    put(src + "b.txt", random_bytes(70000, 2));
    put(src + "c.dat", random_bytes(200000, 3));
    put(src + "e.empty", "");
    const std::string prev = header(file("a.bin", old_a.size(), sha_of(old_a, dir_ + "/s")), 1);
    auto made = jvtest::runCommand(std::string("python3 ") + JV_SOURCE_DIR +
                                   "/testfixtures/update/make_archive.py --type chanA --version 2 --header " + dir_ +
                                   "/h.json --archive " + dir_ + "/ar bsdiff:" + src + "old_a.bin:" + src +
                                   "a.bin plain:" + src + "b.txt bzip2:" + src + "c.dat plain:" + src + "e.empty");
    ASSERT_EQ(made.exitCode, 0);
    const std::string archive = slurp(dir_ + "/ar"), json = slurp(dir_ + "/h.json");
    std::vector<std::vector<size_t>> splits = {{}, {5, 20, 3}};
    for (size_t s = 1; s <= 64; s++)
        splits.push_back({s, archive.size()});
    const std::string sums = "sha256sum a.bin b.txt c.dat e.empty";
    const std::string expected_sums = jvtest::runCommand("cd " + src + " && " + sums).output;
    ASSERT_EQ(std::count(expected_sums.begin(), expected_sums.end(), '\n'), 4);
    for (const auto &chunks : splits) {
        SCOPED_TRACE(chunks.empty() ? std::string("whole") : std::to_string(chunks[0]));
        begin(json, prev);
        ASSERT_EQ(feed(archive, chunks), 0);
        EXPECT_EQ(d_.handled, archive.size());
        EXPECT_EQ(d_.verifiedfiles, 4u);
        EXPECT_EQ(d_.state, static_cast<unsigned>(JVVORN2_STREAM_ENTRY_HEADER));
        EXPECT_EQ(jvtest::runCommand("cd " + data_ + "/chanA/2 && " + sums).output, expected_sums);
        EXPECT_FALSE(exists(data_ + "/chanA/patch.bsdiff"));
    }
}

struct BadCase {
    const char *what;
    std::string archive;
    int peer;
    jv_error expected;
    uint64_t handled;
};

// Damaged and out-of-bounds entries end the transfer with the listed error; the handled
// count stays at the last complete entry.
TEST_F(Vorn2Stream, DamagedEntriesTable)
{
    const std::string body = random_bytes(40000, 4), sha = sha_of(body, dir_ + "/s");
    put(dir_ + "/body", body);
    ASSERT_EQ(jvtest::runCommand("bzip2 -k " + dir_ + "/body").exitCode, 0);
    const std::string bz = slurp(dir_ + "/body.bz2");
    std::string flipped = bz;
    flipped[bz.size() / 2] = static_cast<char>(flipped[bz.size() / 2] ^ 0x10);
    const std::string good = entry(PLAIN, sha, body);
    std::string badmagic = good;
    badmagic[0] = 'X';
    const std::vector<BadCase> cases = {
        {"bad magic", badmagic, 0, 22, 0},
        {"unknown tag", entry(std::string("GZIP\0\0\0\0", 8), sha, body), 0, 22, 0},
        {"zero name length", entry(PLAIN, "", body, 0), 0, 22, 0},
        {"name length 257", entry(PLAIN, std::string(257, 'a'), body), 0, 22, 0},
        {"truncated bzip2", entry(BZIP2, sha, bz.substr(0, bz.size() - 20)), 0, 22, 0},
        {"bit-flipped bzip2", entry(BZIP2, sha, flipped), 0, 22, 0},
        {"bytes after the bzip2 end", entry(BZIP2, sha, bz + "zz"), 0, 22, 0},
        {"bzip2 from a peer", entry(BZIP2, sha, bz), 1, 22, 0},
        {"more entries than files", good + entry(PLAIN, std::string(64, 'b'), "x"), 0, 22, good.size()},
        {"peer: size other than the header's", entry(PLAIN, sha, body + "x"), 1, 22, 0},
        {"peer: unknown name", entry(PLAIN, std::string(64, 'c'), "x"), 1, 22, 0},
        {"patch without a held version", entry(BSDIFF, sha + "_from_" + std::string(64, 'd'), "BSDIFF40"), 0, 22, 0},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.what);
        begin(header(file("body", body.size(), sha)), "", c.peer);
        EXPECT_EQ(feed(c.archive, {7}), c.expected);
        EXPECT_EQ(d_.handled, c.handled);
    }
    // bad magic is found after exactly the 28 header bytes
    begin(header(file("body", body.size(), sha)));
    EXPECT_EQ(feed(badmagic, {}), 22);
    EXPECT_EQ(d_.received, 28u);
    // 256 is the longest name: accepted, and skipped as absent
    begin(header(file("body", body.size(), sha) + "," + file("other", 1, std::string(64, '0'))));
    EXPECT_EQ(feed(entry(PLAIN, std::string(256, 'a'), "abc") + good, {}), 0);
    EXPECT_EQ(d_.verifiedfiles, 1u);
}

// A digest mismatch: from the server the file stays unverified and the transfer goes on;
// from a peer it is deleted and the transfer ends with 22.
TEST_F(Vorn2Stream, WrongDigestServerKeepsPeerDeletes)
{
    const std::string body = random_bytes(1000, 5), other = std::string(64, 'e');
    const std::string json = header(file("f", body.size(), other));
    begin(json);
    EXPECT_EQ(feed(entry(PLAIN, other, body), {100}), 0);
    EXPECT_EQ(d_.verifiedfiles, 0u);
    EXPECT_EQ(d_.handled, 28 + 64 + body.size());
    EXPECT_TRUE(exists(data_ + "/chanA/2/f"));
    begin(json, "", 1);
    EXPECT_EQ(feed(entry(PLAIN, other, body), {100}), 22);
    EXPECT_FALSE(exists(data_ + "/chanA/2/f"));
    EXPECT_EQ(d_.handled, 0u);
}

// An empty entry completes at once, even as the archive's last bytes.
TEST_F(Vorn2Stream, EmptyEntryCompletesAtOnce)
{
    const std::string empty_sha = sha_of("", dir_ + "/s");
    begin(header(file("empty", 0, empty_sha)));
    const std::string archive = entry(PLAIN, empty_sha, "");
    ASSERT_EQ(feed(archive, {}), 0);
    EXPECT_EQ(d_.handled, archive.size());
    EXPECT_EQ(d_.verifiedfiles, 1u);
    EXPECT_EQ(d_.output, nullptr);
    ASSERT_TRUE(exists(data_ + "/chanA/2/empty"));
    EXPECT_EQ(slurp(data_ + "/chanA/2/empty"), "");
}

// Entry names reach paths only as digests: with combined diff updates on, names that are
// no digest are dropped and write nothing; a real digest makes an intermediate file.
TEST_F(Vorn2Stream, OnlyDigestsNameFiles)
{
    jv_vorn2_allow_combined_diff_updates(v_);
    const std::string body = random_bytes(500, 6), sha = sha_of(body, dir_ + "/s");
    const std::string old_sha = std::string(64, 'a');
    const std::vector<std::string> hostile = {
        entry(PLAIN, "../x", "evil"),
        entry(BZIP2, "../../y", "evil"),
        entry(PLAIN, std::string(64, 'A'), "evil"),
        entry(BSDIFF, "../z_from_" + old_sha, "evil"),
        entry(BSDIFF, sha + "_from_../" + old_sha, "evil"),
    };
    for (const std::string &e : hostile) {
        begin(header(file("f", 1, std::string(64, 'f'))), header("", 1));
        EXPECT_EQ(feed(e, {3}), 0);
        EXPECT_EQ(d_.handled, e.size());
        auto listing = jvtest::runCommand("find " + dir_ + " -type f ! -name s");
        EXPECT_EQ(listing.output, "");
    }
    begin(header(file("f", 1, std::string(64, 'f'))));
    ASSERT_EQ(feed(entry(PLAIN, sha, body), {}), 0);
    const std::string temp = data_ + "/chanA/2/" JVVORN2_TEMPFILE_PREFIX + sha;
    ASSERT_TRUE(exists(temp));
    EXPECT_EQ(sha256sum(temp), sha);
    EXPECT_EQ(d_.verifiedfiles, 1u);
    EXPECT_EQ(d_.expectedfiles, 1u); // the intermediate file joined the expected count
}

} // namespace
