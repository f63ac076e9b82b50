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
#include "platform/testsupport/RunCommand.h"

namespace {

constexpr const char* kInNamespace = "JV_RAS_IN_NAMESPACE";

bool runSelfInNamespace(const std::string& name) {
    if (std::getenv(kInNamespace)) return false;
    const auto result = jvtest::runCommand(std::string(kInNamespace) + "=1 unshare -n '" JV_TEST_SELF
                                           "' --gtest_filter=" + name + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    return true;
}

std::string sh(const std::string& command) {
    const auto r = jvtest::runCommand(command + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    return r.output;
}

std::vector<uint8_t> utf16Bytes(const std::string& ascii) {
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// The gateway: a namespace held by a child, a veth pair into it, a charon inside.
class Gateway {
public:
    explicit Gateway(const std::string& folder) : folder_(folder) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        holder_ = ::fork();
        if (holder_ == 0) {
            ::close(ready[0]);
            if (::unshare(CLONE_NEWNET) != 0) _exit(1);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            _exit(0);
        }
        ::close(ready[1]);
        char c;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ns_ = "/proc/" + std::to_string(holder_) + "/ns/net";
        sh("ip link set lo up && ip link add v0 type veth peer name v1 netns " + ns_ +
           " && ip link set v0 up && ip addr add 10.77.0.2/24 dev v0");
        sh("nsenter --net=" + ns_ + " sh -c 'ip link set lo up && ip link set v1 up && ip addr add 10.77.0.1/24 dev v1'");
    }
    ~Gateway() {
        if (charon_ > 0) {
            ::kill(charon_, SIGTERM);
        }
        if (holder_ > 0) {
            ::kill(holder_, SIGTERM);
            ::waitpid(holder_, nullptr, 0);
        }
    }

    void start() {
        const std::string conf = folder_ + "/strongswan.conf";
        std::ofstream(conf) << "charon {\n  load = random nonce openssl pem pkcs1 pkcs8 x509 revocation constraints "
                               "pubkey gcm aes sha2 hmac kdf kernel-libipsec kernel-netlink socket-default vici "
                               "eap-tls eap-identity attr\n  plugins { vici { socket = unix://"
                            << folder_ << "/charon.vici } }\n}\n";
        sh("mkdir -p " + folder_ + "/run");
        const std::string out = sh("nsenter --net=" + ns_ + " env STRONGSWAN_CONF=" + conf +
                                   " unshare -m --propagation private sh -c 'mount --bind \"$1\" /run && exec "
                                   "/usr/lib/ipsec/charon' sh " + folder_ + "/run >" + folder_ +
                                   "/charon.out 2>&1 & echo $!");
        charon_ = std::atoi(out.c_str());
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            up = jvtest::runCommand(swanctl("--stats") + " >/dev/null 2>&1").exitCode == 0;
            if (!up) ::usleep(50 * 1000);
        }
        ASSERT_TRUE(up) << "gateway charon did not come up";
        sh(swanctl("--load-all --file " + folder_ + "/swanctl.conf"));
    }
    std::string swanctl(const std::string& args) const {
        return "swanctl " + args + " --uri unix://" + folder_ + "/charon.vici";
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string ns_;
    pid_t holder_ = -1;
    pid_t charon_ = -1;
};

uint64_t gatewayBytes(const std::string& listing, const char* direction) {
    std::smatch m;
    const std::regex re(std::string(direction) + " +[0-9a-f]+, +([0-9]+) bytes");
    return std::regex_search(listing, m, re) ? std::stoull(m[1]) : ~0ull;
}

uint64_t gatewayPackets(const std::string& listing, const char* direction) {
    std::smatch m;
    const std::regex re(std::string(direction) + " +[0-9a-f]+, +[0-9]+ bytes, +([0-9]+) packets");
    return std::regex_search(listing, m, re) ? std::stoull(m[1]) : ~0ull;
}

TEST(RasDial, EapTlsDialConnectsCountsAndHangsUpAgainstAGatewayCharon) {
    if (runSelfInNamespace("RasDial.EapTlsDialConnectsCountsAndHangsUpAgainstAGatewayCharon")) return;
    const std::string pki = plat::statePath("pki");
    const std::string gw = plat::statePath("gw");
    sh("mkdir -p " + pki + " " + gw + "/private");
    sh("cd " + pki +
       " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -subj /CN=TestRoot -days 2"
       " -addext basicConstraints=critical,CA:true"
       " && openssl req -newkey rsa:2048 -nodes -keyout gw.key -out gw.csr -subj /CN=gw.test"
       " && printf 'subjectAltName=DNS:gw.test,IP:10.77.0.1\\nextendedKeyUsage=serverAuth\\n' > gw.ext"
       " && openssl x509 -req -in gw.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out gw.crt -days 2 -extfile gw.ext"
       " && openssl req -newkey rsa:2048 -nodes -keyout cl.key -out cl.csr -subj /CN=client.test"
       " && printf 'extendedKeyUsage=clientAuth,1.2.3.4.7\\n' > cl.ext"
       " && openssl x509 -req -in cl.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out cl.crt -days 2 -extfile cl.ext"
       " && openssl pkcs12 -export -inkey cl.key -in cl.crt -certfile ca.crt -passout pass:pw -out cl.p12"
       " && cp gw.key " + gw + "/private/");
    std::ofstream(gw + "/swanctl.conf")
        << "connections { rw { version = 2\n proposals = aes256gcm16-prfsha256-ecp256\n local_addrs = 10.77.0.1\n"
           " pools = pool4\n local { auth = pubkey\n certs = " << pki << "/gw.crt\n id = 10.77.0.1 }\n"
           " remote { auth = eap-tls\n eap_id = %any }\n"
           " children { net { local_ts = 0.0.0.0/0, ::/0\n esp_proposals = aes256gcm16 } } } }\n"
           "pools { pool4 { addrs = 10.99.0.0/24 } }\n"
           "authorities { root { cacert = " << pki << "/ca.crt } }\n";

    Gateway gateway(gw);
    gateway.start();

    // The client's identity into MY (the key's certificate), nothing in ROOT yet.
    std::ifstream p12(pki + "/cl.p12", std::ios::binary);
    const std::vector<uint8_t> pfx((std::istreambuf_iterator<char>(p12)), std::istreambuf_iterator<char>());
    plat::HCERTSTORE imported = plat::PFXImportCertStore(pfx, u"pw", 0);
    ASSERT_NE(imported, nullptr);
    plat::HCERTSTORE my = plat::CertOpenSystemStoreW(u"MY");
    plat::HCERTSTORE root = plat::CertOpenSystemStoreW(u"ROOT");
    plat::PCCERT_CONTEXT identity = plat::CertFindCertificateInStore(imported, plat::CERT_FIND_ANY, u"", nullptr);
    ASSERT_NE(identity, nullptr);
    ASSERT_TRUE(plat::CertAddCertificateContextToStore(my, identity, plat::CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    plat::PCCERT_CONTEXT ca = plat::CertFindCertificateInStore(imported, plat::CERT_FIND_ANY, u"", identity);
    ASSERT_NE(ca, nullptr);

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

    ASSERT_TRUE(plat::CertAddCertificateContextToStore(root, ca, plat::CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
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

    plat::CertFreeCertificateContext(ca);
    plat::CertCloseStore(imported);
    plat::CertCloseStore(my);
    plat::CertCloseStore(root);
    plat::rasStopCharon();
}

}  // namespace
