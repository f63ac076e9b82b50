// VelmoraInstallerUI's start: the time from exec to its first frame on the screen and its peak
// resident memory, beside a bare QWindow that only clears its OpenGL context (the peer: Qt and
// Mesa's own start), on the same display in the same run. A frame is there when the pixel at
// the window's centre leaves the colour it had before the start. Targets: at most 1.0 s and
// 150 MB. Run under xvfb-run as root, with Mesa's llvmpipe, on one core:
//   LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe taskset -c 5 xvfb-run -a \
//     -s '-screen 0 1920x1080x24' build/bench/installer-ui/installer_ui_startup_bench [rounds]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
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

QRgb centrePixel(QScreen* screen) {
    const QRect g = screen->geometry();
    return screen->grabWindow(0, g.width() / 2, g.height() / 2, 1, 1).toImage().pixel(0, 0);
}

Sample measure(QScreen* screen, const std::vector<std::string>& argv, const char* folder) {
    Sample sample;
    const QRgb before = centrePixel(screen);
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (::chdir(folder) != 0) ::_exit(127);
        // Qt's warnings (a swap before the first expose) are not the bench's output.
        if (::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(127);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto deadline = started + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (centrePixel(screen) != before) {
            sample.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            break;
        }
        // Seldom enough to leave the one core to the program under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    sample.peakMb = usage.ru_maxrss / 1024.0;
    // The root window shows again before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char root[] = "/tmp/installer-ui-bench.XXXXXX";
    if (::mkdtemp(root) == nullptr) return 1;
    ::setenv("JV_STATE_ROOT", root, 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();

    std::vector<double> uiSeconds, uiMb, bareSeconds, bareMb;
    for (int i = 0; i < rounds; ++i) {
        const Sample ui = measure(screen, {JV_INSTALLER_UI, "-installer"}, JV_INSTALLER_UI_FOLDER);
        const Sample bare = measure(screen, {JV_BARE_WINDOW}, "/");
        uiSeconds.push_back(ui.seconds);
        uiMb.push_back(ui.peakMb);
        bareSeconds.push_back(bare.seconds);
        bareMb.push_back(bare.peakMb);
    }
    const double us = median(uiSeconds), bs = median(bareSeconds);
    const double um = median(uiMb), bm = median(bareMb);
    std::printf("start to first frame: VelmoraInstallerUI %.3f s, bare QWindow %.3f s, ratio %.2f (target 1.0 s)\n",
                us, bs, us / bs);
    std::printf("peak RSS:             VelmoraInstallerUI %.1f MB, bare QWindow %.1f MB, ratio %.2f (target 150 MB)\n",
                um, bm, um / bm);
    std::system((std::string("rm -rf ") + root).c_str());
    return us > 0 && bs > 0 ? 0 : 1;
}
