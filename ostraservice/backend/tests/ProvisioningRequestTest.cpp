// One backend call against nginx on loopback, its outcomes delivered as tasks of a scheduler
// on a manual clock that the test works off itself.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/http/tests/HttpTestSupport.h"
#include "common/tasks/HLXTaskClock.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningRequest.h"

using Corvalt::HLX::HttpSession;
using Corvalt::HLX::HttpSessionConfiguration;

namespace {

// Counts the tasks posted to it, so a test knows when the worker has posted one.
class CountingScheduler : public HLX::TaskScheduler {
public:
    using HLX::TaskScheduler::TaskScheduler;
    // `posted` counts before the task is queued (the test thread may run it, and look at the
    // count, the moment it is in the queue); `queued` after, for a test that must find the
    // task in the queue once it has seen the count.
    int64_t postTask(std::unique_ptr<HLX::Task> task, int64_t delayMs, int64_t jitterMs) override {
        ++posted;
        const int64_t id = HLX::TaskScheduler::postTask(std::move(task), delayMs, jitterMs);
        ++queued;
        return id;
    }
    std::atomic<int> posted{0};
    std::atomic<int> queued{0};
};

struct Outcome {
    bool success = false;
    int32_t error = 0;
    int32_t status = 0;
    std::string body;
    std::string finishedUrl;
    bool finishedSuccess = false;
};

class ProvisioningRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        pki = httptest::testDir("pki");
        httptest::makePki(pki);
        const std::string dir = httptest::testDir("nginx");
        plat::makeDirectories(dir + "/static");
        httptest::writeText(dir + "/static/file.txt", "static content\n");
        const std::string expires = "Sun, 06 Nov 1994 08:49:37 GMT";
        nginx = std::make_unique<httptest::NginxServer>(
            pki, dir,
            "location = /echo { return 200 \"echo\"; }\n"
            "location = /expires { add_header Expires \"" + expires + "\"; return 200 \"e\"; }\n"
            "location = /hour { expires 1h; return 200 \"h\"; }\n"
            "location = /nocache { add_header Cache-Control \"no-cache, max-age=60\"; add_header Expires \"" +
                expires + "\"; return 200 \"n\"; }\n"
            "location = /unavailable { return 503; }\n"
            "location = /missing { return 404; }\n"
            "location /static/ { root " + dir + "; }\n");
        clock = std::make_shared<HLX::ManualTaskClock>();
        scheduler = std::make_shared<CountingScheduler>(clock);
        session = newSession("ca.pem");
    }

    std::shared_ptr<HttpSession> newSession(const std::string& ca) {
        auto made = std::make_shared<HttpSession>();
        EXPECT_TRUE(made->init(std::make_shared<HttpSessionConfiguration>(), httptest::readText(pki + "/" + ca)));
        return made;
    }

    std::shared_ptr<ProvisioningRequest> make(const std::string& url, const std::string& body = "",
                                              const std::string& acceptLanguage = "en;q=1.0, en;q=0.5") {
        auto request = std::make_shared<ProvisioningRequest>(scheduler, session, url, "ua/1", acceptLanguage, body,
                                                             "", "");
        watch(*request);
        return request;
    }

    void watch(ProvisioningRequest& request) {
        request.setSuccessCallback([this](const std::vector<uint8_t>& body) {
            Outcome outcome;
            outcome.success = true;
            outcome.body.assign(body.begin(), body.end());
            outcomes.push_back(outcome);
        });
        request.setFailureCallback([this](int32_t error, int32_t status) {
            Outcome outcome;
            outcome.error = error;
            outcome.status = status;
            outcomes.push_back(outcome);
        });
        request.setFinishedCallback([this](const std::string& url, bool success) {
            ASSERT_FALSE(outcomes.empty());
            outcomes.back().finishedUrl = url;
            outcomes.back().finishedSuccess = success;
        });
    }

    // Works the scheduler off on this thread (the agent's) until `count` outcomes arrived.
    bool pumpUntil(std::size_t count) {
        return httptest::waitFor([&] {
            scheduler->runDueTasks(false);
            return outcomes.size() >= count;
        });
    }

    Outcome sendAndWait(ProvisioningRequest& request) {
        const std::size_t before = outcomes.size();
        request.send();
        EXPECT_TRUE(pumpUntil(before + 1));
        return outcomes.empty() ? Outcome() : outcomes.back();
    }

    std::string pki;
    std::unique_ptr<httptest::NginxServer> nginx;
    std::shared_ptr<HLX::ManualTaskClock> clock;
    std::shared_ptr<CountingScheduler> scheduler;
    std::shared_ptr<HttpSession> session;
    std::vector<Outcome> outcomes;  // touched only on this thread (tasks run here)
};

TEST_F(ProvisioningRequestTest, HashIsTheMd5OfItsInputsAsMd5sumComputesIt) {
    struct Case {
        std::string url, userAgent, language, body, salt, hashText;
    };
    const Case base = {"https://api.example/v1/config?x=1", "Velmora/1.0 app/9.9.9.9", "en;q=1.0, en;q=0.5", "", "",
                       ""};
    std::vector<Case> cases(7, base);
    cases[1].url = "https://api.example/v1/config?x=2";
    cases[2].userAgent = "Velmora/1.1";
    cases[3].language = "";
    cases[4].body = "{\"a\":1}";
    cases[5].salt = "{5b1f3a7e-0000-4000-8000-000000000001}";
    cases[6].body = "{\"a\":1}";
    cases[6].hashText = "revision-7";
    std::vector<std::string> hashes;
    for (const Case& c : cases) {
        ProvisioningRequest request(scheduler, session, c.url, c.userAgent, c.language, c.body, c.salt, c.hashText);
        const std::string input = std::string(c.body.empty() ? "0" : "1") + c.url +
                                  (c.hashText.empty() ? c.body : c.hashText) + c.userAgent + c.language + c.salt;
        const std::string file = pki + "/hash-input";
        httptest::writeText(file, input);
        const std::string expected = jvtest::runCommand("md5sum < '" + file + "'").output.substr(0, 32);
        EXPECT_EQ(request.hash(), expected) << c.url << " " << c.userAgent;
        hashes.push_back(request.hash());
    }
    for (std::size_t i = 1; i < hashes.size(); ++i) EXPECT_NE(hashes[i], hashes[0]) << i;
    ProvisioningRequest same(scheduler, session, base.url, base.userAgent, base.language, "", "", "");
    EXPECT_EQ(same.hash(), hashes[0]);
}

TEST_F(ProvisioningRequestTest, MethodContentTypeLanguageAndTransactionOnTheWire) {
    auto get = make(nginx->url("echo?get"), "", "");
    get->setTransactionId("tx-1");
    EXPECT_EQ(get->transactionId(), "tx-1");
    EXPECT_TRUE(sendAndWait(*get).success);
    auto post = make(nginx->url("echo?post"), "{\"a\":1}", "de;q=1.0, en;q=0.5");
    EXPECT_TRUE(sendAndWait(*post).success);
    EXPECT_EQ(post->transactionId(), "");
    const std::string log = nginx->accessLogWith(" POST /echo?post ");
    // An empty Accept-Language is still sent (logged ""), a missing header would log "-".
    EXPECT_NE(log.find(" GET /echo?get 200 \"-\" \"\" \"tx-1\""), std::string::npos) << log;
    EXPECT_NE(log.find(" POST /echo?post 200 \"application/json\" \"de;q=1.0, en;q=0.5\" \"-\""), std::string::npos)
        << log;
}

TEST_F(ProvisioningRequestTest, OutcomesByStatus) {
    struct Case {
        std::string path;
        bool ignoreServerErrors;
        bool quiet404;
        bool success;
        int32_t error;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"echo", true, false, true, 0, 0},
        {"unavailable", true, false, false, ProvisioningErrors::kIgnoreError, 503},
        {"unavailable", false, false, false, ProvisioningErrors::kHttpError, 503},
        {"missing", true, false, false, ProvisioningErrors::kHttpError, 404},
        {"missing", true, true, false, ProvisioningErrors::kHttpError, 404},
    };
    for (const Case& c : cases) {
        httptest::LogCapture logs;
        auto request = make(nginx->url(c.path));
        request->setIgnoreServerErrors(c.ignoreServerErrors);
        if (c.quiet404) request->setQuietStatusCodes({404});
        const Outcome outcome = sendAndWait(*request);
        EXPECT_EQ(outcome.success, c.success) << c.path;
        EXPECT_EQ(outcome.error, c.error) << c.path;
        EXPECT_EQ(outcome.status, c.status) << c.path;
        EXPECT_EQ(outcome.finishedUrl, nginx->url(c.path));
        EXPECT_EQ(outcome.finishedSuccess, c.success);
        if (!c.success) {
            const auto lines = logs.matching(c.path + " failed with HTTP status: " + std::to_string(c.status));
            ASSERT_EQ(lines.size(), 1u) << c.path;
            EXPECT_EQ(lines[0].substr(0, 2), c.quiet404 ? "3:" : "2:") << lines[0];
        }
    }
    scheduler->runDueTasks(false);
    EXPECT_EQ(outcomes.size(), cases.size());  // exactly one outcome each
}

TEST_F(ProvisioningRequestTest, ExpirationAndETagFromNginx) {
    const int64_t now = clock->wallTicks() / 10000000;
    struct Case {
        std::string path;
        int64_t expected;
    };
    for (const Case& c : std::vector<Case>{{"expires", 784111777}, {"hour", now + 3600}, {"nocache", 784111777},
                                           {"echo", 0}}) {
        auto request = make(nginx->url(c.path));
        request->setHandleExpiration(true);
        EXPECT_TRUE(sendAndWait(*request).success) << c.path;
        EXPECT_EQ(request->expirationTime(), c.expected) << c.path;
    }

    auto file = make(nginx->url("static/file.txt"));
    file->setHandleETag(true);
    EXPECT_EQ(sendAndWait(*file).body, "static content\n");
    const std::string head =
        jvtest::runCommand("curl -sI --cacert '" + pki + "/ca.pem' '" + nginx->url("static/file.txt") + "'").output;
    const std::size_t at = head.find("ETag: ");
    ASSERT_NE(at, std::string::npos) << head;
    EXPECT_EQ(file->eTag(), head.substr(at + 6, head.find('\r', at) - at - 6));

    auto notAsked = make(nginx->url("static/file.txt"));
    sendAndWait(*notAsked);
    EXPECT_EQ(notAsked->eTag(), "");
}

TEST_F(ProvisioningRequestTest, NoNetworkIsRetriedOnTheSchedulerClockThenReported) {
    httptest::LogCapture logs;
    auto request = make("https://127.0.0.1:1/config");  // nothing listens there
    request->setRetry(2, 10000);
    ASSERT_TRUE(request->send());
    const auto attempts = [&] { return logs.count("Request failed. Probably no network"); };
    for (int retry = 1; retry <= 2; ++retry) {
        // The failed attempt has posted its retry task.
        ASSERT_TRUE(httptest::waitFor([&] { return scheduler->queued == retry; }));
        clock->advance(9999);
        scheduler->runDueTasks(false);
        EXPECT_EQ(attempts(), static_cast<std::size_t>(retry));
        EXPECT_TRUE(outcomes.empty());
        clock->advance(1);
        EXPECT_TRUE(scheduler->runDueTasks(false));  // the retry starts the next attempt
    }
    ASSERT_TRUE(httptest::waitFor([&] { return scheduler->queued == 3; }));
    ASSERT_TRUE(pumpUntil(1));
    EXPECT_EQ(outcomes[0].error, ProvisioningErrors::kNoNetwork);
    EXPECT_EQ(outcomes[0].status, 0);
    EXPECT_EQ(logs.count("Retrying request"), 2u);
    clock->advance(60000);
    scheduler->runDueTasks(false);
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(attempts(), 3u);
}

TEST_F(ProvisioningRequestTest, TimeoutGoesOutInWholeSeconds) {
    httptest::RawReplyServer slow(JV_TEST_HTTP_FIXTURES, pki, httptest::testDir("raw"));
    auto quick = make(slow.url("stall/6"));
    quick->setTimeout(1500);  // one second: over long before the reply
    EXPECT_EQ(sendAndWait(*quick).error, ProvisioningErrors::kNoNetwork);
    auto standard = make(slow.url("stall/2"));  // 30000 ms by default: the reply arrives
    const Outcome outcome = sendAndWait(*standard);
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.body, "stalled");
}

TEST_F(ProvisioningRequestTest, TlsFailureIsReportedAtOnceWithoutRetry) {
    session = newSession("other.pem");
    auto request = make(nginx->url("echo"));
    request->setRetry(2, 10000);
    const Outcome outcome = sendAndWait(*request);
    EXPECT_EQ(outcome.error, ProvisioningErrors::kTlsFailure);
    EXPECT_EQ(scheduler->posted, 1);  // the outcome only, no retry
}

TEST_F(ProvisioningRequestTest, RefusedStartGivesExactlyOneNoNetwork) {
    session = std::make_shared<HttpSession>();  // never initialised: refuses every request
    auto request = make(nginx->url("echo"));
    EXPECT_FALSE(request->send());
    scheduler->runDueTasks(false);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, ProvisioningErrors::kNoNetwork);
    EXPECT_EQ(outcomes[0].finishedSuccess, false);
    clock->advance(60000);
    scheduler->runDueTasks(false);
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(ProvisioningRequestTest, DestroyedWithItsOutcomeTaskQueuedRunsNothing) {
    httptest::LogCapture logs;
    auto request = make(nginx->url("echo"));
    ASSERT_TRUE(request->send());
    // The worker posts the outcome task; this thread does not run it.
    ASSERT_TRUE(httptest::waitFor([&] { return logs.count("echo success, txid:") == 1; }));
    request.reset();
    scheduler->runDueTasks(false);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(logs.count("Complete request succeeded task"), 0u);
}

TEST_F(ProvisioningRequestTest, ShortUrl) {
    struct Case {
        std::string url, expected;
    };
    for (const Case& c : std::vector<Case>{{"https://h/a/b", "b"}, {"https://h/a/b/", "b/"}, {"x", "x"},
                                           {"/", "/"}, {"abc", "abc"}, {"https://h/c?q=/x", "x"}}) {
        ProvisioningRequest request(scheduler, session, c.url, "", "", "", "", "");
        EXPECT_EQ(request.shortUrl(), c.expected) << c.url;
    }
}

}  // namespace
