#pragma once
// The controller's one clock: seconds since the epoch (UTC) from
// `ControllerEnvironment::currentSecs` when a test set it, else the system's. The frequency
// limits, the survey delay and the periodic checks all read it, so a test that holds the
// clock fixed holds it for all of them. GUI thread.
#include <QDateTime>

// Seconds since the epoch (UTC).
long long controllerCurrentSecs();
// The same second as local time, for the limits kept as date-times.
QDateTime controllerNow();
