#pragma once
// The trackers graph's force-directed layout: points with position, velocity and mass, springs
// between them, and charge repulsion through a Barnes-Hut quadtree rebuilt every step from
// process-wide pools (a warm step allocates nothing). The graph takes no lock of its own: its
// owner serialises every call (the graph view's mutex); the pools and free lists are locked.
#include <cstdint>
#include <mutex>
#include <vector>

struct PDNode {
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    float fx = 0, fy = 0;
    uint32_t links = 0;
    bool fixed = false;
    float mass = 1.0f;
    // Where the node last was with a finite state, for recovery from a non-finite one.
    float lastFiniteX = 0, lastFiniteY = 0;
    bool reportedNotFinite = false;
};

struct PDLink {
    PDNode* a = nullptr;
    PDNode* b = nullptr;
    void* userData = nullptr;  // the view's line entity; never read here
};

struct BHNode {
    float mass = 1.0f;
    float x = 0, y = 0;
};

struct BHQuad {
    BHQuad* children[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t count = 0;
    float centreX = 0, centreY = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    float massX = 0, massY = 0;  // centre of mass
    float mass = 0;
    BHNode* body = nullptr;
};

namespace PDMath {
// Distance as the reciprocal of the 0x5F375A86 inverse square root after one Newton step.
float fastLength(float squared);
// Quadrant index of a point inside the cell's box, or -1 outside (NaN counts as outside).
int quadrantOf(const BHQuad& cell, float x, float y);
}  // namespace PDMath

// Render thread (or the view's serialised construction); pools are shared process-wide.
class BHTree {
public:
    BHTree();
    ~BHTree();
    BHTree(const BHTree&) = delete;
    BHTree& operator=(const BHTree&) = delete;

    // Releases the old cells and bodies to the pools and starts over with one root cell.
    void reset(float minX, float minY, float maxX, float maxY);
    bool insert(float x, float y, float mass);
    // Attraction toward mass felt at (x, y) by a body of `mass`.
    void query(float x, float y, float mass, float& outX, float& outY);
    const BHQuad* root() const { return rootCell; }
    void centreOfMass(float& x, float& y) const;

    float theta = 1.0f;

private:
    struct WorkItem {
        BHQuad* cell = nullptr;
        BHNode* body = nullptr;
        WorkItem* next = nullptr;
    };
    WorkItem* takeWorkItem();
    void releaseWorkItems(WorkItem* first);
    bool insertBody(BHNode* body);
    void computeMass(BHQuad* cell);
    void queryCell(const BHQuad* cell, float x, float y, float mass, float& outX, float& outY);

    BHQuad* rootCell = nullptr;
    bool dirty = false;
    std::mutex workMutex;
    WorkItem* freeWork = nullptr;
};

class PDGraph {
public:
    explicit PDGraph(float size);
    ~PDGraph();
    PDGraph(const PDGraph&) = delete;
    PDGraph& operator=(const PDGraph&) = delete;

    PDNode* addNode(float x, float y, float mass = 1.0f);
    PDLink* addLink(PDNode* a, PDNode* b, void* userData);
    void setFixed(PDNode* node, bool fixed);
    void step(float dt);
    float lastMotion() const;
    void centreOfMass(float& x, float& y) const;

    // The parts of a step, in the order `step` runs them (benchmarks swap the repulsion).
    void applySprings();
    // False when a body could not be placed in the tree (no repulsion this step).
    bool applyRepulsion();
    void integrate(float dt);

    const std::vector<PDNode*>& nodes() const { return nodeList; }
    const std::vector<PDLink*>& links() const { return linkList; }
    BHTree& tree() { return bhTree; }
    float minX = 0, minY = 0, maxX = 0, maxY = 0;  // bounds of the last integration
    float damping = 0.95f;
    float repulsion = 400.0f;
    float displacementX = 0, displacementY = 0;

private:
    void recoverIfNotFinite(PDNode* node);

    std::mutex freeNodeMutex;
    std::vector<PDNode*> freeNodes;
    std::mutex freeLinkMutex;
    std::vector<PDLink*> freeLinks;
    std::vector<PDNode*> nodeList;
    std::vector<PDLink*> linkList;
    BHTree bhTree;
};
