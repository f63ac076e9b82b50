#pragma once
// Wall-clock reads of the GUI services (download validators, retry times, telemetry timing).
// Tests pin the clock to a fixed value; the services read it on any thread.
#include <cstdint>

namespace ServiceClock {

// Milliseconds and whole seconds since 1970-01-01 UTC.
int64_t nowMs();
int64_t nowSeconds();

// Tests: from now on every read answers `ms` (until cleared).
void setFixedMsForTesting(int64_t ms);
void clearFixedForTesting();

}  // namespace ServiceClock
