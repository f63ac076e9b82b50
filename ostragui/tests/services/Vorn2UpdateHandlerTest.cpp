// The update-channel handler end to end: the update handler library against the Python
// update server with a package signed by openssl, the version file and OS gate, the repair of
// a tampered package, and the network check's verdict through the real c-ares resolver. The
// test runs in a network namespace of its own (loopback only), so no name query leaves it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <sched.h>

#include <memory>
#include <mutex>
#include <string>

#include "HLXUpdateHandler.h"
#include "common/text/HLXStringUtils.h"
#include "ostragui/services/Vorn2UpdateHandler.h"
#include "ostragui/tests/services/ServicesTestSupport.h"
#include "platform/kyt/tests/KytSigning.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"

namespace {

class Vorn2UpdateHandlerTest : public vorn2test::ServerTest {
protected:
    void SetUp() override {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        ASSERT_EQ(jvtest::runCommand("ip link set lo up").exitCode, 0);
        ::setenv("JV_OS_VERSION", "10.0.18362", 1);
        svctest::application();
        jv::logging::setTaggedLogCallback([this](JV::LogLevel, const std::string& category, const std::string& message) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_ += category + ": " + message + "\n";
        });
        StartServer();
        pki_ = std::make_unique<kyttest::SigningPki>(dir_);
        ASSERT_TRUE(pki_->ok());
        const std::string pkg = dir_ + "/pkg";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + pkg + "/data " + srv_ + "/chanA/7").exitCode, 0);
        vorn2test::put(pkg + "/data/VelmoraUpdate.exe", vorn2test::random_bytes(80000, 5));
        vorn2test::put(pkg + "/data/VelmoraUpdate.json",
                       R"({"version":"3.4.5.6","min-os-version":"10.0.17763","excluded-os-versions":"10.0.18362, 10.0.18363"})");
        ASSERT_TRUE(pki_->signPackage(pkg));
        const std::string header = srv_ + "/chanA/7/header.json";
        ASSERT_EQ(make_archive("chanA", 7, header, srv_ + "/archives/ar7",
                               "plain:" + pkg + "/data/VelmoraUpdate.exe bzip2:" + pkg +
                                   "/data/VelmoraUpdate.json plain:" + pkg + "/kyt.manifest plain:" + pkg +
                                   "/kyt.manifest.p7s"),
                  0);
        // The installer and its version file live in "data/" of the version folder.
        ASSERT_EQ(jvtest::runCommand("python3 -c 'import json,sys; h=json.load(open(sys.argv[1]));"
                                     "[f.update(path=[\"data\"]) for f in h[\"files\"] if f[\"filename\"].startswith(\"VelmoraUpdate\")];"
                                     "json.dump(h,open(sys.argv[1],\"w\"))' " + header)
                      .exitCode,
                  0);
        for (const char* name : {"VelmoraUpdate.exe", "VelmoraUpdate.json", "kyt.manifest", "kyt.manifest.p7s"})
            ASSERT_EQ(jvtest::runCommand(std::string("f=$(find ") + pkg + " -name " + name + "); cp $f " + srv_ +
                                         "/files/$(sha256sum $f | cut -c1-64)")
                          .exitCode,
                      0);
        const size_t size = vorn2test::slurp(srv_ + "/archives/ar7").size();
        vorn2test::put(srv_ + "/chanA/7/options.json",
                       "{\"vorn2ar1\":{\"id\":\"ar7\",\"size\":" + std::to_string(size) + "}}");
        vorn2test::put(srv_ + "/list.json", "{\"updates\":[{\"type\":\"chanA\",\"version\":7,\"cookie\":\"c1\"}]}");
    }
    void TearDown() override {
        jv::logging::setTaggedLogCallback(nullptr);
        StopServer();
    }

    std::unique_ptr<Vorn2UpdateHandler> handler(const std::string& provisioningHost = "localhost",
                                                bool httpsDisabled = false) {
        Vorn2UpdateEnvironment environment;
        environment.updateBasePath = data_ + "/";
        environment.serverUrl = base_;
        environment.channelName = "chanA";
        environment.userAgent = "Velmora/3.0";
        environment.kytRootCertificate = pki_->root();
        environment.provisioningHost = provisioningHost;
        environment.librarySink = [this](JV::LogLevel, const std::wstring& text) {
            std::lock_guard<std::mutex> lock(logMutex_);
            for (wchar_t c : text) log_ += c < 0x80 ? static_cast<char>(c) : '?';
            log_ += "\n";
        };
        return std::make_unique<Vorn2UpdateHandler>(environment, httpsDisabled);
    }
    bool logged(const std::string& text) {
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_.find(text) != std::string::npos;
    }
    int fileRequests() {
        int n = 0;
        for (const auto& r : requests()) n += r["path"].get<std::string>().rfind("f/", 0) == 0;
        return n;
    }
    std::unique_ptr<kyttest::SigningPki> pki_;
    std::mutex logMutex_;
    std::string log_;
};

TEST_F(Vorn2UpdateHandlerTest, CheckEndsInUpdateAvailableWithTheVersionFile) {
    auto h = handler();
    QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
    QSignalSpy active(h.get(), &Vorn2UpdateHandler::isActiveChanged);
    ASSERT_TRUE(h->checkUpdates());
    EXPECT_TRUE(h->isActive());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return available.count() == 1 && active.count() == 2; })) << log_;
    EXPECT_EQ(active.at(0).at(0).toBool(), true);
    EXPECT_EQ(active.at(1).at(0).toBool(), false);
    EXPECT_FALSE(h->isActive());
    EXPECT_FALSE(h->hasFailed());
    EXPECT_EQ(h->getAvailableUpdateVersion(), "3.4.5.6");
    // Running on an excluded build: still announced, only the gate says no.
    EXPECT_FALSE(h->isUpdateSupportedOnThisOS());
    EXPECT_TRUE(logged("Current OS version is not supported:10.0.18362")) << log_;
    EXPECT_EQ(h->getDownloadedInstallerPath(), QString::fromStdString(data_ + "/chanA/7/data/VelmoraUpdate.exe"));
    EXPECT_FALSE(h->clearProblematicUpdate(h->getDownloadedInstallerPath()));
    EXPECT_TRUE(QFileInfo::exists(h->getDownloadedInstallerPath()));
}

TEST_F(Vorn2UpdateHandlerTest, TamperedPackageFailsFatallyAndIsRepairedByOneFileFetch) {
    // Version 7 is held already, its installer altered after the download.
    const std::string held = data_ + "/chanA/7";
    ASSERT_EQ(jvtest::runCommand("mkdir -p " + held + " && cp -r " + dir_ + "/pkg/. " + held + " && cp " + srv_ +
                                 "/chanA/7/header.json " + data_ + "/chanA/header.json")
                  .exitCode,
              0);
    const std::string installer = held + "/data/VelmoraUpdate.exe";
    const std::string original = vorn2test::slurp(installer);
    ASSERT_EQ(jvtest::runCommand("printf 'X' | dd of=" + installer + " bs=1 seek=50 conv=notrunc 2>/dev/null").exitCode, 0);
    auto h = handler();
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
    clear_requests();
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return failed.count() == 1 && logged("Repair succeeded:"); })) << log_;
    EXPECT_TRUE(failed.at(0).at(0).toBool());
    EXPECT_EQ(available.count(), 0);
    EXPECT_TRUE(logged("Kyt verification failed!"));
    EXPECT_EQ(fileRequests(), 1);
    EXPECT_EQ(vorn2test::slurp(installer), original);
}

TEST_F(Vorn2UpdateHandlerTest, FailureIsFatalWhenTheProvisioningHostResolves) {
    vorn2test::put(srv_ + "/list.json", "not json");
    auto h = handler("localhost");
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return failed.count() == 1; })) << log_;
    EXPECT_TRUE(failed.at(0).at(0).toBool());
    EXPECT_TRUE(h->hasFailed());
    EXPECT_EQ(h->getLastError(), 209);
}

TEST_F(Vorn2UpdateHandlerTest, FailureIsNotFatalWhenTheProvisioningHostDoesNotResolve) {
    vorn2test::put(srv_ + "/list.json", "not json");
    auto h = handler("update-test.invalid");
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return failed.count() == 1; })) << log_;
    EXPECT_FALSE(failed.at(0).at(0).toBool());
    EXPECT_TRUE(logged("Not fatal failure as no network available"));
}

TEST_F(Vorn2UpdateHandlerTest, PlainHttpWhenHttpsIsOff) {
    EXPECT_EQ(Vorn2UpdateHandler::serverUrlFor("https://u.example/https:/x", true), "http://u.example/http:/x");
    EXPECT_EQ(Vorn2UpdateHandler::serverUrlFor("https://u.example/", false), "https://u.example/");
    // The plain listener serves a check whose configured URL said https.
    const std::string plain = base_;
    base_ = "https" + plain.substr(4);
    auto h = handler("localhost", true);
    QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return available.count() == 1; }));
    EXPECT_FALSE(requests().empty());
}

TEST_F(Vorn2UpdateHandlerTest, DestroyingDuringALookupEmitsNothing) {
    vorn2test::put(srv_ + "/list.json", "not json");
    // A name server that never answers keeps the look-up running.
    auto h = handler("update-test.invalid");
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return logged("check Internet connectivity with:"); }));
    h.reset();
    QCoreApplication::processEvents();
    // The look-up was either aborted or had already ended; which one depends on the machine.
    EXPECT_TRUE(logged("Abort lookup") || logged("num results:")) << log_;
    EXPECT_EQ(failed.count(), 0);
}

}  // namespace
