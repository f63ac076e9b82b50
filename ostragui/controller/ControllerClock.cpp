/*
 * Looks up the clock override afresh on each call, so one set later counts at once; times are
 * whole seconds.
 */
#include "ostragui/controller/ControllerClock.h"

#include "ostragui/controller/ControllerEnvironment.h"

long long controllerCurrentSecs() {
    const ControllerEnvironment& environment = controllerEnvironment();
    return environment.currentSecs ? environment.currentSecs() : QDateTime::currentSecsSinceEpoch();
}

QDateTime controllerNow() { return QDateTime::fromSecsSinceEpoch(controllerCurrentSecs()).toLocalTime(); }
