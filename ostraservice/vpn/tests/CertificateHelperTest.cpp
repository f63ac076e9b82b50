// The certificate-store helper against identities made by the openssl command line: PKCS#12
// import into "MY" (the key's certificate, whatever the file lists first), the search by
// subject and usage prefix compared with what `openssl x509 -ext extendedKeyUsage` prints,
// "ROOT" lookups, removal by whole common name or by the imported file; and the
// conflicting-product check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "OpenVpnTestSupport.h"
#include "common/settings/HLXSettingsStorage.h"
#include "ostraservice/vpn/HLXCertificateHelper.h"
#include "platform/CertStore.h"
#include "platform/testsupport/CachedFixture.h"
#include "platform/testsupport/RunCommand.h"

namespace {

constexpr const char* kDeviceArc = "1.3.6.1.4.1.55555.1";

class CertificateHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = vpntest::makeTestFolder("certs");
        // The same root for every test: made once per test run and copied after.
        const jvtest::CommandResult root = jvtest::cachedFixture(
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
            "-subj '/CN=Velmora Test Root/O=Velmora' 2>&1",
            folder);
        ASSERT_EQ(root.exitCode, 0) << root.output;
    }

    int sh(const std::string& command) {
        const auto result = jvtest::runCommand("cd '" + folder + "' && " + command + " 2>&1");
        EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
        return result.exitCode;
    }

    // A client identity signed by the CA; `first` decides what the PKCS#12 file lists first.
    std::vector<uint8_t> identity(const std::string& name, const std::string& usages, bool caFirst = false) {
        vpntest::writeText(folder + "/" + name + ".ext", "extendedKeyUsage = " + usages + "\n");
        sh("openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".csr -subj '/CN=" + name +
           "/O=Velmora'");
        sh("openssl x509 -req -in " + name + ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out " + name +
           ".crt -extfile " + name + ".ext");
        sh(std::string("cat ") + (caFirst ? "ca.crt " + name + ".crt" : name + ".crt ca.crt") + " > " + name +
           ".chain");
        sh("openssl pkcs12 -export -inkey " + name + ".key -in " + name + ".chain -passout pass:s3cret -out " + name +
           ".p12");
        const std::string bytes = vpntest::readText(folder + "/" + name + ".p12");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    std::vector<std::string> commonNamesIn(const char16_t* storeName) {
        std::vector<std::string> names;
        plat::HCERTSTORE store = plat::CertOpenSystemStoreW(storeName);
        for (plat::PCCERT_CONTEXT cert = plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", nullptr);
             cert; cert = plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", cert))
            names.push_back(plat::certCommonName(cert));
        plat::CertCloseStore(store);
        return names;
    }

    std::string folder;
};

TEST_F(CertificateHelperTest, ImportedIdentityIsFoundByItsUsageArc) {
    const std::string device = std::string(kDeviceArc) + ".7";
    const std::vector<uint8_t> p12 = identity("velmora-client", "clientAuth, " + device, true);
    EXPECT_FALSE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(p12, u"wrong"));
    EXPECT_FALSE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore({}, u"s3cret"));
    ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(p12, u"s3cret"));
    // The CA listed first stays out of MY; the key's certificate is the one imported.
    EXPECT_EQ(commonNamesIn(u"MY"), std::vector<std::string>{"velmora-client"});

    EkuMatchParams params;
    params.ekuPrefix = kDeviceArc;
    ASSERT_TRUE(HLXCertificateHelper::findMatchingCertificateInSystemCertStore("velmora-client", params));
    EXPECT_EQ(params.matchedEku, device);
    // openssl reads the stored file the same way.
    const std::string stored = plat::certStoreFolder(u"MY") + "/00000001.crt";
    const auto printed = jvtest::runCommand("openssl x509 -noout -ext extendedKeyUsage -in '" + stored + "'");
    EXPECT_NE(printed.output.find(params.matchedEku), std::string::npos) << printed.output;

    struct stat info {};
    ASSERT_EQ(::stat(plat::certStoreFolder(u"MY").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((plat::certStoreFolder(u"MY") + "/00000001.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second import replaces the certificate in its place.
    ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(p12, u"s3cret"));
    EXPECT_EQ(commonNamesIn(u"MY"), std::vector<std::string>{"velmora-client"});

    struct Row {
        const char* subject;
        std::string prefix;
        bool found;
    };
    for (const Row& row : {Row{"velmora-client", "1.3.6.1.4.1.55555.2", false}, Row{"VELMORA-CLIENT", "", true},
                           Row{"", kDeviceArc, true}, Row{"someone-else", "", false}}) {
        SCOPED_TRACE(std::string(row.subject) + " / " + row.prefix);
        EkuMatchParams search;
        search.ekuPrefix = row.prefix;
        EXPECT_EQ(HLXCertificateHelper::findMatchingCertificateInSystemCertStore(row.subject, search), row.found);
    }
}

TEST_F(CertificateHelperTest, RootStoreLookup) {
    EkuMatchParams root;
    root.useRootStore = true;
    EXPECT_FALSE(HLXCertificateHelper::findMatchingCertificateInSystemCertStore("Velmora Test Root", root));
    sh("openssl pkcs12 -export -nokeys -in ca.crt -passout pass: -out ca.p12");
    const std::string bytes = vpntest::readText(folder + "/ca.p12");
    plat::HCERTSTORE file = plat::PFXImportCertStore(std::vector<uint8_t>(bytes.begin(), bytes.end()), u"", 0);
    ASSERT_NE(file, nullptr);
    plat::PCCERT_CONTEXT ca = plat::CertFindCertificateInStore(file, plat::CERT_FIND_ANY, u"", nullptr);
    ASSERT_NE(ca, nullptr);
    plat::HCERTSTORE rootStore = plat::CertOpenSystemStoreW(u"ROOT");
    ASSERT_TRUE(plat::CertAddCertificateContextToStore(rootStore, ca, plat::CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    plat::CertFreeCertificateContext(ca);
    plat::CertCloseStore(rootStore);
    plat::CertCloseStore(file);
    EXPECT_TRUE(HLXCertificateHelper::findMatchingCertificateInSystemCertStore("Velmora Test Root", root));
    EkuMatchParams personal;
    EXPECT_FALSE(HLXCertificateHelper::findMatchingCertificateInSystemCertStore("Velmora Test Root", personal));
}

TEST_F(CertificateHelperTest, RemovalNeedsTheWholeCommonName) {
    ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(
        identity("velmora-client-backup", "clientAuth"), u"s3cret"));
    ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(
        identity("velmora-client", std::string("clientAuth, ") + kDeviceArc + ".7"), u"s3cret"));
    EXPECT_FALSE(HLXCertificateHelper::removeCertFromSystemCertStore("", nullptr));
    EXPECT_FALSE(HLXCertificateHelper::removeCertFromSystemCertStore("velmora", nullptr));
    // The first subject containing the text is the backup's: only the whole name is removed.
    EXPECT_TRUE(HLXCertificateHelper::removeCertFromSystemCertStore("velmora-client", nullptr));
    EXPECT_EQ(commonNamesIn(u"MY"), std::vector<std::string>{"velmora-client-backup"});

    // Only the first certificate with that subject text is examined for the prefix.
    ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(
        identity("velmora-client", std::string("clientAuth, ") + kDeviceArc + ".7"), u"s3cret"));
    EkuMatchParams params;
    params.ekuPrefix = kDeviceArc;
    EXPECT_FALSE(HLXCertificateHelper::removeCertFromSystemCertStore("velmora-client", &params));
    EXPECT_FALSE(HLXCertificateHelper::findMatchingCertificateInSystemCertStore("velmora-client-", params));
    EXPECT_EQ(commonNamesIn(u"MY"), (std::vector<std::string>{"velmora-client-backup", "velmora-client"}));
}

TEST_F(CertificateHelperTest, RemovalByFileTakesOutThatCertificateOnly) {
    // Two identities under one name: the one the file holds goes, the other stays.
    const std::vector<uint8_t> older = identity("velmora-client", "clientAuth");
    const std::string olderPem = vpntest::readText(folder + "/velmora-client.crt");
    const std::vector<uint8_t> newer = identity("velmora-client", "clientAuth");
    ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(older, u"s3cret"));
    ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(newer, u"s3cret"));

    EXPECT_FALSE(HLXCertificateHelper::removePkcs12CertificateFromSystemCertStore(newer, u"wrong"));
    EXPECT_FALSE(HLXCertificateHelper::removePkcs12CertificateFromSystemCertStore({}, u"s3cret"));
    EXPECT_TRUE(HLXCertificateHelper::removePkcs12CertificateFromSystemCertStore(newer, u"s3cret"));
    EXPECT_FALSE(HLXCertificateHelper::removePkcs12CertificateFromSystemCertStore(newer, u"s3cret"));

    plat::HCERTSTORE store = plat::CertOpenSystemStoreW(u"MY");
    plat::PCCERT_CONTEXT left = plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(plat::certPem(left), olderPem);
    EXPECT_EQ(plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", left), nullptr);
    plat::CertCloseStore(store);
}

TEST(ConflictAppCheck, LaunchAtStartupOfTheNamedProduct) {
    EXPECT_FALSE(HLXConflictAppCheck().isConflictingProductLaunchedAtStartup());  // none configured
    EXPECT_FALSE(HLXConflictAppCheck("Othercorp", "Otherproduct").isConflictingProductLaunchedAtStartup());
    auto store = HLXSettingsStorage::createInNamespace("Othercorp", "Otherproduct",
                                                       HLXSettingsStorage::LocalMachineReadWrite,
                                                       jv::registry::RegistryView::Default);
    ASSERT_TRUE(store);
    EXPECT_FALSE(HLXConflictAppCheck("Othercorp", "Otherproduct").isConflictingProductLaunchedAtStartup());
    ASSERT_TRUE(store->setBool("LaunchAtStartup", true));
    EXPECT_TRUE(HLXConflictAppCheck("Othercorp", "Otherproduct").isConflictingProductLaunchedAtStartup());
    ASSERT_TRUE(store->setBool("LaunchAtStartup", false));
    EXPECT_FALSE(HLXConflictAppCheck("Othercorp", "Otherproduct").isConflictingProductLaunchedAtStartup());
}

}  // namespace
