#pragma once
// Test helper: an IKEv2 gateway for the RAS tests. A throwaway PKI made by openssl (CA, the
// gateway "10.77.0.1", a client "CN=client.test" with clientAuth and 1.2.3.4.7 as client.p12),
// a network namespace held by a child, a veth pair into it (10.77.0.2 here, 10.77.0.1 there),
// and a charon inside configured with swanctl: EAP-TLS clients, AES-GCM only, a name server
// (192.0.2.53) for the clients. `reachThroughRouter` also puts the gateway on a routed network
// as a real one is: 198.51.100.1 (connection "routed") behind 10.77.0.1, the caller's default
// route. The caller runs in a network namespace of its own. Both the
// namespace holder and charon are children of the test process and are reaped by it. One thread.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CertStore.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/CachedFixture.h"
#include "platform/testsupport/RunCommand.h"

namespace jvtest {

inline std::string sh(const std::string& command) {
    const auto r = jvtest::runCommand(command + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    return r.output;
}

inline std::vector<uint8_t> utf16Bytes(const std::string& ascii) {
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// One of the gateway's configuration files (beside this header, shared with the end-to-end
// run) with each `placeholder` replaced by `value`.
inline std::string gatewayConfiguration(const std::string& name, const std::string& placeholder,
                                        const std::string& value) {
    std::ifstream in(std::string(JV_IKE_GATEWAY_CONF_DIR) + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(text.empty()) << name;
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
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
        stop();
        if (holder_ > 0) {
            ::kill(holder_, SIGTERM);
            ::waitpid(holder_, nullptr, 0);
        }
    }

    // Ends the gateway's charon and reaps it (the namespace stays).
    void stop() {
        if (charon_ > 0) {
            ::kill(charon_, SIGTERM);
            ::waitpid(charon_, nullptr, 0);
            charon_ = -1;
        }
    }

    void start() {
        const std::string conf = folder_ + "/strongswan.conf";
        std::ofstream(conf) << gatewayConfiguration("ike-gateway.strongswan.conf", "@FOLDER@", folder_);
        sh("mkdir -p " + folder_ + "/run");
        // A child of ours (the launch chain execs into charon), so the destructor can reap it.
        const std::string netns = "--net=" + ns_;
        const std::string env = "STRONGSWAN_CONF=" + conf;
        const std::string run = folder_ + "/run";
        const std::string out = folder_ + "/charon.out";
        charon_ = ::fork();
        if (charon_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execlp("nsenter", "nsenter", netns.c_str(), "env", env.c_str(), "unshare", "-m", "--propagation",
                     "private", "sh", "-c", "mount --bind \"$1\" /run && exec /usr/lib/ipsec/charon", "sh",
                     run.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            up = jvtest::runCommand(swanctl("--stats") + " >/dev/null 2>&1").exitCode == 0;
            if (!up) ::usleep(50 * 1000);
        }
        ASSERT_TRUE(up) << "gateway charon did not come up";
        sh(swanctl("--load-all --file " + folder_ + "/swanctl.conf"));
    }
    // The gateway's address on a network reached through 10.77.0.1 (this side's default route),
    // answering as the connection "routed".
    static constexpr const char* kRoutedAddress = "198.51.100.1";
    void reachThroughRouter() {
        sh("nsenter --net=" + ns_ + " ip addr add " + kRoutedAddress + "/32 dev lo");
        sh("ip route add default via 10.77.0.1 dev v0");
    }
    std::string swanctl(const std::string& args) const {
        return "swanctl " + args + " --uri unix://" + folder_ + "/charon.vici";
    }
    const std::string& folder() const { return folder_; }
    // The gateway's charon (a child of the test process).
    pid_t charonPid() const { return charon_; }
    // The gateway namespace, for nsenter --net=.
    const std::string& netns() const { return ns_; }

private:
    std::string folder_;
    std::string ns_;
    pid_t holder_ = -1;
    pid_t charon_ = -1;
};

inline uint64_t gatewayBytes(const std::string& listing, const char* direction) {
    std::smatch m;
    const std::regex re(std::string(direction) + " +[0-9a-f]+, +([0-9]+) bytes");
    return std::regex_search(listing, m, re) ? std::stoull(m[1]) : ~0ull;
}

inline uint64_t gatewayPackets(const std::string& listing, const char* direction) {
    std::smatch m;
    const std::regex re(std::string(direction) + " +[0-9a-f]+, +[0-9]+ bytes, +([0-9]+) packets");
    return std::regex_search(listing, m, re) ? std::stoull(m[1]) : ~0ull;
}


// Makes the PKI under <state root>/pki and the gateway's files under <state root>/gw.
inline void makeIkePki(std::string& pki, std::string& gw) {
    pki = plat::statePath("pki");
    gw = plat::statePath("gw");
    // The PKI is the same for every test: made once per test run and copied after.
    const CommandResult made = cachedFixture(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -subj /CN=TestRoot -days 2"
        " -addext basicConstraints=critical,CA:true"
        " && openssl req -newkey rsa:2048 -nodes -keyout gw.key -out gw.csr -subj /CN=gw.test"
        " && printf 'subjectAltName=DNS:gw.test,IP:10.77.0.1,IP:198.51.100.1\\nextendedKeyUsage=serverAuth\\n' > gw.ext"
        " && openssl x509 -req -in gw.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out gw.crt -days 2 -extfile gw.ext"
        " && openssl req -newkey rsa:2048 -nodes -keyout cl.key -out cl.csr -subj /CN=client.test"
        " && printf 'extendedKeyUsage=clientAuth,1.2.3.4.7\\n' > cl.ext"
        " && openssl x509 -req -in cl.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out cl.crt -days 2 -extfile cl.ext"
        " && openssl pkcs12 -export -inkey cl.key -in cl.crt -certfile ca.crt -passout pass:pw -out cl.p12 2>&1",
        pki);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    sh("mkdir -p " + gw + "/private && cp " + pki + "/gw.key " + gw + "/private/");
    std::ofstream(gw + "/swanctl.conf") << gatewayConfiguration("ike-gateway.swanctl.conf", "@PKI@", pki);

}

// The client identity of client.p12 into "MY" (its key's certificate), and, when asked, its CA
// into "ROOT". True when every step worked.
inline bool installClientIdentity(const std::string& pki, bool trustRoot) {
    std::ifstream p12(pki + "/cl.p12", std::ios::binary);
    const std::vector<uint8_t> pfx((std::istreambuf_iterator<char>(p12)), std::istreambuf_iterator<char>());
    plat::HCERTSTORE imported = plat::PFXImportCertStore(pfx, u"pw", 0);
    if (!imported) return false;
    plat::HCERTSTORE my = plat::CertOpenSystemStoreW(u"MY");
    plat::HCERTSTORE root = plat::CertOpenSystemStoreW(u"ROOT");
    plat::PCCERT_CONTEXT identity = plat::CertFindCertificateInStore(imported, plat::CERT_FIND_ANY, u"", nullptr);
    bool ok = identity && plat::CertAddCertificateContextToStore(my, identity, plat::CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    plat::PCCERT_CONTEXT ca = identity ? plat::CertFindCertificateInStore(imported, plat::CERT_FIND_ANY, u"", identity) : nullptr;
    ok = ok && ca;
    if (ok && trustRoot) ok = plat::CertAddCertificateContextToStore(root, ca, plat::CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (ca) plat::CertFreeCertificateContext(ca);
    plat::CertCloseStore(imported);
    plat::CertCloseStore(my);
    plat::CertCloseStore(root);
    return ok;
}

}  // namespace jvtest
