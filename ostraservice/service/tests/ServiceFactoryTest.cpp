// The running service's factory hands the agent the real drivers for every protocol type, the
// IKEv2 one included, and removes the IKEv2 identity from "MY" the way provisioning finds it:
// by common name and the IPsec usage, on certificates made by the openssl command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/core/tests/AgentTestSupport.h"
#include "ostraservice/service/ServiceAgentServicesFactory.h"
#include "ostraservice/vpn/HLXCertificateHelper.h"
#include "ostraservice/vpn/HLXVpnProtocolIpSec.h"
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"
#include "platform/CertStore.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

TEST(ServiceFactoryTest, EveryProtocolTypeGetsItsRealDriver) {
    agenttest::AgentRig rig;
    ServiceAgentServicesFactory factory;
    struct Row {
        int type;
        int priority;
        bool ikev2;
    };
    for (const Row& row : {Row{kProtocolOpenVpnUdp, 300, false}, Row{kProtocolOpenVpnTcp, 200, false},
                           Row{kProtocolIpSec, 100, true}}) {
        SCOPED_TRACE(row.type);
        std::shared_ptr<IHLXVpnProtocolBase> driver;
        rig.loop.runOnLoop([&] {
            driver = factory.createProtocol(row.type, rig.agent->settings(), *rig.agent, *rig.agent, nullptr);
        });
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->type(), row.type);
        EXPECT_EQ(driver->priority(), row.priority);
        EXPECT_EQ(std::dynamic_pointer_cast<HLXVpnProtocolIpSec>(driver) != nullptr, row.ikev2);
        EXPECT_EQ(std::dynamic_pointer_cast<HLXVpnProtocolOpenVpn>(driver) != nullptr, !row.ikev2);
        rig.loop.runOnLoop([&] {
            driver->releaseAllResources();
            driver.reset();
        });
    }
    std::shared_ptr<IHLXVpnProtocolBase> unknown;
    rig.loop.runOnLoop(
        [&] { unknown = factory.createProtocol(2, rig.agent->settings(), *rig.agent, *rig.agent, nullptr); });
    EXPECT_EQ(unknown, nullptr);
}

class ServiceFactoryCertificateTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = plat::stateRoot() + "/factory-certs";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
                     "-subj '/CN=Velmora Test Root/O=Velmora'"),
                  0);
    }

    int sh(const std::string& command) {
        const auto result = jvtest::runCommand("cd '" + folder + "' && " + command + " 2>&1");
        EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
        return result.exitCode;
    }

    // A client identity with the given usages, signed by the CA, imported into "MY".
    void importIdentity(const std::string& name, const std::string& usages) {
        sh("printf 'extendedKeyUsage = " + usages + "\\n' > " + name + ".ext");
        sh("openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".csr -subj '/CN=" + name +
           "/O=Velmora'");
        sh("openssl x509 -req -in " + name + ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out " + name +
           ".crt -extfile " + name + ".ext");
        sh("openssl pkcs12 -export -inkey " + name + ".key -in " + name + ".crt -passout pass:s3cret -out " + name +
           ".p12");
        std::ifstream in(folder + "/" + name + ".p12", std::ios::binary);
        const std::vector<uint8_t> p12((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(p12, u"s3cret")) << name;
    }

    static std::vector<std::string> commonNamesInMy() {
        std::vector<std::string> names;
        plat::HCERTSTORE store = plat::CertOpenSystemStoreW(u"MY");
        for (plat::PCCERT_CONTEXT cert = plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", nullptr);
             cert; cert = plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", cert))
            names.push_back(plat::certCommonName(cert));
        plat::CertCloseStore(store);
        return names;
    }

    std::string folder;
    ServiceAgentServicesFactory factory;
};

TEST_F(ServiceFactoryCertificateTest, RemovesOnlyTheIpSecIdentity) {
    const std::string ipsecUsage = std::string(ProvisioningManager::kIpSecEkuIdentifier) + ", clientAuth";
    importIdentity("velmora-plain", "clientAuth");
    importIdentity("velmora-ipsec", ipsecUsage);
    ASSERT_EQ(commonNamesInMy(), (std::vector<std::string>{"velmora-plain", "velmora-ipsec"}));

    // No name, or a certificate without the IPsec usage: nothing is removed.
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore(""));
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore("velmora-plain"));
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore("someone-else"));
    EXPECT_EQ(commonNamesInMy(), (std::vector<std::string>{"velmora-plain", "velmora-ipsec"}));

    EXPECT_TRUE(factory.removeIpSecCertificateFromStore("velmora-ipsec"));
    EXPECT_EQ(commonNamesInMy(), std::vector<std::string>{"velmora-plain"});
    EkuMatchParams params;
    params.ekuPrefix = ProvisioningManager::kIpSecEkuIdentifier;
    EXPECT_FALSE(HLXCertificateHelper::findMatchingCertificateInSystemCertStore("velmora-ipsec", params));
    // Gone once: a second removal finds nothing.
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore("velmora-ipsec"));
    EXPECT_EQ(commonNamesInMy(), std::vector<std::string>{"velmora-plain"});
}

}  // namespace
