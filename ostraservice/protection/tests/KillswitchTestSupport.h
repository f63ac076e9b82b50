#pragma once
// The kill-switch tests' world: the tunnel (a persistent tun attached by a
// python3 reader), a prober that sends UDP or connects TCP and reports the errno, and the
// oracle input of each probe.
#include <net/if.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ostraservice/protection/HLXWfpAppNameHelpers.h"
#include "platform/InterfaceMap.h"
#include "platform/NetLuid.h"
#include "platform/Text.h"
#include "platform/testsupport/PipedChild.h"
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
        reader_ = std::make_unique<jvtest::PipedChild>(std::vector<std::string>{"python3", "-u", "-c", script});
        ok_ = reader_->line() == "ready" && sh(std::string("ip link set ") + kName + " up");
    }
    ~Tunnel() {
        if (reader_) reader_->kill9();
        sh(std::string("ip link del ") + kName);
    }
    bool ok() const { return ok_; }
    // The next payload written into the tun (anything else the kernel sends is skipped).
    std::string waitFor(const std::string& payload) {
        for (int i = 0; i < 50; ++i) {
            const std::string text = reader_ ? reader_->line() : "<eof>";
            if (text == payload || text == "<eof>") return text;
        }
        return "<none>";
    }

private:
    std::unique_ptr<jvtest::PipedChild> reader_;
    bool ok_ = false;
};

// A prober: each line "udp|tcp address port sourcePort payload" sends one datagram or makes
// one connection from a fresh socket and answers "ok", "refused" or the errno name. With an
// account given, it runs as that account.
class Prober {
public:
    explicit Prober(const std::string& python, int account = -1) : python_(python), child_(words(python, account)) {}
    const std::string& program() const { return python_; }
    std::string probe(const std::string& kind, const std::string& address, int port, int sourcePort,
                      const std::string& payload) {
        return child_.ask(kind + " " + address + " " + std::to_string(port) + " " + std::to_string(sourcePort) + " " +
                          payload);
    }

private:
    static std::vector<std::string> words(const std::string& python, int account) {
        std::vector<std::string> words;
        if (account >= 0) {
            const std::string id = std::to_string(account);
            words = {"/usr/bin/setpriv", "--reuid", id, "--regid", id, "--clear-groups"};
        }
        words.insert(words.end(), {python, "-u", "-c",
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
                                 "  s.close()\n"});
        return words;
    }
    std::string python_;
    jvtest::PipedChild child_;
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
