// The DNS client's view of a tunnel link, in network and mount namespaces of the test's own
// with a persistent tun as the adapter: its servers count from the moment a process holds the
// link and it is up (OpenVPN's hook writes them right after), and no longer once nothing holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/InterfaceMap.h"
#include "platform/UniqueFd.h"
#include "platform/dns/DnsClient.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/LinkSettings.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

const std::string kTunnel = "{0a1b2c3f-0000-4000-8000-000000000003}";
using Servers = std::vector<std::string>;

// Attaches to the tun as OpenVPN does (the descriptor holds it).
plat::UniqueFd attach(const std::string& link) {
    plat::UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
    ifreq request{};
    std::memcpy(request.ifr_name, link.c_str(), link.size());
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (fd && ::ioctl(fd.get(), TUNSETIFF, &request) != 0) fd.reset();
    return fd;
}

const char* skippedOf(const std::string& link) {
    for (const auto& entry : plat::dns::renderedLinks())
        if (entry.link == link) return entry.skipped ? entry.skipped : "used";
    return "unmapped";
}

TEST(DnsTunnelLink, ItsServersCountFromTheAttachUntilNothingHoldsIt) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_DNS_TUNNEL_IN_NAMESPACE", "DnsTunnelLink.*")) return;
    // This namespace's own sysfs, as a service sees the links of the namespace it runs in.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("sysfs", "/sys", "sysfs", 0, nullptr), 0);

    std::string error;
    ASSERT_TRUE(plat::ensurePersistentTunnel(kTunnel, &error)) << error;
    const std::string link = plat::interfaceNameForGuid(kTunnel);
    ASSERT_TRUE(plat::dns::writeText(plat::dns::interfaceKey(plat::dns::Family::V4, kTunnel), u"DhcpNameServer",
                                     "10.7.0.1"));
    ASSERT_TRUE(plat::registerInterface(plat::dns::guidForLinkName("gone0"), "gone0"));

    // Nothing holds it, down or up: its servers are its last connection's.
    EXPECT_FALSE(plat::dns::linkCarries(link));
    ASSERT_TRUE(plat::net::setLinkUp(link, true));
    EXPECT_FALSE(plat::dns::linkCarries(link));
    EXPECT_EQ(plat::dns::renderedNameServers(), Servers{});
    EXPECT_STREQ(skippedOf(link), "no carrier");
    EXPECT_STREQ(skippedOf("gone0"), "absent");
    ASSERT_TRUE(plat::net::setLinkUp(link, false));

    // The kernel has settled the link as down, as an adapter is between connections: from here
    // its operational state (IFF_RUNNING) follows an attach only when the link watch runs.
    ASSERT_TRUE(jvtest::eventually([&] {
        return jvtest::runCommand("ip -o link show dev " + link).output.find(" state DOWN ") != std::string::npos;
    }));

    // Attached and up, as OpenVPN leaves it before its up hook: counted at once.
    plat::UniqueFd held = attach(link);
    ASSERT_TRUE(held);
    ASSERT_TRUE(plat::net::setLinkUp(link, true));
    EXPECT_TRUE(plat::dns::linkCarries(link));
    EXPECT_EQ(plat::dns::renderedNameServers(), Servers{"10.7.0.1"});
    EXPECT_STREQ(skippedOf(link), "used");

    // Let go (OpenVPN gone, the down hook not yet run): not counted, at once.
    held.reset();
    EXPECT_FALSE(plat::dns::linkCarries(link));
    EXPECT_EQ(plat::dns::renderedNameServers(), Servers{});

    // Links that are no tunnel count as they are; so does a name that is no link.
    EXPECT_TRUE(plat::dns::linkCarries("lo"));
    EXPECT_TRUE(plat::dns::linkCarries("gone0"));
}

}  // namespace
