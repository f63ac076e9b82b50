// The HTTPS session against real TLS peers on loopback: openssl s_server (client
// certificates), the python raw-reply server (exact replies, recorded requests) and the curl
// command line as the oracle for decoded bodies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/crypto/HLXCertificate.h"
#include "common/crypto/HLXPrivateKey.h"
#include "common/http/HttpResponseParser.h"
#include "common/http/HttpSession.h"
#include "common/http/HttpSessionPrivate.h"
#include "common/http/tests/HttpTestSupport.h"

using Corvalt::HLX::HttpRequest;
using Corvalt::HLX::HttpRequestOptions;
using Corvalt::HLX::HttpSession;
using Corvalt::HLX::HttpSessionConfiguration;
using Corvalt::HLX::ResponseCallbackArgs;
using httptest::Received;

namespace {

using Clock = std::chrono::steady_clock;

// The end of a check run in a child process: the reason goes to the parent's report.
[[noreturn]] void exitWith(const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::exit(1);
}

class HttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        pki = httptest::testDir("pki");
        httptest::makePki(pki);
        config = std::make_shared<HttpSessionConfiguration>();
    }

    std::unique_ptr<HttpSession> newSession(const std::string& caFile = "ca.pem") {
        auto session = std::make_unique<HttpSession>();
        EXPECT_TRUE(session->init(config, caFile.empty() ? "" : httptest::readText(pki + "/" + caFile)));
        return session;
    }

    std::unique_ptr<httptest::RawReplyServer> rawServer() {
        return std::make_unique<httptest::RawReplyServer>(JV_TEST_HTTP_FIXTURES, pki, httptest::testDir("raw"));
    }

    static std::shared_ptr<HttpRequestOptions> get(const std::string& url) {
        auto options = std::make_shared<HttpRequestOptions>();
        options->url = url;
        return options;
    }

    // Queues one request and waits for its callback.
    static ResponseCallbackArgs send(HttpSession& session, std::shared_ptr<HttpRequestOptions> options) {
        auto received = std::make_shared<Received<ResponseCallbackArgs>>();
        auto request = std::make_shared<HttpRequest>();
        request->setOptions(options);
        request->setCallback([received](ResponseCallbackArgs& args) { received->add(args); });
        EXPECT_TRUE(session.queueRequest(request));
        auto values = received->waitFor(1);
        return values.empty() ? ResponseCallbackArgs() : values.front();
    }

    bool setIdentity(HttpSession& session, const std::string& name) {
        HLXCertificate certificate;
        HLXPrivateKey key;
        return certificate.initWithFile(pki + "/" + name + ".pem") &&
               key.initWithFile(pki + "/" + name + ".key", "") && session.setClientCertificate(certificate, key);
    }

    static std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    std::string pki;
    std::shared_ptr<HttpSessionConfiguration> config;
};

TEST_F(HttpSessionTest, ProbeAgainstOpenSslServerChecksClientCertificateAndPinnedCa) {
    httptest::OpenSslServer server(pki, httptest::testDir("s1"), true);
    const std::string probe = std::string(JV_TEST_HTTPS_PROBE) + " ";
    const auto ok = jvtest::runCommand(probe + "--ca " + pki + "/ca.pem --cert " + pki + "/cli.pem --key " + pki +
                                       "/cli.key " + server.url());
    EXPECT_EQ(ok.output.substr(0, ok.output.find('\n')), "success=1 status=200 errorKind=0 curlCode=0");
    EXPECT_NE(ok.output.find("Subject: " + httptest::subjectOf(pki + "/cli.pem")), std::string::npos) << ok.output;

    // Only the given CA is added to the system's trust: an unrelated one fails verification.
    const auto wrongCa = jvtest::runCommand(probe + "--ca " + pki + "/other.pem " + server.url());
    EXPECT_EQ(wrongCa.output.substr(0, wrongCa.output.find('\n')), "success=0 status=0 errorKind=2 curlCode=60");

    // Nothing listens on port 1 of loopback.
    const auto closed = jvtest::runCommand(probe + "--ca " + pki + "/ca.pem https://127.0.0.1:1/");
    EXPECT_EQ(closed.output.substr(0, closed.output.find('\n')), "success=0 status=0 errorKind=1 curlCode=7");
}

TEST_F(HttpSessionTest, ClosedPortIsAnOtherTransportFailure) {
    auto session = newSession();
    // Nothing listens on port 1 of loopback.
    const ResponseCallbackArgs args = send(*session, get("https://127.0.0.1:1/"));
    EXPECT_FALSE(args.success);
    EXPECT_EQ(args.errorKind, 1);
    EXPECT_EQ(args.curlCode, 7);
}

// libcurl and what it pulls in are mapped only once a session is set up.
// In a process of its own: a session set up by any test before this one has loaded libcurl for
// good, so only a fresh process shows when the load happens.
TEST_F(HttpSessionTest, LibcurlIsLoadedWithTheFirstSessionSetUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto curlMapped = [] {
                std::ifstream maps("/proc/self/maps");
                const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
                return text.find("/libcurl.so") != std::string::npos;
            };
            HttpSession idle;
            if (idle.isInitialized()) exitWith("an idle session says it is set up");
            if (curlMapped()) exitWith("libcurl is loaded before any session was set up");
            auto session = newSession();
            if (!session->isInitialized()) exitWith("the session was not set up");
            if (!curlMapped()) exitWith("libcurl is not loaded after the set-up");
            const long code = send(*session, get("https://127.0.0.1:1/")).curlCode;
            if (code != 7) exitWith("a closed port gave curl code " + std::to_string(code));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpSessionTest, NotInitialisedRefuses) {
    HttpSession session;
    auto request = std::make_shared<HttpRequest>();
    request->setOptions(get("https://localhost/"));
    EXPECT_FALSE(session.queueRequest(request));
    EXPECT_FALSE(session.isInitialized());
}

TEST_F(HttpSessionTest, StatusLinesAndHeadersOfRealReplies) {
    auto server = rawServer();
    struct Case {
        std::string name;
        std::string reply;
        bool success;
        int32_t status;
        std::string statusLine;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true, 200, "HTTP/1.1 200 OK", "hi"},
        {"phrase", "HTTP/1.1 404 Not Found At All\r\nContent-Length: 1\r\n\r\nx", true, 404,
         "HTTP/1.1 404 Not Found At All", "x"},
        {"noreason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nhi", false, 0, "", ""},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /plain\r\nContent-Length: 0\r\n\r\n", true, 302,
         "HTTP/1.1 302 Found", ""},
        // The chunked body is longer than a Content-Length that is the last header line.
        {"overlong",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\nb\r\n0123456789A\r\n0\r\n\r\n",
         false, 200, "HTTP/1.1 200 OK", ""},
        {"notlast",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n0123456789A\r\n0\r\n\r\n",
         true, 200, "HTTP/1.1 200 OK", "0123456789A"},
    };
    auto session = newSession();
    for (const Case& c : cases) {
        server->setReply(c.name, c.reply);
        const ResponseCallbackArgs args = send(*session, get(server->url(c.name)));
        EXPECT_EQ(args.success, c.success) << c.name;
        EXPECT_EQ(args.errorKind, c.success ? 0 : 1) << c.name;
        EXPECT_EQ(args.statusCode, c.status) << c.name;
        EXPECT_EQ(args.statusLine, c.statusLine) << c.name;
        if (c.success) {
            EXPECT_EQ(text(args.body), c.body) << c.name;
        }
    }

    server->setReply("headers", "HTTP/1.1 200 OK\r\nX-Two: a\r\nLink: <http://a>: b\r\nX-Two: b\r\nx-lower: 1\r\n"
                                "Content-Length: 0\r\n\r\n");
    const ResponseCallbackArgs args = send(*session, get(server->url("headers")));
    EXPECT_EQ(args.headers.at("X-Two"), "b");
    EXPECT_EQ(args.headers.at("Link"), "<http://a>: b");
    EXPECT_EQ(args.headers.at("x-lower"), "1");
    EXPECT_EQ(args.headers.count("X-Lower"), 0u);
}

TEST_F(HttpSessionTest, GzipReplyEndingInContentLengthGivesWhatCurlDecodes) {
    auto server = rawServer();
    const std::string plain = std::string(3000, 'v') + " velmora " + std::string(2000, 'x');
    httptest::writeText(server->repliesDir() + "/plain.txt", plain);
    const std::string gz = jvtest::runCommand("gzip -9 -c '" + server->repliesDir() + "/plain.txt'").output;
    ASSERT_LT(gz.size(), plain.size());
    server->setReply("gz", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: " +
                               std::to_string(gz.size()) + "\r\n\r\n" + gz);
    const std::string expected =
        jvtest::runCommand("curl -s --compressed --cacert '" + pki + "/ca.pem' '" + server->url("gz") + "'").output;
    ASSERT_EQ(expected, plain);
    auto session = newSession();
    const ResponseCallbackArgs args = send(*session, get(server->url("gz")));
    EXPECT_TRUE(args.success);
    EXPECT_EQ(text(args.body), expected);
}

// A few kilobytes that unfold into more than any answer may hold (a captive portal's page, a
// hostile network's reply) end the transfer instead of the process's memory.
TEST_F(HttpSessionTest, AnAnswerUnfoldingPastTheBodyLimitEndsTheTransfer) {
    auto server = rawServer();
    const std::size_t unfolded = Corvalt::HLX::HttpResponseParser::kMaxBodyBytes + (std::size_t{1} << 20);
    const std::string bomb =
        jvtest::runCommand("head -c " + std::to_string(unfolded) + " /dev/zero | gzip -9 -c").output;
    ASSERT_LT(bomb.size(), std::size_t{64} << 10);
    const std::string fits =
        jvtest::runCommand("head -c " + std::to_string(Corvalt::HLX::HttpResponseParser::kMaxBodyBytes) + " /dev/zero | gzip -9 -c")
            .output;
    server->setReply("bomb", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
    server->setReply("fits", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(fits.size()) + "\r\n\r\n" + fits);
    auto session = newSession();
    const ResponseCallbackArgs refused = send(*session, get(server->url("bomb")));
    EXPECT_FALSE(refused.success);
    EXPECT_LE(refused.body.size(), Corvalt::HLX::HttpResponseParser::kMaxBodyBytes);
    const ResponseCallbackArgs taken = send(*session, get(server->url("fits")));
    EXPECT_TRUE(taken.success);
    EXPECT_EQ(taken.body.size(), Corvalt::HLX::HttpResponseParser::kMaxBodyBytes);
}

TEST_F(HttpSessionTest, RequestFormHeadersAndBodies) {
    auto server = rawServer();
    server->setReply("r", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    config->headers = {{"User-Agent", "velmora-test/1"}, {"X-Both", "session"}};
    auto session = newSession();

    auto getWithBody = get(server->url("r"));
    getWithBody->body = {'a', 'b'};
    getWithBody->headers = {{"X-Both", "request"}, {"Accept-Language", ""}};
    send(*session, getWithBody);

    auto emptyPost = get(server->url("r"));
    emptyPost->method = 1;
    emptyPost->headers = {{"Content-Type", "application/json"}, {"X-Bad", "a\r\nInjected: 1"}};
    send(*session, emptyPost);

    auto post = get(server->url("r?q=1"));
    post->method = 1;
    post->body = {'{', '}'};
    config->setHeader("User-Agent", "velmora-test/2");
    send(*session, post);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 3u);
    auto headerValues = [](const nlohmann::json& request, const std::string& name) {
        std::vector<std::string> values;
        for (const auto& header : request["headers"])
            if (header[0] == name) values.push_back(header[1]);
        return values;
    };
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["body"], "");
    EXPECT_EQ(headerValues(requests[0], "X-Both"), (std::vector<std::string>{"session", "request"}));
    EXPECT_EQ(headerValues(requests[0], "Accept-Language"), (std::vector<std::string>{""}));
    EXPECT_EQ(headerValues(requests[0], "User-Agent"), (std::vector<std::string>{"velmora-test/1"}));
    EXPECT_EQ(requests[1]["method"], "POST");
    EXPECT_EQ(headerValues(requests[1], "Content-Length"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(headerValues(requests[1], "Content-Type"), (std::vector<std::string>{"application/json"}));
    EXPECT_TRUE(headerValues(requests[1], "Injected").empty());
    EXPECT_TRUE(headerValues(requests[1], "X-Bad").empty());
    EXPECT_EQ(requests[2]["method"], "POST");
    EXPECT_EQ(requests[2]["path"], "/r?q=1");
    EXPECT_EQ(requests[2]["body"], "{}");
    EXPECT_EQ(headerValues(requests[2], "User-Agent"), (std::vector<std::string>{"velmora-test/2"}));
}

TEST_F(HttpSessionTest, TimeoutBelowOneSecondMeansThirtyAndWholeSecondsCount) {
    auto server = rawServer();
    auto session = newSession();
    auto options = get(server->url("stall/6"));
    options->timeoutMs = 1500;
    const auto start = Clock::now();
    const ResponseCallbackArgs args = send(*session, options);
    EXPECT_EQ(args.curlCode, 28);  // timed out (one whole second), long before the reply
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));

    options = get(server->url("stall/2"));
    options->timeoutMs = 999;  // 30 s: the reply after 2 s arrives
    EXPECT_TRUE(send(*session, options).success);
}

TEST_F(HttpSessionTest, QueuedRequestsGoOutInOrderEachCalledBackBeforeTheNextIsSent) {
    auto server = rawServer();
    server->setReply("r", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto session = newSession();
    Received<std::string> order;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        auto request = std::make_shared<HttpRequest>();
        request->setOptions(get(server->url("r?n=" + std::to_string(i))));
        request->setCallback([&, i](ResponseCallbackArgs&) {
            // The server records a request before answering it: the next one has not come yet.
            order.add(std::to_string(i) + ":" + std::to_string(server->requests().size()));
        });
        requests.push_back(request);
    }
    for (auto& request : requests) EXPECT_TRUE(session->queueRequest(request));
    EXPECT_EQ(order.waitFor(3), (std::vector<std::string>{"0:1", "1:2", "2:3"}));
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[i]["path"], "/r?n=" + std::to_string(i));
}

TEST_F(HttpSessionTest, IdentitySetMidTransferTakesEffectWithTheNextRequest) {
    httptest::OpenSslServer server(pki, httptest::testDir("s"), true);
    auto session = newSession();
    ASSERT_TRUE(setIdentity(*session, "cli"));  // parked: the handle exists already
    EXPECT_NE(text(send(*session, get(server.url())).body).find("Subject: " + httptest::subjectOf(pki + "/cli.pem")),
              std::string::npos);

    Received<ResponseCallbackArgs> received;
    auto request = std::make_shared<HttpRequest>();
    request->setOptions(get(server.url()));
    request->setCallback([&](ResponseCallbackArgs& args) { received.add(args); });
    ASSERT_TRUE(session->queueRequest(request));
    ASSERT_TRUE(setIdentity(*session, "cli2"));
    const auto first = received.waitFor(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(text(first[0].body).find("Subject: " + httptest::subjectOf(pki + "/cli.pem")), std::string::npos);

    const ResponseCallbackArgs next = send(*session, get(server.url()));
    EXPECT_NE(text(next.body).find("Subject: " + httptest::subjectOf(pki + "/cli2.pem")), std::string::npos);
    EXPECT_TRUE(setIdentity(*session, "cli2"));  // the same again: nothing changes
}

// The credentials' answer sets the identity in its own callback and queues the request that
// needs it there: that request goes out with the new identity, whatever the worker's timing.
TEST_F(HttpSessionTest, IdentitySetInACallbackServesTheRequestQueuedThere) {
    httptest::OpenSslServer server(pki, httptest::testDir("s"), true);
    auto session = newSession();
    Received<ResponseCallbackArgs> received;
    auto status = std::make_shared<HttpRequest>();
    status->setOptions(get(server.url()));
    status->setCallback([&](ResponseCallbackArgs& args) { received.add(args); });
    auto credentials = std::make_shared<HttpRequest>();
    credentials->setOptions(get(server.url()));
    credentials->setCallback([&](ResponseCallbackArgs&) {
        EXPECT_TRUE(setIdentity(*session, "cli"));
        EXPECT_TRUE(session->queueRequest(status));
    });
    ASSERT_TRUE(session->queueRequest(credentials));
    const auto answers = received.waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(text(answers[0].body).find("Subject: " + httptest::subjectOf(pki + "/cli.pem")), std::string::npos)
        << text(answers[0].body);
}

TEST_F(HttpSessionTest, IdentityBackToTheOneInUseDropsTheParkedOne) {
    httptest::OpenSslServer server(pki, httptest::testDir("s"), true);
    auto session = newSession();
    ASSERT_TRUE(setIdentity(*session, "cli"));
    send(*session, get(server.url()));  // cli in use now
    ASSERT_TRUE(setIdentity(*session, "cli2"));  // parked
    ASSERT_TRUE(setIdentity(*session, "cli"));   // the one in use is wanted after all
    const ResponseCallbackArgs args = send(*session, get(server.url()));
    EXPECT_NE(text(args.body).find("Subject: " + httptest::subjectOf(pki + "/cli.pem")), std::string::npos);
}

TEST_F(HttpSessionTest, EcIdentityIsRefusedAndItsRequestNeverReachesTheServer) {
    auto server = rawServer();
    server->setReply("r", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto session = newSession();
    EXPECT_FALSE(setIdentity(*session, "ec"));  // the identity check takes RSA pairs only

    // An EC identity that got parked anyway (from a PKCS#12 container) is refused when the
    // idle session applies it: the request that found it is neither sent nor called back.
    Corvalt::HLX::HttpSessionPrivate d;
    ASSERT_TRUE(d.init(config, httptest::readText(pki + "/ca.pem")));
    HLXIdentity ec;
    const std::string p12 = httptest::readText(pki + "/ec.p12");
    ASSERT_TRUE(ec.initWithPkcs12Data(std::vector<uint8_t>(p12.begin(), p12.end()), "test"));
    ASSERT_TRUE(d.setIdentity(ec, false));
    Received<std::string> calls;
    auto refused = std::make_shared<HttpRequest>();
    refused->setOptions(get(server->url("r?refused")));
    refused->setCallback([&](ResponseCallbackArgs&) { calls.add("refused"); });
    EXPECT_FALSE(d.queueRequest(refused));

    auto next = std::make_shared<HttpRequest>();
    next->setOptions(get(server->url("r?next")));
    next->setCallback([&](ResponseCallbackArgs& args) { calls.add(args.success ? "next" : "failed"); });
    EXPECT_TRUE(d.queueRequest(next));
    EXPECT_EQ(calls.waitFor(1), (std::vector<std::string>{"next"}));
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["path"], "/r?next");
}

TEST_F(HttpSessionTest, StalledTransferNeitherBlocksQueueingNorDestruction) {
    auto server = rawServer();
    auto session = newSession();
    Received<int> calls;
    auto stalled = std::make_shared<HttpRequest>();
    // The reply would come after ten minutes: anything that waited for it shows as minutes,
    // a stall of a loaded machine as seconds at most.
    stalled->setOptions(get(server->url("stall/600")));
    stalled->setCallback([&](ResponseCallbackArgs&) { calls.add(1); });
    ASSERT_TRUE(session->queueRequest(stalled));
    ASSERT_TRUE(httptest::waitFor([&] { return server->requests().size() == 1; }));  // in flight

    auto waiting = std::make_shared<HttpRequest>();
    waiting->setOptions(get(server->url("stall/0")));
    waiting->setCallback([&](ResponseCallbackArgs&) { calls.add(2); });
    auto start = Clock::now();
    EXPECT_TRUE(session->queueRequest(waiting));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

    start = Clock::now();
    session.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(calls.values().empty());
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(HttpSessionTest, CaUpdatesReplaceTheListAndAnUnreadableOneKeepsIt) {
    auto server = rawServer();
    server->setReply("r", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto session = newSession("other.pem");
    EXPECT_EQ(send(*session, get(server->url("r"))).curlCode, 60);

    // A broken block is skipped, the readable one kept.
    const std::string broken = "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n";
    session->updateCaCertsBundle("junk\n" + broken + "between\n" + httptest::readText(pki + "/ca.pem"));
    EXPECT_TRUE(send(*session, get(server->url("r"))).success);

    session->updateCaCertsBundle(broken);
    session->updateCaCertsBundle("");
    EXPECT_TRUE(send(*session, get(server->url("r"))).success);

    // Replaced: the earlier CA no longer counts for a new peer, also on the same handle (a
    // peer already verified may resume its TLS session).
    session->updateCaCertsBundle(httptest::readText(pki + "/other.pem"));
    httptest::RawReplyServer second(JV_TEST_HTTP_FIXTURES, pki, httptest::testDir("raw2"));
    second.setReply("r", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(send(*session, get(second.url("r"))).curlCode, 60);
}

TEST_F(HttpSessionTest, InitWithoutReadableCaFails) {
    HttpSession session;
    EXPECT_FALSE(session.init(config, "no certificate here"));
    EXPECT_TRUE(session.init(config, ""));
    EXPECT_TRUE(session.isInitialized());
}

}  // namespace
