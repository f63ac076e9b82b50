// Timing helpers of the update benchmarks: the fastest of three runs, and commands run
// through the shell the same way for every side.
#ifndef JV_BENCH_UPDATE_TIMING_H
#define JV_BENCH_UPDATE_TIMING_H

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace updatebench {

// Seconds of the fastest of three runs, or -1 when a run fails.
inline double seconds_of(const std::function<bool()> &run)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int k = 0; k < 3; k++) {
        auto start = Clock::now();
        if (!run())
            return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

inline bool sh(const std::string &command) { return system(command.c_str()) == 0; }

} // namespace updatebench

#endif
