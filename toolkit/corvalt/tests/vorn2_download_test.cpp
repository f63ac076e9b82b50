// The update server's requests and the archive transfer against the Python test update
// server (testfixtures/update/update_server.py): URLs and User-Agent as the server logged
// them, 503 hints and the options retry loop on a fake sleep, a cut transfer resumed at an
// entry boundary, completion by copy and by single-file fetch. Files checked with sha256sum.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "jvlib/jvmalloc.h"
#include "jvlib/jvvorn2.h"
#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"
#include "toolkit/corvalt/tests/vorn2_test_files.h"

extern "C" {
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
}

namespace {

using vorn2test::put;
using vorn2test::random_bytes;
using vorn2test::slurp;


// Offsets where entries of an archive end.
std::vector<uint64_t> boundaries(const std::string &archive)
{
    // An entry is a 28-byte head, then a name, then its data. The head holds the data size
    // big-endian in bytes 8 to 15 and the name length in bytes 24 to 27. With a 5-byte name and
    // 100 bytes of data, the entry starting at 0 ends at 28 + 5 + 100 = 133, where the next one
    // starts.
    std::vector<uint64_t> ends;
    uint64_t at = 0;
    // The loop ends once fewer than 28 bytes are left, so the head reads stay inside the string
    // and an empty archive gives an empty vector.
    while (at + 28 <= archive.size()) {
        uint64_t size = 0;
        // Each byte goes through unsigned char because a plain char may be signed: 0x80 would
        // widen to a negative number and set the upper bits of the sum.
        for (int k = 8; k < 16; k++)
            size = size << 8 | static_cast<unsigned char>(archive[at + k]);
        uint32_t name = 0;
        for (int k = 24; k < 28; k++)
            name = name << 8 | static_cast<unsigned char>(archive[at + k]);
        at += 28 + name + size;
        ends.push_back(at);
    }
    return ends;
}

// The seconds asked for by the retry loop, in call order. It is a global because the sleep hook is
// a plain function without a context argument.
std::vector<uint32_t> waits;
void fake_sleep(unsigned seconds) { waits.push_back(seconds); }

// A client that holds version 1 of chanA and a server that offers version 2. SetUp puts version 1
// in the data folder and keeps its parsed header in prev_. A test then calls version2() to publish
// the archive and header it needs, runs a transfer, and checks the data folder and the request
// log.
class Vorn2Download : public vorn2test::ServerTest {
protected:
    void SetUp() override
    {
        StartServer();
        src_ = dir_ + "/src";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + srv_ + "/chanA/2 " + data_ + "/chanA/1 " + src_ + "/1 " + src_ +
                                     "/2")
                      .exitCode,
                  0);
        // version 1 held; version 2 changes a.bin (patch) and z.dat, keeps k.txt, adds n.txt
        std::string a = random_bytes(300000, 1), a2 = a;
        // Every 991st byte moves by 3, so 303 of the 300000 bytes differ (k = 0 to 299282) and the
        // length stays the same. The two versions are close enough for a patch to make sense.
        for (size_t k = 0; k < a2.size(); k += 991)
            a2[k] = static_cast<char>(a2[k] + 3);
        put(src_ + "/1/a.bin", a);
        put(src_ + "/1/k.txt", random_bytes(50000, 2));
        put(src_ + "/1/z.dat", random_bytes(100000, 3));
        put(src_ + "/2/a.bin", a2);
        // Same size and seed as in version 1, so that the digest is the same and the held copy can
        // stand in for the file.
        put(src_ + "/2/k.txt", random_bytes(50000, 2));
        put(src_ + "/2/z.dat", random_bytes(120000, 4));
        put(src_ + "/2/n.txt", random_bytes(80000, 5));
        // Version 2's files are stored under their SHA-256 digest, the name a single-file request
        // asks for. sha256sum prints the 64 hex digits before the file name, and cut keeps just
        // those.
        ASSERT_EQ(jvtest::runCommand("cp " + src_ + "/1/* " + data_ + "/chanA/1/ && cd " + src_ +
                                     "/2 && for f in *; do cp $f " + srv_ + "/files/$(sha256sum $f | cut -c1-64); done")
                      .exitCode,
                  0);
        // This run is for its header h1.json, the source of prev_. The archive goes to dir_,
        // outside the server's folder.
        ASSERT_EQ(writer(1, "", dir_ + "/ar1",
                         "plain:" + src_ + "/1/a.bin plain:" + src_ + "/1/k.txt plain:" + src_ + "/1/z.dat"),
                  0);
        prev_ = jvvorn2_header_parse(slurp(dir_ + "/h1.json").c_str());
        ASSERT_NE(prev_, nullptr);
        put(srv_ + "/list.json", "{\"updates\":[{\"type\":\"chanA\",\"version\":2,\"cookie\":\"c1\"}]}");
        // The id has to match the archive name that version2() writes, since download_with_options
        // builds its URL from it.
        put(srv_ + "/chanA/2/options.json", "{\"vorn2ar1\":{\"id\":\"ar2\",\"size\":1}}");
        v_ = jv_vorn2_create();
        ASSERT_NE(v_, nullptr);
        ASSERT_EQ(jv_vorn2_set_datadir_utf8(v_, data_.c_str()), 0);
        ASSERT_EQ(jv_vorn2_set_url_utf8(v_, base_.c_str()), 0);
    }
    void TearDown() override
    {
        jvvorn2_header_destroy(prev_);
        jv_vorn2_destroy(v_);
        // The hook is global to the process. Left set, it would make the retry loop of a later
        // test record waits instead of sleeping. TearDown also runs after a failed ASSERT, which a
        // reset at the end of a test body would miss.
        jvvorn2_sleep_hook = nullptr;
        waits.clear();
        // Comes last because it deletes dir_ with the data folder that v_ was working on.
        StopServer();
    }
    // The fixture writer: header dir_/h<version>.json, archive at the given path.
    int writer(int version, const std::string &, const std::string &archive, const std::string &specs)
    {
        return make_archive("chanA", version, dir_ + "/h" + std::to_string(version) + ".json", archive, specs);
    }
    // Version 2's archive from these specs; its header is served and returned parsed.
    jvvorn2_header *version2(const std::string &specs)
    {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. The
        // caller owns the returned header and destroys it.
        EXPECT_EQ(writer(2, "", srv_ + "/archives/ar2", specs), 0);
        put(srv_ + "/chanA/2/header.json", slurp(dir_ + "/h2.json"));
        return jvvorn2_header_parse(slurp(dir_ + "/h2.json").c_str());
    }
    std::string all_specs()
    {
        // The order here is the order of the entries in the archive: a.bin, k.txt, z.dat, n.txt.
        // AbortMidEntryKeepsTheLastBoundary counts on it for its threshold.
        return "bsdiff:" + src_ + "/1/a.bin:" + src_ + "/2/a.bin plain:" + src_ + "/2/k.txt bzip2:" + src_ +
               "/2/z.dat plain:" + src_ + "/2/n.txt";
    }
    void expect_version2_complete()
    {
        // Both folders are entered first and the names given without a path, so the two outputs
        // are equal exactly when digests and names agree. A missing file drops its line and shows
        // up as a difference.
        const std::string sums = "sha256sum a.bin k.txt z.dat n.txt";
        EXPECT_EQ(jvtest::runCommand("cd " + data_ + "/chanA/2 && " + sums).output,
                  jvtest::runCommand("cd " + src_ + "/2 && " + sums).output);
        // A finished transfer leaves neither a resume state nor temporary files, and the channel's
        // header.json is then the served text byte for byte.
        EXPECT_FALSE(std::ifstream(data_ + "/chanA/dnld_state.json").good());
        EXPECT_EQ(jvtest::runCommand("ls " + data_ + "/chanA/2 | grep -c jvvorn2_tempfile_").output, "0\n");
        EXPECT_EQ(slurp(data_ + "/chanA/header.json"), slurp(dir_ + "/h2.json"));
    }
    std::string src_;
    jvvorn2 *v_ = nullptr;
    jvvorn2_header *prev_ = nullptr;
};

// One test makes all its requests first and then reads the log once, so the order of the calls
// below is the order of the expected lines.
TEST_F(Vorn2Download, UrlsAndUserAgentAsTheServerSeesThem)
{
    put(srv_ + "/chanA/2/header.json", slurp(dir_ + "/h1.json"));
    // chanA is listed twice to show that the first match wins: version 2 with its cookie, not
    // version 3.
    put(srv_ + "/list.json", "{\"updates\":[{\"type\":\"other\",\"version\":9},{\"type\":\"chanA\",\"version\":2,"
                             "\"cookie\":\"c1\"},{\"type\":\"chanA\",\"version\":3},{\"version\":4}]}");
    jvjson *json = nullptr;
    ASSERT_EQ(jvvorn2_fetch_update_list(v_, &json), 0);
    jvvorn2_update update{};
    ASSERT_EQ(jvvorn2_update_find(json, "chanA", &update), 1);
    EXPECT_EQ(update.version, 2);
    EXPECT_STREQ(update.cookie, "c1");
    EXPECT_EQ(jvvorn2_update_find(json, "missing", &update), 0);
    ASSERT_EQ(jvvorn2_update_find(json, "N/A", &update), 1); // an entry without a type reads as "N/A"
    EXPECT_EQ(update.version, 4);
    jv_json_destroy(json);
    // Registered out of order on purpose: the second list request names them sorted, as a;b;c,
    // while the first one, with no channel registered, sent a dash.
    for (const char *c : {"b", "a", "c"})
        ASSERT_EQ(jv_vorn2_channel_register_utf8(v_, c), 0);
    ASSERT_EQ(jv_vorn2_append_user_agent_utf8(v_, "App", "2.0", "beta"), 0);
    ASSERT_EQ(jvvorn2_fetch_update_list(v_, &json), 0);
    jv_json_destroy(json);
    char *text = nullptr;
    ASSERT_EQ(jvvorn2_fetch_header(v_, "chanA", 2, "c1", &text), 0);
    EXPECT_EQ(std::string(text), slurp(srv_ + "/chanA/2/header.json"));
    jv_free(text);
    ASSERT_EQ(jvvorn2_fetch_options(v_, "chanA", 2, "c1", 1, "c0", &json, nullptr), 0);
    jv_json_destroy(json);
    // a cookie that would add path segments is refused before any request
    for (const char *bad : {"a;b", "a/b", "a?b", "a#b", "a%2f", "a b", "a\x01"}) {
        // Both the wanted version's cookie and the held version's cookie are checked, the first
        // through the header request and the second through the options request.
        EXPECT_EQ(jvvorn2_fetch_header(v_, "chanA", 2, bad, &text), 22) << bad;
        EXPECT_EQ(jvvorn2_fetch_options(v_, "chanA", 2, "c1", 1, bad, &json, nullptr), 22) << bad;
    }
    const auto lines = requests();
    // Two lists, one header and one options request. The fourteen refused calls above (seven
    // cookies, two calls each) added no line.
    ASSERT_EQ(lines.size(), 4u);
    const std::vector<std::string> paths = {"u;t=-", "u;t=a;b;c", "h;t=chanA;v=2;c=c1", "o;t=chanA;v=2;c=c1;pv=1;pc=c0"};
    for (size_t k = 0; k < paths.size(); k++)
        EXPECT_EQ(lines[k]["path"], paths[k]);
    EXPECT_EQ(lines[0]["user_agent"], "jvvorn2/1.1.78 (Linux; amd64)");
    EXPECT_EQ(lines[1]["user_agent"], "jvvorn2/1.1.78 (Linux; amd64) App/2.0 (beta)");
}

// A fault and the error that each of the three fetches has to return for it. A 503 is told apart
// from other failures for the header and the options, but not for the list.
struct StatusCase {
    const char *fault;
    jv_error list, header, options;
};

TEST_F(Vorn2Download, StatusTableAndRetryAfter)
{
    const std::vector<StatusCase> cases = {
        {"{\"status\":503,\"retry_after\":\"45\"}", 211, 115, 115},
        {"{\"status\":500}", 211, 211, 211},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.fault);
        put(srv_ + "/faults.json", std::string("{\"\":") + c.fault + "}");
        jvjson *json = nullptr;
        char *text = nullptr;
        uint32_t hint = 0;
        EXPECT_EQ(jvvorn2_fetch_update_list(v_, &json), c.list);
        EXPECT_EQ(jvvorn2_fetch_header(v_, "chanA", 2, "c1", &text), c.header);
        EXPECT_EQ(jvvorn2_fetch_options(v_, "chanA", 2, "c1", -1, nullptr, &json, &hint), c.options);
        // Both pointers started as null and a failed fetch leaves them so, which is why this loop
        // has nothing to free.
        EXPECT_EQ(json, nullptr);
        EXPECT_EQ(text, nullptr);
    }
    // not JSON: the list 209, the options 208
    jvtest::runCommand("rm " + srv_ + "/faults.json");
    put(srv_ + "/list.json", "not json");
    put(srv_ + "/chanA/2/options.json", "<html>");
    jvjson *json = nullptr;
    EXPECT_EQ(jvvorn2_fetch_update_list(v_, &json), 209);
    EXPECT_EQ(jvvorn2_fetch_options(v_, "chanA", 2, "c1", -1, nullptr, &json, nullptr), 208);
    // the hint: 5 and 100000 give 10, 45 gives 45, none gives 10
    const std::vector<std::pair<std::string, uint32_t>> hints = {
        {",\"retry_after\":\"5\"", 10}, {",\"retry_after\":\"100000\"", 10}, {",\"retry_after\":\"45\"", 45}, {"", 10}};
    // The extra text is spliced into the fault object behind the status. An empty one leaves a
    // bare 503 without a Retry-After header.
    for (const auto &[extra, expected] : hints) {
        put(srv_ + "/faults.json", "{\"o;\":{\"status\":503" + extra + "}}");
        // Set back to 0 in every round, so that a hint kept from the round before cannot pass for
        // a new one.
        uint32_t hint = 0;
        EXPECT_EQ(jvvorn2_fetch_options(v_, "chanA", 2, "c1", -1, nullptr, &json, &hint), 115);
        EXPECT_EQ(hint, expected) << extra;
    }
}

// The loop makes ten requests and sleeps between them, hence nine waits and none after the last. A
// hint of 45 is used as it is, and 600 is cut to 60.
TEST_F(Vorn2Download, OptionsLoopWaitsTheClampedHint)
{
    jvvorn2_sleep_hook = fake_sleep;
    for (const auto &[hint, wait] : std::vector<std::pair<const char *, uint32_t>>{{"45", 45}, {"600", 60}}) {
        put(srv_ + "/faults.json", std::string("{\"o;\":{\"status\":503,\"retry_after\":\"") + hint + "\"}}");
        // The log grows over the life of the server, so it is removed to let each round count from
        // zero.
        jvtest::runCommand("rm -f " + srv_ + "/requests.log");
        waits.clear();
        jvjson *json = nullptr;
        EXPECT_EQ(jvvorn2_fetch_options_retrying(v_, "chanA", 2, "c1", -1, nullptr, &json), 115);
        // The parentheses matter: this is nine elements of the value wait, where braces would make
        // a vector of the two numbers.
        EXPECT_EQ(waits, std::vector<uint32_t>(9, wait));
        EXPECT_EQ(requests().size(), 10u);
    }
    // a success ends the loop at once
    jvtest::runCommand("rm -f " + srv_ + "/faults.json " + srv_ + "/requests.log");
    waits.clear();
    jvjson *json = nullptr;
    EXPECT_EQ(jvvorn2_fetch_options_retrying(v_, "chanA", 2, "c1", -1, nullptr, &json), 0);
    jv_json_destroy(json);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(requests().size(), 1u);
}

// A transfer cut at 40% keeps its files and records the last entry boundary; the next one
// asks for the rest with a range and completes.
TEST_F(Vorn2Download, CutTransferResumesAtAnEntryBoundary)
{
    jvvorn2_header *h = version2(all_specs());
    ASSERT_NE(h, nullptr);
    const std::string archive = slurp(srv_ + "/archives/ar2");
    const auto ends = boundaries(archive);
    // Checks the test's own parser first: if the last entry ends exactly at the archive's end, the
    // offsets in ends can be relied on below.
    ASSERT_EQ(ends.back(), archive.size());
    put(srv_ + "/faults.json", "{\"f/ar2\":{\"cut_after\":" + std::to_string(archive.size() * 4 / 10) + "}}");
    const std::string url = base_ + "f/ar2";
    EXPECT_NE(jvvorn2_download_archive(v_, url.c_str(), 0, h, archive.size(), prev_), 0);
    auto state = nlohmann::json::parse(slurp(data_ + "/chanA/dnld_state.json"));
    const uint64_t handled = state["handled"];
    EXPECT_GT(handled, 0u);
    // The + 1 allows a boundary that falls exactly on the cut. No more than the bytes sent can
    // count as handled.
    EXPECT_LT(handled, archive.size() * 4 / 10 + 1);
    EXPECT_NE(std::find(ends.begin(), ends.end(), handled), ends.end());
    EXPECT_EQ(state["version"], 2);
    EXPECT_EQ(state["prevversion"], 1);
    // The state keeps the content URL without the archive's own part, so base_ is expected and not
    // url.
    EXPECT_EQ(state["contenturl"], base_);
    // The fault must go before the second call, or the resumed transfer would be answered under it
    // as well.
    jvtest::runCommand("rm " + srv_ + "/faults.json");
    ASSERT_EQ(jvvorn2_download_archive(v_, url.c_str(), 0, h, archive.size(), prev_), 0);
    const auto lines = requests();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]["range"].is_null());
    EXPECT_EQ(lines[1]["range"], "bytes=" + std::to_string(handled) + "-");
    expect_version2_complete();
    jvvorn2_header_destroy(h);
}

// A link, a second name or another user's file planted where the client writes (the patch
// file of the channel folder) is refused; the file it reaches keeps its bytes.
TEST_F(Vorn2Download, PlantedLinkOrHardLinkAtAnOutputIsNotWrittenThrough)
{
    jvvorn2_header *h = version2(all_specs());
    ASSERT_NE(h, nullptr);
    const std::string archive = slurp(srv_ + "/archives/ar2");
    const std::string victim = dir_ + "/victim";
    const std::string patch = data_ + "/chanA/patch.bsdiff";
    // A symbolic link, a hard link, and a separate file that keeps the foreign owner through cp
    // -p. In the third case the victim is out of reach, so the check on the patch path is the one
    // that counts.
    for (const char *plant : {"ln -s", "ln", "cp -p"}) {
        SCOPED_TRACE(plant);
        put(victim, "precious");
        // Giving a file to another user takes root rights; without them the test stops here.
        ASSERT_EQ(jvtest::runCommand("chown 65533 " + victim + " && rm -f " + patch + " && " + plant + " " + victim +
                                     " " + patch)
                      .exitCode,
                  0);
        // The result is not checked: the test is about the bytes on disk, whatever the transfer
        // returns.
        jvvorn2_download_archive(v_, (base_ + "f/ar2").c_str(), 0, h, archive.size(), prev_);
        EXPECT_EQ(slurp(victim), "precious");
        EXPECT_EQ(slurp(patch), "precious");  // the planted thing itself is not written either
        // The resume state goes too, so that the next round starts its transfer from the
        // beginning.
        jvtest::runCommand("rm -f " + patch + " " + victim + " " + data_ + "/chanA/dnld_state.json");
    }
    jvvorn2_header_destroy(h);
}

// State files that do not fit this transfer bring no range request: another content URL,
// another version or held version, nothing handled, a damaged file.
TEST_F(Vorn2Download, StatesThatDoNotFitAreIgnored)
{
    jvvorn2_header *h = version2(all_specs());
    const std::string archive = slurp(srv_ + "/archives/ar2");
    // A real boundary is used as the offset, so in the first three states a single wrong field is
    // the reason for not resuming.
    const std::string first = std::to_string(boundaries(archive)[0]), here = "\"" + base_ + "\"";
    const std::vector<std::string> states = {
        "{\"version\":2,\"prevversion\":1,\"handled\":" + first + ",\"contenturl\":\"http://elsewhere.test/\"}",
        "{\"version\":3,\"prevversion\":1,\"handled\":" + first + ",\"contenturl\":" + here + "}",
        "{\"version\":2,\"prevversion\":0,\"handled\":" + first + ",\"contenturl\":" + here + "}",
        "{\"version\":2,\"prevversion\":1,\"handled\":0,\"contenturl\":" + here + "}",
        "{\"version\":2,\"prevversion\":1,\"handled\":-5,\"contenturl\":" + here + "}",
        "{\"version\":2,\"prevversion\":1,\"handl",
    };
    const std::string url = base_ + "f/ar2";
    for (const std::string &state : states) {
        SCOPED_TRACE(state);
        // Each round must start without version 2, since the round before completed it. The old
        // log goes as well, so that one request can be expected.
        jvtest::runCommand("rm -rf " + data_ + "/chanA/2 " + data_ + "/chanA/header.json* " + srv_ + "/requests.log");
        put(data_ + "/chanA/dnld_state.json", state);
        ASSERT_EQ(jvvorn2_download_archive(v_, url.c_str(), 0, h, archive.size(), prev_), 0);
        // ASSERT, because the next line indexes the first request. One request also means that no
        // file had to be fetched on its own.
        ASSERT_EQ(requests().size(), 1u);
        EXPECT_TRUE(requests()[0]["range"].is_null());
        expect_version2_complete();
    }
    jvvorn2_header_destroy(h);
}

// Files the archive left out: an unchanged one is copied from the held version, a changed
// one is fetched by exactly one request for its digest.
TEST_F(Vorn2Download, MissingFilesCompleteByCopyAndByDigest)
{
    jvvorn2_header *h = version2("bsdiff:" + src_ + "/1/a.bin:" + src_ + "/2/a.bin absent:" + src_ +
                                 "/2/k.txt bzip2:" + src_ + "/2/z.dat absent:" + src_ + "/2/n.txt");
    const std::string n_sha = jvtest::runCommand("sha256sum " + src_ + "/2/n.txt").output.substr(0, 64);
    const std::string url = base_ + "f/ar2";
    ASSERT_EQ(jvvorn2_download_archive(v_, url.c_str(), 0, h, 1, prev_), 0);
    const auto lines = requests();
    // Two lines for two missing files: n.txt has its own request, and k.txt has none because its
    // copy came from version 1.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["path"], "f/ar2");
    EXPECT_EQ(lines[1]["path"], "f/" + n_sha);
    expect_version2_complete();
    jvvorn2_header_destroy(h);
}

// What the download callback needs beyond the options, passed through its void pointer. The
// headers are borrowed: the test destroys one and TearDown the other.
struct OptionsDownload {
    std::string base;
    jvvorn2_header *header, *prev;
};

// Called by the retry loop with the options it fetched. It turns the archive id into a URL under
// f/ and hands back the transfer's result, which decides whether the loop goes on. Options without
// an id give 208.
jv_error download_with_options(jvvorn2 *vorn2, jvjson *options, void *data)
{
    auto *with = static_cast<OptionsDownload *>(data);
    const char *id = nullptr;
    // The path is a variadic list ended by a null pointer. The cast is needed because a bare NULL
    // may be passed as an integer of another width.
    if (jv_json_fetch_string(options, &id, "vorn2ar1", "id", (const char *)NULL) != 0)
        return 208;
    const std::string url = with->base + "f/" + id;
    return jvvorn2_download_archive(vorn2, url.c_str(), 0, with->header, 1, with->prev);
}

// A missing archive is retried with the same or fresh options, ten downloads at most.
TEST_F(Vorn2Download, MissingArchiveRetriesTenDownloads)
{
    jvvorn2_header *h = version2(all_specs());
    OptionsDownload with{base_, h, prev_};
    // The key is the start of a path, so f/ also covers f/ar2, while the options requests are
    // still answered.
    put(srv_ + "/faults.json", "{\"f/\":{\"status\":404}}");
    EXPECT_EQ(jvvorn2_fetch_version_retrying(v_, "chanA", 2, "c1", 1, "c0", download_with_options, &with), -1);
    size_t archives = 0, options = 0;
    for (const auto &line : requests()) {
        const std::string path = line["path"];
        // A comparison adds 0 or 1. The rfind from position 0 below is a test for the prefix
        // alone.
        archives += path == "f/ar2";
        options += path.rfind("o;", 0) == 0;
    }
    // The number of downloads is exact, but the options count is a range because one set of
    // options may serve several downloads.
    EXPECT_EQ(archives, 10u);
    EXPECT_GE(options, 1u);
    EXPECT_LE(options, 10u);
    EXPECT_FALSE(std::ifstream(data_ + "/chanA/dnld_state.json").good()); // no state for a 404
    // served: one options request, one archive
    jvtest::runCommand("rm " + srv_ + "/faults.json " + srv_ + "/requests.log");
    EXPECT_EQ(jvvorn2_fetch_version_retrying(v_, "chanA", 2, "c1", 1, "c0", download_with_options, &with), 0);
    EXPECT_EQ(requests().size(), 2u);
    expect_version2_complete();
    jvvorn2_header_destroy(h);
}

// "handled" beyond 2 GiB is read back whole: the range asks for the right offset.
TEST_F(Vorn2Download, ResumeOffsetBeyondTwoGiB)
{
    jvvorn2_header *h = version2(all_specs());
    // 3000000000 is above 2147483647, the largest signed 32-bit value; cut to that width it would
    // read as -1294967296.
    put(data_ + "/chanA/dnld_state.json",
        "{\"version\":2,\"prevversion\":1,\"handled\":3000000000,\"contenturl\":\"" + base_ + "\"}");
    const std::string url = base_ + "f/ar2";
    // The offset lies far behind the end of this small archive, so the result is left open and
    // only the first request is examined.
    jvvorn2_download_archive(v_, url.c_str(), 0, h, 1, prev_);
    ASSERT_GE(requests().size(), 1u);
    EXPECT_EQ(requests()[0]["range"], "bytes=3000000000-");
    jvvorn2_header_destroy(h);
}

// A server that ignores the range sends the whole archive: it is parsed from offset 0, and
// an interruption then records a boundary of the archive, not one shifted by the old offset.
TEST_F(Vorn2Download, WholeArchiveDespiteRangeCountsFromZero)
{
    jvvorn2_header *h = version2(all_specs());
    const std::string archive = slurp(srv_ + "/archives/ar2");
    const auto ends = boundaries(archive);
    // A fitting state at the first boundary makes the client send a range, which the fault below
    // tells the server to ignore.
    put(data_ + "/chanA/dnld_state.json", "{\"version\":2,\"prevversion\":1,\"handled\":" +
                                              std::to_string(ends[0]) + ",\"contenturl\":\"" + base_ + "\"}");
    put(srv_ + "/faults.json", "{\"f/ar2\":{\"ignore_range\":true,\"cut_after\":" +
                                   std::to_string(archive.size() * 6 / 10) + "}}");
    const std::string url = base_ + "f/ar2";
    EXPECT_NE(jvvorn2_download_archive(v_, url.c_str(), 0, h, archive.size(), prev_), 0);
    EXPECT_EQ(requests()[0]["range"], "bytes=" + std::to_string(ends[0]) + "-");
    auto state = nlohmann::json::parse(slurp(data_ + "/chanA/dnld_state.json"));
    const uint64_t handled = state["handled"];
    // With boundaries at 100, 220 and 400, a client that still added the old offset 100 would
    // record 320 instead of 220, which is no boundary.
    EXPECT_NE(std::find(ends.begin(), ends.end(), handled), ends.end()) << handled;
    EXPECT_LE(handled, archive.size() * 6 / 10);
    jvvorn2_header_destroy(h);
}

// The same requests over HTTPS, the server's certificate from a test CA given as the only
// trust anchor.
TEST_F(Vorn2Download, UpdateListOverHttps)
{
    const std::string pki = dir_ + "/pki";
    ASSERT_EQ(jvtest::runCommand("mkdir -p " + pki + " && cd " + pki +
                                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                                 "-subj /CN=TestCA 2>/dev/null && openssl req -newkey rsa:2048 -nodes -keyout srv.key "
                                 "-out srv.csr -subj /CN=127.0.0.1 2>/dev/null && printf "
                                 "'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > ext && openssl "
                                 "x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 "
                                 "-extfile ext 2>/dev/null")
                  .exitCode,
              0);
    // A second server on the same folder, with its own port file. It serves the same list.json,
    // and requests() reads its log too. The shell prints the background process id for the kill
    // below.
    auto started = jvtest::runCommand(std::string("python3 ") + JV_SOURCE_DIR +
                                      "/testfixtures/update/update_server.py " + srv_ + " " + dir_ + "/tlsport --tls " +
                                      pki + "/srv.pem " + pki + "/srv.key >/dev/null 2>&1 & echo $!");
    const pid_t tls_server = std::stoi(started.output);
    // the server writes its port file once it listens (a minute on a loaded machine)
    for (int k = 0; k < 3000 && !std::ifstream(dir_ + "/tlsport").good(); k++)
        usleep(20000);
    const std::string https = "https://127.0.0.1:" + slurp(dir_ + "/tlsport") + "/";
    ASSERT_EQ(jv_vorn2_set_url_utf8(v_, https.c_str()), 0);
    ASSERT_EQ(jv_vorn2_set_ca_filename_utf8(v_, (pki + "/ca.pem").c_str()), 0);
    jvjson *json = nullptr;
    EXPECT_EQ(jvvorn2_fetch_update_list(v_, &json), 0);
    int64_t version = 0;
    // The path reads as updates, then array index 0, then version. version starts at 0, so a
    // failed read cannot look like the expected 2.
    EXPECT_EQ(jv_json_fetch_int64(json, &version, "updates", "#", 0UL, "version", (const char *)NULL), 0);
    EXPECT_EQ(version, 2);
    jv_json_destroy(json);
    // StopServer ends just the process in server_, so this one is ended here, before the last
    // ASSERT can leave the test.
    kill(tls_server, SIGTERM);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0]["path"], "u;t=-");
}

// Lets the test's thread abort while the transfer is held still inside its progress callback.
// reached goes from the transfer to the test, aborted goes back. asked keeps this to one round,
// since setting a promise twice throws.
struct AbortHandshake {
    uint64_t threshold;
    bool asked = false;
    std::promise<void> reached, aborted;
};

// Runs on the transfer's thread. The first call at or past the threshold reports and blocks until
// the abort has been made; other calls return 0 at once and let the transfer go on.
jv_error abort_midway(uint64_t done, int64_t, void *data)
{
    auto *handshake = static_cast<AbortHandshake *>(data);
    if (!handshake->asked && done >= handshake->threshold) {
        handshake->asked = true;
        handshake->reached.set_value();
        handshake->aborted.get_future().wait(); // the abort comes from the test's thread
    }
    return 0;
}

// An abort from another thread in the middle of an entry ends the transfer with 125 and
// records the end of the last complete entry.
TEST_F(Vorn2Download, AbortMidEntryKeepsTheLastBoundary)
{
    jvvorn2_header *h = version2(all_specs());
    const std::string archive = slurp(srv_ + "/archives/ar2");
    const auto ends = boundaries(archive);
    // With this hook every stopwatch reading is 1000 ms after the last, so the time the client
    // sees does not depend on the speed of the machine.
    jvvorn2_stopwatch_hook = vorn2test::a_second_per_call;
    AbortHandshake handshake;
    // a.bin and k.txt make 300000 + 50000 = 350000 bytes, and z.dat takes the sum to 470000, so
    // 400000 falls within z.dat.
    handshake.threshold = 400000; // output bytes: inside the third entry
    jv_vorn2_set_progress_callback(v_, abort_midway, &handshake);
    const std::string url = base_ + "f/ar2";
    // The async policy is required: a deferred call would not start before get(), and the wait for
    // reached would never end.
    std::future<jv_error> result = std::async(std::launch::async, [&] {
        return jvvorn2_download_archive(v_, url.c_str(), 0, h, archive.size(), prev_);
    });
    handshake.reached.get_future().wait();
    // The abort comes before the release. The other way round, the transfer could run to its end
    // before the abort arrived.
    jv_vorn2_abort(v_);
    handshake.aborted.set_value();
    EXPECT_EQ(result.get(), 125);
    // Reset after get() has waited for the transfer, which may read the hook until then.
    jvvorn2_stopwatch_hook = nullptr;
    auto state = nlohmann::json::parse(slurp(data_ + "/chanA/dnld_state.json"));
    const uint64_t handled = state["handled"];
    EXPECT_NE(std::find(ends.begin(), ends.end(), handled), ends.end()) << handled;
    EXPECT_GT(handled, 0u);
    EXPECT_LT(handled, archive.size());
    // The channel's header.json appears when a version is complete, so after an abort it must not
    // be there.
    EXPECT_FALSE(std::ifstream(data_ + "/chanA/header.json").good());
    jvvorn2_header_destroy(h);
}

} // namespace
