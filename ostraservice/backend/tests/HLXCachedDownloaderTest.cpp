// The cached downloader through prov_probe against nginx (etag on, expires 1h): the first
// download stores "dl_" + MD5 of the URL with nginx's ETag and expiry and hands over the file's
// bytes; an expired entry revalidates with the quoted ETag (nginx answers 304 only when it
// matches), again and again in one process; the same against nginx offering HTTP/2 by ALPN;
// retries on the manual clock for a closed port, 503 and an empty 200.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/http/tests/HttpTestSupport.h"
#include "ostraservice/backend/HLXCachedDownloader.h"
#include "ostraservice/backend/tests/TestBackend.h"

using backendtest::linesStartingWith;

namespace {

constexpr const char* kFlagPath = "hlx-data/0/flags/globe/0/128x128/fi.png";

class HLXCachedDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = httptest::testDir("dl");
        pki = dir + "/pki";
        www = dir + "/www";
        out = dir + "/out";
        for (const std::string& folder : {pki, www + "/hlx-data/0/flags/globe/0/128x128", out})
            plat::makeDirectories(folder);
        httptest::makePki(pki);
        ASSERT_EQ(jvtest::runCommand("head -c 3000 /dev/urandom > '" + www + "/" + kFlagPath + "'").exitCode, 0);
        startNginx("ssl");
        probe = std::make_unique<backendtest::Probe>("probe");
    }

    void startNginx(const std::string& listenOptions) {
        nginx.reset();
        nginx = std::make_unique<httptest::NginxServer>(
            pki, dir,
            "    location /hlx-data/ { root " + www + "; etag on; expires 1h; }\n"
            "    location = /busy { return 503; }\n"
            "    location = /empty { return 200; }\n",
            listenOptions);
    }

    jvtest::CommandResult run(const std::string& arguments) const {
        return probe->run("--ca '" + pki + "/ca.pem' --dl-out '" + out + "' --verbose " + arguments);
    }
    std::string eTagOfNginx(const std::string& url) const {
        std::string text = jvtest::runCommand("curl -s -I --cacert '" + pki + "/ca.pem' '" + url +
                                              "' | tr -d '\\r' | sed -n 's/^[Ee][Tt]ag: //p'")
                               .output;
        while (!text.empty() && (text.back() == '\n')) text.pop_back();
        return text;
    }

    // The first fetch, a fresh entry, then two revalidations of a stale one in one process;
    // returns the access log's lines.
    std::vector<std::string> fetchThenRevalidate() {
        const std::string url = nginx->url(kFlagPath);
        const std::string quoted = eTagOfNginx(url);
        EXPECT_GT(quoted.size(), 2u);
        if (quoted.size() <= 2) return {};
        const std::string bare = quoted.substr(1, quoted.size() - 2);
        const std::string name =
            "dl_" + jvtest::runCommand("printf '%s' '" + url + "' | md5sum | cut -c1-32").output.substr(0, 32);
        EXPECT_EQ(HLXCachedDownloader::settingNameOf(url), name);

        const int64_t before = static_cast<int64_t>(::time(nullptr));
        const jvtest::CommandResult first = run("dl fi " + url + " dl-wait");
        const int64_t after = static_cast<int64_t>(::time(nullptr));
        EXPECT_EQ(first.exitCode, 0) << first.output;
        const std::vector<std::string> done = linesStartingWith(first.output, "dl-completed id=fi size=3000 setting=");
        EXPECT_EQ(done.size(), 1u) << first.output;
        if (done.size() != 1) return {};
        const nlohmann::json entry = nlohmann::json::parse(done[0].substr(done[0].find("setting=") + 8));
        EXPECT_EQ(entry.begin().key(), "etag");  // the order the entry is written in
        EXPECT_EQ(entry["etag"], bare);
        EXPECT_GE(entry["expires"].get<int64_t>(), before + 3600 - 1);
        EXPECT_LE(entry["expires"].get<int64_t>(), after + 3600 + 1);
        EXPECT_EQ(jvtest::runCommand("cmp '" + out + "/fi.bin' '" + www + "/" + kFlagPath + "'").exitCode, 0);

        // Still fresh: completed at once with no bytes, nothing sent.
        const size_t sentBefore = linesStartingWith(nginx->accessLog(), "").size();
        const jvtest::CommandResult fresh = run("dl fi " + url);
        EXPECT_EQ(linesStartingWith(fresh.output, "dl-completed id=fi size=0").size(), 1u) << fresh.output;
        EXPECT_EQ(linesStartingWith(nginx->accessLog(), "").size(), sentBefore);

        // Expired: revalidated with the quoted ETag, which only a match turns into nginx's 304.
        // A 304 ends the download as a success does: the next call asks again instead of
        // being taken for one still running.
        const std::string stale = "{\"etag\":\"" + bare + "\",\"expires\":1}";
        const jvtest::CommandResult second =
            run("--set-string '" + name + "=" + stale + "' dl fi " + url + " dl-wait dl fi " + url + " dl-wait");
        EXPECT_EQ(linesStartingWith(second.output, "dl-completed id=fi size=0 setting=" + stale).size(), 2u)
            << second.output;
        EXPECT_EQ(linesStartingWith(second.output, "dl-active="),
                  (std::vector<std::string>{"dl-active=0", "dl-active=0"}))
            << second.output;
        const std::vector<std::string> log = linesStartingWith(nginx->accessLog(), "");
        EXPECT_EQ(log.size(), sentBefore + 2);
        for (size_t i = sentBefore; i < log.size(); ++i)
            EXPECT_NE(log[i].find(std::string(" /") + kFlagPath + " 304"), std::string::npos) << log[i];
        return log;
    }

    std::string dir, pki, www, out;
    std::unique_ptr<httptest::NginxServer> nginx;
    std::unique_ptr<backendtest::Probe> probe;
};

TEST_F(HLXCachedDownloaderTest, FirstFetchStoresTheEntryAndAStaleOneRevalidates) {
    const std::vector<std::string> log = fetchThenRevalidate();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(" HTTP/1.1"), std::string::npos) << log.back();
}

TEST_F(HLXCachedDownloaderTest, TheSameAgainstAServerOfferingHttp2) {
    startNginx("ssl http2");
    const std::vector<std::string> log = fetchThenRevalidate();
    ASSERT_FALSE(log.empty());
    // The downloader speaks HTTP/1.1; ALPN settles there (curl's look-up of the ETag uses HTTP/2).
    size_t gets = 0;
    for (const std::string& line : log) {
        if (line.find(" GET ") == std::string::npos) continue;
        ++gets;
        EXPECT_NE(line.find(" HTTP/1.1"), std::string::npos) << line;
    }
    EXPECT_EQ(gets, 3u);
}

TEST_F(HLXCachedDownloaderTest, RetriesDoubleOnTheFakeClock) {
    struct Case {
        const char* name;
        std::string url;
        int reason;
        std::vector<int> delays;  // seconds between the failures
    };
    const std::vector<Case> cases = {
        {"closed port", "https://localhost:" + std::to_string(httptest::freePort()) + "/x.png", 2, {60, 120, 240}},
        {"503", nginx->url("busy"), 3, {1800, 3600, 7200}},
        {"empty 200", nginx->url("empty"), 6, {1800}},
    };
    for (const Case& c : cases) {
        std::string commands = "--manual-clock dl r " + c.url + " dl-wait";
        for (int delay : c.delays)
            commands += " advance " + std::to_string(delay * 1000 - 1) + " advance 1 dl-wait";
        const jvtest::CommandResult result = run(commands);
        ASSERT_EQ(result.exitCode, 0) << c.name << result.output;
        // Nothing ran a millisecond early; each retry failed again with the same reason.
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.delays.size(); ++i) expected.push_back("dl-outcomes=" + std::to_string(i + 1));
        std::vector<std::string> early;
        const std::vector<std::string> outcomes = linesStartingWith(result.output, "dl-outcomes=");
        for (size_t i = 0; i < outcomes.size(); i += 2) early.push_back(outcomes[i]);
        EXPECT_EQ(early, expected) << c.name << result.output;
        EXPECT_EQ(linesStartingWith(result.output, "dl-failed id=r retry=1 reason=" + std::to_string(c.reason)).size(),
                  c.delays.size() + 1)
            << c.name << result.output;
        EXPECT_NE(result.output.find("in secs:" + std::to_string(c.delays.back())), std::string::npos) << c.name;
    }
}

TEST_F(HLXCachedDownloaderTest, ACallWhileItsRetryWaitsIsAccepted) {
    const std::string url = nginx->url("busy");
    const jvtest::CommandResult result = run("--manual-clock dl r " + url + " dl-wait dl r " + url + " dl q " + url);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(linesStartingWith(result.output, "dl-accepted="),
              (std::vector<std::string>{"dl-accepted=1", "dl-accepted=1", "dl-accepted=0"}));
    EXPECT_NE(result.output.find("Already has delayed retry attempt waiting for same url"), std::string::npos);
    EXPECT_NE(result.output.find("waiting for same url but different file"), std::string::npos);
}

}  // namespace
