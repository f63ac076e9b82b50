// RAS dialling through the private charon, in a network namespace of its own (the program runs
// itself again under `unshare -n`): a gateway charon in a second namespace across a veth pair,
// configured with swanctl, a throwaway PKI made by openssl, EAP-TLS and AES-GCM only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/CertStore.h"
#include "platform/Ras.h"
#include "platform/RasPhonebook.h"
#include "platform/StateRoot.h"
#include "platform/WinTypes.h"
#include "platform/testsupport/IkeGateway.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using jvtest::Gateway;
using jvtest::sh;
using jvtest::utf16Bytes;
using jvtest::gatewayBytes;
using jvtest::gatewayPackets;

constexpr const char* kInNamespace = "JV_RAS_IN_NAMESPACE";

bool runSelfInNamespace(const std::string& name) {
    if (std::getenv(kInNamespace)) return false;
    const auto result = jvtest::runCommand(std::string(kInNamespace) + "=1 unshare -n '" JV_TEST_SELF
                                           "' --gtest_filter=" + name + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    return true;
}

TEST(RasDial, EapTlsDialConnectsCountsAndHangsUpAgainstAGatewayCharon) {
    if (runSelfInNamespace("RasDial.EapTlsDialConnectsCountsAndHangsUpAgainstAGatewayCharon")) return;
    std::string pki, gw;
    jvtest::makeIkePki(pki, gw);
    Gateway gateway(gw);
    gateway.start();

    // The client's identity into MY (the key's certificate), nothing in ROOT yet.
    ASSERT_TRUE(jvtest::installClientIdentity(pki, false));

    const std::string phonebook = plat::statePath("vpnprof.pbk");
    plat::RASENTRYW entry;
    entry.dwfOptions = 0x07021100 | plat::RASEO_RemoteDefaultGateway;
    entry.szLocalPhoneNumber = u"10.77.0.1";
    entry.dwVpnStrategy = plat::VS_Ikev2Only;
    entry.dwType = 2;
    // The gateway is named by its address here, so its identity is the address too.
    ASSERT_EQ(plat::RasSetEntryPropertiesW(phonebook, u"Test IPsec Connection", entry), 0u);
    ASSERT_EQ(plat::RasSetCustomAuthDataW(phonebook, u"Test IPsec Connection",
                                          utf16Bytes("<EKUMap><EKUOID>1.2.3.4.7</EKUOID></EKUMap>")),
              0u);

    plat::HRASCONN conn = 0;
    // ROOT without the CA: the gateway's certificate chains to nothing trusted.
    EXPECT_NE(plat::RasDialW(phonebook, u"Test IPsec Connection", conn), 0u);
    EXPECT_EQ(conn, 0u);
    EXPECT_EQ(sh(gateway.swanctl("--list-sas")).find("ESTABLISHED"), std::string::npos);

    ASSERT_TRUE(jvtest::installClientIdentity(pki, true));
    ASSERT_EQ(plat::RasDialW(phonebook, u"Test IPsec Connection", conn), 0u) << sh("cat " + plat::statePath("Ras/charon.log"));
    ASSERT_NE(conn, 0u);

    plat::RASCONNSTATUSW status;
    ASSERT_EQ(plat::RasGetConnectStatusW(conn, status), 0u);
    EXPECT_EQ(status.rasconnstate, plat::RASCS_Connected);
    std::vector<plat::RASCONNW> active;
    ASSERT_EQ(plat::RasEnumConnectionsW(active), 0u);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].szEntryName, u"Test IPsec Connection");
    EXPECT_EQ(active[0].hrasconn, conn);

    const std::string listing = sh(gateway.swanctl("--list-sas"));
    EXPECT_NE(listing.find("AES_GCM_16-256"), std::string::npos) << listing;
    EXPECT_NE(listing.find("CN=client.test"), std::string::npos) << listing;

    // Datagrams into the tunnel (the gateway drops them after counting).
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.88.0.1", &to.sin_addr);
    const std::string payload(200, 'x');
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 200);
    ::close(fd);

    // Wait until the gateway has taken all five (they travel through two user-space ESP stacks).
    std::string after;
    for (int i = 0; i < 200; ++i) {
        after = sh(gateway.swanctl("--list-sas"));
        if (gatewayPackets(after, "in ") == 5) break;
        ::usleep(50 * 1000);
    }
    ASSERT_EQ(gatewayPackets(after, "in "), 5u) << after;
    plat::RAS_STATS stats;
    ASSERT_EQ(plat::RasGetConnectionStatistics(conn, stats), 0u);
    EXPECT_GE(stats.dwBytesXmited, 5u * 228u);  // the IPv4 and UDP headers come on top
    EXPECT_EQ(stats.dwBytesXmited, gatewayBytes(after, "in ")) << after;
    EXPECT_EQ(stats.dwBytesRcved, gatewayBytes(after, "out")) << after;

    EXPECT_EQ(plat::RasHangUpW(conn), 0u);
    EXPECT_EQ(plat::RasGetConnectStatusW(conn, status), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(plat::RasGetConnectionStatistics(conn, stats), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(plat::RasHangUpW(conn), plat::ERROR_INVALID_HANDLE);
    ASSERT_EQ(plat::RasEnumConnectionsW(active), 0u);
    EXPECT_TRUE(active.empty());
    const std::string gone = sh(gateway.swanctl("--list-sas"));
    // The refused first dial may leave a half-open SA on the gateway; the dialled one is gone.
    EXPECT_EQ(gone.find("ESTABLISHED"), std::string::npos) << gone;

    plat::rasStopCharon();
}

}  // namespace
