#include "ostragui/controller/ControllerClock.h"

namespace {

std::function<QDateTime()>& replacedClock() {
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

QDateTime controllerNow() {
    const std::function<QDateTime()>& clock = replacedClock();
    return clock ? clock().toLocalTime() : QDateTime::currentDateTime();
}

void setControllerClock(std::function<QDateTime()> clock) { replacedClock() = std::move(clock); }
