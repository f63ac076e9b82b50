// The wrapper over the real update-channel client against the Python update server (and a
// port where nothing listens), its waits on a clock that moves only when slept on.
#include <gtest/gtest.h>

#include <memory>
#include <string>


#include "HLXVorn2Wrapper.h"
#include "UpdateTestSupport.h"
#include "platform/testsupport/ThreadTmpfs.h"

namespace {

class Vorn2WrapperTest : public updtest::UpdateServerTest {
protected:
    void SetUp() override {
        UpdateServerTest::SetUp();
        HLXLog::openLog(u"Velmora", u"updatehandlertest", 0, u"hlx");
        log_ = std::make_unique<updtest::LogCapture>();
    }
    void TearDown() override {
        log_.reset();
        HLXLog::closeLog();
        UpdateServerTest::TearDown();
    }
    std::unique_ptr<HLXVorn2Wrapper> wrapper(const std::string& url, const std::string& userAgent = "Velmora/2.0") {
        return std::make_unique<HLXVorn2Wrapper>(data_, "/nonexistent/ca.pem", url, "chanA", userAgent);
    }
    std::unique_ptr<updtest::LogCapture> log_;
};

TEST_F(Vorn2WrapperTest, UserAgentIsSplitAtTheLastInnerSlash) {
    struct Case {
        const char* userAgent;
        const char* logged;
        const char* sent;  // what follows the client's own part of the User-Agent
    } cases[] = {
        {"tool/1.0", "UA product:'tool', UA version:'1.0'", " tool/1.0"},
        {"tool", "UA product:'tool', UA version:''", " tool"},
        {"/1.0", "UA product:'/1.0', UA version:''", " /1.0"},
        {"tool/", "UA product:'tool/', UA version:''", " tool/"},
        {"a/b/c", "UA product:'a/b', UA version:'c'", " a/b/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userAgent);
        clear_requests();
        auto w = wrapper(base_, c.userAgent);
        ASSERT_TRUE(w->initialize());
        EXPECT_EQ(log_->count(c.logged), 1);
        bool hasUpdate = false;
        ASSERT_TRUE(w->checkForUpdates(hasUpdate));
        EXPECT_TRUE(hasUpdate);
        EXPECT_EQ(w->getOfferedVersion(), 5);
        auto sent = requests();
        ASSERT_FALSE(sent.empty());
        const std::string ua = sent.back()["user_agent"];
        EXPECT_EQ(ua.substr(ua.find(')') + 1), c.sent);
    }
}

TEST_F(Vorn2WrapperTest, SystemCaOnlyForALowerCaseHttpsUrl) {
    struct Case {
        std::string url;
        int logged;
    } cases[] = {{"https://127.0.0.1:1/", 1}, {"HTTPS://127.0.0.1:1/", 0}, {"http://127.0.0.1:1/", 0}, {"https", 1}, {"http", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const int before = log_->count("Using system CA store");
        auto w = wrapper(c.url);
        w->initialize();
        EXPECT_EQ(log_->count("Using system CA store") - before, c.logged);
    }
}

TEST_F(Vorn2WrapperTest, RefreshRetriesOnlyTransientFailures) {
    {
        // Nothing listens: 200 (cannot connect), four calls and three waits of 20 s.
        updtest::FakeClock clock;
        auto w = wrapper(closedUrl());
        ASSERT_TRUE(w->initialize());
        const auto start = clock.elapsed();
        bool hasUpdate = true;
        EXPECT_FALSE(w->checkForUpdates(hasUpdate));
        EXPECT_FALSE(hasUpdate);
        EXPECT_EQ(log_->count("refresh res:200"), 4);
        EXPECT_EQ(log_->count("retry operation after delay"), 3);
        EXPECT_EQ(clock.elapsed() - start, std::chrono::milliseconds(60000));
        EXPECT_EQ(w->getLastError(), 200);
        EXPECT_EQ(log_->count("VORN2 refresh failed with error:200"), 1);
    }
    {
        // A list that is not JSON (209) is not tried again.
        updtest::FakeClock clock;
        vorn2test::put(srv_ + "/list.json", "not json");
        clear_requests();
        auto w = wrapper(base_);
        ASSERT_TRUE(w->initialize());
        bool hasUpdate = true;
        EXPECT_FALSE(w->checkForUpdates(hasUpdate));
        EXPECT_EQ(requests().size(), 1u);
        EXPECT_EQ(clock.sleeps(), 0);
        EXPECT_EQ(w->getLastError(), 209);
    }
}

TEST_F(Vorn2WrapperTest, DownloadKeepsVersionAndTreatsAHeldVersionAsSuccess) {
    auto w = wrapper(base_);
    EXPECT_EQ(w->getVersion(), 0);
    ASSERT_TRUE(w->initialize());
    EXPECT_EQ(w->getVersion(), 0);
    EXPECT_EQ(w->getUpdatePath(), "");
    ASSERT_TRUE(w->downloadUpdate());
    EXPECT_EQ(log_->count("Download succeeded"), 1);
    EXPECT_EQ(w->getUpdatePath(), data_ + "/chanA/5");
    EXPECT_EQ(w->getVersion(), 5);
    // Downloaded files equal the sources (sha256sum as the judge).
    EXPECT_EQ(jvtest::runCommand("cd " + src_ + " && sha256sum setup.bin readme.txt data.bin > ../sums && cd " + data_ +
                                 "/chanA/5 && sha256sum -c --quiet " + dir_ + "/sums")
                  .exitCode,
              0);
    // Already held: 17, success, the last error untouched.
    ASSERT_TRUE(w->downloadUpdate());
    EXPECT_EQ(log_->count("download res:17"), 1);
    EXPECT_EQ(w->getLastError(), 0);
    EXPECT_TRUE(w->clearOldUpdates());
    EXPECT_EQ(log_->count("Cleanup succeeded"), 1);
    // A version that can no longer be read keeps the last one.
    ASSERT_EQ(jvtest::runCommand("rm -f " + data_ + "/chanA/header.json " + data_ + "/chanA/header.json.bak").exitCode, 0);
    EXPECT_EQ(w->getVersion(), 5);
}

TEST_F(Vorn2WrapperTest, EveryOperationBeforeInitializeIsRefused) {
    auto w = wrapper(base_);
    bool hasUpdate = true;
    EXPECT_FALSE(w->checkForUpdates(hasUpdate));
    EXPECT_FALSE(hasUpdate);
    EXPECT_FALSE(w->downloadUpdate());
    EXPECT_FALSE(w->clearOldUpdates());
    EXPECT_FALSE(w->repairBrokenUpdates());
    EXPECT_EQ(w->getUpdatePath(), "");
    EXPECT_EQ(w->getVersion(), 0);
    for (const char* text : {"Cannot check updates as not inititalized", "Cannot download updates as not inititalized",
                             "Cannot clear updates as not inititalized", "Cannot repair updates as not inititalized"})
        EXPECT_EQ(log_->count(text), 1) << text;
    EXPECT_TRUE(requests().empty());
}

// A failed initialisation releases the client it made (LeakSanitizer judges the repeats);
// the error is kept and nothing is sent.
TEST_F(Vorn2WrapperTest, FailedInitializeReleasesItsClient) {
    auto w = wrapper("ftp://127.0.0.1/");
    EXPECT_FALSE(w->initialize());
    EXPECT_FALSE(w->initialize());
    EXPECT_EQ(w->getLastError(), 22);
    EXPECT_EQ(log_->count("Failed to set server url, err:22"), 2);
    bool hasUpdate = false;
    EXPECT_FALSE(w->checkForUpdates(hasUpdate));
    auto agentless = wrapper(base_, "");
    EXPECT_TRUE(agentless->initialize());
    EXPECT_EQ(log_->count("UA product:"), 0);
}

// A disk that fills during the download of the next version (a small tmpfs as the data
// folder, in this thread's own mount namespace): the partial version and its download state
// are cleared at once, the held version stays whole, and once there is room again the next
// download succeeds.
TEST_F(Vorn2WrapperTest, NoSpaceClearsThePartialDownloadAndKeepsTheHeldVersion) {
    const jvtest::ThreadTmpfs disk(data_, "size=320k");
    ASSERT_EQ(disk.error(), "") << "needs root";
    auto sums = [&](const std::string& from, const std::string& name) {
        return jvtest::runCommand("cd " + from + " && sha256sum setup.bin readme.txt data.bin > " + dir_ + "/" + name)
                   .exitCode == 0;
    };
    auto matches = [&](const std::string& folder, const std::string& name) {
        return jvtest::runCommand("cd " + folder + " && sha256sum -c --quiet " + dir_ + "/" + name).exitCode == 0;
    };
    ASSERT_TRUE(sums(src_, "sums5"));
    auto w = wrapper(base_);
    ASSERT_TRUE(w->initialize());
    ASSERT_TRUE(w->downloadUpdate());
    ASSERT_EQ(w->getVersion(), 5);

    const std::string src6 = dir_ + "/src6";
    ASSERT_EQ(jvtest::runCommand("mkdir -p " + src6).exitCode, 0);
    vorn2test::put(src6 + "/setup.bin", vorn2test::random_bytes(150000, 11));
    vorn2test::put(src6 + "/readme.txt", vorn2test::random_bytes(3000, 12));
    vorn2test::put(src6 + "/data.bin", vorn2test::random_bytes(60000, 13));
    ASSERT_TRUE(sums(src6, "sums6"));
    publish(6, "bzip2:" + src6 + "/setup.bin plain:" + src6 + "/readme.txt plain:" + src6 + "/data.bin");
    bool hasUpdate = false;
    ASSERT_TRUE(w->checkForUpdates(hasUpdate));
    ASSERT_TRUE(hasUpdate);
    EXPECT_FALSE(w->downloadUpdate());
    EXPECT_EQ(w->getLastError(), 28);
    EXPECT_EQ(log_->count("VORN2 download failed with error:28"), 1);
    // Only the held version and its header are left.
    const std::string left = jvtest::runCommand("ls " + data_ + "/chanA | grep -v '^header.json'").output;
    EXPECT_EQ(left, "5\n");
    EXPECT_EQ(w->getVersion(), 5);
    EXPECT_EQ(w->getUpdatePath(), data_ + "/chanA/5");
    EXPECT_TRUE(matches(data_ + "/chanA/5", "sums5"));

    ASSERT_TRUE(disk.remount(0, "size=1m"));
    ASSERT_TRUE(w->downloadUpdate());
    EXPECT_EQ(w->getVersion(), 6);
    EXPECT_TRUE(matches(data_ + "/chanA/6", "sums6"));
}

// A first download (no version held yet) on a disk that fills, after a check as the handler
// runs it and on its own: what the download wrote goes at once, though the channel's clean-up
// refuses to run without a held version; the rest of the data folder stays, the error is the
// full disk's, and once there is room the download succeeds.
TEST_F(Vorn2WrapperTest, NoSpaceOnAFirstDownloadLeavesNothingOfIt) {
    ASSERT_EQ(jvtest::runCommand("cd " + src_ + " && sha256sum setup.bin readme.txt data.bin > " + dir_ + "/sums")
                  .exitCode,
              0);
    for (const bool checkedFirst : {true, false}) {
        SCOPED_TRACE(checkedFirst ? "after a check" : "alone");
        const jvtest::ThreadTmpfs disk(data_, "size=160k");
        ASSERT_EQ(disk.error(), "") << "needs root";
        // Not the download's: another channel's held files and a file of the folder's own.
        ASSERT_EQ(jvtest::runCommand("cd " + data_ + " && mkdir -p chanB/3 && echo kept > chanB/3/f && echo kept > notes")
                      .exitCode,
                  0);
        const std::string before = jvtest::runCommand("cd " + data_ + " && find . | sort").output;
        const int failures = log_->count("VORN2 download failed with error:28");
        auto w = wrapper(base_);
        ASSERT_TRUE(w->initialize());
        if (checkedFirst) {
            bool hasUpdate = false;
            ASSERT_TRUE(w->checkForUpdates(hasUpdate));
            ASSERT_TRUE(hasUpdate);
        }
        EXPECT_FALSE(w->downloadUpdate());
        EXPECT_EQ(w->getLastError(), 28);
        EXPECT_EQ(log_->count("VORN2 download failed with error:28") - failures, 1);
        EXPECT_EQ(jvtest::runCommand("cd " + data_ + " && find . | sort").output, before);
        EXPECT_EQ(w->getVersion(), 0);

        ASSERT_TRUE(disk.remount(0, "size=1m"));
        ASSERT_TRUE(w->downloadUpdate());
        EXPECT_EQ(w->getVersion(), 5);
        EXPECT_EQ(jvtest::runCommand("cd " + data_ + "/chanA/5 && sha256sum -c --quiet " + dir_ + "/sums").exitCode, 0);
    }
}

}  // namespace

namespace {

// After an abort nothing is tried, and neither a check nor a download claims success (the
// abort before a first try leaves no result at all).
TEST_F(Vorn2WrapperTest, AbortedOperationsAreFailures) {
    auto w = wrapper(base_);
    ASSERT_TRUE(w->initialize());
    w->abort();
    bool hasUpdate = true;
    EXPECT_FALSE(w->checkForUpdates(hasUpdate));
    EXPECT_EQ(w->getLastError(), 125);
    EXPECT_FALSE(w->downloadUpdate());
    EXPECT_EQ(w->getLastError(), 125);
    EXPECT_TRUE(requests().empty());
}

}  // namespace
