// Median frame time of the spinning globe against a bare Qt Quick Rectangle scene (kept
// turning so it renders continuously) in the same 500 x 500 window, same run, threaded render
// loop. A third scene, the globe's item shape painting nothing, is the floor that Qt's
// painted-item pass (the item's framebuffer, the composite of its texture) costs on its own.
// The painted items are asked for their next frame as each one is swapped, as the rectangle's
// animation does (the globe's own 20 ms tick would otherwise set the pace and hide its cost).
// The frame time is the interval between two swaps, what the user sees; the render thread's
// own work per frame (synchronisation to swap) is printed beside it. The scenes alternate
// over twelve rounds. Exits 1 when the globe's frames take more than 1.5 times as long as the
// rectangle's. Run under xvfb-run (Mesa llvmpipe); numbers from a release build.
#include <QAbstractEventDispatcher>
#include <QBasicTimer>
#include <QGuiApplication>
#include <QQuickPaintedItem>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "ostragui/engine/JV3DSurfaceFormat.h"
#include "ostragui/engine/host/JV3DHostCallbacks.h"
#include "ostragui/globe/HLXGlobeView.h"

namespace {

constexpr double kTargetRatio = 1.5;
constexpr int kWarmupFrames = 30;
constexpr int kMeasuredFrames = 100;
constexpr int kRounds = 12;  // alternating scenes, four each

enum Scene { kRectangle, kFloor, kGlobe, kSceneCount };
const char* const kSceneNames[kSceneCount] = {"rectangle", "floor", "globe"};
const char* const kScenes[kSceneCount] = {
    "import QtQuick 2.9\nRectangle { anchors.fill: parent; color: 'black'\n"
    "  Rectangle { width: 300; height: 300; anchors.centerIn: parent; color: 'white'\n"
    "    RotationAnimation on rotation { from: 0; to: 360; duration: 30000; loops: Animation.Infinite } } }\n",
    // The empty painted item is added from C++ (it needs no QML type).
    "import QtQuick 2.9\nRectangle { anchors.fill: parent; color: 'black' }\n",
    "import QtQuick 2.9\nimport Ostra 1.0\nRectangle { anchors.fill: parent; color: 'black'\n"
    "  HLXGlobeView { anchors.fill: parent; globeBorderColor: Qt.rgba(1, 1, 1, 0.25); globeBorderWidth: 0.75 } }\n",
};

// The globe view's item shape without the globe: same render target at the same device-pixel
// size, not opaque, default fill, and the same 20 ms frame requests (they also pace its frames).
// Xvfb's screens have a ratio of 1, so the node needs no scale.
class EmptyPaintedItem : public QQuickPaintedItem {
public:
    explicit EmptyPaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
        setRenderTarget(QQuickPaintedItem::InvertedYFramebufferObject);
        setSize(parent->size());
        const qreal ratio = parent->window() ? parent->window()->effectiveDevicePixelRatio() : 1.0;
        setContentsSize(QSize(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio)));
        frameTimer_.start(20, this);
    }
    void paint(QPainter*) override {}

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == frameTimer_.timerId()) update();
    }

private:
    QBasicTimer frameTimer_;
};

using Clock = std::chrono::steady_clock;

class FrameTimer {
public:
    explicit FrameTimer(QQuickWindow* window) {
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window,
                         [this] { start_ = Clock::now(); }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            if (recording_) {
                work_.push_back(std::chrono::duration<double, std::micro>(now - start_).count());
                if (lastSwap_ != Clock::time_point()) intervals_.push_back(std::chrono::duration<double, std::micro>(now - lastSwap_).count());
                lastSwap_ = now;
            }
            ++frames_;
            if (QAbstractEventDispatcher* gui = QAbstractEventDispatcher::instance(qApp->thread())) gui->wakeUp();
        }, Qt::DirectConnection);
    }
    void record(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        recording_ = on;
        lastSwap_ = Clock::time_point();
    }
    int frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    // (intervals, work) recorded since the last call.
    std::pair<std::vector<double>, std::vector<double>> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::pair<std::vector<double>, std::vector<double>> out;
        out.first.swap(intervals_);
        out.second.swap(work_);
        return out;
    }

private:
    std::mutex mutex_;
    Clock::time_point start_;  // render thread only
    Clock::time_point lastSwap_;
    std::vector<double> intervals_;
    std::vector<double> work_;
    bool recording_ = false;
    int frames_ = 0;
};

// Sleeps between events: a GUI thread spinning on processEvents took a whole core from the
// rasteriser's threads, the globe's frames more than the rectangle's. Each swap wakes it.
bool waitFrames(FrameTimer& timer, int count) {
    const int target = timer.frames() + count;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    QTimer tick;  // a deadline check even if frames stop
    tick.start(1000);
    while (timer.frames() < target) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QSG_RENDER_LOOP", "threaded", 1);
    jv3d::setDefaultSurfaceFormat();
    QGuiApplication app(argc, argv);
    setupJV3DHostCallbacks(false);
    jv3d::logCallback = [](JV3DLogLevel level, const char* tag, const char* text) {
        if (level <= JV3DLogLevelError) std::fprintf(stderr, "%s: %s\n", tag, text);
    };
    qmlRegisterType<HLXGlobeView>("Ostra", 1, 0, "HLXGlobeView");

    QQmlEngine engine;
    QQuickWindow window;
    window.resize(500, 500);
    FrameTimer timer(&window);
    window.show();

    std::vector<double> intervals[kSceneCount], work[kSceneCount];
    // Rectangle, floor, globe, rectangle ...: drift in the machine's load hits all alike.
    for (int round = 0; round < kRounds; ++round) {
        const int scene = round % kSceneCount;
        QQmlComponent component(&engine);
        component.setData(kScenes[scene], QUrl());
        QQuickItem* item = qobject_cast<QQuickItem*>(component.create());
        if (!item) {
            std::fprintf(stderr, "%s: %s\n", kSceneNames[scene], qPrintable(component.errorString()));
            return 2;
        }
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(500, 500));
        if (scene == kFloor) new EmptyPaintedItem(item);
        if (QQuickPaintedItem* painted = item->findChild<QQuickPaintedItem*>())
            QObject::connect(&window, &QQuickWindow::frameSwapped, painted, &QQuickItem::update, Qt::QueuedConnection);
        if (!waitFrames(timer, kWarmupFrames)) return 2;
        timer.record(true);
        if (!waitFrames(timer, kMeasuredFrames)) return 2;
        timer.record(false);
        const auto taken = timer.take();
        intervals[scene].insert(intervals[scene].end(), taken.first.begin(), taken.first.end());
        work[scene].insert(work[scene].end(), taken.second.begin(), taken.second.end());
        delete item;
        QCoreApplication::processEvents();
    }
    double frame[kSceneCount];
    for (int scene = 0; scene < kSceneCount; ++scene) frame[scene] = median(intervals[scene]);
    auto ratio = [&frame](Scene a, Scene b) { return frame[b] > 0 ? frame[a] / frame[b] : 0; };
    const double target = ratio(kGlobe, kRectangle);
    std::printf("median frame time: rectangle %.0f us, floor %.0f us, globe %.0f us\n", frame[kRectangle],
                frame[kFloor], frame[kGlobe]);
    std::printf("ratios: globe/rectangle %.2f (target <= %.2f), floor/rectangle %.2f, globe/floor %.2f\n", target,
                kTargetRatio, ratio(kFloor, kRectangle), ratio(kGlobe, kFloor));
    std::printf("median render-thread work: rectangle %.0f us, floor %.0f us, globe %.0f us\n", median(work[kRectangle]),
                median(work[kFloor]), median(work[kGlobe]));
    return target > 0 && target <= kTargetRatio ? 0 : 1;
}
