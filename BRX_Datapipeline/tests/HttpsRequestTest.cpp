// One HTTPS request against real peers: the test backend with a self-made certificate,
// openssl s_server for handshakes, closed ports, unknown names, stalled and reset
// connections. Pinning, the TLS 1.2 restriction, the response limit and the error numbers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <regex>

#include "BRX_Datapipeline/HttpsRequest.h"
#include "BRX_Datapipeline/tests/TelemetryBackend.h"
#include "platform/testsupport/Eventually.h"

using Datapipeline::HttpsRequest;
using Datapipeline::Json;

namespace {

// The string has to reach the server unchanged as the User-Agent header, and the first test below
// compares it there.
const Datapipeline::HttpSession kSession{"BRX Data Pipeline 2.16.112"};

// Starts the request and waits for its completion callback.
void runToEnd(HttpsRequest& request) {
    // The callback captures these three locals by reference, so the function must not return
    // before the callback has run. It notifies with the mutex held, which keeps the waiter from
    // returning and destroying the condition variable in the middle of notify_all().
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    request.Start(
        [&](void*) {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            done.notify_all();
        },
        nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers a request that completes before this line is reached: finished is
    // already true then, and the wait returns at once instead of missing the notification.
    done.wait(lock, [&] { return finished; });
}

// The verifier is passed by reference and attached last. Each caller declares it before the
// request, so it is destroyed after the request that uses it; keep that order in new tests.
void preparePost(HttpsRequest& request, const std::string& host, uint16_t port, Datapipeline::PmCertVerifier& verifier) {
    request.SetServer(host, port, true);
    request.SetPath("/upstream/v2");
    request.SetVerb(HttpsRequest::Post);
    request.AddHeader("Content-type", "application/json");
    request.AddTransactionId();
    request.SetBody("[{\"a\":1}]");
    verifier.Attach(request);
}

// A port nothing listens on (bound, then closed).
uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind() lets the system choose a free one and getsockname() reads
    // back which. The socket never listens, and after the close a connection to that number is
    // refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

// Four requests go to the same backend with different pin sets. The count of requests the backend
// has logged tells whether a refused handshake let anything through, so it must be read as a
// running total: 1 after the first request, still 1 after the refusal, 2 at the end.
TEST(HttpsRequest, PinnedCertificateIsAcceptedAndOthersNeverSeeTheRequest) {
    dptest::TelemetryBackend backend;
    ASSERT_TRUE(backend.up());
    Datapipeline::PmCertVerifier verifier;

    backend.pinOwnCertificate();
    HttpsRequest good(kSession);
    preparePost(good, "127.0.0.1", backend.port(), verifier);
    runToEnd(good);
    EXPECT_EQ(good.outcome(), HttpsRequest::Success) << good.errorText();
    EXPECT_EQ(good.httpStatus(), 200u);
    EXPECT_EQ(good.responseBody(), "{\"result\": \"ok\"}");
    // This has to be an ASSERT, because the next line indexes element 0 and an empty list must end
    // the test first.
    ASSERT_EQ(backend.requests().size(), 1u);
    const Json request = backend.requests()[0];
    EXPECT_EQ(request["body"], "[{\"a\":1}]");
    EXPECT_EQ(backend.header(request, "User-Agent"), std::vector<std::string>{"BRX Data Pipeline 2.16.112"});
    EXPECT_EQ(backend.header(request, "Content-type"), std::vector<std::string>{"application/json"});
    ASSERT_EQ(backend.header(request, "X-Transaction").size(), 1u);
    EXPECT_TRUE(std::regex_match(backend.header(request, "X-Transaction")[0], std::regex("0000-[0-9a-f]{16}")));
    // The id sent to the server must be the one the request object reports, so that an error text
    // on the client can be matched with the server's record.
    EXPECT_EQ(backend.header(request, "X-Transaction")[0], good.transactionId());

    // Another certificate pinned: the handshake fails, the server logs nothing.
    ASSERT_TRUE(dptest::makeCertificate(std::string(std::getenv("JV_STATE_ROOT")) + "/other", "other"));
    // The new set must replace the backend's own pin. If that were still in force, the handshake
    // below would succeed.
    dptest::setPins({{1, dptest::derOf(std::string(std::getenv("JV_STATE_ROOT")) + "/other/other.pem")}});
    HttpsRequest refused(kSession);
    preparePost(refused, "127.0.0.1", backend.port(), verifier);
    runToEnd(refused);
    EXPECT_EQ(refused.outcome(), HttpsRequest::TlsFailure);
    EXPECT_EQ(refused.systemError(), 12175u);
    EXPECT_TRUE(std::regex_match(refused.errorText(),
                                 std::regex("CertVerifierCallback SSL fail: 12175 \\[0x[0-9a-f]{8}\\] - txid: "
                                            "0000-[0-9a-f]{16}")))
        << refused.errorText();
    // A certificate rejected by the pin check is final and is not sent again, unlike the channel
    // error in the TLS 1.3 test, which takes three attempts.
    EXPECT_EQ(refused.sendAttempts(), 1);
    EXPECT_EQ(backend.requests().size(), 1u);

    // The second of two pins matches.
    dptest::setPins({{1, dptest::derOf(std::string(std::getenv("JV_STATE_ROOT")) + "/other/other.pem")},
                     {2, dptest::derOf(backend.certificate())}});
    // Pin 1 does not match this server and pin 2 does, so the check has to go on past the first
    // mismatch.
    HttpsRequest second(kSession);
    preparePost(second, "127.0.0.1", backend.port(), verifier);
    runToEnd(second);
    EXPECT_EQ(second.outcome(), HttpsRequest::Success) << second.errorText();

    // certificate2 without certificate1: no pinning, so normal validation refuses the
    // self-made certificate, and not in the pin check.
    dptest::setPins({{2, dptest::derOf(backend.certificate())}});
    HttpsRequest unpinned(kSession);
    preparePost(unpinned, "127.0.0.1", backend.port(), verifier);
    runToEnd(unpinned);
    EXPECT_EQ(unpinned.outcome(), HttpsRequest::TlsFailure);
    // The outcome is TlsFailure as in the pin mismatch above, so only the missing callback name
    // shows that the refusal came from normal validation.
    EXPECT_EQ(unpinned.errorText().find("CertVerifierCallback"), std::string::npos) << unpinned.errorText();
    // The two are the first request and the one that matched the second pin; neither refused
    // request arrived.
    EXPECT_EQ(backend.requests().size(), 2u);
}

// The server speaks TLS 1.3 only and its certificate is pinned, which leaves the protocol version
// as the reason for the failure. The server runs as a child process whose output comes back
// through a pipe.
TEST(HttpsRequest, Tls13OnlyServerIsRefused) {
    const std::string folder = std::string(std::getenv("JV_STATE_ROOT")) + "/s";
    ASSERT_TRUE(dptest::makeCertificate(folder, "s"));
    dptest::setPins({{1, dptest::derOf(folder + "/s.pem")}});
    // s_server prints "ACCEPT <address>:<port>" once it listens.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child is started with port 0, so the system picks a free port and the parent must learn
    // it from the output. If openssl cannot be run, the child exits with 127, the pipe reaches its
    // end and port stays 0.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execlp("openssl", "openssl", "s_server", "-tls1_3", "-accept", "127.0.0.1:0", "-www", "-cert",
                 (folder + "/s.pem").c_str(), "-key", (folder + "/s.key").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    uint16_t port = 0;
    char c;
    // Reading one byte at a time stops right after the line that is needed. The parent has closed
    // its own write end, so read() returns 0 once the child is gone, and the loop cannot hang on a
    // dead server.
    while (port == 0 && ::read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            seen.push_back(c);
            continue;
        }
        if (seen.rfind("ACCEPT", 0) == 0) port = static_cast<uint16_t>(std::stoi(seen.substr(seen.rfind(':') + 1)));
        seen.clear();
    }
    Datapipeline::PmCertVerifier verifier;
    HttpsRequest request(kSession);
    // Without a port the request is skipped but the clean-up still runs. The assertion on port
    // comes only after the child has been killed and reaped, since an early return here would
    // leave it behind.
    if (port != 0) {
        preparePost(request, "127.0.0.1", port, verifier);
        runToEnd(request);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    ASSERT_NE(port, 0);
    EXPECT_EQ(request.outcome(), HttpsRequest::TlsFailure) << request.errorText();
    EXPECT_EQ(request.systemError(), 12175u);
    EXPECT_EQ(request.sendAttempts(), 3);  // a channel error is sent again twice
}

// Each row provokes one failure and checks its number, its outcome and the step named in the error
// text.
TEST(HttpsRequest, ErrorNumbersOfRealFailures) {
    dptest::TelemetryBackend backend;
    ASSERT_TRUE(backend.up());
    backend.pinOwnCertificate();
    // The script order must follow the table: the stall serves the third row and the reset the
    // fourth. The first two rows never reach the backend and so use up no script entry.
    backend.script({{"path", "/upstream/v2"}, {"stall", true}});
    backend.script({{"path", "/upstream/v2"}, {"reset", true}});
    struct Case {
        std::string host;
        uint16_t port;
        uint32_t error;
        HttpsRequest::Outcome outcome;
        const char* step;
        uint32_t idleMs;  // short only where the time-out is the point: a loaded machine may
                          // hold a handshake or the backend still for seconds
    } cases[] = {
        {"127.0.0.1", closedPort(), 12029, HttpsRequest::Other, "AsyncSendRequest", 60000},
        {"no-such-host.invalid", 443, 12007, HttpsRequest::Other, "AsyncSendRequest", 60000},
        {"127.0.0.1", backend.port(), 12002, HttpsRequest::Timeout, "AsyncReceiveResponse", 2000},  // stalled
        {"127.0.0.1", backend.port(), 12030, HttpsRequest::Other, "AsyncReceiveResponse", 60000},   // reset
    };
    Datapipeline::PmCertVerifier verifier;
    for (const Case& c : cases) {
        HttpsRequest request(kSession);
        preparePost(request, c.host, c.port, verifier);
        request.SetTimeouts(60000, c.idleMs, c.idleMs);
        runToEnd(request);
        EXPECT_EQ(request.systemError(), c.error) << c.host << ":" << c.port << " " << request.errorText();
        EXPECT_EQ(request.outcome(), c.outcome) << request.errorText();
        // Position 0 makes this a prefix test, because the transaction id at the end differs for
        // each request. The first row expects "AsyncSendRequest failed: 12029 - txid: ".
        EXPECT_EQ(request.errorText().rfind(std::string(c.step) + " failed: " + std::to_string(c.error) + " - txid: ", 0),
                  0u)
            << request.errorText();
    }
}

TEST(HttpsRequest, ResponseLimitAndBodilessAnswers) {
    dptest::TelemetryBackend backend;
    ASSERT_TRUE(backend.up());
    backend.pinOwnCertificate();
    // The limit is 100 * 1024 = 102400 bytes. A body of exactly that size is delivered whole; one
    // byte more fails with error 8 and leaves an empty body, not a truncated one.
    backend.script({{"path", "/upstream/v2"}, {"bodysize", 102400}});
    backend.script({{"path", "/upstream/v2"}, {"bodysize", 102401}});
    backend.script({{"path", "/upstream/v2"}, {"status", 204}});
    backend.script({{"path", "/upstream/v2"}, {"status", 503}, {"body", "{\"error_description\":\"busy\"}"}});
    Datapipeline::PmCertVerifier verifier;
    // The rows follow the order of the scripts above. A 503 is a completed exchange, so its system
    // error is 0 and its 28-byte body stays readable; only the outcome marks the failure. A 204
    // without a body counts as a success.
    struct Case {
        uint32_t error;
        HttpsRequest::Outcome outcome;
        std::size_t bodySize;
        std::string text;
    } cases[] = {
        {0, HttpsRequest::Success, 102400, "HTTP 200"},
        {8, HttpsRequest::Other, 0, "AsyncReadData failed: 8"},
        {0, HttpsRequest::Success, 0, "HTTP 204"},
        {0, HttpsRequest::HttpFailure, 28, "HTTP 503"},
    };
    for (const Case& c : cases) {
        HttpsRequest request(kSession);
        preparePost(request, "127.0.0.1", backend.port(), verifier);
        runToEnd(request);
        EXPECT_EQ(request.systemError(), c.error);
        EXPECT_EQ(request.outcome(), c.outcome);
        EXPECT_EQ(request.responseBody().size(), c.bodySize);
        EXPECT_EQ(request.errorText(), c.text + " - txid: " + request.transactionId());
    }
}

TEST(HttpsRequest, CancelEndsAStalledRequestAsCancelled) {
    dptest::TelemetryBackend backend;
    ASSERT_TRUE(backend.up());
    backend.pinOwnCertificate();
    backend.script({{"path", "/upstream/v2"}, {"stall", true}});
    // Before the request: its destructor (which ends its thread) runs first on an early return.
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    Datapipeline::PmCertVerifier verifier;
    HttpsRequest request(kSession);
    preparePost(request, "127.0.0.1", backend.port(), verifier);
    request.Start(
        [&](void*) {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            cv.notify_all();
        },
        nullptr);
    // Cancel once the server holds the request.
    ASSERT_TRUE(jvtest::eventually([&] { return !backend.requests().empty(); })) << "the request never reached the server";
    request.Cancel();
    // The mutex is taken only after Cancel() has returned, because the callback needs it too.
    // Being declared last, the lock is also released first when the assertion below returns early,
    // so the request's destructor does not run while this thread holds the mutex.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) << "the cancelled request did not end";
    EXPECT_EQ(request.outcome(), HttpsRequest::Cancelled);
    EXPECT_EQ(request.systemError(), 12017u);
}
