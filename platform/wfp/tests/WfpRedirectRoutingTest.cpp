// The policy routing of redirected sockets, read back with iproute2 in a network namespace of
// the suite's own: the rule and the table's default route while a target is set, nothing after,
// a leftover rule of a crashed run taken over instead of doubled, and an address on no link.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testsupport/RunCommand.h"
#include "platform/wfp/WfpRedirectRouting.h"
#include "platform/wfp/tests/WfpNetTestSupport.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace {

using plat::wfp::RedirectTarget;
using wfptest::sh;

std::string listing(const std::string& command) {
    // Standard output only: a table that no longer exists is an empty listing.
    std::string text = jvtest::runCommand("ip " + command + " 2>/dev/null").output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string rpFilter() {
    std::string value;
    std::ifstream("/proc/sys/net/ipv4/conf/v0/rp_filter") >> value;
    return value;
}

RedirectTarget v4Target(const char* address) {
    RedirectTarget target;
    in_addr a{};
    ::inet_pton(AF_INET, address, &a);
    target.v4 = ntohl(a.s_addr);
    return target;
}

class WfpRedirectRouting : public ::testing::Test {
protected:
    // One namespace for the suite, entered before the first `ip`: the process's spawning
    // thread starts its children in the namespace it was itself started in, so a case could
    // not move the `ip` runs into a namespace of its own. Each case removes what it made.
    static void SetUpTestSuite() { ASSERT_TRUE(wfptest::enterOwnNetworkNamespace()); }

    void SetUp() override {
        // A veth whose far end stays here: the link and its default route are all the
        // routing needs.
        ASSERT_TRUE(sh("ip link set lo up") && sh("ip link add v0 type veth peer name v1") &&
                    sh("ip addr add 198.51.100.2/24 dev v0") && sh("ip -6 addr add 2001:db8::2/64 dev v0 nodad") &&
                    sh("ip link set v0 up") && sh("ip link set v1 up") &&
                    sh("ip route add default via 198.51.100.1 dev v0") &&
                    sh("ip -6 route add default via 2001:db8::1 dev v0"));
        // Strict, so the loosening and its undoing both show.
        std::ofstream("/proc/sys/net/ipv4/conf/v0/rp_filter") << "1";
        ASSERT_EQ("1", rpFilter());
        expectNothingLeft();
        ASSERT_EQ("", listing("-4 rule show pref 19031"));
    }
    void TearDown() override {
        plat::wfp::setRedirectRouting(std::nullopt);
        // The links take their addresses and routes along; rules and blackholes stay.
        sh("ip link del v0 2>/dev/null; ip link del w0 2>/dev/null; true");
        for (const char* family : {"-4", "-6"})
            for (const char* pref : {"19030", "19031"})
                sh(std::string("while ip ") + family + " rule del pref " + pref + " 2>/dev/null; do :; done");
        sh("ip route flush table 19030; ip route flush table 19031; ip -6 route flush table 19030; true");
    }

    static void expectNothingLeft() {
        for (const char* family : {"-4", "-6"}) {
            EXPECT_EQ("", listing(std::string(family) + " rule show pref 19030")) << family;
            EXPECT_EQ("", listing(std::string(family) + " route show table 19030")) << family;
        }
        EXPECT_EQ("1", rpFilter());
    }
};

TEST_F(WfpRedirectRouting, BothFamiliesRoutedWhileSetAndNothingLeftAfter) {
    RedirectTarget target = v4Target("198.51.100.2");
    plat::wfp::V6Bytes v6{};
    ::inet_pton(AF_INET6, "2001:db8::2", v6.data());
    target.v6 = v6;
    std::string error;
    ASSERT_TRUE(plat::wfp::setRedirectRouting(target, &error)) << error;
    EXPECT_EQ("19030:\tfrom all fwmark 0x4a560001 lookup 19030", listing("-4 rule show pref 19030"));
    EXPECT_EQ("19030:\tfrom all fwmark 0x4a560001 lookup 19030", listing("-6 rule show pref 19030"));
    EXPECT_EQ("default via 198.51.100.1 dev v0 src 198.51.100.2", listing("-4 route show table 19030"));
    EXPECT_NE(std::string::npos,
              listing("-6 route show table 19030").find("default via 2001:db8::1 dev v0 src 2001:db8::2"));
    EXPECT_EQ("2", rpFilter());

    // The same target again changes nothing; none clears both families.
    ASSERT_TRUE(plat::wfp::setRedirectRouting(target));
    EXPECT_EQ("19030:\tfrom all fwmark 0x4a560001 lookup 19030", listing("-4 rule show pref 19030"));
    ASSERT_TRUE(plat::wfp::setRedirectRouting(std::nullopt));
    expectNothingLeft();
}

TEST_F(WfpRedirectRouting, LeftoverRuleAndRouteOfAnEarlierRunAreTakenOverNotDoubled) {
    ASSERT_TRUE(sh("ip rule add pref 19030 fwmark 0x4a560001 lookup 19030") &&
                sh("ip route add blackhole default table 19030"));
    std::string error;
    ASSERT_TRUE(plat::wfp::setRedirectRouting(v4Target("198.51.100.2"), &error)) << error;
    EXPECT_EQ("19030:\tfrom all fwmark 0x4a560001 lookup 19030", listing("-4 rule show pref 19030"));
    EXPECT_EQ("default via 198.51.100.1 dev v0 src 198.51.100.2", listing("-4 route show table 19030"));
    EXPECT_EQ("2", rpFilter());
    ASSERT_TRUE(plat::wfp::setRedirectRouting(std::nullopt));
    expectNothingLeft();
}

TEST_F(WfpRedirectRouting, GatewayIsTheLinksOwnDefaultRouteOrNone) {
    // Another link's default route with a lower metric is not this link's gateway.
    ASSERT_TRUE(sh("ip link add w0 type veth peer name w1") && sh("ip addr add 192.0.2.2/24 dev w0") &&
                sh("ip link set w0 up") && sh("ip route add default via 192.0.2.1 dev w0 metric 1") &&
                sh("ip route del default via 198.51.100.1 dev v0") &&
                sh("ip route add default via 198.51.100.1 dev v0 metric 5"));
    ASSERT_TRUE(plat::wfp::setRedirectRouting(v4Target("198.51.100.2")));
    EXPECT_EQ("default via 198.51.100.1 dev v0 src 198.51.100.2", listing("-4 route show table 19030"));
    ASSERT_TRUE(plat::wfp::setRedirectRouting(std::nullopt));

    // Without a default route of its own the link is used directly.
    ASSERT_TRUE(sh("ip route del default via 198.51.100.1 dev v0"));
    ASSERT_TRUE(plat::wfp::setRedirectRouting(v4Target("198.51.100.2")));
    EXPECT_EQ("default dev v0 scope link src 198.51.100.2", listing("-4 route show table 19030"));
    ASSERT_TRUE(plat::wfp::setRedirectRouting(std::nullopt));
    expectNothingLeft();
}

TEST_F(WfpRedirectRouting, AddressOnNoLinkFailsAndLeavesNothing) {
    std::string error;
    EXPECT_FALSE(plat::wfp::setRedirectRouting(v4Target("203.0.113.9"), &error));
    EXPECT_EQ("no link holds 203.0.113.9", error);
    expectNothingLeft();
}

TEST_F(WfpRedirectRouting, StaleRulesOfBothFamiliesCleared) {
    ASSERT_TRUE(sh("ip rule add pref 19030 fwmark 0x4a560001 lookup 19030") &&
                sh("ip rule add pref 19030 lookup 100") && sh("ip -6 rule add pref 19030 lookup 19030") &&
                sh("ip route add blackhole default table 19030") &&
                sh("ip -6 route add blackhole default table 19030"));
    plat::wfp::clearStaleRedirectRouting();
    expectNothingLeft();
}

// The clearing asks the kernel first and runs `ip` only for a family holding something: any
// one piece alone (a rule at the priority looking up another table, a route in the table
// without its rule) is still found and removed, in either family.
TEST_F(WfpRedirectRouting, EachLeftoverPieceAloneIsFoundAndCleared) {
    const char* pieces[] = {
        "ip rule add pref 19030 lookup 100",
        "ip rule add pref 19030 fwmark 0x4a560001 lookup 19030",
        "ip route add blackhole default table 19030",
        "ip route add 192.0.2.0/24 via 198.51.100.1 dev v0 table 19030",
        "ip -6 rule add pref 19030 lookup 19030",
        "ip -6 route add blackhole default table 19030",
    };
    for (const char* piece : pieces) {
        ASSERT_TRUE(sh(piece)) << piece;
        plat::wfp::clearStaleRedirectRouting();
        expectNothingLeft();
        if (HasFailure()) FAIL() << "left after: " << piece;
    }
    // A rule at another priority and a route of another table are not ours.
    ASSERT_TRUE(sh("ip rule add pref 19031 lookup 19030") && sh("ip route add blackhole default table 19031"));
    plat::wfp::clearStaleRedirectRouting();
    EXPECT_EQ("19031:\tfrom all lookup 19030", listing("-4 rule show pref 19031"));
    EXPECT_EQ("blackhole default", listing("-4 route show table 19031"));
}

}  // namespace

namespace {

// The answer matches what `ip -4 rule show` says here.
TEST(WfpPolicyRouting, AvailableExactlyWhenIpRuleAnswers) {
    ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
    EXPECT_EQ(jvtest::runCommand("ip -4 rule show >/dev/null 2>&1").exitCode == 0,
              plat::wfp::policyRoutingAvailable());
    EXPECT_TRUE(plat::wfp::policyRoutingAvailable());
}

}  // namespace
