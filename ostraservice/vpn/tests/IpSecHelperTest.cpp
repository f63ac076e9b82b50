// The IPsec helper without a connection: the profile step on a real phonebook file, and what
// hang-up, state and statistics answer when nothing was dialled.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/vpn/HLXIpSecHelper.h"
#include "platform/CertStore.h"
#include "platform/Ras.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/IkeGateway.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(IpSecHelper, ProfileNeedsTheDeviceUsageAndGetsTheGcmPolicy) {
    const std::string pbk = plat::statePath("vpnprof.pbk");
    HLXIpSecHelper helper(pbk, u"Test IPsec Connection");
    EXPECT_FALSE(helper.createConnectionProfile("", "gw.example", false));
    EXPECT_TRUE(readWhole(pbk).empty());

    ASSERT_TRUE(helper.createConnectionProfile("1.2.3.4.7", "gw.example", false));
    const std::string text = readWhole(pbk);
    EXPECT_NE(text.find("NumCustomPolicy=1\r\nCustomIPSecPolicies=020000000600000003000000080000000500000000000000"),
              std::string::npos)
        << text;
    EXPECT_FALSE(helper.usesRemoteDefaultGateway());
    // Same server and gateway choice: reused, the file untouched.
    ASSERT_TRUE(helper.createConnectionProfile("1.2.3.4.7", "gw.example", false));
    EXPECT_EQ(readWhole(pbk), text);
    // Another gateway choice rewrites the entry.
    ASSERT_TRUE(helper.createConnectionProfile("1.2.3.4.7", "gw.example", true));
    EXPECT_TRUE(helper.usesRemoteDefaultGateway());
    EXPECT_NE(readWhole(pbk), text);
}

// The helper the service makes names the phonebook under the product's keys folder in the
// product's own form ("\" separators, as the known folders give it): the profile lands in
// that folder, and nowhere else.
TEST(IpSecHelper, TheServicesPhonebookPathReachesTheKeysFolder) {
    SettingsManager& settings = SettingsManager::instance();
    const HLXFilePath keys(settings.getIpSecKeysFolder());
    ASSERT_TRUE(keys.mkpath());
    HLXIpSecHelper helper(settings);
    EXPECT_NE(helper.phonebookPath().find('\\'), std::string::npos) << helper.phonebookPath();
    EXPECT_EQ(helper.phonebookPath(), HLXFilePath(keys).cd("vpnprof.pbk").path());

    ASSERT_TRUE(helper.createConnectionProfile("1.2.3.4.7", "gw.example", false));
    const std::string text = readWhole(keys.forwardSlashPath() + "/vpnprof.pbk");
    EXPECT_NE(text.find("PhoneNumber=gw.example\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NumCustomPolicy=1\r\n"), std::string::npos) << text;
    // Reused on the next connect, read back from the same file: a field the match does not
    // compare keeps a value the entry was not written with.
    const std::string file = keys.forwardSlashPath() + "/vpnprof.pbk";
    const std::size_t redial = text.find("RedialAttempts=3\r\n");
    ASSERT_NE(redial, std::string::npos) << text;
    std::string edited = text;
    edited.replace(redial, 16, "RedialAttempts=4");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
    ASSERT_TRUE(helper.createConnectionProfile("1.2.3.4.7", "gw.example", false));
    EXPECT_EQ(readWhole(file), edited);
}

TEST(IpSecHelper, NothingDialledMeansNoConnectionAndZeroCounts) {
    HLXIpSecHelper helper(plat::statePath("vpnprof.pbk"), u"Test IPsec Connection");
    EXPECT_FALSE(helper.disconnect());
    EXPECT_FALSE(helper.isConnected());
    uint64_t sent = 1, received = 1;
    EXPECT_FALSE(helper.getBytesTransferredForCurrentConnection(sent, received));
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(received, 0u);
    helper.setConnectionStateObserver(nullptr);  // stops a monitor that never ran
}

}  // namespace

// Through a gateway charon in a second network namespace (the program runs itself again under
// `unshare -n`): the helper dials, the monitor reports the gateway's hang-up, and stopping the
// monitor returns.
namespace {

class CountingObserver : public IHLXIpSecConnectionStateObserver {
public:
    void ipSecConnectionStateChanged() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
        changed_.notify_all();
    }
    bool waitForCall() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return calls_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
};

TEST(IpSecHelperNetns, DialsAndTheMonitorSeesTheGatewayHangUp) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_IPSEC_IN_NAMESPACE", "IpSecHelperNetns.DialsAndTheMonitorSeesTheGatewayHangUp"))
        return;
    std::string pki, gw;
    jvtest::makeIkePki(pki, gw);
    jvtest::Gateway gateway(gw);
    gateway.start();

    ASSERT_TRUE(jvtest::installClientIdentity(pki, true));

    CountingObserver observer;
    {
        // The phonebook path the service builds, in the product's form.
        SettingsManager& settings = SettingsManager::instance();
        ASSERT_TRUE(HLXFilePath(settings.getIpSecKeysFolder()).mkpath());
        HLXIpSecHelper helper(settings);
        ASSERT_TRUE(helper.createConnectionProfile("1.2.3.4.7", "10.77.0.1", true));
        helper.setConnectionStateObserver(&observer);
        ASSERT_TRUE(helper.connect());
        EXPECT_TRUE(helper.isConnected());
        EXPECT_TRUE(helper.connect());  // already connected

        jvtest::sh(gateway.swanctl("--terminate --ike rw"));
        EXPECT_TRUE(observer.waitForCall());
        helper.setConnectionStateObserver(nullptr);  // joins the monitor
        EXPECT_FALSE(helper.isConnected());
        helper.disconnect();
        uint64_t sent = 1, received = 1;
        helper.getBytesTransferredForCurrentConnection(sent, received);
        EXPECT_EQ(sent, 0u);
        EXPECT_EQ(received, 0u);
    }
    plat::rasStopCharon();
}

}  // namespace
