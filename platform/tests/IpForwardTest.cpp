// Route rows on rtnetlink, in a network namespace of the test's own (the program runs itself
// again under `unshare -n`) with a veth pair: what `ip route` shows after an add, the codes of
// a second add and of deleting what is not there, and the kernel's pick for a routed address.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "platform/IpHelper.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

std::string sh(const std::string& command) {
    const auto result = jvtest::runCommand(command + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

plat::MIB_IPFORWARD_ROW2 row(int family, const std::string& destination, uint8_t length, uint32_t index,
                             uint32_t metric) {
    plat::MIB_IPFORWARD_ROW2 r;
    plat::InitializeIpForwardEntry(&r);
    r.family = family;
    r.destination = destination;
    r.prefixLength = length;
    r.interfaceIndex = index;
    r.metric = metric;
    return r;
}

TEST(IpForward, AddDeleteAndBestRouteInANamespace) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_IP_FORWARD_IN_NAMESPACE", "IpForward.AddDeleteAndBestRouteInANamespace"))
        return;
    sh("ip link add fwa type veth peer name fwb && ip link set fwa up && ip link set fwb up"
       " && ip addr add 10.5.0.1/24 dev fwa && ip -6 addr add fd00:5::1/64 dev fwa nodad"
       " && ip route add 192.0.2.0/24 via 10.5.0.2 dev fwa");
    const uint32_t index = ::if_nametoindex("fwa");
    ASSERT_NE(index, 0u);

    struct Case {
        int family;
        const char* prefix;
        const char* listing;
        const char* line;
    };
    for (const Case& c : {Case{AF_INET, "0.0.0.0", "ip route", "0.0.0.0/1 dev fwa proto static scope link metric 3"},
                          Case{AF_INET, "128.0.0.0", "ip route", "128.0.0.0/1 dev fwa proto static scope link metric 3"},
                          Case{AF_INET6, "::", "ip -6 route", "::/1 dev fwa proto static metric 3"},
                          Case{AF_INET6, "8000::", "ip -6 route", "8000::/1 dev fwa proto static metric 3"}}) {
        const plat::MIB_IPFORWARD_ROW2 half = row(c.family, c.prefix, 1, index, 3);
        ASSERT_EQ(plat::CreateIpForwardEntry2(&half), plat::NO_ERROR) << c.prefix;
        EXPECT_NE(sh(c.listing).find(c.line), std::string::npos) << sh(c.listing);
        // A route that is there already is refused; the same prefix at another metric is another route.
        EXPECT_EQ(plat::CreateIpForwardEntry2(&half), plat::ERROR_OBJECT_ALREADY_EXISTS) << c.prefix;
        const plat::MIB_IPFORWARD_ROW2 other = row(c.family, c.prefix, 1, index, 1);
        EXPECT_EQ(plat::CreateIpForwardEntry2(&other), plat::NO_ERROR) << c.prefix;
        EXPECT_EQ(plat::DeleteIpForwardEntry2(&other), plat::NO_ERROR) << c.prefix;
        EXPECT_EQ(plat::DeleteIpForwardEntry2(&half), plat::NO_ERROR) << c.prefix;
        EXPECT_EQ(sh(c.listing).find(c.line), std::string::npos) << sh(c.listing);
        EXPECT_EQ(plat::DeleteIpForwardEntry2(&half), plat::ERROR_NOT_FOUND) << c.prefix;
    }

    // Rows that name no address, a prefix too long or no interface.
    for (const plat::MIB_IPFORWARD_ROW2& bad : {row(AF_INET, "0.0.0", 1, index, 3), row(AF_INET, "0.0.0.0", 33, index, 3),
                                               row(AF_INET6, "0.0.0.0", 1, index, 3), row(AF_INET, "0.0.0.0", 1, 0, 3),
                                               row(AF_UNSPEC, "0.0.0.0", 1, index, 3)})
        EXPECT_EQ(plat::CreateIpForwardEntry2(&bad), plat::ERROR_INVALID_PARAMETER) << bad.destination;
    EXPECT_EQ(plat::CreateIpForwardEntry2(nullptr), plat::ERROR_INVALID_PARAMETER);

    // The kernel's pick: through the router for a routed address, on-link for a neighbour.
    plat::MIB_IPFORWARD_ROW2 best;
    ASSERT_EQ(plat::GetBestRoute2("192.0.2.7", &best), plat::NO_ERROR);
    EXPECT_EQ(best.interfaceIndex, index);
    EXPECT_EQ(best.nextHop, "10.5.0.2");
    EXPECT_EQ(best.destination, "192.0.2.7");
    EXPECT_EQ(best.prefixLength, 32);
    ASSERT_EQ(plat::GetBestRoute2("10.5.0.9", &best), plat::NO_ERROR);
    EXPECT_EQ(best.interfaceIndex, index);
    EXPECT_EQ(best.nextHop, "");
    EXPECT_EQ(plat::GetBestRoute2("198.51.100.1", &best), plat::ERROR_NOT_FOUND);
    EXPECT_EQ(plat::GetBestRoute2("not an address", &best), plat::ERROR_INVALID_PARAMETER);

    // A host route through that router, as the RAS layer keeps the gateway outside the tunnel.
    plat::MIB_IPFORWARD_ROW2 host;
    ASSERT_EQ(plat::GetBestRoute2("192.0.2.7", &host), plat::NO_ERROR);
    host.metric = 1;
    ASSERT_EQ(plat::CreateIpForwardEntry2(&host), plat::NO_ERROR);
    EXPECT_NE(sh("ip route").find("192.0.2.7 via 10.5.0.2 dev fwa proto static metric 1"), std::string::npos)
        << sh("ip route");
    EXPECT_EQ(plat::DeleteIpForwardEntry2(&host), plat::NO_ERROR);
}

}  // namespace
