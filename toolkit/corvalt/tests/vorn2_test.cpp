// The update-channel client's handle, exports, version headers, local versions list and
// progress accounting. Clock and stopwatch are moved through the module's test hooks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jvlib/jvmalloc.h"
#include "jvlib/jvvorn2.h"
#include "jvlib/jvwchar.h"
#include "lib/c/net/jvhttp_internal.h"
#include "lib/c/tests/jvlog_capture.h"
#include "platform/testsupport/RunCommand.h"

extern "C" {
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
}

namespace {

// These tests drive a client handle directly, through its exported functions and its internal
// ones, and then inspect the handle's fields, its linked lists and the files it writes. Most use
// the fixture's handle, whose data folder is a fresh temporary directory; the UTF-16 test adds a
// second handle and compares the two. Time comes from the file-level variables here, which the
// fake clock and stopwatch return once a test installs them as hooks. The hooks are global to the
// module, so TearDown takes them out again. Progress tests record callback arguments in a Calls
// object and steer the client through its answer field.
int64_t fake_now;
int64_t fake_time() { return fake_now; }
uint32_t fake_ms;
// Counts reads, so that a test can show the stopwatch is left alone while no callback is set.
unsigned stopwatch_reads;
uint32_t fake_stopwatch()
{
    stopwatch_reads++;
    return fake_ms;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The converted string is allocated by the library; it is copied and then released with jv_free.
// The text must be valid UTF-8, so the malformed case further down builds its UTF-16 array by
// hand.
std::u16string wide(const std::string &text)
{
    char16_t *w = jv_wchar_from_utf8(text.c_str());
    std::u16string out(w);
    jv_free(w);
    return out;
}

// Names come back in list order, which lets callers check the sorting as well as the contents. The
// cast relies on the list link being at the start of the channel struct.
std::vector<std::string> channel_names(jvvorn2 *v)
{
    std::vector<std::string> names;
    for (jvlistlink *l = v->channels->head; l != nullptr; l = l->next)
        names.push_back(reinterpret_cast<jvvorn2_channel *>(l)->name);
    return names;
}

// The files argument is pasted in as raw JSON, so a caller can pass an empty list or deliberately
// malformed entries. The output has no spaces, and the store test compares it byte for byte with
// the file on disk.
std::string header_json(const std::string &type, int64_t version, const std::string &files)
{
    return "{\"type\":\"" + type + "\",\"version\":" + std::to_string(version) +
           ",\"title\":\"T\",\"cookie\":\"ck\",\"files\":[" + files + "]}";
}

class JvVorn2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/jvvorn2XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        v_ = jv_vorn2_create();
        ASSERT_NE(v_, nullptr);
        ASSERT_EQ(jv_vorn2_set_datadir_utf8(v_, dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // The handle may be null here, since one test destroys it itself and clears the pointer.
        jv_vorn2_destroy(v_);
        // Without this reset a later test in the same process would still run on the fake clock.
        jvvorn2_time_hook = nullptr;
        jvvorn2_stopwatch_hook = nullptr;
        jvtest::runCommand("rm -rf " + dir_);
    }
    std::string dir_;
    jvvorn2 *v_ = nullptr;
};

TEST_F(JvVorn2, ExportTable)
{
    // A URL without a final slash gains one, and one that has it is kept as it is. A scheme other
    // than http or https gives 22.
    EXPECT_EQ(jv_vorn2_set_url_utf8(v_, "http://h"), 0);
    EXPECT_STREQ(v_->url, "http://h/");
    EXPECT_EQ(jv_vorn2_set_url_utf8(v_, "ftp://h"), 22);
    EXPECT_STREQ(v_->url, "http://h/"); // the old URL stays
    EXPECT_EQ(jv_vorn2_set_url_utf8(v_, "https://h/x/"), 0);
    EXPECT_STREQ(v_->url, "https://h/x/");
    EXPECT_EQ(jv_vorn2_set_content_url_utf8(v_, "https://c"), 0);
    EXPECT_STREQ(v_->content_url, "https://c/");
    EXPECT_EQ(jv_vorn2_set_content_url_utf8(v_, "file:///c"), 22);
    EXPECT_STREQ(v_->content_url, "https://c/");
    // Null is a valid content URL and clears the setting, unlike a refused scheme, which keeps the
    // old value.
    EXPECT_EQ(jv_vorn2_set_content_url_utf8(v_, nullptr), 0);
    EXPECT_EQ(v_->content_url, nullptr);

    // The data folder is treated the opposite way to the URLs: all its trailing slashes go, so a
    // path made of slashes alone ends up empty.
    EXPECT_EQ(jv_vorn2_set_datadir_utf8(v_, "a///"), 0);
    EXPECT_STREQ(v_->datadir, "a");
    EXPECT_EQ(jv_vorn2_set_datadir_utf8(v_, "///"), 0);
    EXPECT_STREQ(v_->datadir, "");

    EXPECT_EQ(jv_vorn2_append_user_agent_utf8(v_, "App", "2.0", "beta"), 0);
    // A version or a comment without a product is refused with 22.
    EXPECT_EQ(jv_vorn2_append_user_agent_utf8(v_, nullptr, "3.0", nullptr), 22);
    EXPECT_EQ(jv_vorn2_append_user_agent_utf8(v_, nullptr, nullptr, "c"), 22);
    EXPECT_STREQ(v_->user_agent_product, "App"); // a refused change keeps all three
    EXPECT_STREQ(v_->user_agent_version, "2.0");
    EXPECT_STREQ(v_->user_agent_comment, "beta");
    EXPECT_EQ(jv_vorn2_append_user_agent_utf8(v_, "Other", nullptr, nullptr), 0);
    EXPECT_STREQ(v_->user_agent_product, "Other"); // replaced together
    EXPECT_EQ(v_->user_agent_version, nullptr);
    EXPECT_EQ(v_->user_agent_comment, nullptr);

    // Registering in the order b, a, c and reading back a, b, c shows that the list is kept sorted
    // by name.
    for (const char *name : {"b", "a", "c"})
        EXPECT_EQ(jv_vorn2_channel_register_utf8(v_, name), 0) << name;
    // A name already present gives 17 and is not added twice, as the next check on the list shows.
    EXPECT_EQ(jv_vorn2_channel_register_utf8(v_, "a"), 17);
    EXPECT_EQ(channel_names(v_), (std::vector<std::string>{"a", "b", "c"}));
    // The refused names cover a path step upwards, an empty name, a space, a slash and a non-ASCII
    // letter.
    for (const char *name : {"../x", "", "a b", "a/b", "ü"})
        EXPECT_EQ(jv_vorn2_channel_register_utf8(v_, name), 22) << name;
    // The two lengths mark the limit: 256 characters are accepted and 257 are refused.
    EXPECT_EQ(jv_vorn2_channel_register_utf8(v_, std::string(257, 'x').c_str()), 22);
    EXPECT_EQ(jv_vorn2_channel_register_utf8(v_, std::string(256, 'x').c_str()), 0);
    jv_vorn2_channel_unregister_all(v_);
    EXPECT_TRUE(channel_names(v_).empty());

    EXPECT_EQ(jv_vorn2_set_peerwave_discovery_address(v_, "239.1.2.3"), 0);
    EXPECT_STREQ(v_->peerwave.discovery_address, "239.1.2.3");
    jv_vorn2_set_peerwave_port(v_, 4242);
    EXPECT_EQ(v_->peerwave.port, 4242u);
    jv_vorn2_allow_combined_diff_updates(v_);
    EXPECT_EQ(v_->allow_combined_diff_updates, 1);
}

// Each UTF-16 twin leaves the handle as its UTF-8 form does.
TEST_F(JvVorn2, WideTwinsForward)
{
    // The second handle takes the UTF-16 calls while the fixture's handle takes the same values as
    // UTF-8, so each result and field can be compared directly.
    jvvorn2 *w = jv_vorn2_create();
    ASSERT_NE(w, nullptr);
    const struct {
        const char *url;
    } urls[] = {{"http://h"}, {"ftp://h"}, {"https://ü.example/x"}};
    // The refused ftp URL comes second, so both handles must still hold the first one after it.
    // The last URL has a non-ASCII letter, which would expose a conversion that copies code units
    // without encoding them.
    for (const auto &u : urls) {
        EXPECT_EQ(jv_vorn2_set_url_wchar(w, wide(u.url).c_str()), jv_vorn2_set_url_utf8(v_, u.url)) << u.url;
        EXPECT_STREQ(w->url, v_->url);
        EXPECT_EQ(jv_vorn2_set_content_url_wchar(w, wide(u.url).c_str()), jv_vorn2_set_content_url_utf8(v_, u.url));
        EXPECT_STREQ(w->content_url, v_->content_url);
    }
    EXPECT_EQ(jv_vorn2_set_datadir_wchar(w, wide("d//").c_str()), jv_vorn2_set_datadir_utf8(v_, "d//"));
    EXPECT_STREQ(w->datadir, v_->datadir);
    EXPECT_EQ(jv_vorn2_append_user_agent_wchar(w, wide("P").c_str(), wide("1").c_str(), nullptr),
              jv_vorn2_append_user_agent_utf8(v_, "P", "1", nullptr));
    EXPECT_STREQ(w->user_agent_product, "P");
    EXPECT_STREQ(w->user_agent_version, "1");
    EXPECT_EQ(jv_vorn2_append_user_agent_wchar(w, nullptr, wide("1").c_str(), nullptr), 22);
    // The sequence goes through three outcomes on both handles: two new names, the duplicate b,
    // and a name that is not allowed.
    for (const char *name : {"b", "a", "b", "../x"})
        EXPECT_EQ(jv_vorn2_channel_register_wchar(w, wide(name).c_str()), jv_vorn2_channel_register_utf8(v_, name))
            << name;
    EXPECT_EQ(channel_names(w), channel_names(v_));
    EXPECT_EQ(jv_vorn2_set_ca_filename_wchar(w, wide("/ca.pem").c_str()), 0);
    EXPECT_STREQ(w->jvhttp->preparereq->ca_file, "/ca.pem");
    EXPECT_EQ(jv_vorn2_set_ca_path_wchar(w, wide("/cas").c_str()), 0);
    EXPECT_STREQ(w->jvhttp->preparereq->ca_path, "/cas");
    EXPECT_EQ(jv_vorn2_set_proxy_with_auth_wchar(w, wide("proxy").c_str(), 3128, wide("u").c_str(),
                                                 wide("p").c_str()),
              0);
    EXPECT_STREQ(w->jvhttp->preparereq->proxy_host, "proxy");
    EXPECT_STREQ(w->jvhttp->preparereq->proxy_user, "u");
    // a lone surrogate is no text: the twin's own value, nothing forwarded
    const char16_t bad[] = {u'h', 0xD800, 0};
    EXPECT_EQ(jv_vorn2_set_url_wchar(w, bad), 12);
    EXPECT_STREQ(w->url, v_->url);
    // The failure value depends on the function: the data folder setter returns -1, where the URL
    // and channel functions return 12.
    EXPECT_EQ(jv_vorn2_set_datadir_wchar(w, bad), -1);
    EXPECT_EQ(jv_vorn2_channel_register_wchar(w, bad), 12);
    // The fixture destroys only its own handle, so this one is released here.
    jv_vorn2_destroy(w);
}

TEST_F(JvVorn2, AbortIsClearedByTheNextOperationAndDestroyStopsSharing)
{
    jv_vorn2_abort(v_);
    EXPECT_EQ(v_->abort.load(), 1);
    // Starting an operation clears the abort flag, so an abort requested earlier does not stop the
    // operation that follows.
    jvvorn2_operation_begin(v_);
    EXPECT_EQ(v_->abort.load(), 0);
    // Static storage lets the captureless lambda below reach the counter. It is set to 0
    // separately because a static keeps its value if the test is repeated in one process.
    static int stops;
    stops = 0;
    v_->peerwave.server_stop = [](jvvorn2 *) { stops++; };
    jv_vorn2_destroy(v_);
    // Clearing the pointer keeps TearDown from destroying the same handle a second time.
    v_ = nullptr;
    EXPECT_EQ(stops, 1);
}

TEST_F(JvVorn2, HeaderTable)
{
    // A well-formed digest member shared by the cases, so that a refused case fails for its own
    // reason and not for its digest.
    const std::string sha = "\"sha256\":\"" + std::string(64, 'a') + "\"";
    // Some neighbouring cases mark the limits. A size of -1 is accepted, while 4294967296, which
    // is 2 to the power 32, and a size given as a string are not. A path part may be "." but not
    // "..", may not contain a slash and must be a string; an empty path list is fine.
    const struct {
        std::string json;
        bool parses;
    } cases[] = {
        {header_json("main", 3, ""), true}, // empty "files"
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":-1," + sha + "}"), true},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":1,\"path\":[\"x\",\".\"]," + sha + "}"), true},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":1,\"path\":[]," + sha + "}"), true},
        {header_json("main", 3, "{\"filename\":\"a/b\",\"size\":1," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"a\\\\b\",\"size\":1," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"..\",\"size\":1," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\".\",\"size\":1," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"\",\"size\":1," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":1,\"path\":[\"..\"]," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":1,\"path\":[\"x/y\"]," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":1,\"path\":[7]," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":\"1\"," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":4294967296," + sha + "}"), false},
        {header_json("main", 3, "{\"filename\":\"f\",\"size\":1}"), false}, // no digest
        {header_json("../c", 3, ""), false},
        {header_json("", 3, ""), false},
        {"{\"type\":\"main\",\"version\":\"3\",\"title\":\"T\",\"cookie\":\"c\",\"files\":[]}", false},
        {"{\"type\":\"main\",\"version\":3,\"cookie\":\"c\",\"files\":[]}", false},
        {"{\"type\":\"main\",\"version\":3,\"title\":\"T\",\"cookie\":\"c\"}", false},
        {"{\"type\":\"main\",\"version\":3,\"title\":\"T\",\"cookie\":\"c\",\"files\":{}}", false},
        {"not json", false},
    };
    for (const auto &c : cases) {
        jvvorn2_header *h = jvvorn2_header_parse(c.json.c_str());
        EXPECT_EQ(h != nullptr, c.parses) << c.json;
        // Refused cases pass null here, which the destroy function accepts.
        jvvorn2_header_destroy(h);
    }
    // Version 9000000000 does not fit in 32 bits, so a narrower field anywhere on the way would
    // change it. Both files carry the same digest on purpose, for the lookups at the end.
    jvvorn2_header *h = jvvorn2_header_parse(
        header_json("main", 9000000000, "{\"filename\":\"f\",\"size\":-1,\"path\":[\"x\",\"y\"]," + sha +
                                            "},{\"filename\":\"g\",\"size\":5," + sha + "}")
            .c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->version, 9000000000);
    EXPECT_STREQ(h->versionstring, "9000000000");
    EXPECT_STREQ(h->title, "T");
    EXPECT_STREQ(h->cookie, "ck");
    jvvorn2_file *f = reinterpret_cast<jvvorn2_file *>(h->filelist->head);
    jvvorn2_file *g = reinterpret_cast<jvvorn2_file *>(h->filelist->tail);
    EXPECT_EQ(f->size, -1);
    // The path is data folder, type, version, path parts and file name, in that order. The caller
    // owns the returned string and frees it with jv_free.
    char *path = jvvorn2_file_path(v_, h, f);
    EXPECT_EQ(std::string(path), dir_ + "/main/9000000000/x/y/f");
    jv_free(path);
    path = jvvorn2_file_path(v_, h, g);
    EXPECT_EQ(std::string(path), dir_ + "/main/9000000000/g");
    jv_free(path);
    // lookups by digest: the first, and one before a given file
    EXPECT_EQ(jvvorn2_header_find_file(h, std::string(64, 'a').c_str()), f);
    // The search covers files strictly before the given one: from g it finds f, and from f it
    // finds nothing, although f itself has the digest.
    EXPECT_EQ(jvvorn2_header_find_earlier_file(h, std::string(64, 'a').c_str(), g), f);
    EXPECT_EQ(jvvorn2_header_find_earlier_file(h, std::string(64, 'a').c_str(), f), nullptr);
    EXPECT_EQ(jvvorn2_header_find_file(h, std::string(64, 'b').c_str()), nullptr);
    jvvorn2_header_destroy(h);
}

TEST_F(JvVorn2, StoreKeepsTheBackupAndLoadFallsBackToIt)
{
    const std::string older = header_json("main", 1, ""), newer = header_json("main", 2, "");
    ASSERT_EQ(jvtest::runCommand("mkdir -p " + dir_ + "/main").exitCode, 0);
    // Storing twice is what creates the backup: the second store turns the first header into
    // header.json.bak.
    for (const std::string &text : {older, newer}) {
        jvvorn2_header *h = jvvorn2_header_parse(text.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(jvvorn2_header_store(v_, h), 0);
        jvvorn2_header_destroy(h);
    }
    EXPECT_EQ(read_file(dir_ + "/main/header.json"), newer);
    EXPECT_EQ(read_file(dir_ + "/main/header.json.bak"), older);
    // The temporary file must not be left behind once a store has succeeded.
    EXPECT_FALSE(std::ifstream(dir_ + "/main/header.json.tmp").good());
    jvvorn2_header *loaded = jvvorn2_header_load(v_, "main");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->version, 2);
    jvvorn2_header_destroy(loaded);
    // a damaged header.json: the backup loads, byte for byte
    std::ofstream(dir_ + "/main/header.json") << "{\"type\":\"main\",\"vers";
    loaded = jvvorn2_header_load(v_, "main");
    ASSERT_NE(loaded, nullptr);
    // The loaded text is written to a file so that cmp can compare it with the backup byte for
    // byte.
    std::ofstream(dir_ + "/loaded.json") << loaded->jsonstring;
    jvvorn2_header_destroy(loaded);
    EXPECT_EQ(jvtest::runCommand("cmp " + dir_ + "/loaded.json " + dir_ + "/main/header.json.bak").exitCode, 0);
    // neither readable: nothing
    jvtest::runCommand("rm -f " + dir_ + "/main/header.json " + dir_ + "/main/header.json.bak");
    EXPECT_EQ(jvvorn2_header_load(v_, "main"), nullptr);
}

TEST_F(JvVorn2, DataFolderRebuildsTheLatestVersions)
{
    // Two channels have good headers, one has a header that does not parse, and one folder has no
    // header at all.
    const struct {
        const char *folder;
        std::string header;
    } channels[] = {{"alpha", header_json("alpha", 7, "")}, {"beta", header_json("beta", 3, "")},
                    {"broken", "{"}, {"empty", ""}};
    for (const auto &c : channels) {
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + dir_ + "/" + c.folder).exitCode, 0);
        if (!c.header.empty())
            std::ofstream(dir_ + "/" + c.folder + "/header.json") << c.header;
    }
    // SetUp set this folder while it was still empty. Setting it again makes the handle read the
    // headers that have been added since.
    ASSERT_EQ(jv_vorn2_set_datadir_utf8(v_, (dir_ + "//").c_str()), 0);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "alpha"), 7);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "beta"), 3);
    // An unreadable header and a missing one both give 0, the same answer as for a channel that
    // was never recorded.
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "broken"), 0);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "empty"), 0);
    // a recorded version only rises
    jvvorn2_local_updates_set_version(v_, "alpha", 5);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "alpha"), 7);
    jvvorn2_local_updates_set_version(v_, "alpha", 8);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "alpha"), 8);
    // Recording 0 does not reset the entry; it takes the remove call below to forget a version.
    jvvorn2_local_updates_set_version(v_, "alpha", 0);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "alpha"), 8);
    EXPECT_EQ(jvvorn2_local_updates_remove(v_, "alpha"), 0);
    EXPECT_EQ(jvvorn2_local_updates_remove(v_, "alpha"), 207);
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "alpha"), 0);
}

TEST_F(JvVorn2, TryLaterOnAMovedClock)
{
    jvvorn2_time_hook = fake_time;
    JvLogCapture log;
    fake_now = 1000000;
    // a channel without an entry has no back-off
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 207);
    jvvorn2_local_updates_set_version(v_, "main", 3);
    // The first call on an entry starts the back-off at 1000000. It lasts 14400 seconds, which is
    // the 240 minutes in the log, and 115 is the answer while it runs.
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 115);
    EXPECT_TRUE(log.contains("Handled peerwave 'trylater' response: result:115, timeout ends in 240 min.")) << log.all();
    // After 3600 seconds, 10800 remain, which the log gives as 180 minutes.
    fake_now += 3600;
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 115);
    EXPECT_TRUE(log.contains("Handled peerwave 'trylater' response: result:115, timeout ends in 180 min."));
    // The end is inclusive: exactly 14400 seconds after the start the back-off still holds, and
    // one second later the answer is 207.
    fake_now = 1000000 + 14400;
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 115);
    fake_now = 1000000 + 14401;
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 207);
    EXPECT_TRUE(log.contains("Handled peerwave 'trylater' response: result:207, timeout ends in 0 min."));
    // an equal version recorded clears the stamp: a new back-off starts
    jvvorn2_local_updates_set_version(v_, "main", 4);
    jvvorn2_local_updates_set_version(v_, "main", 4);
    // The same 240-minute line was logged at the start of the test, so the log must be emptied for
    // the next check to mean anything.
    log.clear();
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 115);
    EXPECT_TRUE(log.contains("Handled peerwave 'trylater' response: result:115, timeout ends in 240 min."));
    // a stamp in the future (the clock went back) starts again from now
    fake_now -= 100000;
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 115);
    fake_now += 14401;
    EXPECT_EQ(jvvorn2_local_updates_trylater(v_, "main"), 207);
}

struct Calls {
    std::vector<std::pair<uint64_t, int64_t>> progress;
    std::vector<std::pair<uint64_t, uint64_t>> download;
    // Returned by on_progress alone; a nonzero value acts as the callback's refusal.
    jv_error answer = 0;
};

// The expected count is signed because -1 stands for a total that is not known yet.
jv_error on_progress(uint64_t done, int64_t expected, void *data)
{
    auto *c = static_cast<Calls *>(data);
    c->progress.emplace_back(done, expected);
    return c->answer;
}

jv_error on_download(uint64_t done, uint64_t expected, void *data)
{
    static_cast<Calls *>(data)->download.emplace_back(done, expected);
    return 0;
}

TEST_F(JvVorn2, ProgressReportsOncePerSecond)
{
    jvvorn2_stopwatch_hook = fake_stopwatch;
    stopwatch_reads = 0;
    jvvorn2_progress *p = v_->progress;
    jvvorn2_operation_begin(v_);
    EXPECT_EQ(jvvorn2_progress_report(p), 0);
    EXPECT_EQ(stopwatch_reads, 0u); // no callbacks: the stopwatch is not read
    // The callbacks get a pointer to this object, so it has to outlive the reports made below.
    Calls calls;
    jv_vorn2_set_progress_callback(v_, on_progress, &calls);
    jv_vorn2_set_dnld_progress_callback(v_, on_download, &calls);
    fake_ms = 5200;
    jvvorn2_progress_http_bytes(p, 300); // the header reply
    jvvorn2_progress_header_done(p);
    EXPECT_EQ(jvvorn2_progress_report(p), 0); // first after a reset: at once
    // 5200 and 5900 ms both fall in second 5, so the second report is held back even though 700 ms
    // have passed.
    fake_ms = 5900;
    EXPECT_EQ(jvvorn2_progress_report(p), 0); // same second: nothing
    ASSERT_EQ(calls.progress.size(), 1u);
    EXPECT_EQ(calls.progress[0], std::make_pair(uint64_t(300), int64_t(-1)));
    EXPECT_TRUE(calls.download.empty()); // no archive size yet: silent
    // The stopwatch still stands at 5900, so the additional progress call comes from the forced
    // report and not from time passing.
    jvvorn2_progress_force_report(p);
    EXPECT_EQ(jvvorn2_progress_report(p), 0);
    EXPECT_EQ(calls.progress.size(), 2u);

    JvLogCapture log;
    // The first size replaces an unknown one and logs nothing; changing a known size does.
    jvvorn2_progress_set_update_size(p, 100);
    EXPECT_FALSE(log.contains("Update size changed, old 100, new 120"));
    jvvorn2_progress_set_update_size(p, 120);
    EXPECT_TRUE(log.contains("Update size changed, old 100, new 120")) << log.all();
    jvvorn2_progress_start_archive(p, 1000);
    // From here on HTTP bytes no longer count towards the update's progress. The 400 bytes below
    // show up only in the download figures, and the 70 transferred bytes are added to the progress
    // by hand.
    jvvorn2_progress_unfollow_http(p);
    jvvorn2_progress_http_bytes(p, 400);
    jvvorn2_progress_add_transferred(p, 70);
    EXPECT_EQ(jvvorn2_progress_report(p), 0);
    // The 300 bytes of the header reply are part of both figures and both totals: 370 of 420 for
    // the update and 700 of 1300 for the download.
    EXPECT_EQ(calls.progress.back(), std::make_pair(uint64_t(300 + 70), int64_t(300 + 120)));
    ASSERT_EQ(calls.download.size(), 1u);
    EXPECT_EQ(calls.download[0], std::make_pair(uint64_t(300 + 400), uint64_t(300 + 1000)));
    // a verified file moves its bytes: done does not fall
    jvvorn2_progress_set_verified(p, 70);
    jvvorn2_progress_clear_transferred(p);
    fake_ms = 7000;
    EXPECT_EQ(jvvorn2_progress_report(p), 0);
    EXPECT_EQ(calls.progress.back().first, uint64_t(370));
    // a callback's refusal comes back unchanged and skips the download callback
    calls.answer = 7;
    // The count is taken first, so the check after the refusal shows that no further download call
    // was made.
    size_t downloads = calls.download.size();
    fake_ms = 8000;
    EXPECT_EQ(jvvorn2_progress_report(p), 7);
    EXPECT_EQ(calls.download.size(), downloads);
    // an archive of size 0 (a peer's) keeps the download callback silent
    calls.answer = 0;
    // With the progress callback removed it can no longer refuse, so the silence of the download
    // callback is due to the archive size of 0.
    jv_vorn2_set_progress_callback(v_, nullptr, nullptr);
    jvvorn2_progress_start_archive(p, 0);
    EXPECT_EQ(jvvorn2_progress_report(p), 0);
    EXPECT_EQ(calls.download.size(), downloads);
}

} // namespace
