// The network info provider against real links: this test process moves into its own
// network namespace (unshare), a router namespace sits behind veth pairs, and the kernel's
// own tables (links, addresses, routes, neighbours) are what the provider reads.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXNetworkInfoProvider.h"
#include "platform/InterfaceMap.h"
#include "platform/StateRoot.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/Adapters.h"
#include "platform/testsupport/RunCommand.h"

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string unbraced(const std::string& guid) { return guid.substr(1, guid.size() - 2); }

class LanNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << "needs root";
        // No white list: a case of the same process may have stored one.
        SettingsManager::instance().remove("WhiteListedVirtualInterfaces");
        routerNs = plat::statePath("router.ns");
        std::ofstream(routerNs).close();
        ASSERT_EQ(run("unshare --net='" + routerNs + "' true").exitCode, 0);
        routerMounted = true;
        // No duplicate address detection: addresses are usable the moment they exist.
        ASSERT_EQ(run("sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0").exitCode, 0);
        ASSERT_EQ(router("sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0").exitCode, 0);
        const std::string self = std::to_string(::getpid());
        const char* steps[] = {
            "ip link set lo up",
            "@ip link add jvlan0 type veth peer name jvgw0",
            "@ip link set jvlan0 netns SELF",
            "@ip addr add 192.168.1.1/24 dev jvgw0",
            "@ip link set jvgw0 up",
            "ip addr add 192.168.1.20/24 dev jvlan0",
            "ip link set jvlan0 up",
            "ip route add default via 192.168.1.1 dev jvlan0",
            "@ip link add jvwan0 type veth peer name jvwan1",
            "@ip link set jvwan0 netns SELF",
            "@ip link set jvwan1 up",
            "ip addr add 203.0.113.5/24 dev jvwan0",
            "ip addr add 172.20.0.5/8 dev jvwan0",
            "ip link set jvwan0 up",
        };
        for (std::string step : steps) {
            const auto at = step.find("SELF");
            if (at != std::string::npos) step.replace(at, 4, self);
            const auto result = step[0] == '@' ? router(step.substr(1)) : run(step);
            ASSERT_EQ(result.exitCode, 0) << step << ": " << result.output;
        }
        ASSERT_TRUE(waitFor("ip -o link show jvlan0", "state UP"));
        ASSERT_TRUE(waitFor("ip -o link show jvwan0", "state UP"));
        ASSERT_TRUE(waitFor("ip -o -6 addr show dev jvlan0 scope link", "fe80::"));
        ASSERT_TRUE(waitFor("ip -o -6 addr show dev jvwan0 scope link", "fe80::"));
        // One datagram to the gateway makes the kernel ask for its hardware address; the
        // answer lands in the neighbour table.
        ASSERT_EQ(run("python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
                      ".sendto(b\"x\", (\"192.168.1.1\", 9))'").exitCode, 0);
        ASSERT_TRUE(waitFor("ip neigh show 192.168.1.1 dev jvlan0", "lladdr"));
    }

    void TearDown() override {
        if (routerMounted) ::umount2(routerNs.c_str(), MNT_DETACH);
    }

    static jvtest::CommandResult run(const std::string& command) { return jvtest::runCommand(command + " 2>&1"); }
    jvtest::CommandResult router(const std::string& command) const {
        return run("nsenter --net='" + routerNs + "' " + command);
    }
    // Polls a kernel table until its listing holds `text` (links come up and link-local
    // addresses appear a moment after the command returns); bounded, never a fixed wait.
    static bool waitFor(const std::string& command, const std::string& text) {
        for (int attempt = 0; attempt < 1200; ++attempt) {
            if (run(command).output.find(text) != std::string::npos) return true;
            ::usleep(25 * 1000);
        }
        return false;
    }
    static void whiteListVeth() {
        SettingsManager::instance().setStringListValue("WhiteListedVirtualInterfaces", {"ROOT\\VETH"});
    }
    static std::string linkLocalOf(const std::string& link) {
        const std::string listing = run("ip -o -6 addr show dev " + link + " scope link").output;
        const auto start = listing.find("fe80::");
        const auto end = listing.find('/', start);
        return listing.substr(start, end - start) + "%" + std::to_string(::if_nametoindex(link.c_str()));
    }

    std::string routerNs;
    bool routerMounted = false;
};

TEST_F(LanNamespace, TheWhiteListedVethGivesOneIdentifiedNetworkThatKeepsItsId) {
    HLXNetworkInfoProvider provider;
    // The veth carrying the default route is the host's way out: listed without the white
    // list; the one without stays a root-enumerated virtual adapter.
    EXPECT_EQ(provider.getNetworks({}, false).size(), 1u);
    const std::string lanGuid = plat::guidForInterfaceName("jvlan0");
    ASSERT_FALSE(lanGuid.empty());
    std::string pnp;
    ASSERT_TRUE(plat::dns::readText(plat::net::connectionKey(lanGuid), u"PnpInstanceID", pnp));
    EXPECT_EQ(pnp, "VIRTUAL\\VETH\\0000");
    ASSERT_TRUE(plat::dns::readText(plat::net::connectionKey(plat::guidForInterfaceName("jvwan0")), u"PnpInstanceID",
                                    pnp));
    EXPECT_EQ(pnp, "ROOT\\VETH\\0000");

    whiteListVeth();
    const auto networks = provider.getNetworks({}, false);
    ASSERT_EQ(networks.size(), 1u);  // jvwan0 has no gateway: unidentified, not listed
    const auto& lan = networks[0];
    EXPECT_EQ(lan->getAdapterId(), unbraced(lanGuid));
    EXPECT_EQ(lan->getNetworkId().size(), 36u);
    EXPECT_EQ(lan->getDisplayName(), "Network");
    EXPECT_TRUE(lan->isConnected());
    EXPECT_FALSE(lan->isTrusted());
    EXPECT_EQ(lan->getInterfaceType(), 1);

    // The signature is the gateway's hardware address.
    std::string gatewayMac = trimmed(router("ip -br link show jvgw0").output);
    gatewayMac = gatewayMac.substr(gatewayMac.find(':') - 2, 17);
    gatewayMac.erase(std::remove(gatewayMac.begin(), gatewayMac.end(), ':'), gatewayMac.end());
    std::string profile;
    EXPECT_TRUE(plat::dns::readText(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkList\\Signatures\\"
                                    u"Unmanaged\\gw-" + std::u16string(gatewayMac.begin(), gatewayMac.end()),
                                    u"ProfileGuid", profile, plat::KEY_WOW64_64KEY));
    EXPECT_EQ(profile, lan->getNetworkId());

    // A new provider and a new process see the same network.
    const auto again = HLXNetworkInfoProvider().getNetworks({}, false);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->getId(), lan->getId());
    const auto restarted = jvtest::runCommand(std::string(JV_TEST_NETINFO_TOOL) + " networks | grep '^net '");
    EXPECT_EQ(restarted.exitCode, 0);
    EXPECT_EQ(restarted.output, "net " + lan->getNetworkId() + " " + lan->getAdapterId() + " 1 Network\n");

    // Stored as trusted, the network is marked; the stored copy is not listed twice.
    lan->setTrusted(true);
    const std::string blob = HLXNetworkInfoProvider::serializeTrustedNetworks({lan});
    const auto marked = provider.getNetworks(std::vector<uint8_t>(blob.begin(), blob.end()), true);
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_TRUE(marked[0]->isTrusted());
    EXPECT_TRUE(marked[0]->isConnected());
}

// A host whose only links are veth or bridge links (a container, many VMs): without any
// white list, the link that carries the default route has usable addresses, the others not.
TEST_F(LanNamespace, VethOrBridgeCarryingTheDefaultRouteIsUsableWithoutWhiteList) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string expected;  // the IPv4 addresses listed, sorted, space-separated
    };
    const std::vector<Case> cases = {
        {"veth with the default route", {}, "192.168.1.20"},
        {"bridge with the default route",
         {"ip route del default", "ip link add jvbr0 type bridge", "ip link set jvwan0 master jvbr0",
          "ip addr add 198.18.0.2/24 dev jvbr0", "ip link set jvbr0 up",
          "ip route add default via 198.18.0.1 dev jvbr0"},
         "198.18.0.2"},
        {"no default route", {"ip route del default"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& step : c.steps) ASSERT_EQ(run(step).exitCode, 0) << step;
        if (std::string(c.name).rfind("bridge", 0) == 0) ASSERT_TRUE(waitFor("ip -o link show jvbr0", "state UP"));
        std::vector<std::string> v4;
        for (const auto& address : HLXNetworkInfoProvider().getCurrentIpAddresses(std::string(), false))
            if (address.address.find(':') == std::string::npos) v4.push_back(address.address);
        std::sort(v4.begin(), v4.end());
        std::string listed;
        for (const auto& address : v4) listed += (listed.empty() ? "" : " ") + address;
        EXPECT_EQ(listed, c.expected);
    }
}

TEST_F(LanNamespace, LanOnlyKeepsPrivateAddressesWithTheirGatewayAndLinkLocalOnes) {
    whiteListVeth();
    HLXNetworkInfoProvider provider;
    const auto listed = provider.getCurrentIpAddresses(std::string(), true);
    // The links got their GUIDs when first listed.
    const std::string lanGuid = plat::guidForInterfaceName("jvlan0");
    const std::string wanGuid = plat::guidForInterfaceName("jvwan0");
    ASSERT_FALSE(lanGuid.empty());
    ASSERT_FALSE(wanGuid.empty());

    std::vector<std::string> lanOnly;
    for (const auto& address : listed) {
        lanOnly.push_back(address.address + "/" + std::to_string(address.prefixLength) + " " + address.gateway + " " +
                          address.interfaceId);
        EXPECT_FALSE(address.isTemporary);
    }
    std::sort(lanOnly.begin(), lanOnly.end());
    // 203.0.113.5 is public; 172.20.0.5/8 lies in 172.16/12 but its subnet is wider.
    const std::vector<std::string> expected = {
        "192.168.1.20/24 192.168.1.1 " + lanGuid,
        linkLocalOf("jvlan0") + "/64 192.168.1.1 " + lanGuid,
        linkLocalOf("jvwan0") + "/64  " + wanGuid,
    };
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(lanOnly, sortedExpected);

    // Everything, less the adapter left out (named in upper case).
    std::string leaveOut = lanGuid;
    std::transform(leaveOut.begin(), leaveOut.end(), leaveOut.begin(), ::toupper);
    std::vector<std::string> all;
    for (const auto& address : provider.getCurrentIpAddresses(leaveOut, false)) {
        EXPECT_EQ(address.interfaceId, wanGuid);
        all.push_back(address.addressWithoutZone() + "/" + std::to_string(address.prefixLength));
    }
    std::sort(all.begin(), all.end());
    const std::string wanLinkLocal = linkLocalOf("jvwan0");
    EXPECT_EQ(all, (std::vector<std::string>{"172.20.0.5/8", "203.0.113.5/24",
                                             wanLinkLocal.substr(0, wanLinkLocal.find('%')) + "/64"}));
}

TEST_F(LanNamespace, ARouterAdvertisementWithPrivacyOnGivesATemporaryAddress) {
    whiteListVeth();
    ASSERT_EQ(run("sysctl -qw net.ipv6.conf.jvlan0.use_tempaddr=2 net.ipv6.conf.jvlan0.accept_ra=1").exitCode, 0);
    // A router advertisement of 2001:db8:1::/64 (on-link, autonomous) to all nodes.
    const std::string sendAdvertisement = R"(python3 -c '
import socket, struct
s = socket.socket(socket.AF_INET6, socket.SOCK_RAW, socket.IPPROTO_ICMPV6)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_HOPS, 255)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"jvgw0")
ra = struct.pack("!BBHBBHII", 134, 0, 0, 64, 0, 0, 0, 0)
prefix = struct.pack("!BBBBIII", 3, 4, 64, 0xC0, 86400, 14400, 0) + socket.inet_pton(socket.AF_INET6, "2001:db8:1::")
s.sendto(ra + prefix, ("ff02::1", 0, 0, socket.if_nametoindex("jvgw0")))
')";
    ASSERT_EQ(router(sendAdvertisement).exitCode, 0);
    ASSERT_TRUE(waitFor("ip -o -6 addr show dev jvlan0", "temporary"));

    int temporary = 0;
    int stable = 0;
    for (const auto& address : HLXNetworkInfoProvider().getCurrentIpAddresses(std::string(), false)) {
        if (address.address.rfind("2001:db8:1:", 0) != 0) {
            EXPECT_FALSE(address.isTemporary) << address.address;
            continue;
        }
        EXPECT_EQ(address.prefixLength, 64);
        (address.isTemporary ? temporary : stable) += 1;
    }
    EXPECT_EQ(temporary, 1);
    EXPECT_EQ(stable, 1);
}

}  // namespace
