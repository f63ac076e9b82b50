// The embedded HTTP server against curl and python3 clients on loopback: exact paths, the
// answer's head, direct writes, parameters, POST bodies and their limits, uploads, static
// files and a stalled client.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"

extern "C" {
#include "jvlib/jvhttpd.h"
#include "jvlib/jvmalloc.h"
}

namespace {

// Carries what the callbacks saw over to the test that checks it. The callbacks write it while the
// server handles a request and the tests read it from their own thread, so both sides take the
// mutex. Each string holds the value from the latest write, while calls adds up over the whole
// test.
struct Seen {
    std::mutex mutex;
    int calls = 0;
    // Normally the query parameter, but upload_answer puts its count of upload files here, as text
    // with a newline.
    std::string query;
    std::string post;
    std::string upload_path;
    std::string upload_content;
    // Two values joined by a comma: the client's "session" cookie and the "later" cookie set
    // during the callback.
    std::string cookie;
};

// The callbacks are plain functions registered with a null argument, so they reach the current
// fixture's seen_ through this pointer. SetUp sets it before the server starts.
Seen* seen;

// Takes the mutex itself, so a caller must not already hold it: std::mutex is not recursive and
// the thread would block on itself.
void record(const std::string& query, const std::string& post) {
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->calls++;
    seen->query = query;
    seen->post = post;
}

int empty_answer(jvhttpd*, jvhttpdconnection*, void*) {
    record("", "");
    return 0;
}

// The return value chooses the status: 404 here, while the 0 from empty_answer is sent as 200. The
// appended "x" still goes out as the body.
int not_found_answer(jvhttpd*, jvhttpdconnection* c, void*) {
    record("", "");
    jv_httpd_content_append_string(c, "x");
    return 404;
}

// Writes a complete answer itself. The test expects exactly these bytes, so returning 0 must not
// add a second head.
int direct_answer(jvhttpd*, jvhttpdconnection* c, void*) {
    record("", "");
    jv_httpd_connection_send_string(c, "HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\nmine");
    return 0;
}

// 999 must reach the client as 500 with the body "odd" kept. This callback does not call record,
// so calls() does not count it.
int unknown_status_answer(jvhttpd*, jvhttpdconnection* c, void*) {
    jv_httpd_content_append_string(c, "odd");
    return 999;
}

int header_answer(jvhttpd*, jvhttpdconnection* c, void*) {
    jv_httpd_connection_set_mimetype(c, "application/json");
    jv_httpd_nocache(c);
    // The line break in the value would start a header of its own. The call has to return -1, and
    // the expected head in the test has no X-Bad line.
    EXPECT_EQ(-1, jv_httpd_add_header(c, "X-Bad", "a\r\nInjected: 1"));
    jv_httpd_add_header(c, "X-Extra", "1");
    // The two pieces are sent as one body: 5 + 2 bytes give the Content-Length of 7 that the test
    // expects.
    jv_httpd_content_append_string(c, "{\"a\":");
    jv_httpd_content_append_string(c, "1}");
    return 0;
}

// A failed lookup is recorded as its error code in angle brackets, such as "<207>", so a missing
// parameter can't be mistaken for an empty one.
int param_answer(jvhttpd*, jvhttpdconnection* c, void*) {
    char* q = nullptr;
    char* p = nullptr;
    jv_error qe = jv_httpd_get_query_parameter(c, &q, "v");
    jv_error pe = jv_httpd_get_post_parameter(c, &p, "v");
    record(qe == 0 ? q : "<" + std::to_string(qe) + ">", pe == 0 ? p : "<" + std::to_string(pe) + ">");
    char* cookie = jv_httpd_get_cookie(c, "session");
    // Setting a cookie on the answer also makes it readable within the same request, so later is
    // "set" even when the client sent no cookies.
    jv_httpd_set_cookie(c, "later", "set");
    char* later = jv_httpd_get_cookie(c, "later");
    {
        // Taken only after record has returned and released the same mutex.
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->cookie = std::string(cookie ? cookie : "<none>") + "," + (later ? later : "<none>");
    }
    // The strings were copied into seen above, so they can be released here.
    if (q) jv_httpd_free(q);
    if (p) jv_httpd_free(p);
    if (cookie) jv_httpd_free(cookie);
    if (later) jv_httpd_free(later);
    return 0;
}

// Counts and reads the upload files inside the callback, because the server deletes them once the
// request is over.
int upload_answer(jvhttpd*, jvhttpdconnection* c, void*) {
    const char* path = jv_httpd_get_upload(c);
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->calls++;
    if (path != nullptr) {
        // how many upload files exist in the upload folder while the callback runs
        std::string dir(path);
        // Cuts the path down to its folder: "/tmp/jvhttpd_upload_x" becomes "/tmp".
        dir.resize(dir.rfind('/'));
        seen->query = jvtest::runCommand("ls '" + dir + "' | grep -c '^jvhttpd_upload_'").output;
    }
    if (path != nullptr) {
        seen->upload_path = path;
        std::ifstream in(path, std::ios::binary);
        seen->upload_content.assign(std::istreambuf_iterator<char>(in), {});
    }
    return 0;
}

class HttpdTest : public ::testing::Test {
protected:
    // Registers every path but does not start the server, so a test can still change limits,
    // timeouts or the number of workers before it calls start().
    void SetUp() override {
        seen = &seen_;
        httpd_ = jv_httpd_create();
        ASSERT_NE(nullptr, httpd_);
        // Port 0 lets the system pick a free port; start() asks for the real number afterwards.
        jv_httpd_set_port(httpd_, 0);
        jv_httpd_set_worker_threads(httpd_, 2);
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/a", empty_answer, nullptr));
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/missing", not_found_answer, nullptr));
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/direct", direct_answer, nullptr));
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/odd", unknown_status_answer, nullptr));
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/headers", header_answer, nullptr));
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/param", param_answer, nullptr));
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/upload", upload_answer, nullptr));
        dir_ = ::testing::TempDir() + "httpd_" + std::to_string(getpid());
        mkdir(dir_.c_str(), 0700);
        std::ofstream(dir_ + "/static.txt") << "static body";
        ASSERT_EQ(0, jv_httpd_add_static_file(httpd_, "/s", (dir_ + "/static.txt").c_str(), "text/x-test"));
        // Added and removed again, so that "/gone" must answer 404 later. The second removal finds
        // nothing and returns -1.
        ASSERT_EQ(0, jv_httpd_add_callback(httpd_, "/gone", empty_answer, nullptr));
        ASSERT_EQ(0, jv_httpd_remove(httpd_, "/gone"));
        ASSERT_EQ(-1, jv_httpd_remove(httpd_, "/gone"));
    }
    void start() {
        ASSERT_EQ(0, jv_httpd_start(httpd_));
        // Set before the port is checked, so TearDown still stops the running server if that check
        // fails.
        started_ = true;
        port_ = jv_httpd_get_port(httpd_);
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        if (started_) {
            // Stop and wait come before destroy, since a request still being handled would use
            // httpd_ and seen_. A server that was never started skips both.
            jv_httpd_stop(httpd_);
            jv_httpd_wait(httpd_);
        }
        jv_httpd_destroy(httpd_);
        jvtest::runCommand("rm -rf '" + dir_ + "'");
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Head and body as curl received them.
    std::string curl(const std::string& args) { return jvtest::runCommand("curl -s -D- " + args).output; }
    // Locks the mutex, so a test must not call it while holding seen_.mutex.
    int calls() {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.calls;
    }

    Seen seen_;
    jvhttpd* httpd_ = nullptr;
    bool started_ = false;
    int port_ = 0;
    std::string dir_;
};

TEST_F(HttpdTest, AnswersCarryStatusReasonTypeLengthAndBodyOnce) {
    start();
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n"},
        {"/missing", "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n\r\nx"},
        {"/direct", "HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\nmine"},
        {"/odd", "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nodd"},
        {"/headers",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
         "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\nX-Extra: 1\r\n\r\n"
         "{\"a\":1}"},
        {"/s", "HTTP/1.1 200 OK\r\nContent-Type: text/x-test\r\nContent-Length: 11\r\n\r\nstatic body"},
    };
    // Compares the whole output, head and body, so a repeated header, a changed order or a body
    // sent twice fails too.
    for (const Case& c : cases) EXPECT_EQ(c.expected, curl("'" + url(c.path) + "'")) << c.path;
}

TEST_F(HttpdTest, PathsMatchExactlyAndCaseSensitively) {
    start();
    // "/a/b" and "/a/" rule out prefix matching, "/A" rules out ignoring case, and "/" was never
    // registered. The zero calls afterwards show that empty_answer did not run for any of them.
    for (const char* path : {"/a/b", "/A", "/a/", "/gone", "/"}) {
        std::string answer = curl("'" + url(path) + "'");
        EXPECT_EQ(0u, answer.find("HTTP/1.1 404")) << path << ": " << answer;
    }
    EXPECT_EQ(0, calls());
    // The query string is not part of the match: "/a?x=1" reaches the callback for "/a".
    EXPECT_EQ(0u, curl("'" + url("/a?x=1") + "'").find("HTTP/1.1 200 OK"));
    EXPECT_EQ(1, calls());
}

TEST_F(HttpdTest, ParametersAndCookiesAreDecodedWhole) {
    start();
    // Long enough to show up a value cut off by a small fixed buffer.
    std::string longValue(5000, 'q');
    curl("-b 'session=abc' -d 'v=posted%20text' '" + url("/param?v=" + longValue + "&w=1") + "'");
    {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        EXPECT_EQ(longValue, seen_.query);
        EXPECT_EQ("posted text", seen_.post);
        EXPECT_EQ("abc,set", seen_.cookie);
    }
    // Without parameters both lookups give 207. This curl run keeps no cookies from the first one,
    // so "set" comes from the callback itself.
    curl("'" + url("/param") + "'");
    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_EQ("<207>", seen_.query);
    EXPECT_EQ("<207>", seen_.post);
    EXPECT_EQ("<none>,set", seen_.cookie);
}

// Raw requests from python3: what curl would never send.
std::string raw_request(int port, const std::string& request) {
    // Sends the bytes unchanged, closes the sending side and reads until the server closes. The
    // answer is printed only at the end, so a connection that outlasts the 20 s timeout yields an
    // empty string and the caller's check fails.
    std::string script = "import socket,sys\ns=socket.create_connection(('127.0.0.1'," + std::to_string(port) +
                         "))\ns.sendall(sys.stdin.buffer.read())\ns.shutdown(socket.SHUT_WR)\nd=b''\n"
                         "while True:\n  b=s.recv(65536)\n  if not b: break\n  d+=b\nsys.stdout.buffer.write(d)\n";
    std::string path = ::testing::TempDir() + "raw_" + std::to_string(getpid()) + ".py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before python3 reads it.
    std::ofstream(path) << script;
    std::string in = ::testing::TempDir() + "raw_" + std::to_string(getpid()) + ".in";
    std::ofstream(in, std::ios::binary) << request;
    std::string out = jvtest::runCommand("timeout 20 python3 " + path + " < " + in).output;
    unlink(path.c_str());
    unlink(in.c_str());
    return out;
}

TEST_F(HttpdTest, BodiesBeyondTheLimitOrUnsizedAreRefusedUnread) {
    jv_httpd_set_max_body(httpd_, 1000);
    jv_httpd_set_request_timeout(httpd_, 2000);  // the refused requests' connections end soon
    start();
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"over the limit", "POST /param HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'v'),
         "HTTP/1.1 413"},
        {"chunked", "POST /param HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nv=1\r\n0\r\n\r\n",
         "HTTP/1.1 413"},
        {"not decimal", "POST /param HTTP/1.1\r\nHost: x\r\nContent-Length: 12x\r\n\r\nv=1", "HTTP/1.1 "},
        {"a GET with a body", "GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'g'),
         "HTTP/1.1 413"},
    };
    // "12x" may get any error status, so its prefix is only "HTTP/1.1 " and the second check rules
    // out 200.
    for (const Case& c : cases) {
        std::string answer = raw_request(port_, c.request);
        EXPECT_EQ(0u, answer.find(c.status)) << c.name << ": " << answer;
        EXPECT_EQ(std::string::npos, answer.find("HTTP/1.1 200")) << c.name;
    }
    EXPECT_EQ(0, calls());
    // at the limit it is taken
    std::string answer = raw_request(port_, "POST /param HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nv=" +
                                                std::string(998, 'k'));
    // "v=" and 998 letters make exactly 1000 bytes, the limit itself; one more byte was refused
    // above.
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK")) << answer;
    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_EQ(std::string(998, 'k'), seen_.post);
}

TEST_F(HttpdTest, UploadsLandInPrivateTemporaryFilesDeletedAfterwards) {
    start();
    std::ofstream(dir_ + "/up.bin") << "uploaded bytes";
    std::string answer = curl("-F 'note=text' -F 'file=@" + dir_ + "/up.bin' '" + url("/upload") + "'");
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK")) << answer;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        EXPECT_EQ(1, seen_.calls);
        EXPECT_EQ("uploaded bytes", seen_.upload_content);
        EXPECT_NE(std::string::npos, seen_.upload_path.find("/jvhttpd_upload_")) << seen_.upload_path;
        // Copied so that the wait below can poll the file without holding the mutex.
        path = seen_.upload_path;
    }
    // The server deletes the files when it releases the connection, after the answer went out.
    EXPECT_TRUE(jvtest::eventually([&] { return access(path.c_str(), F_OK) != 0; })) << "left behind: " << path;
}

TEST_F(HttpdTest, UploadsStopAtSixteenFiles) {
    // A folder of its own, so that left() counts only this test's uploads.
    std::string uploads = dir_ + "/uploads";
    mkdir(uploads.c_str(), 0700);
    // The server runs in this process, so it sees this value. It stays set until curl has its
    // answer.
    setenv("TMPDIR", uploads.c_str(), 1);
    start();
    std::string fields;
    // 17 files, k from 0 to 16, are one more than the server keeps. The request still succeeds
    // with 16 files on disk, and the callback is given the first one.
    for (int k = 0; k < 17; k++) {
        std::ofstream(dir_ + "/f" + std::to_string(k)) << "file " << k;
        fields += " -F 'file" + std::to_string(k) + "=@" + dir_ + "/f" + std::to_string(k) + "'";
    }
    std::string answer = curl(fields + " '" + url("/upload") + "'");
    unsetenv("TMPDIR");
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK")) << answer;
    {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        EXPECT_EQ("16\n", seen_.query);
        EXPECT_EQ("file 0", seen_.upload_content);
    }
    // Deleted once the answer went out (the connection's release).
    const auto left = [&] {
        int files = 0;
        // rfind with position 0 tests whether the name starts with the prefix; each match adds 1.
        for (const auto& entry : std::filesystem::directory_iterator(uploads))
            files += entry.path().filename().string().rfind("jvhttpd_upload_", 0) == 0;
        return files;
    };
    EXPECT_TRUE(jvtest::eventually([&] { return left() == 0; })) << left() << " uploads left behind";
}

TEST_F(HttpdTest, AStalledClientLosesItsWorkerAfterTheRequestTimeout) {
    // Replaces the two workers from SetUp: with a second one free, curl would be answered without
    // the timeout having to act.
    jv_httpd_set_worker_threads(httpd_, 1);
    jv_httpd_set_request_timeout(httpd_, 500);
    start();
    // The stalled client holds the only worker with half a request head until curl's answer
    // has come (the script waits for curl to finish before it closes).
    std::string script = dir_ + "/stall.py";
    // The head is sent without its closing blank line, so the server keeps waiting for the rest.
    std::ofstream(script) << "import socket,subprocess,sys\n"
                             "s=socket.create_connection(('127.0.0.1',"
                          << port_
                          << "))\ns.sendall(b'GET /a HTTP/1.1\\r\\nHost: x\\r\\n')\n"
                             "r=subprocess.run(['curl','-s','-o','/dev/null','-w','%{http_code}','--max-time','20','"
                          << url("/a")
                          << "'],capture_output=True)\nsys.stdout.write(r.stdout.decode())\ns.close()\n";
    // The script prints only curl's status code. If the worker were never freed, curl would give
    // up after 20 s and print "000".
    EXPECT_EQ("200", jvtest::runCommand("python3 " + script).output);
}

}  // namespace
