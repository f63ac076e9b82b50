// The trust-roots refresh on a manual clock: the hourly gate, the attempt time stored even when
// the root is present, the switch, and the one GET with the system roots (SSL_CERT_FILE naming
// the test root) against openssl s_server -WWW and nginx.
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/http/tests/HttpTestSupport.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskClock.h"
#include "ostraservice/backend/HLXTrustRootsUpdater.h"
#include "platform/CertStore.h"
#include "platform/UniqueFd.h"
#include "platform/testsupport/NameServiceNamespace.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

constexpr const char* kRootName = "Test CA";  // the test PKI's root, as its subject names it
constexpr int64_t kTicksPerSecond = 10000000;

class HLXTrustRootsUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = httptest::testDir("roots");
        pki = dir + "/pki";
        plat::makeDirectories(pki);
        httptest::makePki(pki);
        // The "system" roots of the HTTPS back end: OpenSSL's default paths honour SSL_CERT_FILE.
        ::setenv("SSL_CERT_FILE", (pki + "/ca.pem").c_str(), 1);
        settings().setStringValue("OverrideIpSecServerCertRootCaFriendlyName", kRootName);
        settings().setLongLongValue("CertStoreRefreshAttemptTime", 0);
        settings().setBoolValue("DisableIpSecTrustedRootsUpdate", false);
        clock = std::make_shared<HLX::ManualTaskClock>();
    }

    static SettingsManager& settings() { return SettingsManager::instance(); }
    int64_t nowSeconds() const { return clock->wallTicks() / kTicksPerSecond; }
    int64_t storedAttempt() const { return settings().getLongLongValue("CertStoreRefreshAttemptTime"); }

    std::unique_ptr<HLXTrustRootsUpdater> updater(const std::string& url) const {
        HLXTrustRootsUpdater::Options options;
        options.clock = clock;
        options.urlOverride = url;
        return std::make_unique<HLXTrustRootsUpdater>(&settings(), options);
    }

    // The test root in the account's "ROOT" store, as a file of the store's layout.
    void putRootInStore() const {
        const std::string folder = plat::certStoreFolder(u"ROOT");
        plat::makeDirectories(folder);
        const std::string file = folder + "/00000001.crt";
        httptest::writeText(file, httptest::readText(pki + "/ca.pem"));
        ::chmod(file.c_str(), 0600);
    }

    std::string dir;
    std::string pki;
    std::shared_ptr<HLX::ManualTaskClock> clock;
};

TEST_F(HLXTrustRootsUpdaterTest, TheAttemptIsStoredEvenWithTheRootPresentAndGatesTheNextHour) {
    putRootInStore();
    httptest::LogCapture log;
    auto roots = updater("https://127.0.0.1:1/");
    EXPECT_FALSE(roots->updateTrustRootsIfNeeded());
    EXPECT_EQ(log.matching("Trust root already in cert store").size(), 1u);
    const int64_t first = nowSeconds();
    EXPECT_EQ(storedAttempt(), first);

    clock->advance(3600 * 1000);
    EXPECT_FALSE(roots->updateTrustRootsIfNeeded());
    EXPECT_EQ(log.matching("Not allowed to do yet").size(), 1u);
    EXPECT_EQ(storedAttempt(), first);

    clock->advance(1000);  // 3601 s: allowed again
    EXPECT_FALSE(roots->updateTrustRootsIfNeeded());
    EXPECT_EQ(storedAttempt(), first + 3601);
    EXPECT_EQ(log.matching("Trust root already in cert store").size(), 2u);
    EXPECT_TRUE(log.matching("Checking already").empty());  // the flag never outlives a check

    // A stored time in the future blocks too.
    settings().setLongLongValue("CertStoreRefreshAttemptTime", nowSeconds() + 100);
    EXPECT_FALSE(roots->updateTrustRootsIfNeeded());
    EXPECT_EQ(log.matching("Not allowed to do yet").size(), 2u);
}

// The root only in the machine's trust store (SSL_CERT_FILE, as OpenSSL's default bundle is
// named): "ROOT" finds it and no request goes out; with a bundle that lacks it, one does.
TEST_F(HLXTrustRootsUpdaterTest, TheMachinesTrustStoreCountsAsTheRootStore) {
    for (const bool inBundle : {true, false}) {
        if (!inBundle) ::setenv("SSL_CERT_FILE", (dir + "/none.pem").c_str(), 1);
        settings().setLongLongValue("CertStoreRefreshAttemptTime", 0);
        httptest::LogCapture log;
        EXPECT_FALSE(updater("https://127.0.0.1:" + std::to_string(httptest::freePort()) + "/")->updateTrustRootsIfNeeded());
        EXPECT_EQ(log.matching("Trust root already in cert store").size(), inBundle ? 1u : 0u);
        EXPECT_EQ(log.matching("Sending dummy HTTPS request to get trust roots updated").size(), inBundle ? 0u : 1u);
        EXPECT_EQ(storedAttempt(), nowSeconds());
    }
}

TEST_F(HLXTrustRootsUpdaterTest, SwitchedOffStoresNothing) {
    settings().setBoolValue("DisableIpSecTrustedRootsUpdate", true);
    httptest::LogCapture log;
    EXPECT_FALSE(updater("https://127.0.0.1:1/")->updateTrustRootsIfNeeded());
    EXPECT_EQ(log.matching("Trust roots update disabled").size(), 1u);
    EXPECT_EQ(storedAttempt(), 0);
}

TEST_F(HLXTrustRootsUpdaterTest, OneGetWithTheSystemRootsTrueOnlyFor200) {
    // openssl s_server -WWW serves the file, its certificate chaining to the SSL_CERT_FILE root.
    const std::string www = dir + "/www";
    plat::makeDirectories(www);
    httptest::writeText(www + "/roots.txt", "refresh\n");
    const std::string out = dir + "/s_server.out";
    // -WWW serves files relative to its working folder.
    httptest::ServerProcess server("sh -c \"cd '" + www + "' && exec openssl s_server -accept 127.0.0.1:0 -cert '" +
                                   pki + "/srv.pem' -key '" + pki + "/srv.key' -WWW > '" + out + "' 2>&1\"");
    ASSERT_TRUE(httptest::waitFor([&] { return httptest::readText(out).find("ACCEPT") != std::string::npos; }));
    const std::string text = httptest::readText(out);
    const int port = std::stoi(text.substr(text.find(':', text.find("ACCEPT")) + 1));

    httptest::NginxServer nginx(pki, dir,
                                "    location = /moved { return 301 /elsewhere; }\n"
                                "    location / { return 404; }\n");
    struct Case {
        std::string url;
        bool expected;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"https://localhost:" + std::to_string(port) + "/roots.txt", true, "Trust roots update completed"},
        {nginx.url("moved"), false, "https get failed, status:404"},  // the C library follows the 301
        {nginx.url("missing"), false, "https get failed, status:404"},
        {"https://127.0.0.1:" + std::to_string(httptest::freePort()) + "/", false, "Failed to start https req, err:"},
    };
    // The gateway's root is missing from "ROOT" (the test root is the HTTPS server's, which
    // the machine's trust store holds): the request goes out.
    settings().setStringValue("OverrideIpSecServerCertRootCaFriendlyName", "Gateway Root Not Installed");
    for (const Case& c : cases) {
        httptest::LogCapture log;
        settings().setLongLongValue("CertStoreRefreshAttemptTime", 0);
        EXPECT_EQ(updater(c.url)->updateTrustRootsIfNeeded(), c.expected) << c.url;
        EXPECT_EQ(log.matching(c.logLine).size(), 1u) << c.url;
        EXPECT_EQ(storedAttempt(), nowSeconds()) << c.url;
    }
    // Without SSL_CERT_FILE naming the test root the server is not trusted.
    ::setenv("SSL_CERT_FILE", (dir + "/none.pem").c_str(), 1);
    settings().setLongLongValue("CertStoreRefreshAttemptTime", 0);
    EXPECT_FALSE(updater(cases[0].url)->updateTrustRootsIfNeeded());
}

// A name server that takes the lookup of the refresh address and never answers (the resolver
// would wait 30 s for it): the connect waits for the request no longer than its time-out. Run
// again in mount and network namespaces of its own, with a private /etc/resolv.conf.
TEST_F(HLXTrustRootsUpdaterTest, ASilentNameServerHoldsTheConnectNoLongerThanTheTimeOut) {
    if (!std::getenv("JV_ROOTS_IN_NAMESPACE")) {
        EXPECT_TRUE(jvtest::childTestPasses(
            "HLXTrustRootsUpdaterTest.ASilentNameServerHoldsTheConnectNoLongerThanTheTimeOut",
            "JV_ROOTS_IN_NAMESPACE=1 unshare -m -n"));
        return;
    }
    ASSERT_EQ(jvtest::runCommand("ip link set lo up").exitCode, 0);
    const std::string resolvConf = dir + "/resolv.conf";
    httptest::writeText(resolvConf, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    ASSERT_EQ(::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    plat::UniqueFd silent = nstest::swallowingNameServer("127.0.0.1");
    settings().setStringValue("OverrideIpSecServerCertRootCaFriendlyName", "Gateway Root Not Installed");

    httptest::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(updater("https://roots.example.test/")->updateTrustRootsIfNeeded());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(log.matching("Failed to start https req, err:62").size(), 1u);
    // The lookup did reach the silent server, which the resolver would have waited 30 s for.
    char query[512];
    EXPECT_GT(::recv(silent.get(), query, sizeof query, MSG_DONTWAIT), 0);
    EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
