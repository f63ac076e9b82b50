#pragma once
// The progress report of a diagnostics run: which phase, how many units are done and how
// many there are. Called on the thread that runs the task manager.
#include <functional>

namespace jvdiag {

enum class ProgressPhase { Tasks = 0, Compressing = 1 };

using ProgressCallback = std::function<void(ProgressPhase phase, unsigned processed, unsigned added)>;

}  // namespace jvdiag
