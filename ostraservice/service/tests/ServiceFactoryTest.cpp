// The running service's factory hands the agent the real drivers for every protocol type, the
// IKEv2 one included, and removes the IKEv2 identity from "MY" the way provisioning finds it:
// by common name and the IPsec usage, on certificates made by the openssl command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/core/HLXDriverInstaller.h"
#include "ostraservice/core/tests/AgentTestSupport.h"
#include "ostraservice/service/ServiceAgentServicesFactory.h"
#include "ostraservice/service/ServiceCalloutHelper.h"
#include "ostraservice/service/ServiceDnsHelper.h"
#include "ostraservice/vpn/HLXCertificateHelper.h"
#include "ostraservice/vpn/HLXVpnProtocolIpSec.h"
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"
#include "platform/CertStore.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// DNS and callout redirection are network protection's helpers behind the agent's interfaces.
TEST(ServiceFactoryTest, DnsAndCalloutHelpersAreNetworkProtections) {
    agenttest::AgentRig rig;
    ServiceAgentServicesFactory factory;
    EXPECT_NE(nullptr, dynamic_cast<ServiceDnsHelper*>(factory.createDnsHelper().get()));
    const auto callout = factory.createWfpCalloutHelper(*rig.agent, "jvwfpcallout");
    EXPECT_NE(nullptr, dynamic_cast<ServiceCalloutHelper*>(callout.get()));
    // The drivers come through the driver tool, no longer the inert stand-in.
    EXPECT_NE(nullptr, dynamic_cast<HLXDriverInstaller*>(factory.createDriverInstaller(*rig.agent).get()));
}

// The agent's bypass texts become the helper's records in order; a text without one of the
// two prefixes is left out.
TEST(ServiceFactoryTest, CalloutAdapterParsesTheBypassTexts) {
    const std::vector<std::string> texts = {"t1_/usr/bin/python3", "t3_/bin/sh", "T1_/bin/sh", "",
                                            "t2_Corvalt.Tool_1.0.0.0_x64__8wekyb3d8bbwe", "t1_/opt/a b/c"};
    const HLXBypassAppInfoList list = ServiceCalloutHelper::toBypassAppList(texts);
    struct Row {
        HLXBypassAppType type;
        const char* identifier;
    };
    const std::vector<Row> expected = {{HLXBypassAppType::DesktopApp, "/usr/bin/python3"},
                                       {HLXBypassAppType::ContainerApp, "Corvalt.Tool_1.0.0.0_x64__8wekyb3d8bbwe"},
                                       {HLXBypassAppType::DesktopApp, "/opt/a b/c"}};
    ASSERT_EQ(expected.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, list[i]);
        EXPECT_EQ(expected[i].type, list[i]->getType());
        EXPECT_EQ(expected[i].identifier, list[i]->getIdentifier());
    }
    EXPECT_TRUE(ServiceCalloutHelper::toBypassAppList({}).empty());
}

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
        const auto ca = jvtest::runCommand("cd '" + folder +
                                           "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key "
                                           "-out ca.crt -days 2 -subj '/CN=Factory Test Root' 2>&1");
        ASSERT_EQ(ca.exitCode, 0) << ca.output;
    }

    // A client identity with the given usages, signed by the test root, imported into "MY".
    void importIdentity(const std::string& name, const std::string& usages) {
        const std::string script = "cd '" + folder + "' && printf 'extendedKeyUsage = " + usages + "\\n' > " + name +
                                   ".ext && openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " +
                                   name + ".csr -subj '/CN=" + name + "' && openssl x509 -req -in " + name +
                                   ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile " + name +
                                   ".ext -out " + name + ".crt && openssl pkcs12 -export -inkey " + name +
                                   ".key -in " + name + ".crt -passout pass:s3cret -out " + name + ".p12 2>&1";
        const auto made = jvtest::runCommand(script);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::ifstream in(folder + "/" + name + ".p12", std::ios::binary);
        const std::vector<uint8_t> p12((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(p12, u"s3cret")) << name;
    }

    // The common names in "MY", in the store's order.
    static std::vector<std::string> personalStore() {
        std::vector<std::string> names;
        plat::HCERTSTORE my = plat::CertOpenSystemStoreW(u"MY");
        plat::PCCERT_CONTEXT cert = nullptr;
        while ((cert = plat::CertFindCertificateInStore(my, plat::CERT_FIND_ANY, u"", cert)) != nullptr)
            names.push_back(plat::certCommonName(cert));
        plat::CertCloseStore(my);
        return names;
    }

    std::string folder;
    ServiceAgentServicesFactory factory;
};

TEST_F(ServiceFactoryCertificateTest, RemovesTheIdentityOfThatWholeCommonNameOnly) {
    const std::string ipsecUsage = std::string(ProvisioningManager::kIpSecEkuIdentifier) + ", clientAuth";
    importIdentity("velmora-plain", "clientAuth");
    importIdentity("velmora-ipsec", ipsecUsage);
    ASSERT_EQ(personalStore(), (std::vector<std::string>{"velmora-plain", "velmora-ipsec"}));

    // No name, a name both subjects contain, or an unknown one: nothing is removed.
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore(""));
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore("velmora"));
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore("someone-else"));
    EXPECT_EQ(personalStore(), (std::vector<std::string>{"velmora-plain", "velmora-ipsec"}));

    EXPECT_TRUE(factory.removeIpSecCertificateFromStore("velmora-ipsec"));
    EXPECT_EQ(personalStore(), std::vector<std::string>{"velmora-plain"});
    EkuMatchParams params;
    params.ekuPrefix = ProvisioningManager::kIpSecEkuIdentifier;
    EXPECT_FALSE(HLXCertificateHelper::findMatchingCertificateInSystemCertStore("velmora-ipsec", params));
    // Gone once: a second removal finds nothing.
    EXPECT_FALSE(factory.removeIpSecCertificateFromStore("velmora-ipsec"));
    EXPECT_EQ(personalStore(), std::vector<std::string>{"velmora-plain"});
}

// The agent's conflicting-product question goes to the product the customization names:
// asked in a copy of this program that carries such a customization.
TEST(ServiceFactoryChild, DISABLED_ConflictingProduct) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(true));  // as the service's start does
    ServiceAgentServicesFactory factory;
    const bool conflict = factory.isConflictingProductAutoConnectEnabled();  // may log: asked first
    std::cout << programtest::kMarker << "conflict=" << conflict << std::endl;
}

TEST(ServiceFactoryTest, ConflictingProductFollowsItsOwnStartupSetting) {
    programtest::ProgramFolder program("conflict");
    const std::string plain = program.path("customization.plain");
    cryptotest::writeFile(plain, "SdkProductName=Velmora\nConflictingProductSdkCompanyName=Othercorp\n"
                                 "ConflictingProductSdkProductName=Otherproduct\n");
    const auto& key = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
    ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                            cryptotest::hexOf(key.key), cryptotest::hexOf(key.iv)));
    auto ask = [&] {
        const auto result = program.runTest("ServiceFactoryChild.DISABLED_ConflictingProduct");
        const auto values = programtest::markedValues(result.output);
        return values.count("conflict") ? values.at("conflict") : "none: " + result.output;
    };
    EXPECT_EQ("0", ask());  // the product is not installed
    auto store = HLXSettingsStorage::createInNamespace("Othercorp", "Otherproduct",
                                                       HLXSettingsStorage::LocalMachineReadWrite,
                                                       jv::registry::RegistryView::Default);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setBool("LaunchAtStartup", true));
    EXPECT_EQ("1", ask());
    // This program's own customization names no such product.
    EXPECT_FALSE(ServiceAgentServicesFactory().isConflictingProductAutoConnectEnabled());
    ASSERT_TRUE(store->setBool("LaunchAtStartup", false));
    EXPECT_EQ("0", ask());
}

}  // namespace
