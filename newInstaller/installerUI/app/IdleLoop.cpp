/*
 * Drives drawing and then time-based updates from one repeating timer, measuring elapsed time with
 * a replaceable clock.
 */
#include "newInstaller/installerUI/app/IdleLoop.h"

#include "newInstaller/installerUI/app/OpenGLWindow.h"
#include "newInstaller/installerUI/toolkit/Updateable.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLScene.h"

IdleLoop::IdleLoop(COpenGLWindow* window, Clock clock)
    : window(window), clock(clock ? std::move(clock) : Clock(&OpenGLScene::monotonicMilliseconds)) {
    timer.setInterval(2);
    connect(&timer, &QTimer::timeout, this, [this] { step(); });
}

void IdleLoop::start() { timer.start(); }

void IdleLoop::step() {
    if (window) window->renderIdle();
    const std::uint64_t now = clock();
    // The clock is read after drawing, so drawing time counts too: 5000 then 5016 gives 0.016
    // seconds.
    const float seconds = previous ? float(now - *previous) / 1000.0f : 0.0f;
    previous = now;
    UpdateableManager::instance().update(seconds);
}
