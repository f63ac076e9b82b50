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

#include <cerrno>
#include <cstring>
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

// Undoes enterWithNameServer when it goes, so that the next test of the same process can enter
// again: the thread goes back into the network namespace it had when this was made, and the
// resolver file's mount is taken away. The mount namespace itself stays: a thread started after
// entering (a sanitizer's own, for one) shares the test thread's folders for good, and the
// kernel then refuses to move it. Make it before entering, on the same thread.
class NameServiceNamespaceExit {
public:
    NameServiceNamespaceExit()
        : net_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)), mnt_(namespaceId("mnt")) {}
    ~NameServiceNamespaceExit() {
        // The file it showed belongs to the test's state root, removed after the test: left
        // mounted, the next bind would land on a removed file and fail.
        if (namespaceId("mnt") != mnt_)
            EXPECT_TRUE(::umount2("/etc/resolv.conf", MNT_DETACH) == 0 || errno == EINVAL) << std::strerror(errno);
        if (net_.valid() && namespaceId("net") != namespaceId(net_.get()))
            EXPECT_EQ(::setns(net_.get(), CLONE_NEWNET), 0) << "back into the network namespace: " << std::strerror(errno);
    }
    NameServiceNamespaceExit(const NameServiceNamespaceExit&) = delete;
    NameServiceNamespaceExit& operator=(const NameServiceNamespaceExit&) = delete;

private:
    static ino_t namespaceId(const std::string& kind) {
        struct stat id{};
        return ::stat(("/proc/thread-self/ns/" + kind).c_str(), &id) == 0 ? id.st_ino : 0;
    }
    static ino_t namespaceId(int fd) {
        struct stat id{};
        return ::fstat(fd, &id) == 0 ? id.st_ino : 0;
    }

    plat::UniqueFd net_;
    ino_t mnt_;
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
