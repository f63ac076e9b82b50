#include "ostragui/app/WindowHeapRelease.h"

#include <malloc.h>

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWindow>

#include <utility>

WindowHeapRelease::WindowHeapRelease(std::function<void()> trim, QObject* parent)
    : QObject(parent), trim_(trim ? std::move(trim) : [] { ::malloc_trim(0); }) {}

bool WindowHeapRelease::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PlatformSurface && watched->isWindowType() &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
        // A surface made again after a close must not connect twice.
        connect(watched, &QObject::destroyed, this, &WindowHeapRelease::windowDestroyed, Qt::UniqueConnection);
    }
    return QObject::eventFilter(watched, event);
}

void WindowHeapRelease::windowDestroyed() {
    // destroyed() comes before the window's children go: the trim waits for the event loop.
    if (trimQueued_) return;
    trimQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        trimQueued_ = false;
        trim_();
    });
}
