// Velmora's start: the time from exec to its first visible window and the peak resident
// memory, beside qmlscene showing the same main.qml on the same display (the peer: Qt Quick
// alone). Targets: at most 1.0 s and 150 MB. Run under xvfb-run as root (the SDK's channel
// name comes from the machine-wide settings):
//   xvfb-run -a build/bench/gui-startup/velmora_startup_bench [runs]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ProgramStart.h"

namespace {

bool hasVisibleWindow(pid_t pid) {
    const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char root[] = "/tmp/velmora-bench.XXXXXX";
    if (::mkdtemp(root) == nullptr) return 1;
    ::setenv("JV_STATE_ROOT", root, 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(root) + "/config").c_str(), 1);
    const std::string setAppPath = std::string(JV_JVREG) +
                                   " --view 32 set 'HKLM\\Software\\Corvalt\\Velmora' AppPath sz /opt/velmora";
    if (std::system(setAppPath.c_str()) != 0) return 1;
    // The fake service runs while its standard input stays open.
    const std::string log = std::string(root) + "/requests.jsonl";
    FILE* service = ::popen((std::string(JV_FAKE_SERVICE) + " --log " + log + " >/dev/null").c_str(), "w");
    if (service == nullptr) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::vector<double> velmoraSeconds, velmoraMb, peerSeconds, peerMb;
    for (int i = 0; i < runs; ++i) {
        const jvbench::StartSample velmora = jvbench::measureStart({JV_VELMORA}, hasVisibleWindow);
        const jvbench::StartSample peer = jvbench::measureStart({JV_QMLSCENE, JV_MAIN_QML}, hasVisibleWindow);
        velmoraSeconds.push_back(velmora.seconds);
        velmoraMb.push_back(velmora.peakMb);
        peerSeconds.push_back(peer.seconds);
        peerMb.push_back(peer.peakMb);
    }
    ::pclose(service);
    const double vs = jvbench::median(velmoraSeconds), ps = jvbench::median(peerSeconds);
    const double vm = jvbench::median(velmoraMb), pm = jvbench::median(peerMb);
    std::printf("start to window: Velmora %.3f s, qmlscene %.3f s, ratio %.2f (target 1.0 s)\n", vs, ps, vs / ps);
    std::printf("peak RSS:        Velmora %.1f MB, qmlscene %.1f MB, ratio %.2f (target 150 MB)\n", vm, pm, vm / pm);
    std::system((std::string("rm -rf ") + root).c_str());
    return vs > 0 && ps > 0 ? 0 : 1;
}
