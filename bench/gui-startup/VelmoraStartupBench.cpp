// Velmora's start: the time from exec to its first visible window and the peak resident
// memory, beside qmlscene showing the same main.qml on the same display (the peer: Qt Quick
// alone). Targets: at most 1.0 s and 150 MB. Run under xvfb-run as root (the SDK's channel
// name comes from the machine-wide settings):
//   xvfb-run -a build/bench/gui-startup/velmora_startup_bench [runs]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = -1;
    double peakMb = 0;
};

bool hasVisibleWindow(pid_t pid) {
    const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

Sample measure(const std::vector<std::string>& argv) {
    Sample sample;
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto deadline = started + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (hasVisibleWindow(pid)) {
            sample.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    sample.peakMb = usage.ru_maxrss / 1024.0;
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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
        const Sample velmora = measure({JV_VELMORA});
        const Sample peer = measure({JV_QMLSCENE, JV_MAIN_QML});
        velmoraSeconds.push_back(velmora.seconds);
        velmoraMb.push_back(velmora.peakMb);
        peerSeconds.push_back(peer.seconds);
        peerMb.push_back(peer.peakMb);
    }
    ::pclose(service);
    const double vs = median(velmoraSeconds), ps = median(peerSeconds);
    const double vm = median(velmoraMb), pm = median(peerMb);
    std::printf("start to window: Velmora %.3f s, qmlscene %.3f s, ratio %.2f (target 1.0 s)\n", vs, ps, vs / ps);
    std::printf("peak RSS:        Velmora %.1f MB, qmlscene %.1f MB, ratio %.2f (target 150 MB)\n", vm, pm, vm / pm);
    std::system((std::string("rm -rf ") + root).c_str());
    return vs > 0 && ps > 0 ? 0 : 1;
}
