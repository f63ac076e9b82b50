#pragma once
// The wall clock behind the controller's frequency limits (error dialogs, repeated backend
// messages). Tests replace it to step through minutes without waiting. GUI thread.
#include <QDateTime>

#include <functional>

// Local time now: the replaced clock's when one is set, else the system's.
QDateTime controllerNow();
// An empty function brings back the system clock.
void setControllerClock(std::function<QDateTime()> clock);
