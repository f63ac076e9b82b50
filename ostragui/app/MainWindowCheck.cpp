/*
 * Waits in a nested event loop until the window's scene graph is ready, fails or times out, then
 * derives the result from the window's state, not from which event ended the wait.
 */
#include "ostragui/app/MainWindowCheck.h"

#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <memory>

#include "platform/RenderMode.h"

WindowDrawState waitForWindowToDraw(QQuickWindow& window, int timeoutMs) {
    if (!window.isSceneGraphInitialized()) {
        QEventLoop loop;
        // Both signals may come from the render thread: the loop is left by a queued call.
        const auto done = [&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); };
        const QMetaObject::Connection initialized =
            QObject::connect(&window, &QQuickWindow::sceneGraphInitialized, &loop, done, Qt::DirectConnection);
        const QMetaObject::Connection failed =
            QObject::connect(&window, &QQuickWindow::sceneGraphError, &loop, done, Qt::DirectConnection);
        // The loop is the timer's context, so a timer still pending when the loop is destroyed
        // never fires.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // Checked again after connecting: a scene graph made in between would send no further
        // signal, and the loop would run until the timeout.
        if (!window.isSceneGraphInitialized()) loop.exec();
        QObject::disconnect(initialized);
        QObject::disconnect(failed);
    }
    if (!window.isSceneGraphInitialized()) return WindowDrawState::NoSceneGraph;
    if (window.openglContext() == nullptr && !plat::rendersWithoutOpenGl()) return WindowDrawState::NoOpenGlContext;
    return WindowDrawState::Drawing;
}
