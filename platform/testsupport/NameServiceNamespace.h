#pragma once
// What the resolver and captive-portal tests share: the test process moved into its own
// mount and network namespaces with a private /etc/resolv.conf, a dnsmasq there, and a name
// server that swallows queries. Test main thread only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"
#include "platform/testsupport/RunCommand.h"

namespace nstest {

inline std::string readAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The network and mount namespaces this thread is in when it is made; the thread goes back
// into whichever of them it has left when it is destroyed, so that the next test of the same
// process starts where this one did. Make it before entering, on the same thread; threads the
// test started after entering must have ended by then (they share the thread's folders).
class NamespacesToReturnTo {
public:
    NamespacesToReturnTo() : net_(open("net")), mnt_(open("mnt")) {}
    ~NamespacesToReturnTo() {
        returnTo(mnt_, "mnt", CLONE_NEWNS);
        returnTo(net_, "net", CLONE_NEWNET);
    }
    NamespacesToReturnTo(const NamespacesToReturnTo&) = delete;
    NamespacesToReturnTo& operator=(const NamespacesToReturnTo&) = delete;

private:
    static plat::UniqueFd open(const std::string& kind) {
        plat::UniqueFd fd(::open(("/proc/thread-self/ns/" + kind).c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(fd.valid()) << kind;
        return fd;
    }
    static void returnTo(const plat::UniqueFd& home, const std::string& kind, int type) {
        struct stat then{}, now{};
        if (!home.valid() || ::fstat(home.get(), &then) != 0 ||
            (::stat(("/proc/thread-self/ns/" + kind).c_str(), &now) == 0 && now.st_ino == then.st_ino))
            return;
        EXPECT_EQ(::setns(home.get(), type), 0) << "back into the " << kind << " namespace";
    }

    plat::UniqueFd net_;
    plat::UniqueFd mnt_;
};

// A mount namespace for this thread (and the threads and commands it starts later) whose
// /etc/resolv.conf names only `nameserver`. Use inside ASSERT_NO_FATAL_FAILURE.
inline void useOnlyNameServer(const std::string& nameserver) {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "needs root";
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::string resolvConf = plat::statePath("resolv.conf");
    std::ofstream(resolvConf) << "nameserver " << nameserver << "\n";
    ASSERT_EQ(::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
}

// New network and mount namespaces for this thread (and the commands it runs) with loopback
// up and /etc/resolv.conf naming only `nameserver`. Use inside ASSERT_NO_FATAL_FAILURE.
inline void enterWithNameServer(const std::string& nameserver) {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << "needs root";
    ASSERT_NO_FATAL_FAILURE(useOnlyNameServer(nameserver));
    ASSERT_EQ(jvtest::runCommand("ip link set lo up").exitCode, 0);
}

// A dnsmasq on 127.0.0.1 answering from `records` (dnsmasq options), logging its queries.
class Dnsmasq {
public:
    void start(const std::string& records) {
        log = plat::statePath("dnsmasq.log");
        pidFile = plat::statePath("dnsmasq.pid");
        // Daemonised: the parent exits once the socket is bound.
        const auto started = jvtest::runCommand(
            "dnsmasq --no-resolv --no-hosts --listen-address=127.0.0.1 --bind-interfaces --user=root " + records +
            " --log-queries --log-facility='" + log + "' --pid-file='" + pidFile + "' 2>&1");
        ASSERT_EQ(started.exitCode, 0) << started.output;
    }
    ~Dnsmasq() {
        const std::string pid = pidFile.empty() ? std::string() : readAll(pidFile);
        if (!pid.empty()) jvtest::runCommand("kill " + pid);
    }
    std::string queries() const { return readAll(log); }

private:
    std::string log;
    std::string pidFile;
};

// A name server that takes the queries and never answers: a bound socket nobody reads.
inline plat::UniqueFd swallowingNameServer(const char* address) {
    plat::UniqueFd server(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    inet_pton(AF_INET, address, &bound.sin_addr);
    EXPECT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    return server;
}

}  // namespace nstest
