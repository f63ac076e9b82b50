#pragma once
// What a started child writes to its standard output, read until it ends by itself, the stop
// event is set or its time runs out; then its whole process group is killed. Used by the run
// task and the event log export, whose programs may hang: a stop must end them at once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "platform/WinTypes.h"

namespace plat {
struct SpawnedProcess;
}

namespace jvdiag {

enum class ChildEnd { Exited, Stopped, TimedOut };

// `process` was started with a stdout pipe in a process group of its own. `sink` gets every
// chunk as it comes; `onTimeout` runs before the kill when the deadline passes. The child is
// reaped on return; `exitCode` gets its code (1 after the kill).
ChildEnd readChildOutput(plat::SpawnedProcess& process, plat::HANDLE stopEvent,
                         std::optional<std::chrono::steady_clock::time_point> deadline,
                         const std::function<void(const char*, std::size_t)>& sink,
                         const std::function<void()>& onTimeout = nullptr, plat::DWORD* exitCode = nullptr);

}  // namespace jvdiag
