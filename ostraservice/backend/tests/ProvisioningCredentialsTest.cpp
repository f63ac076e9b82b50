// Client credentials against the test backend through prov_probe: the first start's key pair
// and certificate (openssl checks the key sent, the stored key and the certificate), the
// renewal once the backend's clock passes half the validity, and start-up after a key swap
// that was cut short.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/settings/SettingsManager.h"
#include "ostraservice/backend/tests/CredentialFiles.h"
#include "ostraservice/backend/tests/TestBackend.h"
#include "platform/testsupport/ProcessRoot.h"

using backendtest::linesStartingWith;

// The settings singletons stay with the root they were first made in (their credentials
// folder and store): a later test in its own root would find that root gone.
JV_TEST_SUITE_SHARES_PROCESS_ROOT(ProvisioningCredentialsTest);

namespace {

constexpr const char* kId2 = "/hlx-prov/0/id2";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class ProvisioningCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is shared with the suite's other tests: folders of this test's own (a
        // backend must not find an earlier one's ports), and no credentials at the start.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        backend = std::make_unique<backendtest::TestBackend>(httptest::testDir("backend-" + test));
        probe = std::make_unique<backendtest::Probe>("probe");
        work = httptest::testDir("work-" + test);
        backendtest::removeCredentialFiles();
    }

    jvtest::CommandResult runProbe(const std::string& arguments) const {
        return probe->run(backendtest::probeArguments(*backend, false) + arguments);
    }

    // The probe shares this process's state root, so its files and identity are these.
    SettingsManager& settings() const { return SettingsManager::instance(); }
    std::string keysFile(const std::string& name) const { return backendtest::credentialFile(name); }

    // The stored client.key deciphered into a file of its own: PEM text.
    std::string decipheredKeyFile() const {
        const std::vector<uint8_t> stored = cryptotest::bytesOf(httptest::readText(keysFile("client.key")));
        const std::vector<uint8_t> pem = SettingsManager::decryptIfNotPem(stored);
        const std::string path = work + "/client-key.pem";
        httptest::writeText(path, std::string(pem.begin(), pem.end()));
        return path;
    }

    std::string publicKeyOfStoredKey() const {
        return jvtest::runCommand("openssl rsa -in '" + decipheredKeyFile() + "' -passin pass:" +
                                  settings().getHashedMachineGuid() + " -pubout 2>/dev/null")
            .output;
    }
    std::string publicKeyOfStoredCertificate() const {
        return jvtest::runCommand("openssl x509 -in '" + keysFile("client.crt") + "' -noout -pubkey").output;
    }

    std::unique_ptr<backendtest::TestBackend> backend;
    std::unique_ptr<backendtest::Probe> probe;
    std::string work;
};

TEST_F(ProvisioningCredentialsTest, AFirstStartSendsItsNewKeyAndUsesTheCertificateItGets) {
    const jvtest::CommandResult run = runProbe("wait download-config wait");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "update error=0 kind=1").size(), 1u) << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "credentials-state="), std::vector<std::string>{"credentials-state=2"});

    const std::vector<nlohmann::json> sent = backend->requestsTo(kId2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["listener"], "api");
    EXPECT_EQ(sent[0]["status"], 200);
    const nlohmann::json body = nlohmann::json::parse(sent[0]["body"].get<std::string>());
    EXPECT_EQ(body["rid"], settings().getRid());
    const std::string keyFile = work + "/sent-key.pem";
    httptest::writeText(keyFile, body["key"].get<std::string>());
    EXPECT_EQ(jvtest::runCommand("openssl pkey -pubin -noout -in '" + keyFile + "'").exitCode, 0);
    EXPECT_EQ(httptest::readText(keyFile), publicKeyOfStoredCertificate());
    EXPECT_NE(jvtest::runCommand("openssl pkey -pubin -noout -text -in '" + keyFile + "'")
                  .output.find("Public-Key: (2048 bit)"),
              std::string::npos);

    // The stored key: the traditional form under the hashed machine identifier.
    const std::string pem = httptest::readText(decipheredKeyFile());
    EXPECT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
    EXPECT_NE(pem.find("DEK-Info: DES-EDE3-CBC"), std::string::npos);
    const jvtest::CommandResult check = jvtest::runCommand("openssl rsa -in '" + decipheredKeyFile() + "' -passin pass:" +
                                                           settings().getHashedMachineGuid() + " -check -noout");
    EXPECT_EQ(trimmed(check.output), "RSA key ok");
    EXPECT_EQ(publicKeyOfStoredKey(), publicKeyOfStoredCertificate());
    struct stat info {};
    ASSERT_EQ(::stat(keysFile("client.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(::stat(keysFile("client.key2").c_str(), &info), 0) << "the plain temporary key is gone";

    // The configuration request after it went out with the new certificate.
    const std::vector<nlohmann::json> config = backend->requestsTo("/hlx-prov/0/a/config");
    ASSERT_EQ(config.size(), 1u) << run.output;
    EXPECT_EQ(config[0]["client_cn"], settings().getRid());
    EXPECT_EQ(config[0]["status"], 200);
}

TEST_F(ProvisioningCredentialsTest, AFailedRequestLeavesNoCredentialsAndTheNextStartAsksAgain) {
    ASSERT_TRUE(backend->control("/script", {{"path", kId2}, {"status", 500}}));
    const jvtest::CommandResult failed = runProbe("wait");
    EXPECT_EQ(linesStartingWith(failed.output, "update "), std::vector<std::string>{"update error=108 kind=1 status=500"})
        << failed.output;
    EXPECT_EQ(linesStartingWith(failed.output, "credentials-state="), std::vector<std::string>{"credentials-state=0"});
    const jvtest::CommandResult again = runProbe("wait");
    EXPECT_EQ(linesStartingWith(again.output, "update "), std::vector<std::string>{"update error=0 kind=1 status=0"})
        << again.output;
    EXPECT_EQ(backend->requestsTo(kId2).size(), 2u);
}

TEST_F(ProvisioningCredentialsTest, RenewalAfterHalfTheValidityByTheBackendsClock) {
    const int64_t notBefore = 1790000000;
    const int64_t validity = 100 * 86400;
    ASSERT_TRUE(backend->control("/state", {{"cert-not-before", notBefore}, {"cert-validity", validity}}));
    ASSERT_EQ(runProbe("wait").exitCode, 0);
    const std::string firstCertificate = httptest::readText(keysFile("client.crt"));
    ASSERT_FALSE(firstCertificate.empty());

    // At exactly half the validity nothing is due yet.
    ASSERT_TRUE(backend->control("/state", {{"now", notBefore + validity / 2 - 5}}));
    jvtest::CommandResult run = runProbe("status wait renew-check wait");
    EXPECT_EQ(linesStartingWith(run.output, "renewal="), std::vector<std::string>{"renewal=0"}) << run.output;
    EXPECT_TRUE(backend->requestsTo("/hlx-prov/0/a/renew").empty());

    ASSERT_TRUE(backend->control("/state", {{"now", notBefore + validity / 2 + 1}}));
    run = runProbe("status wait renew-check wait");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "renewal="), std::vector<std::string>{"renewal=1"}) << run.output;
    const std::vector<nlohmann::json> renewals = backend->requestsTo("/hlx-prov/0/a/renew");
    ASSERT_EQ(renewals.size(), 1u);
    EXPECT_EQ(renewals[0]["status"], 200);
    EXPECT_EQ(renewals[0]["client_cn"], settings().getRid()) << "sent with the old pair";
    EXPECT_NE(httptest::readText(keysFile("client.crt")), firstCertificate);
    EXPECT_EQ(publicKeyOfStoredKey(), publicKeyOfStoredCertificate());
    struct stat info {};
    EXPECT_NE(::stat(keysFile("clientRenewal.key").c_str(), &info), 0);
    EXPECT_NE(::stat(keysFile("clientRenewal.key2").c_str(), &info), 0);
}

// A renewal answer whose certificate is no certificate, or one of another key, must not take
// the place of the pair in use: the stored key and certificate stay, and the next start
// uses them without asking for new credentials.
TEST_F(ProvisioningCredentialsTest, ARenewalAnswerWithAnUnusableCertificateKeepsThePairInUse) {
    const int64_t notBefore = 1790000000;
    const int64_t validity = 100 * 86400;
    ASSERT_TRUE(backend->control("/state", {{"cert-not-before", notBefore}, {"cert-validity", validity}}));
    ASSERT_EQ(runProbe("wait").exitCode, 0);
    ASSERT_TRUE(backend->control("/state", {{"now", notBefore + validity / 2 + 1}}));
    const std::string otherKeysCertificate = httptest::readText(backend->pki("cli.pem"));
    const std::string truncated = otherKeysCertificate.substr(0, otherKeysCertificate.size() / 2);
    struct Case {
        const char* name;
        std::string certificate;
    };
    const std::vector<Case> cases = {
        {"not a certificate", "junk"},
        {"cut short", truncated},
        {"another key's certificate", otherKeysCertificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string certificate = httptest::readText(keysFile("client.crt"));
        const std::string key = httptest::readText(keysFile("client.key"));
        ASSERT_TRUE(backend->control(
            "/script", {{"path", "/hlx-prov/0/a/renew"},
                        {"body", {{"result", "ok"}, {"client_credentials", {{"cert", c.certificate}}}}}}));
        const std::size_t renewals = backend->requestsTo("/hlx-prov/0/a/renew").size();
        const jvtest::CommandResult run = runProbe("status wait renew-check wait");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(backend->requestsTo("/hlx-prov/0/a/renew").size(), renewals + 1) << run.output;
        EXPECT_TRUE(httptest::readText(keysFile("client.crt")) == certificate) << "client.crt replaced";
        EXPECT_TRUE(httptest::readText(keysFile("client.key")) == key) << "client.key replaced";

        const std::size_t credentialRequests = backend->requestsTo(kId2).size();
        const jvtest::CommandResult next = runProbe("wait");
        EXPECT_EQ(linesStartingWith(next.output, "credentials-state="), std::vector<std::string>{"credentials-state=2"})
            << next.output;
        EXPECT_EQ(backend->requestsTo(kId2).size(), credentialRequests);
        EXPECT_EQ(publicKeyOfStoredKey(), publicKeyOfStoredCertificate());
    }
}

TEST_F(ProvisioningCredentialsTest, AStartAfterAnInterruptedKeySwapKeepsOnlyAMatchingPair) {
    ASSERT_EQ(runProbe("wait").exitCode, 0);
    std::string originalKey = httptest::readText(keysFile("client.key"));
    // Another key: the probe's test pair, enciphered the way the service stores keys.
    const std::vector<uint8_t> otherBytes =
        SettingsManager::encryptWithBuiltInKey(cryptotest::bytesOf(httptest::readText(backend->pki("cli.key"))));
    const std::string otherKey(otherBytes.begin(), otherBytes.end());
    struct Case {
        const char* name;
        const char* realKey;    // "original", "other", nullptr: absent
        const char* backupKey;  // clientRenewal.key2
        const char* state;
        std::size_t newRequests;
    };
    const std::vector<Case> cases = {
        {"new key in place, old one backed up", "other", "original", "credentials-state=2", 0},
        {"key gone, backup left", nullptr, "original", "credentials-state=2", 0},
        {"nothing fits", "other", nullptr, "credentials-state=2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = [&](const std::string& file, const char* which) {
            ::unlink(keysFile(file).c_str());
            if (which) {
                httptest::writeText(keysFile(file), std::string(which) == "original" ? originalKey : otherKey);
                ::chmod(keysFile(file).c_str(), 0600);
            }
        };
        place("client.key", c.realKey);
        place("clientRenewal.key2", c.backupKey);
        const std::size_t before = backend->requestsTo(kId2).size();
        const jvtest::CommandResult run = runProbe("wait");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "credentials-state="), std::vector<std::string>{c.state})
            << run.output;
        EXPECT_EQ(backend->requestsTo(kId2).size(), before + c.newRequests);
        EXPECT_EQ(publicKeyOfStoredKey(), publicKeyOfStoredCertificate());
        // Every later case starts from the pair in place now.
        originalKey = httptest::readText(keysFile("client.key"));
    }
}

}  // namespace
