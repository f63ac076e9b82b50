#pragma once
// The kill-switch tests' world: the tunnel (a persistent tun attached by a
// python3 reader), a prober that sends UDP or connects TCP and reports the errno, and the
// oracle input of each probe.
#include <grp.h>
#include <net/if.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostraservice/protection/HLXWfpAppNameHelpers.h"
#include "platform/InterfaceMap.h"
#include "platform/NetLuid.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/wfp/WfpClassify.h"

namespace kstest {

inline bool sh(const std::string& command) { return jvtest::runCommand(command + " >/dev/null 2>&1").exitCode == 0; }

inline std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The tunnel: the persistent tun the interface map makes, attached by a python3 reader that
// prints "ready" and then the payload of every IPv4 UDP datagram written into it.
class Tunnel {
public:
    static constexpr const char* kGuid = "{5a1e0c2d-7b3f-4e61-9d2a-0c8f4b6e1a37}";
    static constexpr const char* kName = "jvks0";

    Tunnel() {
        ok_ = plat::registerInterface(kGuid, kName) && plat::ensurePersistentTunnel(kGuid) &&
              sh(std::string("ip addr add 10.9.0.2/24 dev ") + kName);
        if (!ok_) return;
        const std::string script =
            "import fcntl,os,struct\n"
            "fd=os.open('/dev/net/tun',os.O_RDWR)\n"
            "fcntl.ioctl(fd,0x400454ca,struct.pack('16sH',b'" + std::string(kName) + "',0x1001))\n"
            "print('ready',flush=True)\n"
            "while True:\n"
            "  p=os.read(fd,2000)\n"
            "  if p[0]>>4==4 and p[9]==17:\n"
            "    print(p[(p[0]&15)*4+8:].decode(errors='replace'),flush=True)\n"
            "  elif p[0]>>4==6 and p[6]==17:\n"
            "    print(p[48:].decode(errors='replace'),flush=True)\n";
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execlp("python3", "python3", "-u", "-c", script.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        pipe_ = ::fdopen(out[0], "r");
        ok_ = pipe_ && line() == "ready" && sh(std::string("ip link set ") + kName + " up");
    }
    ~Tunnel() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pipe_) std::fclose(pipe_);
        sh(std::string("ip link del ") + kName);
    }
    bool ok() const { return ok_; }
    // The next payload written into the tun (anything else the kernel sends is skipped).
    std::string waitFor(const std::string& payload) {
        for (int i = 0; i < 50; ++i) {
            const std::string text = line();
            if (text == payload || text == "<eof>") return text;
        }
        return "<none>";
    }

private:
    std::string line() {
        char buffer[2100];
        if (!std::fgets(buffer, sizeof buffer, pipe_)) return "<eof>";
        std::string text(buffer);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    FILE* pipe_ = nullptr;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// A prober: each line "udp|tcp address port sourcePort payload" sends one datagram or makes
// one connection from a fresh socket and answers "ok", "refused" or the errno name. With an
// account given, it runs as that account.
class Prober {
public:
    explicit Prober(const std::string& python, int account = -1) : python_(python) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            if (account >= 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(account, account, account) != 0 ||
                                 ::setresuid(account, account, account) != 0))
                ::_exit(126);
            ::execl(python.c_str(), python.c_str(), "-u", "-c",
                    "import socket,errno,sys\n"
                    "for line in sys.stdin:\n"
                    "  k,a,p,sp,d=line.split()\n"
                    "  s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM if k=='udp' else socket.SOCK_STREAM)\n"
                    "  s.settimeout(3)\n"
                    "  s.bind(('0.0.0.0',int(sp)))\n"
                    "  try:\n"
                    "    if k=='udp': s.sendto(d.encode(),(a,int(p)))\n"
                    "    else: s.connect((a,int(p)))\n"
                    "    print('ok')\n"
                    "  except ConnectionRefusedError:\n"
                    "    print('refused')\n"
                    "  except OSError as e:\n"
                    "    print(errno.errorcode.get(e.errno,'timeout'))\n"
                    "  s.close()\n",
                    nullptr);
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = ::fdopen(toChild[1], "w");
        out_ = ::fdopen(fromChild[0], "r");
    }
    ~Prober() {
        if (in_) std::fclose(in_);
        if (out_) std::fclose(out_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    const std::string& program() const { return python_; }
    std::string probe(const std::string& kind, const std::string& address, int port, int sourcePort,
                      const std::string& payload) {
        std::fprintf(in_, "%s %s %d %d %s\n", kind.c_str(), address.c_str(), port, sourcePort, payload.c_str());
        std::fflush(in_);
        char buffer[64];
        if (!std::fgets(buffer, sizeof buffer, out_)) return "<eof>";
        std::string text(buffer);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    std::string python_;
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

inline std::vector<std::uint8_t> appIdBytes(const std::string& path) {
    const auto blob = getAppIdFromPath(plat::toUtf16(path));
    if (!blob) return {};
    return std::vector<std::uint8_t>(blob->blob()->data, blob->blob()->data + blob->blob()->size);
}

// What the oracle is asked for one IPv4 probe leaving through `interface`.
inline plat::wfp::ClassifyInput probeInput(const std::string& program, const std::string& interface, bool udp,
                                           std::uint32_t remote, int port, int sourcePort) {
    plat::wfp::ClassifyInput in;
    in.appId = appIdBytes(program);
    in.flags = interface == "lo" ? plat::FWP_CONDITION_FLAG_IS_LOOPBACK : 0;
    std::uint64_t luid = 0;
    if (plat::ConvertInterfaceIndexToLuid(::if_nametoindex(interface.c_str()), &luid) == plat::NO_ERROR)
        in.localInterfaceLuid = luid;
    if (sourcePort) in.localPort = static_cast<std::uint16_t>(sourcePort);
    in.remotePort = static_cast<std::uint16_t>(port);
    in.remoteV4 = remote;
    in.protocol = udp ? 17 : 6;
    return in;
}

}  // namespace kstest
