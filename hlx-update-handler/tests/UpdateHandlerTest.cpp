// The handler end to end: tasks against the real update channel and the Python update
// server, the observer's order of calls, destruction while a task waits, and the package
// verifier on signatures the openssl tool made.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "HLXUpdateHandler.h"
#include "UpdateTestSupport.h"
#include "platform/kyt/tests/KytSigning.h"

namespace {

static_assert(!std::is_copy_constructible<HLXUpdateHandler>::value, "copies would free one implementation twice");
static_assert(!std::is_copy_assignable<HLXUpdateHandler>::value, "copies would free one implementation twice");

class UpdateHandlerTest : public updtest::UpdateServerTest {
protected:
    void SetUp() override {
        UpdateServerTest::SetUp();
        log_ = std::make_unique<updtest::LogCapture>();
    }
    void TearDown() override {
        log_.reset();
        UpdateServerTest::TearDown();
    }
    std::unique_ptr<updtest::LogCapture> log_;
    updtest::RecordingObserver observer_;
};

TEST_F(UpdateHandlerTest, CheckOffersTheServerVersionAndTheObserverDownloadsIt) {
    auto handler = std::make_unique<HLXUpdateHandler>(config(base_), &observer_);
    ASSERT_TRUE(handler->initialize());
    std::string path;
    observer_.onAvailable = [&](int) { EXPECT_TRUE(handler->downloadUpdate()); };
    observer_.onDownloaded = [&] {
        path = handler->getFullUpdatePath();
        EXPECT_TRUE(handler->clearOldUpdates());
    };
    ASSERT_TRUE(handler->checkUpdates());
    EXPECT_EQ(observer_.waitForEvents(2), (std::vector<std::string>{"available:5", "downloaded"}));
    EXPECT_EQ(path, data_ + "/chanA/5");
    EXPECT_EQ(vorn2test::slurp(path + "/setup.bin"), vorn2test::slurp(src_ + "/setup.bin"));
    EXPECT_EQ(handler->getLastError(), 0);
    // Checked again with the version held: that version, and no download wanted.
    observer_.onAvailable = nullptr;
    ASSERT_TRUE(handler->checkUpdates());
    EXPECT_EQ(observer_.waitForEvents(3).back(), "available:5");
    EXPECT_EQ(log_->count("Full update path is:" + data_ + "/chanA/5"), 1);
}

TEST_F(UpdateHandlerTest, TwoChecksInARowReportInOrder) {
    auto handler = std::make_unique<HLXUpdateHandler>(config(base_), &observer_);
    ASSERT_TRUE(handler->initialize());
    // The first report publishes version 6: only a check that starts after it can see 6.
    observer_.onAvailable = [&](int version) {
        if (version == 5) publish(6, "plain:" + src_ + "/readme.txt");
    };
    ASSERT_TRUE(handler->checkUpdates());
    ASSERT_TRUE(handler->checkUpdates());
    // The second start returned only once the first check had reported.
    EXPECT_GE(observer_.events().size(), 1u);
    EXPECT_EQ(observer_.waitForEvents(2), (std::vector<std::string>{"available:5", "available:6"}));
}

TEST_F(UpdateHandlerTest, FailuresReachTheObserverWithTheirError) {
    vorn2test::put(srv_ + "/list.json", "not json");
    auto handler = std::make_unique<HLXUpdateHandler>(config(base_), &observer_);
    EXPECT_FALSE(handler->getLastError());
    ASSERT_TRUE(handler->initialize());
    ASSERT_TRUE(handler->checkUpdates());
    EXPECT_EQ(observer_.waitForEvents(1), std::vector<std::string>{"checkFailed"});
    EXPECT_EQ(handler->getLastError(), 209);
    // Without an observer a failure only shows in the log and the last error.
    auto silent = std::make_unique<HLXUpdateHandler>(config(base_), nullptr);
    ASSERT_TRUE(silent->initialize());
    ASSERT_TRUE(silent->downloadUpdate());
    silent.reset();
    EXPECT_EQ(log_->count("Download failed"), 1);
}

// Destroyed while a task waits 20 s between tries: the abort ends the wait within one 200 ms
// slice, the task reports failure, and only then does the destructor return. A check that
// the abort cut short is a failed check; a task its callback starts during destruction
// finds the wrapper gone and reports failure without touching it.
TEST_F(UpdateHandlerTest, DestroyedDuringARetryWaitReportsFailureFirst) {
    struct Case {
        const char* name;
        bool check;
        bool startDownloadFromCallback;
        std::vector<std::string> events;
    } cases[] = {
        {"download", false, false, {"downloadFailed", "destroyed"}},
        {"check", true, false, {"checkFailed", "destroyed"}},
        {"check starting a download", true, true, {"checkFailed", "downloadFailed", "destroyed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updtest::RecordingObserver observer;
        updtest::FakeClock clock(/*holdFirstSleep=*/true);
        auto handler = std::make_unique<HLXUpdateHandler>(config(closedUrl()), &observer);
        ASSERT_TRUE(handler->initialize());
        std::chrono::milliseconds abortedAt{0};
        log_->setHook([&](const std::string& line) {
            if (line.find("Abort done") != std::string::npos) {
                abortedAt = clock.elapsed();
                clock.release();
            }
        });
        HLXUpdateHandler* raw = handler.get();
        if (c.startDownloadFromCallback) observer.onCheckFailed = [raw] { EXPECT_TRUE(raw->downloadUpdate()); };
        ASSERT_TRUE(c.check ? handler->checkUpdates() : handler->downloadUpdate());
        ASSERT_TRUE(clock.waitUntilSleeping());
        handler.reset();
        observer.record("destroyed");
        log_->setHook(nullptr);
        EXPECT_EQ(observer.events(), c.events);
        // One slice passed on the clock between the abort and the end: well within 400 ms.
        EXPECT_LE(clock.elapsed() - abortedAt, std::chrono::milliseconds(400));
        EXPECT_EQ(clock.elapsed() - abortedAt, std::chrono::milliseconds(200));
    }
}

TEST_F(UpdateHandlerTest, VerifiesSignedFilesAndPackages) {
    kyttest::SigningPki pki(dir_);
    ASSERT_TRUE(pki.ok());
    const std::string file = dir_ + "/installer.bin";
    vorn2test::put(file, vorn2test::random_bytes(40000, 9));
    ASSERT_TRUE(pki.signFile(file));
    const std::string package = dir_ + "/package";
    ASSERT_EQ(jvtest::runCommand("mkdir -p " + package + " && cp " + src_ + "/* " + package).exitCode, 0);
    ASSERT_TRUE(pki.signPackage(package));

    auto verify = [&](const std::string& root, const std::string& path) {
        HLXUpdateHandlerConfig c = config(base_);
        c.setKytRootCertificateFileName(root);
        HLXUpdateHandler handler(c, nullptr);
        return handler.verifyKytSignature(path);
    };
    EXPECT_TRUE(verify(pki.root(), file));
    EXPECT_TRUE(verify(pki.root(), package));
    EXPECT_EQ(log_->count("KYT validate succeeded"), 2);
    EXPECT_FALSE(verify(pki.otherRoot(), package));
    EXPECT_EQ(log_->count("KYT validate failed, err:7, details:signature verification failed"), 1);
    EXPECT_FALSE(verify("", package));
    EXPECT_EQ(log_->count("KYT root cert not configured"), 1);
    EXPECT_FALSE(verify(dir_ + "/absent.pem", package));
    EXPECT_EQ(log_->count("KYT validate failed, due root key open err:root certificate file cannot be read"), 1);
    // What sha256sum and openssl would also refuse: an extra file, a changed byte, a link.
    vorn2test::put(package + "/extra.txt", "x");
    EXPECT_FALSE(verify(pki.root(), package));
    EXPECT_EQ(log_->count("KYT validate failed, err:9, details:extra.txt is not in the manifest"), 1);
    ASSERT_EQ(jvtest::runCommand("rm " + package + "/extra.txt && ln -s " + file + " " + package + "/link").exitCode, 0);
    EXPECT_FALSE(verify(pki.root(), package));
    ASSERT_EQ(jvtest::runCommand("printf 'z' | dd of=" + file + " bs=1 seek=7 conv=notrunc 2>/dev/null").exitCode, 0);
    EXPECT_FALSE(pki.opensslVerifies(file, pki.root()));
    EXPECT_FALSE(verify(pki.root(), file));
}

TEST(UpdateHandlerConfigTest, CopiesAreDeepAndGettersReturnCopies) {
    HLXUpdateHandlerConfig empty;
    for (const std::string& value : {empty.getUpdateDownloadPath(), empty.getCaCertPath(), empty.getUpdateServerUrl(),
                                     empty.getUpdateChannelName(), empty.getUserAgent(),
                                     empty.getKytRootCertificateFileName()})
        EXPECT_EQ(value, "");
    HLXUpdateHandlerConfig a("/d", "/ca", "https://u/", "chan");
    a.setUserAgent("p/1");
    a.setKytRootCertificateFileName("root.crt");
    HLXUpdateHandlerConfig b(a);
    a.setUpdateChannelName("other");
    std::string got = b.getUpdateChannelName();
    got += "x";
    EXPECT_EQ(b.getUpdateChannelName(), "chan");
    EXPECT_EQ(b.getUserAgent(), "p/1");
    EXPECT_EQ(b.getKytRootCertificateFileName(), "root.crt");
    b = b;
    EXPECT_EQ(b.getUpdateServerUrl(), "https://u/");
    b = a;
    EXPECT_EQ(b.getUpdateChannelName(), "other");
    EXPECT_EQ(b.getUpdateDownloadPath(), "/d");
}

}  // namespace
