#pragma once
// The GUI's command line: each argument logged, then the four switches (-m, -r, -warp,
// -software) matched whole and case-sensitively, in argument order, so the later of -warp
// and -software wins. GUI thread, during start-up.
#include <functional>
#include <string>
#include <vector>

struct StartupSwitches {
    bool restart = false;    // -r: relaunched after a service restart or a render fallback
    bool minimized = false;  // -m: started at logon
};

// How long -r waits for the old process to end.
constexpr int kRelaunchWaitMs = 5000;

// Walks `arguments` (the program path first): -m sets DrawingHelper's start-minimized flag,
// -r calls `sleepMs` with kRelaunchWaitMs where it stands, -warp / -software set the
// rendering-error handler's mode.
StartupSwitches applyStartupSwitches(const std::vector<std::string>& arguments,
                                     const std::function<void(int)>& sleepMs);
