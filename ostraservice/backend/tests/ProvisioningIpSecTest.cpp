// The IPsec identity against the test backend through prov_probe: a PKCS#12 bundle made by
// openssl lands in the "MY" store, where openssl finds the identifier again and a restart
// finds it without asking; bad replies import nothing, an identity without the IPsec usage is
// not kept (the next set-up update asks again) and the password never reaches the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/tests/TestBackend.h"
#include "platform/CertStore.h"

using backendtest::linesStartingWith;

namespace {

constexpr const char* kIdentityPath = "/hlx-prov/0/a/ios-id";
constexpr const char* kPassword = "pw-Zq81x";

class ProvisioningIpSecTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<backendtest::TestBackend>(httptest::testDir("backend"));
        probe = std::make_unique<backendtest::Probe>("probe");
        work = httptest::testDir("work");
        // The identity: the client certificate's CN, the service's IPsec usage, signed by the test CA.
        makeIdentity("id", std::string(ProvisioningManager::kIpSecEkuIdentifier) + ",clientAuth");
    }

    // <name>.key and <name>.crt: a fresh key and a certificate of the test CA for the client
    // certificate's CN with these extended key usages.
    void makeIdentity(const std::string& name, const std::string& usages) const {
        const jvtest::CommandResult made = jvtest::runCommand(
            "cd '" + work + "' && openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
            ".csr -subj '/CN=client cli' 2>&1 && printf 'extendedKeyUsage=" + usages + "\\n' > " + name +
            ".cnf && openssl x509 -req -in " + name + ".csr -CA '" + backend->pki("ca.pem") + "' -CAkey '" +
            backend->pki("ca.key") + "' -CAcreateserial -days 2 -extfile " + name + ".cnf -out " + name + ".crt 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    std::string bundle(const std::string& options, const std::string& password, bool wrapped,
                       const std::string& key = "id") const {
        return jvtest::runCommand("cd '" + work + "' && openssl pkcs12 -export " + options + " -inkey " + key +
                                  ".key -passout pass:" + password + " | base64 " + (wrapped ? "-w 64" : "-w0"))
            .output;
    }

    void scriptIdentity(const nlohmann::json& body) const {
        ASSERT_TRUE(backend->control("/script", {{"path", kIdentityPath}, {"status", 200}, {"body", body}}));
    }

    jvtest::CommandResult runProbe(bool ipSecSupported, const std::string& commands = "wait") const {
        return probe->run(backendtest::probeArguments(*backend, true) +
                          (ipSecSupported ? "--ipsec-supported " : "") + commands);
    }

    // The certificates the account's "MY" store holds, as files.
    std::vector<std::string> storedCertificates() const {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(plat::certStoreFolder(u"MY"), error))
            if (entry.path().extension() == ".crt") files.push_back(entry.path().string());
        return files;
    }

    std::unique_ptr<backendtest::TestBackend> backend;
    std::unique_ptr<backendtest::Probe> probe;
    std::string work;
};

TEST_F(ProvisioningIpSecTest, TheIdentityIsImportedOnceAndFoundAgainAfterARestart) {
    scriptIdentity({{"result", "ok"}, {"identity-data", bundle("-in id.crt", kPassword, false)}, {"password", kPassword}});
    const jvtest::CommandResult first = runProbe(true);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(backend->requestsTo(kIdentityPath).size(), 1u) << first.output;
    EXPECT_EQ(linesStartingWith(first.output, "ipsec-info="),
              std::vector<std::string>{std::string("ipsec-info=") + ProvisioningManager::kIpSecEkuIdentifier});
    EXPECT_EQ(first.output.find(kPassword), std::string::npos) << "the bundle's password reached the log";

    const std::vector<std::string> stored = storedCertificates();
    ASSERT_EQ(stored.size(), 1u);
    const jvtest::CommandResult usages =
        jvtest::runCommand("openssl x509 -in '" + stored[0] + "' -noout -subject -ext extendedKeyUsage");
    EXPECT_NE(usages.output.find(ProvisioningManager::kIpSecEkuIdentifier), std::string::npos) << usages.output;
    EXPECT_NE(usages.output.find("client cli"), std::string::npos) << usages.output;

    // A restart finds it in the store and asks for nothing.
    const jvtest::CommandResult second = runProbe(true);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(backend->requestsTo(kIdentityPath).size(), 1u) << second.output;
    EXPECT_EQ(linesStartingWith(second.output, "ipsec-info=").at(0),
              std::string("ipsec-info=") + ProvisioningManager::kIpSecEkuIdentifier);
}

TEST_F(ProvisioningIpSecTest, ABundleListingTheCaFirstStoresTheLeaf) {
    const std::string both = work + "/ca-then-id.pem";
    ASSERT_EQ(jvtest::runCommand("cat '" + backend->pki("ca.pem") + "' '" + work + "/id.crt' > '" + both + "'").exitCode, 0);
    scriptIdentity({{"identity-data", bundle("-in '" + both + "'", kPassword, false)}, {"password", kPassword}});
    const jvtest::CommandResult run = runProbe(true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> stored = storedCertificates();
    ASSERT_EQ(stored.size(), 1u) << run.output;
    const std::string subject = jvtest::runCommand("openssl x509 -in '" + stored[0] + "' -noout -subject").output;
    EXPECT_NE(subject.find("client cli"), std::string::npos) << subject;
    EXPECT_EQ(linesStartingWith(run.output, "ipsec-info=").at(0),
              std::string("ipsec-info=") + ProvisioningManager::kIpSecEkuIdentifier);
}

TEST_F(ProvisioningIpSecTest, UnusableRepliesImportNothing) {
    struct Case {
        const char* name;
        bool supported;
        bool wrapped;           // base64 with line breaks
        const char* password;   // sent in the reply (null: none)
        const char* bundlePass; // the bundle's own
        const char* logLine;    // expected in the output (null: no request at all)
    };
    // Switched off first: the probe's switch-on is a stored setting that outlives its run.
    const std::vector<Case> cases = {
        {"ipsec off", false, false, kPassword, kPassword, nullptr},
        {"line breaks", true, true, kPassword, kPassword, "Failed to decode identity data from response"},
        {"no password", true, false, nullptr, kPassword, "Invalid ipsec cert response"},
        {"wrong password", true, false, "other", kPassword, "Failed to store ipsec certificate to system store"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(backend->control("/clear", nlohmann::json::object()));
        nlohmann::json body = {{"identity-data", bundle("-in id.crt", c.bundlePass, c.wrapped)}};
        if (c.password) body["password"] = c.password;
        scriptIdentity(body);
        const size_t before = backend->requestsTo(kIdentityPath).size();
        const jvtest::CommandResult run = runProbe(c.supported);
        ASSERT_EQ(run.exitCode, 0) << c.name << run.output;
        EXPECT_EQ(backend->requestsTo(kIdentityPath).size(), before + (c.logLine ? 1u : 0u)) << c.name;
        if (c.logLine) EXPECT_NE(run.output.find(c.logLine), std::string::npos) << c.name << run.output;
        EXPECT_TRUE(storedCertificates().empty()) << c.name;
        EXPECT_EQ(linesStartingWith(run.output, "ipsec-info="), std::vector<std::string>{"ipsec-info="}) << c.name;
    }
}

TEST_F(ProvisioningIpSecTest, AnIdentityWithoutTheIpSecUsageIsNotKeptAndTheBackendIsAskedAgain) {
    // The backend hands out a new certificate at every request, each without the IPsec usage:
    // the set-up and two set-up updates after the queue's duplicate window each ask again, and
    // none of them stays in the store.
    constexpr int kAnswers = 3;
    for (int i = 0; i < kAnswers; ++i) {
        const std::string name = "plain" + std::to_string(i);
        makeIdentity(name, "clientAuth");
        ASSERT_TRUE(backend->control("/script", {{"path", kIdentityPath},
                                                  {"status", 200},
                                                  {"body", {{"identity-data", bundle("-in " + name + ".crt", kPassword,
                                                                                     false, name)},
                                                            {"password", kPassword}}}}));
    }
    const jvtest::CommandResult run = runProbe(true, "--manual-clock wait advance 13000 ipsec wait advance 13000 ipsec wait");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(backend->requestsTo(kIdentityPath).size(), size_t(kAnswers)) << run.output;
    EXPECT_TRUE(storedCertificates().empty()) << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "ipsec-info="), std::vector<std::string>{"ipsec-info="});

    // Once the backend's identity carries the usage, the next set-up takes it.
    const jvtest::CommandResult fixed = runProbe(true);
    ASSERT_EQ(fixed.exitCode, 0) << fixed.output;
    EXPECT_EQ(backend->requestsTo(kIdentityPath).size(), size_t(kAnswers + 1)) << fixed.output;
    EXPECT_EQ(storedCertificates().size(), 1u) << fixed.output;
    EXPECT_EQ(linesStartingWith(fixed.output, "ipsec-info="),
              std::vector<std::string>{std::string("ipsec-info=") + ProvisioningManager::kIpSecEkuIdentifier})
        << fixed.output;
}

}  // namespace
