// VelmoraInstallerUI's start: the time from exec to its first frame on the screen and its peak
// resident memory, beside a bare QWindow that only clears its OpenGL context (the peer: Qt and
// Mesa's own start), on the same display in the same run. A frame is there when the pixel at
// the window's centre leaves the colour it had before the start. Targets: at most 1.0 s and
// 150 MB. Run under xvfb-run as root, with Mesa's llvmpipe, on one core:
//   LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe taskset -c 5 xvfb-run -a \
//     -s '-screen 0 1920x1080x24' build/bench/installer-ui/installer_ui_startup_bench [rounds]
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ProgramStart.h"

namespace {

QRgb centrePixel(QScreen* screen) {
    const QRect g = screen->geometry();
    return screen->grabWindow(0, g.width() / 2, g.height() / 2, 1, 1).toImage().pixel(0, 0);
}

jvbench::StartSample measure(QScreen* screen, const std::vector<std::string>& argv, const char* folder) {
    const QRgb before = centrePixel(screen);
    // Qt's warnings (a swap before the first expose) are not the bench's output.
    const jvbench::StartSample sample =
        jvbench::measureStart(argv, [&](pid_t) { return centrePixel(screen) != before; }, folder, true);
    // The root window shows again before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sample;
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
        const jvbench::StartSample ui = measure(screen, {JV_INSTALLER_UI, "-installer"}, JV_INSTALLER_UI_FOLDER);
        const jvbench::StartSample bare = measure(screen, {JV_BARE_WINDOW}, "/");
        uiSeconds.push_back(ui.seconds);
        uiMb.push_back(ui.peakMb);
        bareSeconds.push_back(bare.seconds);
        bareMb.push_back(bare.peakMb);
    }
    const double us = jvbench::median(uiSeconds), bs = jvbench::median(bareSeconds);
    const double um = jvbench::median(uiMb), bm = jvbench::median(bareMb);
    std::printf("start to first frame: VelmoraInstallerUI %.3f s, bare QWindow %.3f s, ratio %.2f (target 1.0 s)\n",
                us, bs, us / bs);
    std::printf("peak RSS:             VelmoraInstallerUI %.1f MB, bare QWindow %.1f MB, ratio %.2f (target 150 MB)\n",
                um, bm, um / bm);
    std::system((std::string("rm -rf ") + root).c_str());
    return us > 0 && bs > 0 ? 0 : 1;
}
