// jvdiag_32's windowed start: the time from exec to its welcome page on the screen and its peak
// resident memory, beside a bare QWidget window of the page's size (the peer: Qt's own start),
// on the same display in the same run; then the processor time each takes while its page waits.
// The page is there when the pixel at the screen's centre (both windows are centred) leaves the
// black of the root. Targets: at most 1.0 s and 150 MB. Run as root (the tool asks for
// elevation otherwise) under xvfb-run with a black root:
//   taskset -c 2-7 xvfb-run -a -s '-screen 0 1280x1024x24 -br' build/bench/jvdiag/jvdiag_window_bench
// with optional [rounds [jvdiag_32]] (another jvdiag_32, e.g. of an older build, in place of this
// build's).
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ProgramStart.h"

namespace {

QRgb centrePixel(QScreen* screen) {
    const QRect g = screen->geometry();
    return screen->grabWindow(0, g.width() / 2, g.height() / 2, 1, 1).toImage().pixel(0, 0);
}

jvbench::StartSample measure(QScreen* screen, const std::vector<std::string>& argv) {
    const QRgb before = centrePixel(screen);
    const jvbench::StartSample sample =
        jvbench::measureStart(argv, [&](pid_t) { return centrePixel(screen) != before; }, "/", true);
    // The root shows again before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sample;
}

// The processor time (user and system) of a process so far, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// The program's processor time in milliseconds per second while its first page waits.
double idleCpu(QScreen* screen, const std::string& program) {
    const QRgb before = centrePixel(screen);
    double perSecond = -1;
    jvbench::measureStart(
        {program},
        [&](pid_t pid) {
            if (centrePixel(screen) == before) return false;
            std::this_thread::sleep_for(std::chrono::seconds(1));  // past the first paint
            const long start = cpuTicks(pid);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            perSecond = (cpuTicks(pid) - start) * 1000.0 / ::sysconf(_SC_CLK_TCK) / 3;
            return true;
        },
        "/", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return perSecond;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string program = argc > 2 ? argv[2] : JV_JVDIAG;
    char root[] = "/tmp/jvdiag-window-bench.XXXXXX";
    if (::mkdtemp(root) == nullptr) return 1;
    ::setenv("JV_STATE_ROOT", root, 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();

    std::vector<double> toolSeconds, toolMb, bareSeconds, bareMb;
    for (int i = 0; i < rounds; ++i) {
        const jvbench::StartSample tool = measure(screen, {program});
        const jvbench::StartSample bare = measure(screen, {JV_BARE_WINDOW});
        std::printf("round %d: jvdiag_32 %.3f s %.1f MB, bare window %.3f s %.1f MB\n", i + 1, tool.seconds,
                    tool.peakMb, bare.seconds, bare.peakMb);
        toolSeconds.push_back(tool.seconds);
        toolMb.push_back(tool.peakMb);
        bareSeconds.push_back(bare.seconds);
        bareMb.push_back(bare.peakMb);
    }
    const double ts = jvbench::median(toolSeconds), bs = jvbench::median(bareSeconds);
    const double tm = jvbench::median(toolMb), bm = jvbench::median(bareMb);
    std::printf("start to first page: jvdiag_32 %.3f s, bare window %.3f s, ratio %.2f (target 1.0 s)\n", ts, bs,
                ts / bs);
    std::printf("peak RSS:            jvdiag_32 %.1f MB, bare window %.1f MB, ratio %.2f (target 150 MB)\n", tm, bm,
                tm / bm);
    std::printf("idle, first page up:  jvdiag_32 %.0f ms/s, bare window %.0f ms/s of processor time\n",
                idleCpu(screen, program), idleCpu(screen, JV_BARE_WINDOW));
    std::system((std::string("rm -rf ") + root).c_str());
    return ts > 0 && bs > 0 ? 0 : 1;
}
