// The HTTP request object with the HTTP/1.0 back end against real peers: python3's
// http.server for a download checked with sha256sum, and scripted python3 servers for
// redirects, status and header lines, cut bodies and what goes on the wire.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/tests/http_peer.h"
#include "lib/c/tests/jvlog_capture.h"
#include "lib/c/tests/server_process.h"
#include "platform/testsupport/RunCommand.h"

namespace {

std::string url(unsigned port, const std::string &path = "/")
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string ok(const std::string &body, const std::string &extra = "")
{
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

std::string redirect(const std::string &location)
{
    return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nmoved";
}

struct Result {
    jv_error error;
    int status;
    std::string body;
};

Result get(jvhttp *http, const std::string &target)
{
    Result r{};
    EXPECT_EQ(jv_http_set_url(http, target.c_str()), 0);
    r.error = jv_http_perform(http);
    r.status = jv_http_get_status_code(http);
    unsigned char *data = nullptr;
    size_t size = 0;
    if (jv_http_get_response_body_and_size(http, &data, &size) == 0) {
        r.body.assign(reinterpret_cast<char *>(data), size);
        jv_free(data);
    }
    return r;
}

bool has_line(const std::string &head, const std::string &line)
{
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(JvHttpLite, DownloadsFiveMegabytesFromPythonHttpServer)
{
    char dir[] = "/tmp/jvhttpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string folder = dir;
    ASSERT_EQ(jvtest::runCommand("head -c 5000000 /dev/urandom > " + folder + "/blob").exitCode, 0);
    PythonPeer server("import http.server, socketserver, os, functools\n"
                      "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=\"" + folder + "\")\n"
                      "h.log_message = lambda *a: None\n"
                      "s = socketserver.TCPServer((\"127.0.0.1\", 0), h)\n"
                      "print(s.server_address[1], flush=True)\n"
                      "s.handle_request()\n");
    ASSERT_NE(server.port(), 0u);
    std::string out = folder + "/copy";
    EXPECT_EQ(jv_http_generic_get_url_to_file(url(server.port(), "/blob").c_str(), out.c_str(), jv_http_lite_create), 0);
    server.finish();
    auto sums = jvtest::runCommand("cd " + folder + " && sha256sum blob copy | cut -d' ' -f1 | uniq | wc -l");
    EXPECT_EQ(sums.output, "1\n");
    auto size = jvtest::runCommand("stat -c %s " + out);
    EXPECT_EQ(size.output, "5000000\n");
    jvtest::runCommand("rm -rf " + folder);
}

TEST(JvHttpLite, RequestOnTheWire)
{
    ScriptedHttpPeer peer({ok("a"), ok("b"), ok("c")});
    jvhttp *http = jv_http_lite_create();
    // A GET: Host with the port, Content-Length 0, the caller's lines in order.
    ASSERT_EQ(jv_http_add_header(http, "X-One: 1"), 0);
    ASSERT_EQ(jv_http_add_header(http, "X-Two: 2"), 0);
    EXPECT_EQ(get(http, url(peer.port(), "/p?q=1")).body, "a");
    // A caller's Content-Length line (any case) suppresses the automatic one.
    jv_http_set_method_post(http);
    ASSERT_EQ(jv_http_set_request_body(http, "hello", 5), 0);
    ASSERT_EQ(jv_http_add_header(http, "content-LENGTH : 5"), 0);
    EXPECT_EQ(get(http, url(peer.port(), "/post")).body, "b");
    // Headers are gone after a perform; a custom method is sent as written.
    ASSERT_EQ(jv_http_set_method(http, "get"), 0);
    EXPECT_EQ(get(http, url(peer.port(), "/again")).body, "c");
    jv_http_destroy(http);
    auto heads = peer.requests();
    ASSERT_EQ(heads.size(), 3u);
    std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(heads[0], "GET /p?q=1 HTTP/1.0\r\n" + host + "\r\nX-One: 1\r\nX-Two: 2\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(heads[1], "POST /post HTTP/1.0\r\n" + host + "\r\ncontent-LENGTH : 5\r\n\r\n");
    EXPECT_EQ(heads[2], "get /again HTTP/1.0\r\n" + host + "\r\nContent-Length: 5\r\n\r\n");
}

TEST(JvHttpLite, StatusLineTable)
{
    struct Case {
        std::string line;
        jv_error error;
        int status;
    } cases[] = {
        {"HTTP/1.0 200 OK", 0, 200},
        {"HTTP/1.1 200", 0, 200},
        {"HTTP/1.0 404 Not Found", 0, 404},
        {"HTTP/1.0 1000 Big", 71, 0},
        {"HTTP/1.0 2x0 OK", 71, 0},
        {"HTTP/1.0", 71, 0},
        {"HTTP", 71, 0},
        {"http/1.0 200 OK", 71, 0},
        {"ICAP/1.0 200 OK", 71, 0},
        {"HTTP/1.0  OK", 0, 0},
        {"HTTP/1.0 " + std::string(4096, '9'), 90, 0},
    };
    std::vector<std::string> responses;
    for (const auto &c : cases)
        responses.push_back(c.line + "\r\nContent-Length: 2\r\n\r\nok");
    ScriptedHttpPeer peer(responses);
    jvhttp *http = jv_http_lite_create();
    for (const auto &c : cases) {
        Result r = get(http, url(peer.port()));
        EXPECT_EQ(r.error, c.error) << c.line.substr(0, 40);
        EXPECT_EQ(r.status, c.status) << c.line.substr(0, 40);
    }
    jv_http_destroy(http);
    EXPECT_EQ(peer.requests().size(), responses.size());
}

TEST(JvHttpLite, HeaderLineTable)
{
    ScriptedHttpPeer peer({"HTTP/1.0 200 OK\r\n"
                           "Content-Type:  text/plain \r\n"
                           "X-Tab:\tvalue\r\n"
                           "X-Colon: a:b\r\n"
                           "X-Empty:\r\n"
                           "NoColonHere\r\n"
                           "x-repeat: 1\r\nX-Repeat: 2\n"
                           "Content-Length: 7\r\n\r\ncontent",
                           "HTTP/1.0 200 OK\r\nX-Long: " + std::string(4100, 'v') + "\r\n\r\n"});
    jvhttp *http = jv_http_lite_create();
    Result r = get(http, url(peer.port()));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.body, "content");
    struct Lookup {
        const char *name;
        const char *value;
    } lookups[] = {{"content-type", "text/plain "}, // leading spaces skipped, the end kept
                   {"x-tab", "\tvalue"},            // tabs are not skipped
                   {"x-colon", "a:b"},
                   {"x-empty", ""},
                   {"x-repeat", "2"},
                   {"nocolonhere", nullptr}};
    for (const auto &l : lookups) {
        const char *v = jv_http_get_response_header(http, l.name);
        if (l.value == nullptr)
            EXPECT_EQ(v, nullptr) << l.name;
        else
            EXPECT_EQ(std::string(v ? v : "<NULL>"), l.value) << l.name;
    }
    uint32_t length = 0;
    EXPECT_EQ(jv_http_get_response_header_int(http, "content-length", &length), 0);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(jv_http_get_response_header_int(http, "x-missing", &length), 207);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    EXPECT_EQ(get(http, url(peer.port())).error, 90); // a header line beyond the buffer
    jv_http_destroy(http);
    peer.requests();
}

TEST(JvHttpLite, BodyEndings)
{
    ScriptedHttpPeer peer({"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b",
                           "HTTP/1.0 200 OK\r\n\r\nuntil the close",
                           "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nfourEXTRA",
                           "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
                           "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"});
    jvhttp *http = jv_http_lite_create();
    Result cut = get(http, url(peer.port()));
    EXPECT_EQ(cut.error, 214); // closed before the announced length
    EXPECT_EQ(cut.body, "only ten b");
    EXPECT_EQ(get(http, url(peer.port())).body, "until the close");
    EXPECT_EQ(get(http, url(peer.port())).body, "four");
    Result empty = get(http, url(peer.port()));
    EXPECT_EQ(empty.error, 0);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(get(http, url(peer.port())).body, "3\r\nabc\r\n0\r\n\r\n"); // delivered as received
    jv_http_destroy(http);
    peer.requests();
}

TEST(JvHttpLite, BodyReachesTheCallerInPiecesOfAtMost4096Bytes)
{
    std::string body(20000, 'b');
    for (size_t i = 0; i < body.size(); i += 7)
        body[i] = static_cast<char>('a' + i % 26);
    ScriptedHttpPeer peer({ok(body)});
    struct Sink {
        std::string data;
        size_t largest = 0;
    } sink;
    jvhttp *http = jv_http_lite_create();
    jv_http_set_response_body_callback(
        http,
        [](const void *data, size_t size, void *user) -> jv_error {
            auto *s = static_cast<Sink *>(user);
            s->data.append(static_cast<const char *>(data), size);
            s->largest = std::max(s->largest, size);
            return 0;
        },
        &sink);
    ASSERT_EQ(jv_http_set_url(http, url(peer.port()).c_str()), 0);
    EXPECT_EQ(jv_http_perform(http), 0);
    jv_http_destroy(http);
    peer.requests();
    EXPECT_EQ(sink.data.size(), body.size());
    EXPECT_TRUE(sink.data == body);
    EXPECT_EQ(sink.largest, 4096u);
}

TEST(JvHttpRedirects, NineRedirectsThenSuccessAndTenAreTooMany)
{
    for (int redirects : {9, 10}) {
        std::vector<std::string> responses;
        for (int k = 0; k < redirects; k++)
            responses.push_back(redirect("/hop" + std::to_string(k + 1)));
        if (redirects == 9)
            responses.push_back(ok("arrived"));
        ScriptedHttpPeer peer(responses);
        jvhttp *http = jv_http_lite_create();
        std::string body;
        jv_http_set_response_body_callback(
            http,
            [](const void *data, size_t size, void *user) -> jv_error {
                static_cast<std::string *>(user)->append(static_cast<const char *>(data), size);
                return 0;
            },
            &body);
        ASSERT_EQ(jv_http_set_url(http, url(peer.port(), "/hop0").c_str()), 0);
        jv_error result = jv_http_perform(http);
        auto heads = peer.requests();
        EXPECT_EQ(heads.size(), 10u) << redirects;
        if (redirects == 9) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(body, "arrived"); // the redirect bodies ("moved") never arrive
            EXPECT_EQ(heads.back().substr(0, 9), "GET /hop9");
        } else {
            EXPECT_EQ(result, 34);
        }
        jv_http_destroy(http);
    }
}

TEST(JvHttpRedirects, CredentialsStayWithTheirOrigin)
{
    ScriptedHttpPeer other({ok("elsewhere")});
    ScriptedHttpPeer first({redirect("/same"), redirect(url(other.port(), "/landing"))});
    jvhttp *http = jv_http_lite_create();
    ASSERT_EQ(jv_http_add_header(http, "Authorization: Basic c2VjcmV0"), 0);
    ASSERT_EQ(jv_http_add_header(http, "Cookie: session=1"), 0);
    ASSERT_EQ(jv_http_add_header(http, "X-Kept: yes"), 0);
    Result r = get(http, url(first.port(), "/start"));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.body, "elsewhere");
    auto at_first = first.requests();
    auto at_other = other.requests();
    ASSERT_EQ(at_first.size(), 2u);
    ASSERT_EQ(at_other.size(), 1u);
    EXPECT_TRUE(has_line(at_first[1], "Authorization: Basic c2VjcmV0")); // same origin: kept
    EXPECT_TRUE(has_line(at_first[1], "Cookie: session=1"));
    EXPECT_FALSE(has_line(at_other[0], "Authorization: Basic c2VjcmV0")); // another port: dropped
    EXPECT_FALSE(has_line(at_other[0], "Cookie: session=1"));
    EXPECT_TRUE(has_line(at_other[0], "X-Kept: yes"));
    jv_http_destroy(http);
}

TEST(JvHttpRedirects, LocationProblems)
{
    ScriptedHttpPeer peer({"HTTP/1.0 301 Moved\r\nContent-Length: 0\r\n\r\n", redirect("relative-without-slash"),
                           redirect("https://127.0.0.1:1/"), redirect("ftp://127.0.0.1/x")});
    jvhttp *http = jv_http_lite_create();
    EXPECT_EQ(get(http, url(peer.port())).error, 71); // no Location
    JvLogCapture log;
    EXPECT_EQ(get(http, url(peer.port())).error, 22);
    EXPECT_TRUE(log.contains(6, "invalid URL 'relative-without-slash'"));
    // The lite back end speaks only http: another scheme ends with 205.
    EXPECT_EQ(get(http, url(peer.port())).error, 205);
    EXPECT_EQ(get(http, url(peer.port())).error, 205);
    jv_http_destroy(http);
    peer.requests();
}

TEST(JvHttpObject, RedirectFromHttpsToHttpIsRefused)
{
    // A back end of its own that answers the https URL with a redirect to http.
    jvhttp *http = jv_http_generic_create();
    static int performs;
    performs = 0;
    jv_http_set_url_callback(http, [](jvhttp *, const char *) -> jv_error { return 0; });
    jv_http_set_perform_callback(http, [](jvhttp *h) -> jv_error {
        performs++;
        jv_http_set_status_code(h, 302);
        return jv_http_write_response_header(h, "Location", "http://example.invalid/");
    });
    ASSERT_EQ(jv_http_set_url(http, "https://example.invalid/secure"), 0);
    JvLogCapture log;
    EXPECT_EQ(jv_http_perform(http), 71);
    EXPECT_EQ(performs, 1);
    EXPECT_TRUE(log.contains("refusing redirect from https to http"));
    jv_http_destroy(http);
}

TEST(JvHttpObject, AbortAfterAPerformEndsTheNextUnlessReset)
{
    ScriptedHttpPeer peer({ok("1"), ok("2")});
    jvhttp *http = jv_http_lite_create();
    EXPECT_EQ(get(http, url(peer.port())).error, 0);
    jv_http_abort(http);
    EXPECT_EQ(get(http, url(peer.port())).error, 125); // nothing sent
    jv_http_abort(http);
    jv_http_reset(http);
    EXPECT_EQ(get(http, url(peer.port())).body, "2");
    jv_http_destroy(http);
    EXPECT_EQ(peer.requests().size(), 2u);
}

TEST(JvHttpLite, StalledServerEndsWithTheIdleOrTheFullTransferTimer)
{
    // The peer sends part of the body, then waits for the client to go.
    PythonPeer peer("import socket\n"
                    "s = socket.socket(); s.bind((\"127.0.0.1\", 0)); s.listen(2); s.settimeout(20)\n"
                    "print(s.getsockname()[1], flush=True)\n"
                    "for _ in range(2):\n"
                    "    c, _ = s.accept(); c.settimeout(20); c.recv(65536)\n"
                    "    c.sendall(b\"HTTP/1.0 200 OK\\r\\nContent-Length: 10\\r\\n\\r\\nabc\")\n"
                    "    while c.recv(65536): pass\n"
                    "    c.close()\n");
    ASSERT_NE(peer.port(), 0u);
    jvhttp *http = jv_http_lite_create();
    jv_http_set_idle_timeout(http, 0, 300000);
    Result idle = get(http, url(peer.port()));
    EXPECT_EQ(idle.error, 201);
    EXPECT_EQ(idle.body, "abc");
    jv_http_set_idle_timeout(http, 30, 0);
    jv_http_set_timeout(http, 0, 300000);
    EXPECT_EQ(get(http, url(peer.port())).error, 62);
    jv_http_destroy(http);
    int code = -1;
    peer.finish(&code);
    EXPECT_EQ(code, 0);
}

TEST(JvHttpLite, CredentialLinesStayOutOfTheLog)
{
    jvhttp *http = jv_http_lite_create();
    const std::string secret = "session=" + std::string(8 << 20, 's');
    ASSERT_EQ(jv_http_add_header(http, ("Cookie: " + secret).c_str()), 0);
    jv_http_set_timeout(http, 0, 500000);
    // The peer accepts with a small receive buffer and never reads: sending the huge cookie
    // line runs into the full-transfer timer, and the failure is logged without the value.
    PythonPeer peer("import socket, time\n"
                    "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)\n"
                    "s.bind((\"127.0.0.1\", 0)); s.listen(1); s.settimeout(60)\n"
                    "print(s.getsockname()[1], flush=True)\n"
                    "c, _ = s.accept(); time.sleep(3)\n");
    ASSERT_NE(peer.port(), 0u);
    JvLogCapture log;
    EXPECT_EQ(get(http, url(peer.port())).error, 62);
    EXPECT_TRUE(log.contains("unable to send header 'cookie: <hidden>', error 62 (timer expired)"));
    for (const auto &line : log.lines())
        EXPECT_EQ(line.second.find("session="), std::string::npos) << line.second.substr(0, 80);
    jv_http_destroy(http);
}

TEST(JvHttpLite, DownloadProgressAndAbortFromTheCallback)
{
    ScriptedHttpPeer peer({ok("abc")}); // the aborted second perform never connects
    jvhttp *http = jv_http_lite_create();
    std::vector<std::pair<int64_t, int64_t>> calls;
    jv_http_set_download_progress_callback(
        http,
        [](int64_t so_far, int64_t expected, void *user) -> int {
            static_cast<std::vector<std::pair<int64_t, int64_t>> *>(user)->emplace_back(so_far, expected);
            return 0;
        },
        &calls);
    EXPECT_EQ(get(http, url(peer.port())).body, "abc");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(int64_t(0), int64_t(-1))); // at the start of the attempt
    EXPECT_EQ(calls.back(), std::make_pair(int64_t(3), int64_t(3)));   // forced at the end of the body
    // A callback that answers non-zero aborts the transfer.
    jv_http_set_download_progress_callback(http, [](int64_t, int64_t, void *) -> int { return 1; }, nullptr);
    EXPECT_EQ(get(http, url(peer.port())).error, 125);
    jv_http_destroy(http);
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(JvHttpLite, DownloadToFileReportsAStatusOtherThan200)
{
    ScriptedHttpPeer peer({"HTTP/1.0 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing"});
    char name[] = "/tmp/jvhttp404XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(jv_http_generic_get_url_to_file(url(peer.port(), "/x").c_str(), name, jv_http_lite_create), 202);
    std::ifstream in(name);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "missing"); // the body of the answer went to the file all the same
    unlink(name);
    EXPECT_EQ(jv_http_generic_get_url_to_file(url(peer.port()).c_str(), "/nonexistent-dir/x", jv_http_lite_create), 203);
    peer.requests();
}

TEST(JvHttpObject, SettersAndServicesWithoutABackEnd)
{
    jvhttp *http = jv_http_generic_create();
    EXPECT_EQ(jv_http_set_url(http, "http://h/"), 205);
    EXPECT_EQ(jv_http_perform(http), 205);
    int32_t s;
    uint32_t us;
    // Default: the idle timer (30 s) bounds a wait; without it and without progress: none.
    EXPECT_EQ(jv_http_timeout_check(http, &s, &us), 0);
    EXPECT_GE(s, 0); // the idle timer's remaining time, not "no limit"
    EXPECT_LE(s, 30);
    jv_http_set_idle_timeout(http, -1, 0);
    jv_http_perform(http);
    EXPECT_EQ(jv_http_timeout_check(http, &s, &us), 0);
    EXPECT_EQ(s, -1);
    jv_http_set_timeout(http, 0, 0);
    jv_http_perform(http);
    EXPECT_EQ(jv_http_timeout_check(http, &s, &us), 62);
    // Proxy with an empty user keeps the proxy and drops the credentials.
    ASSERT_EQ(jv_http_set_proxy_with_auth(http, "proxy.example", 3128, "user", "pw"), 0);
    ASSERT_EQ(jv_http_set_proxy_with_auth(http, "proxy2.example", 8080, "", "pw"), 0);
    const char *host, *user, *password;
    int port;
    jv_http_get_proxy(http, &host, &port);
    EXPECT_EQ(std::string(host), "proxy2.example");
    EXPECT_EQ(port, 8080);
    jv_http_get_proxy_auth(http, &user, &password);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(password, nullptr);
    // Methods: exact names map to codes, anything else is sent as written.
    ASSERT_EQ(jv_http_set_method(http, "PATCH"), 0);
    EXPECT_STREQ(jv_http_get_method(http), "PATCH");
    ASSERT_EQ(jv_http_set_method(http, "DELETE"), 0);
    EXPECT_STREQ(jv_http_get_method(http), "DELETE");
    jv_http_destroy(http);
}

TEST(JvHttpObject, ResponseHeaderServices)
{
    jvhttp *http = jv_http_generic_create();
    jv_http_perform(http); // makes the prepared request active (205 without a back end)
    EXPECT_EQ(jv_http_write_response_header(http, "Content-Length", "12abc"), 0);
    EXPECT_EQ(std::string(jv_http_get_response_header(http, "CONTENT-length")), "12abc");
    uint32_t value = 0;
    EXPECT_EQ(jv_http_get_response_header_int(http, "content-length", &value), 0);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(jv_http_write_response_header(http, "X-Big", "99999999999"), 0);
    EXPECT_EQ(jv_http_get_response_header_int(http, "x-big", &value), 34);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    jv_http_set_status_code(http, 302);
    EXPECT_EQ(jv_http_write_response_body(http, "hidden", 6), 0);
    unsigned char *data = nullptr;
    size_t size = 0;
    EXPECT_EQ(jv_http_get_response_body_and_size(http, &data, &size), 22); // counted, not kept
    jv_http_set_status_code(http, 200);
    EXPECT_EQ(jv_http_write_response_body(http, "seen", 4), 0);
    char *body = nullptr;
    ASSERT_EQ(jv_http_get_response_body(http, &body), 0);
    EXPECT_STREQ(body, "seen");
    jv_free(body);
    jv_http_destroy(http);
}

TEST(JvHttpParseUrl, Table)
{
    struct Case {
        const char *url;
        jv_error expected;
        const char *scheme, *host;
        int port;
        const char *path;
    } cases[] = {
        {"http://user:pw@host:8080/p?q", 0, "http", "host", 8080, "/p?q"},
        {"https://[::1]/x", 0, "https", "[::1]", 443, "/x"},
        {"http://[::1]:81", 0, "http", "[::1]", 81, "/"},
        {"gopher://h", 0, "gopher", "h", 0, "/"},
        {"icap://h/", 0, "icap", "h", 1344, "/"},
        {"http://h:0/", 22, nullptr, nullptr, 0, nullptr},
        {"http://h:80x/", 22, nullptr, nullptr, 0, nullptr},
        {"http://a@b@h/", 22, nullptr, nullptr, 0, nullptr},
        {"http://h:1:2/", 22, nullptr, nullptr, 0, nullptr},
        {"mailto:x", 22, nullptr, nullptr, 0, nullptr},
    };
    for (const auto &c : cases) {
        char *scheme = nullptr, *host = nullptr, *path = nullptr;
        int port = -1;
        EXPECT_EQ(jv_http_parse_url(c.url, &scheme, &host, &port, &path), c.expected) << c.url;
        if (c.expected == 0) {
            EXPECT_STREQ(scheme, c.scheme);
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_STREQ(path, c.path);
        } else {
            EXPECT_EQ(scheme, nullptr);
            EXPECT_EQ(host, nullptr);
            EXPECT_EQ(port, 0);
        }
        jv_free(scheme);
        jv_free(host);
        jv_free(path);
    }
}

TEST(JvHttpAuth, BasicRetryOnTheSameConnection)
{
    const std::string challenge = "HTTP/1.0 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 6\r\n\r\ndenied";
    ScriptedHttpPeer proxy({challenge + ScriptedHttpPeer::kKeepOpen, ok("through"),
                            challenge + ScriptedHttpPeer::kKeepOpen, challenge,
                            "HTTP/1.0 407 No\r\nProxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n"});
    jvhttp *http = jv_http_lite_create();
    ASSERT_EQ(jv_http_set_proxy_with_auth(http, "127.0.0.1", int(proxy.port()), "alice", "s3cret:x"), 0);
    Result r = get(http, "http://origin.example:8080/file");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "through");
    // Rejected credentials: one Basic retry, then the 407 goes to the caller.
    r = get(http, "http://origin.example/file");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.status, 407);
    EXPECT_EQ(r.body, ""); // 407 bodies are not delivered
    // A scheme that is never answered: the first 407 is final.
    r = get(http, "http://origin.example/file");
    EXPECT_EQ(r.status, 407);
    jv_http_destroy(http);
    auto heads = proxy.requests();
    ASSERT_EQ(heads.size(), 5u);
    const std::string basic = "proxy-authorization: Basic YWxpY2U6czNjcmV0Ong="; // alice:s3cret:x
    EXPECT_EQ(heads[0].substr(0, 50), "GET http://origin.example:8080/file HTTP/1.0\r\nHost");
    EXPECT_TRUE(has_line(heads[0], "Host: origin.example:8080"));
    EXPECT_FALSE(has_line(heads[0], basic));
    EXPECT_TRUE(has_line(heads[1], basic));
    EXPECT_TRUE(has_line(heads[2], "Host: origin.example"));
    EXPECT_TRUE(has_line(heads[3], basic));
    EXPECT_FALSE(has_line(heads[4], basic)); // the header does not outlive its perform
}

// squid with basic_ncsa_auth in front of python3's http.server: the first request gets
// a 407 (and squid closes the connection), the Basic retry on a new connection gets 200.
class JvHttpSquid : public SquidProxyTest {
protected:
    void SetUp() override
    {
        start_squid("/usr/lib/squid/basic_ncsa_auth",
                    "auth_param basic program /usr/lib/squid/basic_ncsa_auth PASSWD\n"
                    "auth_param basic realm test\n");
    }
};

TEST_F(JvHttpSquid, FirstAnswerIs407ThenOneBasicRetryGets200)
{
    std::ofstream(dir_ + "/hello.txt") << "hello through squid";
    PythonPeer origin(one_request_file_server(dir_));
    jvhttp *http = jv_http_lite_create();
    ASSERT_EQ(jv_http_set_proxy_with_auth(http, "127.0.0.1", int(port_), "alice", "secret"), 0);
    Result r = get(http, url(origin.port(), "/hello.txt"));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello through squid");
    jv_http_destroy(http);
    origin.finish();
    // squid writes its access log on the way out.
    squid_.stop();
    // (the readiness probe shows as a NONE line)
    auto log = jvtest::runCommand("cut -c15- " + dir_ + "/access.log | awk '{print $3, $7}' | grep -v ^NONE");
    EXPECT_EQ(log.output, "TCP_DENIED/407 -\nTCP_MISS/200 alice\n") << log.output;
}

} // namespace
