// The force-directed layout: Barnes-Hut repulsion against a double-precision sum, the tree's
// quadrants and twins, springs against python3's single-precision reproduction, integration,
// recovery from a non-finite node, and warm steps without allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <vector>

#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/trackers/PDGraph.h"
#include "platform/testsupport/RunCommand.h"

namespace {
// Off except around the measured steps, so that allocations by setup and by gtest itself stay out
// of the count. Atomic because the replaced operator new serves every thread of the test program.
std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};
}  // namespace

// Counts allocations while a test asks for it.
void* operator new(std::size_t size) {
    if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Replaced together with operator new: the memory comes from malloc, so both delete forms have to
// hand it to free.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form, which the compiler may call when it knows the object's size. The size isn't
// needed, because free finds it itself.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class Layout : public ::testing::Test {
protected:
    // The pool test expects detailed lines that a lower log level could filter out before the
    // capture sees them.
    void SetUp() override { jv3d::maxLogLevel = JV3DLogLevelVerbose; }
    size_t linesStartingWith(const std::string& prefix) {
        // rfind with start position 0 can match only at the beginning of the line, so this is a
        // prefix test that doesn't scan the rest.
        return static_cast<size_t>(std::count_if(log.lines.begin(), log.lines.end(),
                                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    jvguitest::EngineLogCapture log;
};

struct Point {
    float x, y, mass;
};

// Repeatable for a given seed. Coordinates stay within -50 to 50, the box that
// treeAgainstBruteForce gives its tree, so every insert there has to succeed.
std::vector<Point> uniformPoints(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> mass(1.0f, 2.0f);
    std::vector<Point> points;
    // A braced list is evaluated from left to right, so the draws go to x, y and mass in that
    // fixed order.
    for (size_t i = 0; i < count; ++i) points.push_back({coordinate(generator), coordinate(generator), mass(generator)});
    return points;
}

// l2 is the root of summed squared errors over summed squared exact forces, so strongly pushed
// bodies dominate it. median is the relative error of a typical body, which a few bad ones can't
// shift.
struct Errors {
    double l2;
    double median;
};

// Builds one tree from all points, then compares its answer at each point with the direct sum over
// all the others. A smaller theta makes the tree open more cells, at more cost and with less
// error.
Errors treeAgainstBruteForce(const std::vector<Point>& points, float theta) {
    BHTree tree;
    tree.theta = theta;
    tree.reset(-50, -50, 50, 50);
    for (const Point& p : points) EXPECT_TRUE(tree.insert(p.x, p.y, p.mass));
    double errorSquares = 0, exactSquares = 0;
    std::vector<double> relative;
    for (size_t i = 0; i < points.size(); ++i) {
        double ex = 0, ey = 0;
        for (size_t j = 0; j < points.size(); ++j) {
            // A body's distance to itself is 0, and 0 / 0 would turn the whole sum into NaN.
            if (j == i) continue;
            // Widened before the subtraction, so the reference doesn't inherit the
            // single-precision rounding it is meant to measure.
            const double dx = double(points[j].x) - points[i].x;
            const double dy = double(points[j].y) - points[i].y;
            const double d = std::sqrt(dx * dx + dy * dy);
            // The direction dx / d times mass / d^2. A body of mass 2 at dx = 2, dy = 0 adds 2 x 2
            // / 8 = 0.5. The queried body's own mass is no factor here.
            ex += dx * points[j].mass / (d * d * d);
            ey += dy * points[j].mass / (d * d * d);
        }
        float qx = 0, qy = 0;
        // The body is in the tree too, so its mass is passed along for the query to leave its own
        // share out.
        tree.query(points[i].x, points[i].y, points[i].mass, qx, qy);
        const double error = std::hypot(qx - ex, qy - ey);
        errorSquares += error * error;
        exactSquares += ex * ex + ey * ey;
        relative.push_back(error / std::hypot(ex, ey));
    }
    std::sort(relative.begin(), relative.end());
    // With an even count this takes the upper of the two middle values: index 150 of 300. The list
    // must not be empty.
    return {std::sqrt(errorSquares / exactSquares), relative[relative.size() / 2]};
}

}  // namespace

TEST_F(Layout, RepulsionAgreesWithADoublePrecisionSum) {
    const std::vector<Point> points = uniformPoints(300, 121);
    // The theta 0 run sets the floor: what error remains comes from single precision and the
    // tree's own arithmetic, not from merging distant bodies.
    const Errors exact = treeAgainstBruteForce(points, 0.0f);
    EXPECT_LT(exact.l2, 0.01);
    const Errors approximate = treeAgainstBruteForce(points, 1.0f);
    EXPECT_LT(approximate.median, 0.10);
    EXPECT_LT(approximate.l2, 0.05);
    // Opening fewer cells must change the answer: the approximation is in use.
    EXPECT_GT(approximate.l2, exact.l2);
}

TEST_F(Layout, QuadrantTable) {
    // Filled by hand without a tree, so the centre has to be set along with the edges.
    BHQuad cell;
    cell.minX = 0, cell.minY = 0, cell.maxX = 10, cell.maxY = 10, cell.centreX = 5, cell.centreY = 5;
    struct Case {
        float x, y;
        // 0 is small x and small y, 1 large x, 2 large y, 3 both large. -1 means outside the cell;
        // points exactly on its edges still count as inside.
        int quadrant;
    };
    // NaN compares false with everything, so a check that only looks for "below min or above max"
    // would let it through. The table demands -1 for it in either coordinate.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {5, 5, 0}, {5, 7, 2}, {5, 2, 0},   // the vertical centre line belongs to the left half
        {2, 5, 0}, {8, 5, 3},              // the horizontal one: 0 on the left, 3 on the right
        {8, 2, 1}, {8, 8, 3}, {2, 8, 2}, {2, 2, 0},
        {0, 0, 0}, {10, 10, 3}, {10, 0, 1}, {0, 10, 2},
        {-0.1f, 5, -1}, {10.1f, 5, -1}, {5, -0.1f, -1}, {5, 10.1f, -1}, {nan, 5, -1}, {5, nan, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(PDMath::quadrantOf(cell, c.x, c.y), c.quadrant) << c.x << "," << c.y;
}

TEST_F(Layout, TwinsShareOneLeafAndOutOfBoundsFails) {
    BHTree tree;
    tree.reset(-10, -10, 10, 10);
    ASSERT_TRUE(tree.insert(1, 1, 1.0f));
    ASSERT_TRUE(tree.insert(1, 1, 2.0f));
    // Splitting cells can't separate two bodies at the same position, so the second insert adds
    // its mass to the first: 1 + 2 = 3, while the count stays 1.
    ASSERT_EQ(tree.root()->count, 1u);
    ASSERT_NE(tree.root()->body, nullptr);
    EXPECT_FLOAT_EQ(tree.root()->body->mass, 3.0f);
    // On the shared body a query of mass 1 gets (3 - 1) x (centre of mass + jitter in [-0.5, 0.5)).
    float qx = 0, qy = 0;
    tree.query(1, 1, 1.0f, qx, qy);
    // Mass 3 - 1 = 2 times a coordinate between 0.5 and 1.5 gives 1 up to but not including 3.
    EXPECT_GE(qx, 1.0f);
    EXPECT_LT(qx, 3.0f);
    EXPECT_GE(qy, 1.0f);
    EXPECT_LT(qy, 3.0f);
    // The query body of the summed mass feels nothing of itself.
    tree.query(1, 1, 3.0f, qx, qy);
    // qx and qy still held the previous answer, so an exact zero also shows that a query
    // overwrites its outputs instead of adding to them.
    EXPECT_EQ(qx, 0.0f);
    EXPECT_EQ(qy, 0.0f);

    // A second distinct position splits the root: it now counts two bodies and holds none
    // directly.
    ASSERT_TRUE(tree.insert(-5, -5, 1.0f));
    EXPECT_EQ(tree.root()->count, 2u);
    EXPECT_EQ(tree.root()->body, nullptr);
    // x = 11 lies past the edge at 10. The insert reports failure through its result as well as in
    // the log.
    EXPECT_FALSE(tree.insert(11, 0, 1.0f));
    EXPECT_TRUE(log.has("3 BHQuad: out of bounds [11.000000, 0.000000]")) << log.all();
}

TEST_F(Layout, DestroyingATreeEmptiesThePoolsWithOneLine) {
    {
        BHTree tree;
        tree.reset(-10, -10, 10, 10);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(tree.insert(float(i), float(-i), 1.0f));
        tree.reset(-10, -10, 10, 10);  // the five bodies go to the pool
    }
    // 60 bytes for 5 pooled bodies, 12 bytes each. The line appears when the inner scope destroys
    // the tree.
    EXPECT_TRUE(log.has("5 BHNode: BHNode pool size: 5, bytes:60")) << log.all();
    log.lines.clear();
    { BHTree second; }
    // The second tree held no bodies and reports none, so nothing pooled by the first one shows up
    // in its line.
    EXPECT_TRUE(log.has("5 BHNode: BHNode pool size: 0, bytes:0")) << log.all();
}

TEST_F(Layout, SpringsMatchPythonsSinglePrecisionLength) {
    struct Case {
        float distance;
        float stiffness;
    };
    // Lengths at, above and below the rest length of 5, so both pulling and pushing are covered.
    // The stiffness column decides how many links the graph gets below.
    for (const Case c : {Case{5, 40}, Case{10, 20}, Case{5.5f, 40}, Case{3, 40}}) {
        std::ostringstream command;
        command << "python3 " << JV_SOURCE_DIR << "/ostragui/tests/trackers/spring_peer.py " << c.distance << " " << c.stiffness;
        // Runs once per case and needs python3 on the path. The script prints the length first and
        // the expected force on node a second.
        const auto peer = jvtest::runCommand(command.str());
        ASSERT_EQ(peer.exitCode, 0);
        std::istringstream answer(peer.output);
        float length = 0, expected = 0;
        answer >> length >> expected;
        // fastLength takes the squared distance, not the distance.
        EXPECT_FLOAT_EQ(PDMath::fastLength(c.distance * c.distance), length);

        PDGraph graph(100);
        // Both nodes lie on the x axis, so the force has no y part. A stretched spring gives a a
        // negative fx, a compressed one a positive fx.
        PDNode* a = graph.addNode(c.distance, 0);
        PDNode* b = graph.addNode(0, 0);
        graph.addLink(a, b, nullptr);
        // k 20 comes from a busy end: give a eight more links to far nodes that pull nothing sideways.
        if (c.stiffness == 20) {
            for (int i = 0; i < 8; ++i) graph.addLink(a, graph.addNode(c.distance + 5.0078f, 0), nullptr);
            for (PDLink* link : graph.links()) (void)link;
        }
        graph.applySprings();
        if (c.stiffness == 20) {
            // Only the first link's share reaches b.
            EXPECT_NEAR(b->fx, -expected, std::fabs(expected) * 1e-5);
        } else {
            // With both masses at 1 the two ends get equal and opposite forces. The small absolute
            // term keeps the tolerance above zero for a tiny expected force.
            EXPECT_NEAR(a->fx, expected, std::fabs(expected) * 1e-5 + 1e-9);
            EXPECT_NEAR(b->fx, -expected, std::fabs(expected) * 1e-5 + 1e-9);
        }
        EXPECT_EQ(a->fy, 0.0f);
    }
    // Five apart still pulls: the fast length is 5.0078, where sqrtf would give exactly 5.
    PDGraph graph(100);
    PDNode* a = graph.addNode(5, 0);
    PDNode* b = graph.addNode(0, 0);
    graph.addLink(a, b, nullptr);
    graph.applySprings();
    EXPECT_NEAR(a->fx, -0.0965, 0.001);
}

TEST_F(Layout, BusyNodesAlternateStiffnessAndMassesDivideAsGiven) {
    // Nine links on one hub make it busy. The leaves share one position, so their forces can
    // differ only through stiffness.
    PDGraph graph(100);
    PDNode* hub = graph.addNode(0, 0);
    std::vector<PDNode*> leaves;
    for (int i = 0; i < 9; ++i) {
        leaves.push_back(graph.addNode(10, 0));
        graph.addLink(hub, leaves.back(), nullptr);
    }
    graph.applySprings();
    // Link 1 (odd) has k 20, link 2 (even) k 40; each leaf feels F / hub.mass / -leaf.mass.
    EXPECT_NEAR(leaves[0]->fx, -100.155f, 0.01f);
    // With d about 10.0155, k 40 gives 40 x 5.0155 x 10 / 10.0155 = 200.31, and k 20 gives half of
    // that.
    EXPECT_NEAR(leaves[1]->fx, -200.31f, 0.02f);
    EXPECT_NEAR(leaves[2]->fx, -100.155f, 0.01f);

    PDGraph weighted(100);
    PDNode* a = weighted.addNode(0, 0, 2.0f);
    PDNode* b = weighted.addNode(10, 0, 4.0f);
    weighted.addLink(a, b, nullptr);
    weighted.applySprings();
    // Uses the layout's own length function, so this part checks only how the force is divided,
    // not the error of the length.
    const float d = PDMath::fastLength(100.0f);
    const float force = -10.0f / d * 40.0f * (5.0f - d);  // dx = -10
    EXPECT_NEAR(a->fx, force / 2.0f, 0.01f);
    // The second end is divided by both masses: a force near 200.31 gives a 100.16, but b only
    // 200.31 / 2 / -4 = -25.04.
    EXPECT_NEAR(b->fx, force / 2.0f / -4.0f, 0.01f);
}

TEST_F(Layout, IntegrationClampsDampsAndStopsSlowNodes) {
    struct Case {
        float vx, fx;
        float expectedVx;  // after one integration with damping 0.95 and dt 0.03
    };
    const Case cases[] = {
        {0.2f, 0, 0},                          // 0.95 x 0.04 is under 0.05: stops outright
        {0.5f, 0, 0.5f * 0.95f * 0.25f},       // slow: damped by |v|^2
        {3.0f, 0, 3.0f * 0.95f},               // fast: damped by 0.95
        {0, 1000.0f, 2.0f * 0.95f},            // acceleration clamped to 2
        {0, -1000.0f, -2.0f * 0.95f},
    };
    for (const Case& c : cases) {
        PDGraph graph(100);
        PDNode* node = graph.addNode(3, 4);
        node->vx = c.vx;
        node->fx = c.fx;
        // The clamped acceleration enters the velocity whole, not multiplied by dt: 0 + 2, then x
        // 0.95 = 1.9.
        graph.integrate(0.03f);
        EXPECT_NEAR(node->vx, c.expectedVx, std::fabs(c.expectedVx) * 0.01f + 1e-6f) << c.vx << " " << c.fx;
        // The move uses the velocity after damping: 3 + 1.9 x 0.03 = 3.057 in the clamped case.
        EXPECT_NEAR(node->x, 3 + node->vx * 0.03f, 1e-5f);
        // Integration clears the forces, because springs and repulsion add to them and the next
        // step has to start from zero.
        EXPECT_EQ(node->fx, 0.0f);
        // Bounds start at the origin and take the position before the move.
        EXPECT_EQ(graph.minX, 0.0f);
        EXPECT_EQ(graph.maxX, 3.0f);
        EXPECT_EQ(graph.maxY, 4.0f);
    }
}

TEST_F(Layout, AFixedCentreAloneNeverMoves) {
    PDGraph graph(100);
    PDNode* centre = graph.addNode(0, 0);
    centre->mass = 2.0f;
    graph.setFixed(centre, true);
    for (int i = 0; i < 10; ++i) graph.step(0.03f);
    EXPECT_EQ(centre->x, 0.0f);
    EXPECT_EQ(centre->y, 0.0f);
    // Compared with the function's own answer for 0, since an approximate length need not give
    // exactly 0.
    EXPECT_EQ(graph.lastMotion(), PDMath::fastLength(0));
    EXPECT_EQ(graph.displacementX, 0.0f);
    EXPECT_EQ(graph.displacementY, 0.0f);
}

TEST_F(Layout, ANonFiniteNodeReturnsToItsLastPositionAndRepulsionGoesOn) {
    PDGraph graph(100);
    PDNode* centre = graph.addNode(0, 0, 2.0f);
    graph.setFixed(centre, true);
    std::mt19937 generator(82);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    for (int i = 0; i < 40; ++i) graph.addLink(centre, graph.addNode(coordinate(generator), coordinate(generator)), nullptr);
    // Gives each node a finite last position to go back to before one is damaged.
    for (int i = 0; i < 10; ++i) graph.step(0.03f);
    PDNode* victim = graph.nodes()[7];
    const float beforeX = victim->x, beforeY = victim->y;
    victim->x = std::numeric_limits<float>::quiet_NaN();
    // The velocity is broken as well: restoring only the position would send y to infinity at the
    // next move.
    victim->vy = std::numeric_limits<float>::infinity();

    // Left alone, the tree refuses the node and the step runs springs only.
    EXPECT_FALSE(graph.applyRepulsion());
    EXPECT_TRUE(log.has("2 PDGraph: something is wrong, aborting. Node out of bounds?")) << log.all();
    // The aborted pass may already have pushed some nodes, and integrate, which normally clears
    // forces, hasn't run.
    for (PDNode* node : graph.nodes()) node->fx = node->fy = 0;
    log.lines.clear();

    graph.step(0.03f);
    // The old position is restored before integration, so the node ends one ordinary move away
    // from it.
    EXPECT_FLOAT_EQ(victim->x, beforeX + victim->vx * 0.03f);
    EXPECT_NEAR(victim->y, beforeY, 1.0f);
    for (int i = 0; i < 999; ++i) graph.step(0.03f);
    for (PDNode* node : graph.nodes()) {
        EXPECT_TRUE(std::isfinite(node->x) && std::isfinite(node->y));
        EXPECT_TRUE(std::isfinite(node->vx) && std::isfinite(node->vy));
    }
    // One warning over 1000 steps: the node was repaired once and didn't go bad again. No abort
    // line means repulsion wasn't refused in any of them.
    EXPECT_EQ(linesStartingWith("3 PDGraph: node with a non-finite position"), 1u) << log.all();
    EXPECT_EQ(linesStartingWith("2 PDGraph: something is wrong"), 0u) << log.all();
    EXPECT_TRUE(std::isfinite(graph.lastMotion()));
}

TEST_F(Layout, WarmStepsAllocateNothing) {
    PDGraph graph(100);
    PDNode* centre = graph.addNode(0, 0, 2.0f);
    graph.setFixed(centre, true);
    std::mt19937 generator(300);
    std::uniform_real_distribution<float> coordinate(-40.0f, 40.0f);
    std::vector<PDNode*> sites;
    // The graph gets 301 nodes in all: the centre, 30 sites, and 270 leaves spread by i % 30, nine
    // to each site.
    for (int i = 0; i < 30; ++i) {
        sites.push_back(graph.addNode(coordinate(generator), coordinate(generator)));
        graph.addLink(centre, sites.back(), nullptr);
    }
    for (int i = 0; i < 270; ++i)
        graph.addLink(sites[i % sites.size()], graph.addNode(coordinate(generator), coordinate(generator)), nullptr);
    // The warm-up lets pools and buffers grow to what this graph needs. Without it the first
    // steps' growth would be counted.
    for (int i = 0; i < 20; ++i) graph.step(0.03f);
    allocations = 0;
    countAllocations = true;
    for (int i = 0; i < 3; ++i) graph.step(0.03f);
    // Switched off before the checks, because gtest may allocate while it evaluates or reports
    // them.
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(graph.lastMotion(), 0.0f);  // the steps did move the graph
}
