// The IPsec helper without a connection: the profile step on a real phonebook file, and what
// hang-up, state and statistics answer when nothing was dialled.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ostraservice/vpn/HLXIpSecHelper.h"
#include "platform/StateRoot.h"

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
