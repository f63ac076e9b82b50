// Console reporter that, after the usual table, prints how fast one benchmark ran against
// another of the same run: ratio = their time per iteration / ours (above 1: ours faster),
// from the fastest repetition of each. Real time by default; CPU time on request, for
// single-threaded pairs on a machine so loaded that waiting for a core swamps the work.
// Use from a benchmark's own main():
//   RatioReporter reporter({{"BM_Ours", "BM_Theirs", "what"}});
//   benchmark::RunSpecifiedBenchmarks(&reporter);
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string ours;
        std::string theirs;
        std::string what;
    };
    enum class Clock { Real, Cpu };
    explicit RatioReporter(std::vector<Pair> pairs, Clock clock = Clock::Real)
        : pairs_(std::move(pairs)), clock_(clock)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // With --benchmark_repetitions the fastest repetition counts: on a shared
                // machine the others mostly measure the neighbours.
                const double t = clock_ == Clock::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
                auto it = seconds_.find(run.benchmark_name());
                if (it == seconds_.end() || t < it->second) seconds_[run.benchmark_name()] = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &p : pairs_) {
            auto ours = seconds_.find(p.ours);
            auto theirs = seconds_.find(p.theirs);
            if (ours != seconds_.end() && theirs != seconds_.end() && ours->second > 0) {
                std::printf("%s: %s %.3g vs %s %.3g per iteration, speed ratio %.2f\n", p.what.c_str(),
                            p.ours.c_str(), ours->second, p.theirs.c_str(), theirs->second,
                            theirs->second / ours->second);
            }
        }
    }

private:
    std::vector<Pair> pairs_;
    Clock clock_;
    std::map<std::string, double> seconds_;
};
