// RAS dialling through the private charon, in a network namespace of its own (the program runs
// itself again under `unshare -n`): a gateway charon in a second namespace across a veth pair,
// configured with swanctl, a throwaway PKI made by openssl, EAP-TLS and AES-GCM only. One case
// puts a stand-in on the private charon's socket that holds its SA the whole time, as a busy
// charon holds one for a moment.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CertStore.h"
#include "platform/InterfaceMap.h"
#include "platform/Ras.h"
#include "platform/RasPhonebook.h"
#include "platform/StateRoot.h"
#include "platform/Vici.h"
#include "platform/WinTypes.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/testsupport/IkeGateway.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using jvtest::Gateway;
using jvtest::sh;
using jvtest::utf16Bytes;
using jvtest::gatewayBytes;
using jvtest::gatewayPackets;

constexpr const char* kInNamespace = "JV_RAS_IN_NAMESPACE";

// Children of this process named charon but `other` (/proc/<pid>/stat: name, state, ppid);
// only zombies when asked.
int charonChildren(pid_t other, bool zombiesOnly = false) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && std::atoi(line.c_str()) != other && line.substr(open + 1, close - open - 1) == "charon" && (!zombiesOnly || state == 'Z'))
            ++count;
    }
    return count;
}

// The test entry: IKEv2 only, the gateway as its phone number, the client identity's usage in
// its EAP document, `options` beside the fixed ones.
bool writeEntry(const std::string& phonebook, const std::u16string& gateway, plat::DWORD options) {
    plat::RASENTRYW entry;
    entry.dwfOptions = 0x07021100 | options;
    entry.szLocalPhoneNumber = gateway;
    entry.dwVpnStrategy = plat::VS_Ikev2Only;
    entry.dwType = 2;
    return plat::RasSetEntryPropertiesW(phonebook, u"Test IPsec Connection", entry) == 0 &&
           plat::RasSetCustomAuthDataW(phonebook, u"Test IPsec Connection",
                                       utf16Bytes("<EKUMap><EKUOID>1.2.3.4.7</EKUOID></EKUMap>")) == 0;
}

// Sends `count` datagrams of 200 bytes into the tunnel (the gateway drops them after
// counting) and waits until the gateway has taken them all (they travel through two
// user-space ESP stacks); the gateway's last listing.
std::string sendThroughTunnel(const Gateway& gateway, uint64_t count) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.88.0.1", &to.sin_addr);
    const std::string payload(200, 'x');
    for (uint64_t i = 0; i < count; ++i)
        EXPECT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 200);
    ::close(fd);
    std::string after;
    for (int i = 0; i < 200; ++i) {
        after = sh(gateway.swanctl("--list-sas"));
        if (gatewayPackets(after, "in ") == count) break;
        ::usleep(50 * 1000);
    }
    return after;
}

TEST(RasDial, EapTlsDialConnectsCountsAndHangsUpAgainstAGatewayCharon) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "RasDial.EapTlsDialConnectsCountsAndHangsUpAgainstAGatewayCharon")) return;
    std::string pki, gw;
    jvtest::makeIkePki(pki, gw);
    Gateway gateway(gw);
    gateway.start();

    // The client's identity into MY (the key's certificate), nothing in ROOT yet.
    ASSERT_TRUE(jvtest::installClientIdentity(pki, false));

    const std::string phonebook = plat::statePath("vpnprof.pbk");
    // The gateway is named by its address here, so its identity is the address too.
    ASSERT_TRUE(writeEntry(phonebook, u"10.77.0.1", plat::RASEO_RemoteDefaultGateway));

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

    // The tun is named after the entry and mapped; the gateway's name server is its DHCP one;
    // with the remote default gateway both IPv4 halves lead through it.
    const uint32_t tunIndex = plat::rasInterfaceIndexForEntry(u"Test IPsec Connection");
    ASSERT_NE(tunIndex, 0u);
    plat::GUID tunGuid{};
    ASSERT_TRUE(plat::rasInterfaceGuidForIndex(tunIndex, tunGuid));
    char tunName[IF_NAMESIZE] = {};
    ASSERT_NE(::if_indextoname(tunIndex, tunName), nullptr);
    const std::string guidText = plat::guidForInterfaceName(tunName);
    ASSERT_FALSE(guidText.empty());
    EXPECT_EQ(guidText.substr(1, 8), [&] {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", tunGuid.Data1);
        return std::string(hex);
    }());
    std::string nameServers;
    EXPECT_TRUE(plat::dns::readText(plat::dns::interfaceKey(plat::dns::Family::V4, guidText), u"DhcpNameServer",
                                    nameServers));
    EXPECT_EQ(nameServers, "192.0.2.53");
    const std::string routes = sh("ip route");
    EXPECT_NE(routes.find(std::string("0.0.0.0/1 dev ") + tunName), std::string::npos) << routes;
    EXPECT_NE(routes.find(std::string("128.0.0.0/1 dev ") + tunName), std::string::npos) << routes;

    const std::string listing = sh(gateway.swanctl("--list-sas"));
    EXPECT_NE(listing.find("AES_GCM_16-256"), std::string::npos) << listing;
    EXPECT_NE(listing.find("CN=client.test"), std::string::npos) << listing;

    const std::string after = sendThroughTunnel(gateway, 5);
    ASSERT_EQ(gatewayPackets(after, "in "), 5u) << after;
    plat::RAS_STATS stats;
    ASSERT_EQ(plat::RasGetConnectionStatistics(conn, stats), 0u);
    EXPECT_GE(stats.dwBytesXmited, 5u * 228u);  // the IPv4 and UDP headers come on top
    EXPECT_EQ(stats.dwBytesXmited, gatewayBytes(after, "in ")) << after;
    EXPECT_EQ(stats.dwBytesRcved, gatewayBytes(after, "out")) << after;

    EXPECT_EQ(plat::RasHangUpW(conn), 0u);
    EXPECT_EQ(sh("ip route").find("0.0.0.0/1"), std::string::npos);
    EXPECT_EQ(plat::rasInterfaceIndexForEntry(u"Test IPsec Connection"), 0u);
    plat::dns::readText(plat::dns::interfaceKey(plat::dns::Family::V4, guidText), u"DhcpNameServer", nameServers);
    EXPECT_EQ(nameServers, "");
    EXPECT_EQ(plat::RasGetConnectStatusW(conn, status), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(plat::RasGetConnectionStatistics(conn, stats), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(plat::RasHangUpW(conn), plat::ERROR_INVALID_HANDLE);
    ASSERT_EQ(plat::RasEnumConnectionsW(active), 0u);
    EXPECT_TRUE(active.empty());
    const std::string gone = sh(gateway.swanctl("--list-sas"));
    // The refused first dial may leave a half-open SA on the gateway; the dialled one is gone.
    EXPECT_EQ(gone.find("ESTABLISHED"), std::string::npos) << gone;

    // With the last connection hung up the private charon ends: no charon of ours, no tunnel
    // device and no rule of charon's routing table is left.
    EXPECT_EQ(charonChildren(gateway.charonPid()), 0) << sh("ps -eo pid,ppid,stat,cmd");
    EXPECT_EQ(::if_nametoindex("ipsec0"), 0u);
    EXPECT_EQ(sh("ip -4 rule; ip -6 rule").find("lookup 220"), std::string::npos);

    // A charon that died is reaped before the next dial starts a new one (a zombie would also
    // keep its pid file alive and the new charon from starting).
    ASSERT_EQ(plat::RasDialW(phonebook, u"Test IPsec Connection", conn), 0u) << sh("cat " + plat::statePath("Ras/charon.log"));
    EXPECT_NE(::if_nametoindex("ipsec0"), 0u);
    std::ifstream pidFile(plat::statePath("Ras/run/charon.pid"));
    pid_t dead = 0;
    ASSERT_TRUE(pidFile >> dead);
    ASSERT_EQ(::kill(dead, SIGKILL), 0);
    plat::HRASCONN again = 0;
    ASSERT_EQ(plat::RasDialW(phonebook, u"Test IPsec Connection", again), 0u) << sh("cat " + plat::statePath("Ras/charon.log"));
    EXPECT_EQ(charonChildren(gateway.charonPid(), true), 0) << sh("ps -eo pid,ppid,stat,cmd");
    EXPECT_EQ(charonChildren(gateway.charonPid()), 1);
    EXPECT_EQ(plat::RasHangUpW(again), 0u);

    // The private charon is gone and reaped: no child of ours, not even a zombie, is left.
    plat::rasStopCharon();
    EXPECT_EQ(charonChildren(gateway.charonPid()), 0) << sh("ps -eo pid,ppid,stat,cmd");
}

// Whether the private charon holds an IKE SA named `name`, in any state.
bool privateCharonHasSa(const std::string& name) {
    plat::vici::Client client;
    std::vector<plat::vici::Message> events;
    if (!client.connect(plat::rasViciSocketPath()) ||
        !client.streamed("list-sas", plat::vici::Message().add("ike", name), "list-sa", events))
        return false;
    return std::any_of(events.begin(), events.end(), [&](const plat::vici::Message& e) { return e.section(name).has_value(); });
}

// A gateway that never answers: charon retransmits its IKE_SA_INIT for minutes. Meanwhile the
// dialling connection is listed and has a status, and a hang-up from another thread ends the
// dial at once, as RAS ends a dial that has not completed: the dial fails, charon's SA is gone.
TEST(RasDial, AHangUpFromAnotherThreadEndsADialTheGatewayNeverAnswers) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "RasDial.AHangUpFromAnotherThreadEndsADialTheGatewayNeverAnswers")) return;
    // The gateway's address leads into a link where nobody answers.
    sh("ip link add v0 type veth peer name v0p && ip link set v0p up && ip addr add 10.77.0.2/24 dev v0 && "
       "ip link set v0 up && ip neigh add 10.77.0.9 lladdr 02:00:00:00:00:09 dev v0");
    std::string pki, gw;
    jvtest::makeIkePki(pki, gw);
    ASSERT_TRUE(jvtest::installClientIdentity(pki, true));
    const std::string phonebook = plat::statePath("vpnprof.pbk");
    ASSERT_TRUE(writeEntry(phonebook, u"10.77.0.9", 0));

    std::atomic<bool> dialReturned{false};
    plat::DWORD dialResult = 0;
    plat::HRASCONN dialled = 1;
    std::thread dialler([&] {
        dialResult = plat::RasDialW(phonebook, u"Test IPsec Connection", dialled);
        dialReturned = true;
    });
    plat::HRASCONN listed = 0;
    while (!dialReturned && !(listed && privateCharonHasSa("Test IPsec Connection"))) {
        std::vector<plat::RASCONNW> active;
        if (plat::RasEnumConnectionsW(active) == 0)
            for (const plat::RASCONNW& c : active)
                if (c.szEntryName == u"Test IPsec Connection") listed = c.hrasconn;
        ::usleep(20 * 1000);
    }
    const bool dialling = !dialReturned;
    if (!dialling) dialler.join();
    ASSERT_TRUE(dialling) << "the dial ended (" << dialResult << ") before the dialling connection was listed";
    ASSERT_NE(listed, 0u);

    plat::RASCONNSTATUSW status;
    EXPECT_EQ(plat::RasGetConnectStatusW(listed, status), 0u);
    EXPECT_NE(status.rasconnstate, plat::RASCS_Connected);
    EXPECT_EQ(plat::RasHangUpW(listed), 0u);
    dialler.join();
    EXPECT_EQ(dialResult, plat::ERROR_USER_DISCONNECTION);
    EXPECT_EQ(dialled, 0u);
    EXPECT_FALSE(privateCharonHasSa("Test IPsec Connection"));
    EXPECT_EQ(plat::RasGetConnectStatusW(listed, status), plat::ERROR_INVALID_HANDLE);
    std::vector<plat::RASCONNW> active;
    ASSERT_EQ(plat::RasEnumConnectionsW(active), 0u);
    EXPECT_TRUE(active.empty());
    // Nothing is left to dial: the private charon ended with the hung-up connection.
    EXPECT_EQ(charonChildren(0), 0) << sh("ps -eo pid,ppid,stat,cmd");
}

// As the service dials: the phonebook named in the product's form ("\\" separators), the
// gateway's root only in the machine's trust store (a bundle as update-ca-certificates builds
// it from the system's roots and an administrator's addition), the gateway on a routed network
// and no remote default gateway: the gateway's route stays outside the tunnel.
TEST(RasDial, MachineRootRoutedGatewayAndTheProductsPathForm) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "RasDial.MachineRootRoutedGatewayAndTheProductsPathForm")) return;
    std::string pki, gw;
    jvtest::makeIkePki(pki, gw);
    Gateway gateway(gw);
    gateway.start();
    gateway.reachThroughRouter();
    ASSERT_TRUE(jvtest::installClientIdentity(pki, false));

    const std::string bundle = plat::statePath("ca-certificates.crt");
    sh("cat " + std::string(X509_get_default_cert_file()) + " " + pki + "/ca.crt > " + bundle);
    ASSERT_EQ(::setenv("SSL_CERT_FILE", bundle.c_str(), 1), 0);

    // ROOT lists the machine's roots after its own (none here); they are not its to delete.
    plat::HCERTSTORE root = plat::CertOpenSystemStoreW(u"ROOT");
    ASSERT_NE(root, nullptr);
    plat::PCCERT_CONTEXT found = plat::CertFindCertificateInStore(root, plat::CERT_FIND_SUBJECT_STR_W, u"testroot", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(plat::CertDeleteCertificateFromStore(found));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    found = plat::CertFindCertificateInStore(root, plat::CERT_FIND_SUBJECT_STR_W, u"testroot", nullptr);
    EXPECT_NE(found, nullptr);
    plat::CertFreeCertificateContext(found);
    plat::CertCloseStore(root);

    std::string phonebook = plat::statePath("keys") + "\\vpnprof.pbk";
    sh("mkdir -p " + plat::statePath("keys"));
    std::replace(phonebook.begin(), phonebook.end(), '/', '\\');
    ASSERT_TRUE(writeEntry(phonebook, u"198.51.100.1", 0));
    EXPECT_TRUE(std::filesystem::is_regular_file(plat::statePath("keys/vpnprof.pbk")));

    plat::HRASCONN conn = 0;
    ASSERT_EQ(plat::RasDialW(phonebook, u"Test IPsec Connection", conn), 0u) << sh("cat " + plat::statePath("Ras/charon.log"));
    const uint32_t tunIndex = plat::rasInterfaceIndexForEntry(u"Test IPsec Connection");
    ASSERT_NE(tunIndex, 0u);
    char tunName[IF_NAMESIZE] = {};
    ASSERT_NE(::if_indextoname(tunIndex, tunName), nullptr);
    // No remote default gateway: nothing routed through the tun by the layer, but the gateway
    // keeps its way through the router once something does (the protocol driver's halves).
    const std::string routes = sh("ip route");
    EXPECT_EQ(routes.find("0.0.0.0/1"), std::string::npos) << routes;
    sh(std::string("ip route add 0.0.0.0/1 dev ") + tunName + " metric 3 && ip route add 128.0.0.0/1 dev " + tunName +
       " metric 3");
    const std::string toGateway = sh("ip route get 198.51.100.1");
    EXPECT_NE(toGateway.find("via 10.77.0.1 dev v0"), std::string::npos) << toGateway << sh("ip route");
    // Through the tunnel while the halves stand: the gateway counts what arrives.
    const std::string after = sendThroughTunnel(gateway, 3);
    EXPECT_EQ(gatewayPackets(after, "in "), 3u) << after;

    EXPECT_EQ(plat::RasHangUpW(conn), 0u);
    EXPECT_EQ(sh("ip route show 198.51.100.1"), "");

    // The gateway route a service killed while connected left behind: the next connection
    // takes it over and its hang-up removes it.
    sh("ip route add 198.51.100.1 via 10.77.0.1 dev v0 proto static metric 1");
    ASSERT_EQ(plat::RasDialW(phonebook, u"Test IPsec Connection", conn), 0u) << sh("cat " + plat::statePath("Ras/charon.log"));
    EXPECT_EQ(plat::RasHangUpW(conn), 0u);
    EXPECT_EQ(sh("ip route show 198.51.100.1"), "");
    plat::rasStopCharon();
}

// A charon on the private socket whose one IKE SA ("Test IPsec Connection", up once initiated)
// a thread of its own holds throughout: as charon does with an SA in use, a listing that asks
// not to wait for it ("noblock") leaves it out, and one that waits lists it. charon answers an
// initiate as soon as the child is installed, while the thread that installed it still holds
// the SA; on a busy machine it holds it a while longer. Other commands succeed and are kept.
class BusyCharon {
public:
    BusyCharon() {
        ::mkdir(plat::statePath("Ras").c_str(), 0700);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = plat::rasViciSocketPath();
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::unlink(path.c_str());
        listening_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 4) == 0;
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~BusyCharon() {
        stop();
        ::close(listener_);
    }
    bool listening() const { return listening_; }
    // Ends the stand-in (the socket is left to the next dial, which finds nobody there).
    void stop() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        if (thread_.joinable()) thread_.join();
    }
    // The commands received, in order; read once stopped.
    const std::vector<std::string>& commands() const { return commands_; }

private:
    static bool readAll(int fd, char* to, size_t length) {
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::recv(fd, to + done, length - done, 0);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    static bool write(int fd, const plat::vici::Packet& packet) {
        std::string body;
        if (!plat::vici::encodePacket(packet, body)) return false;
        const uint32_t length = static_cast<uint32_t>(body.size());
        const std::string wire = std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                                             static_cast<char>(length >> 8), static_cast<char>(length)} +
                                 body;
        return ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size());
    }
    static plat::vici::Packet reply(plat::vici::PacketType type, const plat::vici::Message& message = {}) {
        plat::vici::Packet packet;
        packet.type = type;
        packet.message = message;
        return packet;
    }
    plat::vici::Message sa() const {
        plat::vici::Message child;
        child.add("bytes-in", "3400").add("bytes-out", "1200");
        plat::vici::Message ike;
        ike.add("state", "ESTABLISHED")
            .add("remote-host", "198.51.100.1")
            .addList("local-vips", {"10.99.0.1"})
            .addSection("child-sas", plat::vici::Message().addSection("Test IPsec Connection-1", child));
        return plat::vici::Message().addSection("Test IPsec Connection", ike);
    }
    void answer(int fd, const plat::vici::Packet& in) {
        using plat::vici::PacketType;
        if (in.type == PacketType::EventRegister || in.type == PacketType::EventUnregister) {
            write(fd, reply(PacketType::EventConfirm));
            return;
        }
        commands_.push_back(in.name);
        if (in.name == "list-sas") {
            const std::string* noblock = in.message.value("noblock");
            if (up_ && !(noblock && *noblock == "yes")) {
                plat::vici::Packet event = reply(PacketType::Event, sa());
                event.name = "list-sa";
                write(fd, event);
            }
            write(fd, reply(PacketType::CmdResponse));
            return;
        }
        if (in.name == "initiate") up_ = true;
        if (in.name == "terminate") up_ = false;
        write(fd, reply(PacketType::CmdResponse, plat::vici::Message().add("success", "yes")));
    }
    void serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            unsigned char head[4];
            while (readAll(fd, reinterpret_cast<char*>(head), 4)) {
                const uint32_t length = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                                        (uint32_t(head[2]) << 8) | head[3];
                std::string body(length, '\0');
                if (!readAll(fd, body.data(), length)) break;
                const auto packet = plat::vici::decodePacket(body);
                if (!packet) break;
                answer(fd, *packet);
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    bool listening_ = false;
    bool up_ = false;
    std::vector<std::string> commands_;
    std::thread thread_;
};

// Each call after the dial finds the connection that charon still holds: the dial keeps the
// gateway's route outside the tunnel, status and counters are the SA's, the hang-up ends it.
// Listings that did not wait for a held SA left the gateway's packets to the tunnel's own
// routes, and reported the connection gone.
TEST(RasDial, ASaCharonStillHoldsIsWaitedForByEveryCall) {
    if (jvtest::rerunInOwnNetworkNamespace(kInNamespace, "RasDial.ASaCharonStillHoldsIsWaitedForByEveryCall")) return;
    // The default route through a router, and the tunnel's link with its virtual address.
    sh("ip link add v0 type veth peer name v0p && ip link set v0p up && ip addr add 10.77.0.2/24 dev v0 && "
       "ip link set v0 up && ip route add default via 10.77.0.1 dev v0");
    sh("ip link add ipsec0 type veth peer name ipsec0p && ip link set ipsec0p up && "
       "ip addr add 10.99.0.1/32 dev ipsec0 && ip link set ipsec0 up");
    std::string pki, gw;
    jvtest::makeIkePki(pki, gw);
    ASSERT_TRUE(jvtest::installClientIdentity(pki, true));
    const std::string phonebook = plat::statePath("vpnprof.pbk");
    ASSERT_TRUE(writeEntry(phonebook, u"198.51.100.1", plat::RASEO_RemoteDefaultGateway));

    plat::HRASCONN conn = 0;
    BusyCharon charon;
    ASSERT_TRUE(charon.listening());
    ASSERT_EQ(plat::RasDialW(phonebook, u"Test IPsec Connection", conn), 0u);
    ASSERT_NE(conn, 0u);
    const std::string routes = sh("ip route");
    EXPECT_NE(routes.find("0.0.0.0/1 dev ipsec0"), std::string::npos) << routes;
    EXPECT_NE(sh("ip route show 198.51.100.1").find("via 10.77.0.1 dev v0"), std::string::npos) << routes;
    EXPECT_NE(sh("ip route get 198.51.100.1").find("via 10.77.0.1 dev v0"), std::string::npos) << routes;
    EXPECT_EQ(plat::rasInterfaceIndexForEntry(u"Test IPsec Connection"), ::if_nametoindex("ipsec0"));

    plat::RASCONNSTATUSW status;
    EXPECT_EQ(plat::RasGetConnectStatusW(conn, status), 0u);
    EXPECT_EQ(status.rasconnstate, plat::RASCS_Connected);
    plat::RAS_STATS stats;
    EXPECT_EQ(plat::RasGetConnectionStatistics(conn, stats), 0u);
    EXPECT_EQ(stats.dwBytesXmited, 1200u);
    EXPECT_EQ(stats.dwBytesRcved, 3400u);
    std::vector<plat::RASCONNW> active;
    ASSERT_EQ(plat::RasEnumConnectionsW(active), 0u);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].hrasconn, conn);

    EXPECT_EQ(plat::RasHangUpW(conn), 0u);
    EXPECT_EQ(sh("ip route show 198.51.100.1"), "");
    EXPECT_EQ(sh("ip route").find("0.0.0.0/1"), std::string::npos);
    EXPECT_EQ(plat::RasGetConnectStatusW(conn, status), plat::ERROR_INVALID_HANDLE);
    charon.stop();
    // The hang-up asked charon to end the SA before it let the connection go.
    const std::vector<std::string>& commands = charon.commands();
    const auto terminate = std::find(commands.begin(), commands.end(), "terminate");
    ASSERT_NE(terminate, commands.end());
    EXPECT_NE(std::find(terminate, commands.end(), "unload-conn"), commands.end());
}

}  // namespace
