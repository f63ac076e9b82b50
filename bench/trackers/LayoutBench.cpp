// A warm layout step (Barnes-Hut repulsion) against the same step with a float brute-force
// repulsion, at 300 and 3,000 linked nodes. Prints each ratio tree/brute-force and fails when
// it is above the target: 1.25 at 300 nodes, 0.3 at 3,000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/trackers/PDGraph.h"

namespace {

// Builds a two-level star of exactly `count` nodes: a fixed centre, count / 10 sites linked to it,
// and the rest dealt to the sites in turn. For 300 that is 1 + 30 + 269. Seeding with `count`
// gives both benchmarks the same start. `count` must be at least 10, since the modulo below
// divides by the number of sites.
std::unique_ptr<PDGraph> linkedGraph(int count) {
    auto graph = std::make_unique<PDGraph>(100);
    PDNode* centre = graph->addNode(0, 0, 2.0f);
    graph->setFixed(centre, true);
    std::mt19937 generator(static_cast<unsigned>(count));
    std::uniform_real_distribution<float> coordinate(-60.0f, 60.0f);
    std::vector<PDNode*> sites;
    const int siteCount = count / 10;
    for (int i = 0; i < siteCount; ++i) {
        sites.push_back(graph->addNode(coordinate(generator), coordinate(generator)));
        graph->addLink(centre, sites.back(), nullptr);
    }
    for (int i = siteCount + 1; i < count; ++i)
        graph->addLink(sites[static_cast<size_t>(i) % sites.size()],
                       graph->addNode(coordinate(generator), coordinate(generator)), nullptr);
    // Ten steps outside the timed loop, so timing starts from a graph already in motion.
    for (int i = 0; i < 10; ++i) graph->step(0.03f);
    return graph;
}

// Adds to fx and fy, so it belongs after applySprings and before integrate. It visits every
// ordered pair: 300 nodes cost 89,700 inner rounds, 3,000 nodes 8,997,000.
void bruteForceRepulsion(PDGraph& graph) {
    const auto& nodes = graph.nodes();
    for (PDNode* node : nodes) {
        float rx = 0, ry = 0;
        for (PDNode* other : nodes) {
            if (other == node) continue;
            const float dx = other->x - node->x;
            const float dy = other->y - node->y;
            float d = PDMath::fastLength(dx * dx + dy * dy);
            float cube = d * d * d;
            // Nodes at the same spot would give 0 / 0, a NaN that spreads through the forces; with
            // this floor they add 0.
            if (cube == 0) cube = 1.1920929e-07f;
            rx += dx * other->mass / cube;
            ry += dy * other->mass / cube;
        }
        // rx points towards the other nodes, so the minus turns it into a push away. The second
        // term pulls towards the origin: x = 40 adds -10.
        node->fx += -graph.repulsion * rx - 0.25f * node->x;
        node->fy += -graph.repulsion * ry - 0.25f * node->y;
    }
}

void treeStep(benchmark::State& state) {
    auto graph = linkedGraph(static_cast<int>(state.range(0)));
    for (auto _ : state) graph->step(0.03f);
}

void bruteForceStep(benchmark::State& state) {
    auto graph = linkedGraph(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        graph->applySprings();
        bruteForceRepulsion(*graph);
        graph->integrate(0.03f);
    }
}

BENCHMARK(treeStep)->Arg(300)->Arg(3000);
BENCHMARK(bruteForceStep)->Arg(300)->Arg(3000);

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keyed by full name, such as "treeStep/300"; a later run of the same name overwrites the
        // earlier.
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    jv3d::logCallback = [](JV3DLogLevel, const char*, const char*) {};
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool ok = true;
    for (const auto& [size, limit] : {std::pair<const char*, double>{"300", 1.25}, {"3000", 0.3}}) {
        const double tree = reporter.times["treeStep/" + std::string(size)];
        const double brute = reporter.times["bruteForceStep/" + std::string(size)];
        // A benchmark left out by a filter reads as 0 from the map, so its size is skipped and
        // cannot fail the run.
        if (tree <= 0 || brute <= 0) continue;
        const double ratio = tree / brute;
        std::printf("ratio tree/brute-force at %s nodes: %.3f (target at most %.2f)\n", size, ratio, limit);
        // One miss is enough: 0.35 at 3,000 nodes makes the exit code 1, whatever the other size
        // gave.
        ok = ok && ratio <= limit;
    }
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
