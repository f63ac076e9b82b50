#pragma once
// The network of the enforcement tests: this test's namespace joined by a veth pair to an
// "internet" namespace, a python3 UDP receiver there and a python3 sender here.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <string>

#include "platform/testsupport/PipedChild.h"
#include "platform/testsupport/RunCommand.h"

namespace wfptest {

inline bool sh(const std::string& command) { return jvtest::runCommand(command + " >/dev/null 2>&1").exitCode == 0; }

// This namespace 198.51.100.2 on v0; the "internet" namespace (a sleeping process) has
// 198.51.100.1 and 203.0.113.1 on v1.
class Internet {
public:
    Internet() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("unshare", "unshare", "-n", "sleep", "3600", nullptr);
            ::_exit(127);
        }
        // The child owns its namespace once /proc shows a different one (a loaded machine may take
        // seconds to start it).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (readlink("/proc/self/ns/net") == readlink(ns()) && std::chrono::steady_clock::now() < end) ::usleep(1000);
        const std::string in = "nsenter --net=" + ns() + " ";
        ok_ = sh("ip link set lo up") && sh("ip link add v0 type veth peer name v1 netns " + std::to_string(pid_)) &&
              sh("ip addr add 198.51.100.2/24 dev v0") && sh("ip link set v0 up") &&
              sh("ip route add 203.0.113.0/24 via 198.51.100.1") && sh(in + "ip link set lo up") &&
              sh(in + "ip addr add 198.51.100.1/24 dev v1") && sh(in + "ip addr add 203.0.113.1/24 dev v1") &&
              sh(in + "ip link set v1 up");
    }
    ~Internet() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return ok_; }
    std::string ns() const { return "/proc/" + std::to_string(pid_) + "/ns/net"; }
    static std::string readlink(const std::string& path) {
        char buffer[256] = {};
        return ::readlink(path.c_str(), buffer, sizeof buffer - 1) > 0 ? buffer : "";
    }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// A python3 UDP receiver (IPv4 or IPv6) in the internet namespace: prints "ready", then each datagram
// (after its sender's address and a space, when asked).
class Receiver {
public:
    Receiver(const Internet& net, int port, bool withSource = false, bool ipv6 = false) {
        const std::string script = "import socket,sys\n"
                                   "s=socket.socket(socket.AF_INET" + std::string(ipv6 ? "6" : "") +
                                   ",socket.SOCK_DGRAM)\n"
                                   "s.bind(('" + std::string(ipv6 ? "::" : "0.0.0.0") + "'," +
                                   std::to_string(port) + "))\n"
                                   "print('ready',flush=True)\n"
                                   "while True:\n"
                                   "  b,a=s.recvfrom(100)\n"
                                   "  d=b.decode()\n"
                                   "  print(" + std::string(withSource ? "a[0]+' '+d" : "d") + ",flush=True)\n"
                                   "  if d=='quit': break\n";
        pipe_ = ::popen(("nsenter --net=" + net.ns() + " python3 -u -c \"" + script + "\"").c_str(), "r");
        // Unbuffered, so a wait on the pipe sees every line not yet read.
        if (pipe_) ::setvbuf(pipe_, nullptr, _IONBF, 0);
        ready_ = pipe_ && line() == "ready";
    }
    ~Receiver() {
        if (pipe_) ::pclose(pipe_);
    }
    bool ready() const { return ready_; }
    // The next line; "<silent>" when none comes within that bound (a failing test ends
    // instead of waiting for ever).
    std::string line(int withinSeconds) {
        pollfd ready{::fileno(pipe_), POLLIN, 0};
        if (::poll(&ready, 1, withinSeconds * 1000) <= 0) return "<silent>";
        return line();
    }
    std::string line() {
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, pipe_)) return "<eof>";
        std::string text(buffer);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    FILE* pipe_ = nullptr;
    bool ready_ = false;
};

// A python3 sender in this namespace, started once (python starts slowly): each command
// line "address port sourcePort payload" (an IPv6 address when it holds ':') sends one datagram
// from a fresh socket and answers "sent" or the errno name.
class Sender {
public:
    explicit Sender(const std::string& python = "python3")
        : child_({python, "-u", "-c",
                  "import socket,errno,sys\n"
                  "for line in sys.stdin:\n"
                  "  a,p,sp,d=line.split()\n"
                  "  v6=':' in a\n"
                  "  s=socket.socket(socket.AF_INET6 if v6 else socket.AF_INET,socket.SOCK_DGRAM)\n"
                  "  s.bind(('::' if v6 else '0.0.0.0',int(sp)))\n"
                  "  try:\n"
                  "    s.sendto(d.encode(),(a,int(p)))\n"
                  "    print('sent')\n"
                  "  except OSError as e:\n"
                  "    print(errno.errorcode[e.errno])\n"
                  "  s.close()\n"}) {}
    pid_t pid() const { return child_.pid(); }
    std::string send(const std::string& address, int port, const std::string& payload, int sourcePort = 0) {
        return child_.ask(address + " " + std::to_string(port) + " " + std::to_string(sourcePort) + " " + payload);
    }

private:
    jvtest::PipedChild child_;
};

}  // namespace wfptest
