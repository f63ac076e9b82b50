// The file downloader: validators from response headers (against date(1)), and one GET each
// against the python3 TLS server answering 200, 304, errors and a transfer cut short.
#include <gtest/gtest.h>

#include <QUrl>
#include <memory>

#include "common/http/HttpSession.h"
#include "common/http/tests/HttpTestSupport.h"
#include "ostragui/services/QtFileDownloader.h"
#include "ostragui/services/ServiceClock.h"
#include "ostragui/tests/services/ServicesTestSupport.h"

using Corvalt::HLX::HttpSession;
using Corvalt::HLX::HttpSessionConfiguration;

namespace {

// Asks the date program, so expected times do not come from the code under test. The -u switch
// reads the text as UTC. std::stoll stops at the trailing newline and throws if the output does
// not begin with a number, which fails the test.
int64_t epochOf(const std::string& date) {
    return std::stoll(jvtest::runCommand("date -u -d '" + date + "' +%s").output);
}

TEST(FileDownloaderValidators, ExpirationFromCacheControlOrExpires) {
    const int64_t noon = epochOf("2026-03-02 12:00:00");
    // max-age counts from the current time, so the clock must stand still for noon + 3600 to be
    // exact. The clock takes milliseconds, the expirations are in seconds.
    ServiceClock::setFixedMsForTesting(noon * 1000);
    const std::string expires = "Thu, 01 Jan 2026 00:00:00 GMT";
    const int64_t expiresTime = epochOf("2026-01-01 00:00:00");
    struct Case {
        std::map<std::string, std::string> headers;
        int64_t expected;
    };
    // A positive max-age beats Expires. With no-cache or max-age=0 the Expires date is used, even
    // though it lies two months before the pinned noon. A max-age that follows "public, " is not
    // picked up: the result is 0 alone and the Expires date when there is one. The weekday-name
    // date form with a two-digit year also gives 0, the value for no expiration.
    const std::vector<Case> cases = {
        {{{"Cache-Control", "max-age=3600"}, {"Expires", expires}}, noon + 3600},
        {{{"Cache-Control", "no-cache"}, {"Expires", expires}}, expiresTime},
        {{{"Cache-Control", "max-age=0"}, {"Expires", expires}}, expiresTime},
        {{{"Cache-Control", "max-age=abc"}}, 0},
        {{{"Cache-Control", "public, max-age=60"}}, 0},
        {{{"Cache-Control", "public, max-age=60"}, {"Expires", expires}}, expiresTime},
        {{{"Expires", "Thursday, 01-Jan-26 00:00:00 GMT"}}, 0},
        {{{"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}}, epochOf("1994-11-06 08:49:37")},
        {{}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Fresh variables for each case, so a value left by the case before cannot pass for a
        // result.
        qint64 expiration = 0;
        QString etag;
        QtFileDownloader::handleResponseHeaders(cases[i].headers, expiration, etag);
        EXPECT_EQ(expiration, cases[i].expected) << "case " << i;
        EXPECT_TRUE(etag.isEmpty());
    }
    qint64 expiration = 0;
    QString etag;
    // The quotes belong to the ETag and must survive, since the same text is later sent back in
    // If-None-Match.
    QtFileDownloader::handleResponseHeaders({{"ETag", "\"5f-abc\""}}, expiration, etag);
    EXPECT_EQ(etag, QStringLiteral("\"5f-abc\""));
    ServiceClock::clearFixedForTesting();
}

// A download's end as its signals told it. done separates a failure from no signal yet, and -1
// differs from the 0 that stands for a reply without expiration.
struct Outcome {
    bool done = false;
    bool succeeded = false;
    QString etag;
    qint64 expiration = -1;
};

class FileDownloaderTest : public ::testing::Test {
protected:
    // The order matters: the server is given the folder makePki filled, and the session gets the
    // ca.pem from it. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        svctest::application();
        pki = httptest::testDir("pki");
        httptest::makePki(pki);
        server = std::make_unique<httptest::RawReplyServer>(JV_TEST_HTTP_FIXTURES, pki, httptest::testDir("raw"));
        session = std::make_shared<HttpSession>();
        ASSERT_TRUE(session->init(std::make_shared<HttpSessionConfiguration>(), httptest::readText(pki + "/ca.pem")));
    }

    // Runs one download to its end; the signals arrive queued on this thread.
    Outcome download(const std::string& name, const QString& etag, QByteArray* body = nullptr) {
        // Declared before the downloader and the context, so it outlives both; the lambdas write
        // to it by reference.
        Outcome outcome;
        QtFileDownloader downloader(QUrl(QString::fromStdString(server->url(name))), session, nullptr, QVariant(7));
        // Receiver living in the test's thread, which makes Qt run the queued lambdas there. It is
        // destroyed first on return, and calls still queued for it are dropped.
        QObject context;
        QObject::connect(&downloader, &QtFileDownloader::downloadedURL, &context,
                         [&](QUrl, QString receivedEtag, qint64 expiration) {
                             outcome = {true, true, receivedEtag, expiration};
                         }, Qt::QueuedConnection);
        QObject::connect(&downloader, &QtFileDownloader::downloadFailed, &context,
                         [&](QUrl) { outcome = {true, false, QString(), -1}; }, Qt::QueuedConnection);
        EXPECT_TRUE(downloader.startDownload(etag));
        // The event loop has to turn here, otherwise the queued signals would never be delivered.
        EXPECT_TRUE(svctest::processEventsUntil([&] { return outcome.done; }));
        EXPECT_EQ(downloader.userData().toInt(), 7);
        // Overwritten on failure too, so a caller reusing one buffer sees the failed download's
        // data and not the earlier body.
        if (body) *body = downloader.receivedData();
        return outcome;
    }

    std::string pki;
    std::unique_ptr<httptest::RawReplyServer> server;
    std::shared_ptr<HttpSession> session;
};

TEST_F(FileDownloaderTest, OnlyA200Succeeds) {
    server->setReply("ok", "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nCache-Control: max-age=600\r\nContent-Length: 5\r\n\r\nhello");
    server->setReply("same", "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n");
    server->setReply("gone", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    server->setReply("broken", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
    // Promises 1000 bytes but delivers 11, so the status is 200 and the download must still fail.
    server->setReply("cut", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part");
    ServiceClock::setFixedMsForTesting(1700000000000);
    QByteArray body;
    const Outcome ok = download("ok", QString(), &body);
    EXPECT_TRUE(ok.succeeded);
    EXPECT_EQ(ok.etag, QStringLiteral("\"v1\""));
    EXPECT_EQ(ok.expiration, 1700000000 + 600);
    EXPECT_EQ(body, QByteArray("hello"));
    // The body still holds "hello" when the loop begins, so the check for empty shows that a
    // failed download hands out no data, not even the part received from "cut".
    for (const char* failing : {"same", "gone", "broken", "cut"}) {
        const Outcome outcome = download(failing, QStringLiteral("\"v1\""), &body);
        EXPECT_TRUE(outcome.done && !outcome.succeeded) << failing;
        EXPECT_TRUE(body.isEmpty()) << failing;
    }
    ServiceClock::clearFixedForTesting();
    // One GET each; If-None-Match only when an ETag was given, and exactly as given.
    const auto requests = server->requests();
    // One successful and four failing downloads make five, so a retry after an error would show up
    // here.
    ASSERT_EQ(requests.size(), 5u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]["method"], "GET");
        std::vector<std::string> values;
        for (const auto& header : requests[i]["headers"])
            if (header[0] == "If-None-Match") values.push_back(header[1]);
        // Request 0 is "ok", started with an empty ETag. Comparing whole lists also catches a
        // header sent twice.
        EXPECT_EQ(values, i == 0 ? std::vector<std::string>{} : std::vector<std::string>{"\"v1\""}) << i;
    }
}

TEST_F(FileDownloaderTest, WithoutSessionFailsAtOnce) {
    QtFileDownloader downloader(QUrl(QStringLiteral("https://localhost/x.json")), nullptr, nullptr, QVariant());
    int failed = 0;
    // Without a context object or a queued type the lambda runs inside the emit, so the count is
    // already 1 when startDownload returns, with no event loop turned.
    QObject::connect(&downloader, &QtFileDownloader::downloadFailed, [&](QUrl url) {
        EXPECT_EQ(url, QUrl(QStringLiteral("https://localhost/x.json")));
        ++failed;
    });
    EXPECT_FALSE(downloader.startDownload(QString()));
    EXPECT_EQ(failed, 1);  // synchronously
}

}  // namespace
