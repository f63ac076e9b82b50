// Times two sides of a comparison in adjacent blocks of the same work, taking turns at going
// first, so that a burst of the host's own load lands on both sides of a pair rather than on
// one benchmark of a run. Each pair gives one ratio (their time / ours, above 1: ours faster);
// the run reports the median ratio and each side's median block.
//   PairedBlocks pairs;
//   for (auto _ : state) pairs.measure([&] { ours(); }, [&] { theirs(); });
//   pairs.report(state, itemsPerBlock);
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

class PairedBlocks {
public:
    template <class Ours, class Theirs>
    void measure(Ours&& ours, Theirs&& theirs)
    {
        double oursNs, theirsNs;
        if (oursFirst_) {
            oursNs = timeNs(ours);
            theirsNs = timeNs(theirs);
        } else {
            theirsNs = timeNs(theirs);
            oursNs = timeNs(ours);
        }
        oursFirst_ = !oursFirst_;
        ours_.push_back(oursNs);
        theirs_.push_back(theirsNs);
        ratios_.push_back(theirsNs / oursNs);
    }

    // Counters: ours_ns and theirs_ns per item (median block), ratio (median pair). The
    // benchmark's own time per iteration is both blocks of a pair.
    void report(benchmark::State& state, std::size_t itemsPerBlock) const
    {
        if (ratios_.empty()) return;
        state.counters["ours_ns"] = median(ours_) / static_cast<double>(itemsPerBlock);
        state.counters["theirs_ns"] = median(theirs_) / static_cast<double>(itemsPerBlock);
        state.counters["ratio"] = median(ratios_);
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * itemsPerBlock));
    }

private:
    template <class Block>
    static double timeNs(Block& block)
    {
        const auto start = std::chrono::steady_clock::now();
        block();
        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }

    static double median(std::vector<double> values)
    {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    bool oursFirst_ = true;
    std::vector<double> ours_, theirs_, ratios_;
};
