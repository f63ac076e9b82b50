// The GUI test program's QApplication and the helpers GUI tests share.
#include "ostragui/testsupport/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>

#include "ostragui/engine/JV3DSurfaceFormat.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Keeps the loaded OpenGL driver libraries (Mesa's DRI driver, LLVM) mapped to the end: the
// leak check at exit then names them, so cmake/gui-lsan.supp can match their one-time
// allocations, instead of seeing addresses of an unloaded module.
void pinGraphicsDrivers() {
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // The main program is listed with an empty name, which matches none of the patterns.
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string::npos || name.find("libLLVM") != std::string::npos ||
                name.find("libGLX_mesa") != std::string::npos || name.find("libEGL_mesa") != std::string::npos)
                ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero goes on to the next library; any other value would end the walk.
            return 0;
        },
        nullptr);
}

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        jv3d::setDefaultSurfaceFormat();  // the engine's GL profile, before the application
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        // Must come before the application is destroyed, since that may unload the drivers.
        pinGraphicsDrivers();
        app_.reset();
    }

private:
    // QApplication keeps references to argc and argv, so they are members declared before app_ and
    // outlive it.
    int argc_ = 1;
    char name_[16] = "gui-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// The comma expression turns the registration into a static initialiser, which runs before main.
// GoogleTest owns and deletes the environment.
const bool registered = (::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment), true);

}  // namespace

namespace jvguitest {

// The condition is tested before the time limit, so one that already holds succeeds even with a
// limit of 0.
bool processEventsUntil(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer guard;
    guard.start();
    while (!condition()) {
        if (guard.elapsed() > limitMs) return false;
        // processEvents() can leave deleteLater() objects waiting, so they are deleted here; a
        // condition waiting for one to vanish might otherwise time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void flushEvents() {
    // Handling an event or a deletion can post further ones, so three rounds are made; longer
    // chains may remain.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString keepScreenshot(const QImage& image, const QString& name) {
    const char* folder = std::getenv("JV_GUI_ARTIFACTS");
    // Without the variable, or with a null image, nothing is written and the path is empty, as
    // after a failed save.
    if (!folder || !*folder || image.isNull()) return QString();
    QDir().mkpath(QString::fromLocal8Bit(folder));
    const QString path = QString::fromLocal8Bit(folder) + QStringLiteral("/") + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

QImage grabScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QImage();
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor probe(const QImage& image, int x, int y) {
    // A point outside the image gives an invalid colour, which near() never matches.
    if (!image.valid(x, y)) return QColor();
    return QColor::fromRgba(image.pixel(x, y));
}

// Each channel may differ by up to the tolerance inclusive: 100 and 103 match at 3. Alpha is
// ignored.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::vector<std::uintptr_t> stackingOrder() {
    const jvtest::CommandResult result = jvtest::runCommand("xwininfo -root -children");
    std::vector<std::uintptr_t> ids;
    // Takes only indented lines that begin with a hexadecimal id, which leaves out the heading
    // lines.
    static const std::regex line(R"(^\s+(0x[0-9a-fA-F]+)\s)");
    std::size_t start = 0;
    while (start < result.output.size()) {
        std::size_t end = result.output.find('\n', start);
        if (end == std::string::npos) end = result.output.size();
        const std::string text = result.output.substr(start, end - start);
        std::smatch match;
        if (std::regex_search(text, match, line)) ids.push_back(std::stoull(match[1].str(), nullptr, 16));
        start = end + 1;
    }
    // xwininfo lists the topmost window first, so the result runs from bottom to top.
    std::reverse(ids.begin(), ids.end());
    return ids;
}

}  // namespace jvguitest
