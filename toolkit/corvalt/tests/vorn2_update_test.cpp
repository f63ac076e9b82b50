// The update check and the version downloads against the Python test update server: the
// `jvvorn2` command for what one process sees, the exports in-process where a second call,
// the LAN peer double, a moved clock or a progress callback matter. Files checked with
// sha256sum, requests with the server's log.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "jvlib/jvvorn2.h"
#include "lib/c/tests/jvlog_capture.h"
#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/vorn2_peer_double.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"
#include "toolkit/corvalt/tests/vorn2_test_files.h"

extern "C" {
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
}

namespace {

using vorn2test::peer_double;
using vorn2test::put;
using vorn2test::random_bytes;
using vorn2test::slurp;

// moved_clock takes no argument, so a test passes the time through this global. It keeps its last
// value from one test to the next, so set it whenever the hook is installed.
int64_t clock_now;
int64_t moved_clock() { return clock_now; }

// Every test starts with nothing of chanA placed under data_, while the server lists version 2
// with its header, options and archive. Version 1 is not listed; it exists so that hold(1) can
// place it as an older held version.
class Vorn2Update : public vorn2test::ServerTest {
protected:
    void SetUp() override
    {
        StartServer();
        src_ = dir_ + "/src";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + src_ + "/1 " + src_ + "/2 " + srv_ + "/chanA/2").exitCode, 0);
        // Between the versions a.bin changes in both size and content, k.txt is identical (same
        // length and seed give the same bytes), and n.txt is new in version 2.
        put(src_ + "/1/a.bin", random_bytes(200000, 1));
        put(src_ + "/1/k.txt", random_bytes(40000, 2));
        put(src_ + "/2/a.bin", random_bytes(220000, 3));
        put(src_ + "/2/k.txt", random_bytes(40000, 2));
        put(src_ + "/2/n.txt", random_bytes(90000, 4));
        // Tests take only h1.json from this call, through hold(1); the archive itself goes outside
        // srv_.
        ASSERT_EQ(make_archive("chanA", 1, dir_ + "/h1.json", dir_ + "/ar1",
                               "plain:" + src_ + "/1/a.bin plain:" + src_ + "/1/k.txt"),
                  0);
        ASSERT_EQ(make_archive("chanA", 2, dir_ + "/h2.json", srv_ + "/archives/ar2",
                               "bzip2:" + src_ + "/2/a.bin plain:" + src_ + "/2/k.txt bzip2:" + src_ + "/2/n.txt"),
                  0);
        put(srv_ + "/chanA/2/header.json", slurp(dir_ + "/h2.json"));
        // Read back from the finished archive, because the size in options.json has to match the
        // file the server sends.
        archive_size_ = slurp(srv_ + "/archives/ar2").size();
        put(srv_ + "/chanA/2/options.json",
            "{\"vorn2ar1\":{\"id\":\"ar2\",\"size\":" + std::to_string(archive_size_) + "}}");
        put(srv_ + "/list.json", "{\"updates\":[{\"type\":\"chanA\",\"version\":2,\"cookie\":\"c1\"}]}");
        // The double is a global, so answers and counts left by an earlier test are wiped here.
        peer_double = vorn2test::PeerDouble{};
    }
    void TearDown() override
    {
        // v_ is still null in tests that only ran the command, so destroy has to accept null, here
        // and in the first client() call.
        jv_vorn2_destroy(v_);
        // The hooks are process-wide. One left set would feed its false time to the next test.
        jvvorn2_time_hook = nullptr;
        jvvorn2_stopwatch_hook = nullptr;
        StopServer();
    }
    // Places a held version: its files and its header.
    void hold(int version)
    {
        const std::string v = std::to_string(version);
        // Copies from src_/<version>, so that directory and h<version>.json must exist before the
        // call. A failed assertion here returns from hold() only; the calling test carries on.
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + data_ + "/chanA/" + v + " && cp " + src_ + "/" + v + "/* " + data_ +
                                     "/chanA/" + v + "/")
                      .exitCode,
                  0);
        put(data_ + "/chanA/header.json", slurp(dir_ + "/h" + v + ".json"));
    }
    // Gives a handle with no memory of earlier calls, while data_ on disk stays as it was. The
    // fixture owns the handle, and each call destroys the previous one, so pointers from earlier
    // calls are dead afterwards. EXPECT is used because ASSERT needs a function returning void.
    jvvorn2 *client()
    {
        jv_vorn2_destroy(v_);
        v_ = jv_vorn2_create();
        EXPECT_EQ(jv_vorn2_set_datadir_utf8(v_, data_.c_str()), 0);
        EXPECT_EQ(jv_vorn2_set_url_utf8(v_, base_.c_str()), 0);
        return v_;
    }
    // Counts logged requests since the last clear_requests(). rfind with position 0 matches only
    // at the start of the path, so "f/" counts "f/ar2", and a shorter "o;" prefix also counts
    // requests with more fields after it.
    size_t count(const std::string &prefix)
    {
        const auto lines = requests();
        return std::count_if(lines.begin(), lines.end(), [&](const nlohmann::json &line) {
            return line["path"].get<std::string>().rfind(prefix, 0) == 0;
        });
    }
    void expect_version2_held()
    {
        // The names are relative and both commands change directory first, so the two outputs
        // match exactly when the contents do. Only these three files are compared; an extra file
        // in the held directory would go unnoticed.
        const std::string sums = "sha256sum a.bin k.txt n.txt";
        EXPECT_EQ(jvtest::runCommand("cd " + data_ + "/chanA/2 && " + sums).output,
                  jvtest::runCommand("cd " + src_ + "/2 && " + sums).output);
        EXPECT_EQ(slurp(data_ + "/chanA/header.json"), slurp(dir_ + "/h2.json"));
    }
    std::string src_;
    size_t archive_size_ = 0;
    jvvorn2 *v_ = nullptr;
};

TEST_F(Vorn2Update, CheckRegistersTheChannelAndFetchesTheListOnce)
{
    EXPECT_EQ(cli("check chanA"), "2\n");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0]["path"], "u;t=chanA");
    // The command above ran in its own process, so its request is dropped before counting those of
    // the in-process handle.
    clear_requests();
    jvvorn2 *v = client();
    EXPECT_EQ(jv_vorn2_update_check_utf8(v, "chanA"), 2);
    EXPECT_EQ(jv_vorn2_update_check_utf8(v, "chanA"), 2);
    EXPECT_EQ(requests().size(), 1u); // the second check asks nothing
    // a failed refresh keeps the list it had
    put(srv_ + "/faults.json", "{\"u;\":{\"status\":503}}");
    EXPECT_EQ(jv_vorn2_refresh(v), 211);
    EXPECT_EQ(jv_vorn2_update_check_utf8(v, "chanA"), 2);
    // a new handle cannot get one: every failure is -1
    EXPECT_EQ(jv_vorn2_update_check_utf8(client(), "chanA"), -1);
    EXPECT_EQ(cli("check chanA"), "-1\n");
    EXPECT_EQ(cli("check ../chanA"), "-1\n");
}

TEST_F(Vorn2Update, CheckComparesWithTheHeldVersion)
{
    // Each case places only a header, without the version's files: the header alone decides what
    // the check compares with.
    struct Case {
        std::string held; // header text held, empty for none
        int64_t expected;
    };
    std::string h3 = slurp(dir_ + "/h2.json");
    const size_t at = h3.find("\"version\": 2");
    // The search depends on the exact spacing in the generated header. The pattern is 12
    // characters long, as is its replacement, so the rest of the text does not move.
    ASSERT_NE(at, std::string::npos);
    h3.replace(at, 12, "\"version\": 3");
    const std::vector<Case> cases = {
        {"", 2},
        {slurp(dir_ + "/h2.json"), 0},
        {h3, 2}, // the server went back: its version is still reported
    };
    for (const Case &c : cases) {
        jvtest::runCommand("rm -rf " + data_ + "/chanA && mkdir -p " + data_ + "/chanA");
        if (!c.held.empty())
            put(data_ + "/chanA/header.json", c.held);
        // A handle keeps its list and state, so each case needs a new one to read the header just
        // placed.
        jvvorn2 *v = client();
        EXPECT_EQ(jv_vorn2_update_check_utf8(v, "chanA"), c.expected) << c.held;
        if (c.expected == 0)
            EXPECT_EQ(jvvorn2_local_updates_get_version(v, "chanA"), 2);
    }
    // a listed version of 0 is suspicious
    put(srv_ + "/list.json", "{\"updates\":[{\"type\":\"chanA\",\"version\":0,\"cookie\":\"c1\"}]}");
    // The result is -1 and not 0, because 0 already means that the held version equals the listed
    // one. The new handle is needed to fetch the changed list.
    EXPECT_EQ(jv_vorn2_update_check_utf8(client(), "chanA"), -1);
}

TEST_F(Vorn2Update, DownloadLatestThenHeld)
{
    EXPECT_EQ(cli("download-latest chanA"), "0\n");
    expect_version2_held();
    std::vector<std::string> paths;
    for (const auto &line : requests())
        paths.push_back(line["path"]);
    // The order is list, header, options, archive. The cookie c1 comes from the list entry and is
    // repeated in the header and options requests.
    EXPECT_EQ(paths, (std::vector<std::string>{"u;t=chanA", "h;t=chanA;v=2;c=c1", "o;t=chanA;v=2;c=c1", "f/ar2"}));
    clear_requests();
    // With version 2 held the answer is 17, and the run ends before asking for options or the
    // archive. Whether the list or header is asked for again is left open.
    EXPECT_EQ(cli("download-latest chanA"), "17\n");
    EXPECT_EQ(count("o;"), 0u);
    EXPECT_EQ(count("f/"), 0u);
    EXPECT_EQ(cli("get-version chanA"), "2\n");
}

TEST_F(Vorn2Update, DownloadFromAHeldVersionNamesIt)
{
    hold(1);
    EXPECT_EQ(jv_vorn2_download_version_utf8(client(), "chanA", 2, "c1"), 0);
    // pv follows the held version: 1 here, 3 when version 3 is held. With nothing held the request
    // ends after c=c1, as in DownloadLatestThenHeld.
    EXPECT_EQ(count("o;t=chanA;v=2;c=c1;pv=1;pc=c1"), 1u);
    expect_version2_held();
    EXPECT_EQ(jvvorn2_local_updates_get_version(v_, "chanA"), 2);
}

// The server going back to an older version is followed: the lower version is downloaded
// and held (installing stays gated by the package signatures and the newer-than-running check).
TEST_F(Vorn2Update, LowerServerVersionIsDownloaded)
{
    std::string h3 = slurp(dir_ + "/h2.json");
    h3.replace(h3.find("\"version\": 2"), 12, "\"version\": 3");
    put(dir_ + "/h3.json", h3);
    // Version 3 reuses the files of version 2, so only the header tells them apart. Both must be
    // in place before hold(3).
    jvtest::runCommand("cp -r " + src_ + "/2 " + src_ + "/3");
    hold(3);
    EXPECT_EQ(cli("check chanA"), "2\n");
    EXPECT_EQ(cli("download-latest chanA"), "0\n");
    EXPECT_EQ(count("o;t=chanA;v=2;c=c1;pv=3;pc=c1"), 1u);
    expect_version2_held();
    EXPECT_EQ(cli("get-version chanA"), "2\n");
}

TEST_F(Vorn2Update, DownloadFailures)
{
    struct Case {
        const char *what;
        // The path is relative to srv_. An empty body means that the file is deleted instead of
        // replaced.
        std::string path, body; // a served file replaced
        jv_error expected;
    };
    std::string other_type = slurp(dir_ + "/h2.json"), other_version = other_type;
    other_type.replace(other_type.find("\"chanA\""), 7, "\"chanB\"");
    other_version.replace(other_version.find("\"version\": 2"), 12, "\"version\": 3");
    const std::vector<Case> cases = {
        {"header of another channel", "/chanA/2/header.json", other_type, 211},
        {"header of another version", "/chanA/2/header.json", other_version, 211},
        {"header not parsed", "/chanA/2/header.json", "{\"type\":", 202},
        {"no archive packaging", "/chanA/2/options.json", "{\"zip\":{}}", 208},
        {"archive missing: try later", "/archives/ar2", "", 115},
    };
    // The good header and options are saved before the loop and put back for each case, so one
    // case's damage does not reach the next. The archive is not put back, so the case that removes
    // it has to stay last.
    const std::string header = slurp(srv_ + "/chanA/2/header.json"), options = slurp(srv_ + "/chanA/2/options.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(srv_ + "/chanA/2/header.json", header);
        put(srv_ + "/chanA/2/options.json", options);
        if (c.body.empty())
            jvtest::runCommand("rm -f " + srv_ + c.path);
        else
            put(srv_ + c.path, c.body);
        EXPECT_EQ(jv_vorn2_download_latest_utf8(client(), "chanA"), c.expected);
        // The header is what marks a version as held, so a failed download must not leave one.
        EXPECT_FALSE(std::ifstream(data_ + "/chanA/header.json").good());
    }
    // 22 is none of the codes in the table, so it comes from the arguments: version 0, then a
    // cookie containing a slash.
    EXPECT_EQ(jv_vorn2_download_version_utf8(client(), "chanA", 0, "c1"), 22);
    EXPECT_EQ(jv_vorn2_download_version_utf8(v_, "chanA", 2, "c/1"), 22);
}

// These calls fold every failure into -1. A version already held, which download-latest reports as
// 17, is -1 here too.
TEST_F(Vorn2Update, RetryingFetchesGiveZeroOrMinusOne)
{
    EXPECT_EQ(cli("fetch-version chanA 0 c1"), "-1\n");
    EXPECT_EQ(cli("update-fetch chanA"), "0\n");
    expect_version2_held();
    EXPECT_EQ(cli("update-fetch chanA"), "-1\n"); // held already
    EXPECT_EQ(cli("fetch-version chanA 2 c1"), "-1\n");
    EXPECT_EQ(cli("update-fetch chanB"), "-1\n"); // not listed
}

// Peers first: the double's answers against the outcome and whether the server's archive
// was fetched.
TEST_F(Vorn2Update, PeersFirst)
{
    // find is the result of discovery and answers are the results of the peer sessions in turn; a
    // single 202 serves for both peers in "peers fail". sessions counts the peers tried and
    // archives the fetches of ar2 from the server.
    struct Case {
        const char *what;
        jv_error find;
        std::vector<std::string> peers;
        std::vector<jv_error> answers;
        bool own_server, abort;
        jv_error expected;
        size_t sessions, archives;
    };
    const std::vector<Case> cases = {
        {"a peer serves it", 0, {"10.0.0.1", "10.0.0.2"}, {0}, false, false, 0, 1, 0},
        {"second peer serves it", 0, {"10.0.0.1", "10.0.0.2"}, {202, 0}, false, false, 0, 2, 0},
        {"no peer: the server", 0, {}, {}, false, false, 0, 0, 1},
        {"discovery fails: the server", 200, {}, {}, false, false, 0, 0, 1},
        {"peers fail: the server", 0, {"10.0.0.1", "10.0.0.2"}, {202}, false, false, 0, 2, 1},
        {"abort stops at the first peer", 0, {"10.0.0.1", "10.0.0.2"}, {202}, false, true, 125, 1, 0},
        {"try later, no own server", 0, {"10.0.0.1"}, {115}, false, false, 115, 1, 0},
        {"discovery try later, no own server", 115, {}, {}, false, false, 115, 0, 0},
        {"try later with an own server: the server", 0, {"10.0.0.1"}, {115}, true, false, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left version 2 held, which would end this download before any
        // peer is asked.
        jvtest::runCommand("rm -rf " + data_ + "/chanA");
        hold(1);
        clear_requests();
        peer_double = vorn2test::PeerDouble{c.find, c.peers, c.answers, c.abort, 0, {}};
        jvvorn2 *v = client();
        jv_vorn2_enable_peerwave_client(v);
        if (c.own_server)
            v->peerwave.server_stop = [](jvvorn2 *) {};
        EXPECT_EQ(jv_vorn2_download_latest_utf8(v, "chanA"), c.expected);
        // Cleared before the handle is destroyed, as no sharing server was ever started.
        v->peerwave.server_stop = nullptr;
        EXPECT_EQ(peer_double.finds, 1);
        EXPECT_EQ(peer_double.sessions.size(), c.sessions);
        EXPECT_EQ(count("f/ar2"), c.archives);
        if (c.archives == 1)
            expect_version2_held();
    }
}

// While peers ask to wait, a host without its own sharing server holds off for 14400 s from
// the first such answer, then downloads from the server once.
TEST_F(Vorn2Update, TryLaterHoldsOffTheServerDownload)
{
    hold(1);
    jvvorn2_time_hook = moved_clock;
    clock_now = 5000000;
    peer_double = vorn2test::PeerDouble{0, {"10.0.0.9"}, {115}, false, 0, {}};
    jvvorn2 *v = client();
    jv_vorn2_enable_peerwave_client(v);
    // The limit is inclusive: at exactly 14400 s the download still waits, and at 14401 s it goes
    // ahead.
    for (int64_t later : {0, 3600, 14400}) {
        clock_now = 5000000 + later;
        EXPECT_EQ(jv_vorn2_download_latest_utf8(v, "chanA"), 115) << later;
    }
    EXPECT_EQ(count("f/"), 0u);
    clock_now = 5000000 + 14401;
    // The last 115 came only one second earlier, at 14400, so success here shows that later
    // answers do not restart the wait.
    EXPECT_EQ(jv_vorn2_download_latest_utf8(v, "chanA"), 0);
    EXPECT_EQ(count("f/ar2"), 1u);
    expect_version2_held();
    // The peer is asked again on each of the four downloads, including the last one before the
    // server is used.
    EXPECT_EQ(peer_double.sessions.size(), 4u);
}

struct StopWhen {
    uint64_t at_least;
    int calls = 0;
};

// The middle argument is ignored. Any non-zero return stops the download; 7 is chosen so that the
// test can find it in the log.
jv_error stop_after(uint64_t done, uint64_t, void *data)
{
    auto *stop = static_cast<StopWhen *>(data);
    stop->calls++;
    return done >= stop->at_least ? 7 : 0;
}

// A body that stalls: the transfer's once-a-second progress reaches the callback, whose
// non-zero answer ends the download with 125 and a resume state at an entry boundary.
TEST_F(Vorn2Update, ProgressCallbackStopsAStalledTransfer)
{
    const std::string archive = slurp(srv_ + "/archives/ar2");
    const size_t cut = archive.size() * 7 / 10;
    put(srv_ + "/faults.json", "{\"f/ar2\":{\"cut_after\":" + std::to_string(cut) + ",\"stall\":true}}");
    // done counts the header and options replies, then the archive bytes
    const uint64_t metadata = slurp(srv_ + "/chanA/2/header.json").size() + slurp(srv_ + "/chanA/2/options.json").size();
    // Reached only when every byte sent before the stall has arrived: with 3000 bytes of metadata
    // and a cut at 70000, the callback stops at 73000. Using the cut alone would stop it earlier,
    // while data was still flowing.
    StopWhen stop{metadata + cut};
    jvvorn2_stopwatch_hook = vorn2test::a_second_per_call;
    jvvorn2 *v = client();
    jv_vorn2_set_dnld_progress_callback(v, stop_after, &stop);
    JvLogCapture log;
    EXPECT_EQ(jv_vorn2_download_latest_utf8(v, "chanA"), 125);
    EXPECT_TRUE(log.contains("progress callback returned 7, aborting operation")) << log.all();
    EXPECT_GT(stop.calls, 1);
    const auto state = nlohmann::json::parse(slurp(data_ + "/chanA/dnld_state.json"));
    const uint64_t handled = state["handled"];
    EXPECT_GT(handled, 0u);
    // handled counts archive bytes only, without the metadata. It can be below the cut, because an
    // entry received in part is fetched again.
    EXPECT_LE(handled, cut);
    EXPECT_FALSE(std::ifstream(data_ + "/chanA/header.json").good());
    // the next operation is not stopped by the old answer: it resumes and completes
    jvtest::runCommand("rm " + srv_ + "/faults.json");
    // Also drops the pointer to stop, a local that is gone by the time TearDown destroys the
    // handle.
    jv_vorn2_set_dnld_progress_callback(v, nullptr, nullptr);
    clear_requests();
    EXPECT_EQ(jv_vorn2_download_latest_utf8(v, "chanA"), 0);
    EXPECT_EQ(requests().back()["range"], "bytes=" + std::to_string(handled) + "-");
    expect_version2_held();
}

TEST_F(Vorn2Update, WideTwinsForward)
{
    // The order matters: the download makes version 2 held, and the 17 and both -1 results after
    // it depend on that.
    jvvorn2 *v = client();
    EXPECT_EQ(jv_vorn2_update_check_wchar(v, u"chanA"), 2);
    EXPECT_EQ(jv_vorn2_download_latest_wchar(v, u"chanA"), 0);
    EXPECT_EQ(jv_vorn2_download_version_wchar(v, u"chanA", 2, u"c1"), 17);
    EXPECT_EQ(jv_vorn2_fetch_version_wchar(v, u"chanA", 2, u"c1"), -1);
    EXPECT_EQ(jv_vorn2_update_fetch_wchar(v, u"chanA"), -1);
    EXPECT_EQ(jv_vorn2_get_version_wchar(v, u"chanA"), 2);
    char16_t *path = jv_vorn2_fetch_path_wchar(v, u"chanA");
    ASSERT_NE(path, nullptr);
    // data_ is widened one char at a time, which is right only while the path is plain ASCII.
    EXPECT_EQ(std::u16string(path), std::u16string(u"/chanA/2").insert(0, std::u16string(data_.begin(), data_.end())));
    // The caller owns the returned path and releases it with the library's own free function.
    jv_vorn2_free(path);
}

} // namespace
