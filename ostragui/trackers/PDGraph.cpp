/*
 * Lays out a graph by simulating forces on its nodes: links act as springs, nodes act on each
 * other by mass, and a weak pull draws them towards the origin. Each step repairs non-finite
 * nodes, lets applySprings and applyRepulsion add into the nodes' force fields, and ends with
 * integrate, which turns the forces into movement and clears them. Repulsion uses a Barnes-Hut
 * quadtree, rebuilt every step within the bounds integrate measured the step before, so that
 * distant groups count as one body. Tree cells and bodies come from pools shared by the whole
 * process, each pool behind its own mutex.
 */
#include "ostragui/trackers/PDGraph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "ostragui/engine/JV3DLineEntity.h"
#include "ostragui/engine/JV3DLog.h"

namespace {

constexpr float kEpsilon = FLT_EPSILON;
constexpr float kRestLength = 5.0f;
constexpr float kSpringStiffness = 40.0f;
constexpr uint32_t kBusyNodeLinks = 8;
// Compared with the squared length of the force, so the cut-off lies at a length of about 0.07.
constexpr float kSmallestSpringForce = 0.005f;
constexpr float kOriginPull = 0.25f;
// Limits the change of velocity per axis in one step, that is, force times dt.
constexpr float kMaxAcceleration = 2.0f;
constexpr float kStopFactor = 0.05f;

// Cells and bodies shared by every tree of the process.
struct Pools {
    std::mutex quadMutex;
    std::vector<BHQuad*> quads;
    std::mutex bodyMutex;
    std::vector<BHNode*> bodies;
};

Pools& pools() {
    static Pools* shared = new Pools;  // outlives every tree, including those destroyed at exit
    return *shared;
}

// Recycled cells are reset to their defaults before the bounds are set, so no child, body or count
// of an earlier tree survives. Until masses are computed, the centre of mass is the middle of the
// cell.
BHQuad* takeQuad(float minX, float minY, float maxX, float maxY) {
    BHQuad* quad = nullptr;
    {
        Pools& p = pools();
        std::lock_guard<std::mutex> lock(p.quadMutex);
        if (!p.quads.empty()) {
            quad = p.quads.back();
            p.quads.pop_back();
        }
    }
    if (quad == nullptr) quad = new BHQuad;
    *quad = BHQuad{};
    quad->minX = minX;
    quad->minY = minY;
    quad->maxX = maxX;
    quad->maxY = maxY;
    quad->centreX = (minX + maxX) * 0.5f;
    quad->centreY = (minY + maxY) * 0.5f;
    quad->massX = quad->centreX;
    quad->massY = quad->centreY;
    return quad;
}

// A recycled body is not reset as a whole: a field added to BHNode has to be set here too.
BHNode* takeBody(float x, float y, float mass) {
    BHNode* body = nullptr;
    {
        Pools& p = pools();
        std::lock_guard<std::mutex> lock(p.bodyMutex);
        if (!p.bodies.empty()) {
            body = p.bodies.back();
            p.bodies.pop_back();
        }
    }
    if (body == nullptr) body = new BHNode;
    body->mass = mass;
    body->x = x;
    body->y = y;
    return body;
}

void releaseBody(BHNode* body) {
    Pools& p = pools();
    std::lock_guard<std::mutex> lock(p.bodyMutex);
    p.bodies.push_back(body);
}

void releaseQuad(BHQuad* quad) {
    if (quad == nullptr) return;
    for (BHQuad*& child : quad->children) {
        releaseQuad(child);
        child = nullptr;
    }
    if (quad->body != nullptr) releaseBody(quad->body);
    quad->body = nullptr;
    // Locked only after the children are done: the mutex is not recursive, so holding it across
    // the recursive calls would deadlock.
    Pools& p = pools();
    std::lock_guard<std::mutex> lock(p.quadMutex);
    p.quads.push_back(quad);
}

// Creates children on first use. Quadrant 0 is low x and low y, 1 high x and low y, 2 low x and
// high y, 3 both high; this numbering must agree with PDMath::quadrantOf.
BHQuad* childFor(BHQuad* cell, int quadrant) {
    if (cell->children[quadrant] != nullptr) return cell->children[quadrant];
    BHQuad* child = nullptr;
    switch (quadrant) {
    case 0: child = takeQuad(cell->minX, cell->minY, cell->centreX, cell->centreY); break;
    case 1: child = takeQuad(cell->centreX, cell->minY, cell->maxX, cell->centreY); break;
    case 2: child = takeQuad(cell->minX, cell->centreY, cell->centreX, cell->maxY); break;
    default: child = takeQuad(cell->centreX, cell->centreY, cell->maxX, cell->maxY); break;
    }
    cell->children[quadrant] = child;
    return child;
}

// The jitter of a query point sitting on a body of another mass.
float jitter() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    static std::uniform_real_distribution<float> range(-0.5f, 0.5f);
    // Each draw changes the generator's state, so queries on different threads have to take turns.
    std::lock_guard<std::mutex> lock(mutex);
    return range(generator);
}

bool isFinite(const PDNode& node) {
    return std::isfinite(node.x) && std::isfinite(node.y) && std::isfinite(node.vx) && std::isfinite(node.vy);
}

}  // namespace

namespace PDMath {

// Takes the squared length: 25 gives about 5. Callers that divide by the result check it for zero
// themselves.
float fastLength(float squared) {
    return 1.0f / JV3DLineMath::inverseSqrt(squared);
}

// Returns -1 for a point outside the cell; the negated test sends NaN there as well. Points on a
// centre line go to one fixed side: in a cell from -10 to 10, (0, 0) is in quadrant 0 and (5, 0)
// in quadrant 3. Child cells include their edges, so such a point is within the bounds of its
// child.
int quadrantOf(const BHQuad& cell, float x, float y) {
    if (!(x >= cell.minX && x <= cell.maxX && y >= cell.minY && y <= cell.maxY)) return -1;
    if (x <= cell.centreX) return y <= cell.centreY ? 0 : 2;
    return y >= cell.centreY ? 3 : 1;
}

}  // namespace PDMath

BHTree::BHTree() = default;

// Returns its own cells first, so that they are freed with the pools below. This empties the pools
// for all trees; others keep the cells they hold and allocate new ones when they next need some.
BHTree::~BHTree() {
    releaseQuad(rootCell);
    rootCell = nullptr;
    while (freeWork != nullptr) {
        WorkItem* next = freeWork->next;
        delete freeWork;
        freeWork = next;
    }
    Pools& p = pools();
    {
        std::lock_guard<std::mutex> lock(p.bodyMutex);
        const auto pooled = static_cast<unsigned>(p.bodies.size());
        JV3DLogDebug("BHNode", "BHNode pool size: %u, bytes:%u", pooled, pooled * 12u);
        for (BHNode* body : p.bodies) delete body;
        p.bodies.clear();
        p.bodies.shrink_to_fit();
    }
    std::lock_guard<std::mutex> lock(p.quadMutex);
    for (BHQuad* quad : p.quads) delete quad;
    p.quads.clear();
    p.quads.shrink_to_fit();
}

// The old tree goes back to the pools before the new root is taken, so a rebuild reuses its cells.
// Pointers into the old tree must not be kept.
void BHTree::reset(float minX, float minY, float maxX, float maxY) {
    releaseQuad(rootCell);
    rootCell = takeQuad(minX, minY, maxX, maxY);
    dirty = true;
}

BHTree::WorkItem* BHTree::takeWorkItem() {
    {
        std::lock_guard<std::mutex> lock(workMutex);
        if (freeWork != nullptr) {
            WorkItem* item = freeWork;
            freeWork = item->next;
            *item = WorkItem{};
            return item;
        }
    }
    return new WorkItem;
}

// Takes a whole chain, or null for nothing. To release a single item, the caller must first clear
// its next pointer.
void BHTree::releaseWorkItems(WorkItem* first) {
    std::lock_guard<std::mutex> lock(workMutex);
    while (first != nullptr) {
        WorkItem* next = first->next;
        first->next = freeWork;
        freeWork = first;
        first = next;
    }
}

// Fails without a root, so reset must come first. The caller never sees the body: it ends up in
// the tree, merged into a twin, or back in the pool.
bool BHTree::insert(float x, float y, float mass) {
    if (rootCell == nullptr) return false;
    BHNode* body = takeBody(x, y, mass);
    if (!insertBody(body)) {
        releaseBody(body);
        return false;
    }
    return true;
}

// Works through a queue of cell and body pairs instead of recursing. An empty cell keeps the body,
// a cell with one body splits, and a fuller one passes it down. With (5, 5) in a root from -10 to
// 10, adding (6, 6) sends both to the child from 0 to 10; that splits again at 5, and they part
// into its quadrants 0 and 3.
bool BHTree::insertBody(BHNode* body) {
    dirty = true;
    WorkItem* head = takeWorkItem();
    head->cell = rootCell;
    head->body = body;
    WorkItem* tail = head;
    auto enqueue = [&](BHQuad* cell, BHNode* item) {
        WorkItem* work = takeWorkItem();
        work->cell = cell;
        work->body = item;
        if (tail != nullptr) {
            tail->next = work;
        } else {
            head = work;
        }
        tail = work;
    };
    auto quadrantOrFail = [](BHQuad* cell, const BHNode* item) {
        const int quadrant = PDMath::quadrantOf(*cell, item->x, item->y);
        if (quadrant < 0) JV3DLogWarning("BHQuad", "out of bounds [%f, %f]", item->x, item->y);
        return quadrant;
    };
    bool ok = true;
    while (head != nullptr && ok) {
        WorkItem* item = head;
        head = item->next;
        // Once the queue is empty, enqueue must start a new head instead of writing to the item
        // released below.
        if (head == nullptr) tail = nullptr;
        // releaseWorkItems follows the chain, so without this cut it would release the rest of the
        // queue too.
        item->next = nullptr;
        BHQuad* cell = item->cell;
        BHNode* current = item->body;
        releaseWorkItems(item);

        // No bounds check happens here; a body is checked when its cell splits or passes it down.
        if (cell->count == 0) {
            cell->body = current;
        } else if (cell->count == 1) {
            BHNode* resident = cell->body;
            if (resident == nullptr) {
                ok = false;
                break;
            }
            // Equal points would land in the same quadrant at every level and split without end.
            // Masses 1 and 2 at one spot become a single body of mass 3.
            if (std::fabs(resident->x - current->x) < kEpsilon && std::fabs(resident->y - current->y) < kEpsilon) {
                // Twins share one leaf.
                resident->mass += current->mass;
                releaseBody(current);
                // Skips the increment at the end of the loop: the leaf must stay at count 1, or
                // computeMass and queryCell would treat it as an inner cell and look for children.
                continue;
            }
            const int residentQuadrant = quadrantOrFail(cell, resident);
            const int currentQuadrant = quadrantOrFail(cell, current);
            if (residentQuadrant < 0 || currentQuadrant < 0) {
                ok = false;
                break;
            }
            enqueue(childFor(cell, residentQuadrant), resident);
            // The resident now belongs to the child; left here as well, it would be released twice
            // by releaseQuad.
            cell->body = nullptr;
            enqueue(childFor(cell, currentQuadrant), current);
        } else {
            const int quadrant = quadrantOrFail(cell, current);
            if (quadrant < 0) {
                ok = false;
                break;
            }
            enqueue(childFor(cell, quadrant), current);
        }
        cell->count += 1;
    }
    releaseWorkItems(head);
    return ok;
}

// Works from the leaves up, since an inner cell is the weighted mean of its children: mass 1 at x
// 0 and mass 3 at x 4 give mass 4 at x 3.
void BHTree::computeMass(BHQuad* cell) {
    cell->mass = 0;
    if (cell->count == 0) {
        cell->massX = cell->centreX;
        cell->massY = cell->centreY;
    } else if (cell->count == 1 && cell->body != nullptr) {
        cell->mass = cell->body->mass;
        cell->massX = cell->body->x;
        cell->massY = cell->body->y;
    } else {
        float sumX = 0, sumY = 0;
        for (BHQuad* child : cell->children) {
            if (child == nullptr) continue;
            computeMass(child);
            cell->mass += child->mass;
            sumX += child->mass * child->massX;
            sumY += child->mass * child->massY;
        }
        // If all children have mass 0 the sums are 0 too, and the centre becomes (0, 0) instead of
        // NaN.
        const float divisor = cell->mass != 0 ? cell->mass : kEpsilon;
        cell->massX = sumX / divisor;
        cell->massY = sumY / divisor;
    }
}

// Masses are computed only when something changed, so the first query after an insert or reset
// writes to the cells. The result points towards the masses; applyRepulsion applies the sign.
void BHTree::query(float x, float y, float mass, float& outX, float& outY) {
    outX = 0;
    outY = 0;
    if (rootCell == nullptr) return;
    if (dirty) {
        computeMass(rootCell);
        dirty = false;
    }
    queryCell(rootCell, x, y, mass, outX, outY);
}

void BHTree::queryCell(const BHQuad* cell, float x, float y, float mass, float& outX, float& outY) {
    const float dx = cell->massX - x;
    const float dy = cell->massY - y;
    float d = PDMath::fastLength(dx * dx + dy * dy);
    if (d < kEpsilon) d = 0;
    auto addAsOneBody = [&]() {
        // Dividing by the cube both normalises the direction and applies the inverse square: an
        // offset of (3, 4) and mass 10 give (0.24, 0.32), a length of 10/25.
        float cube = d * d * d;
        if (cube == 0) cube = kEpsilon;
        outX += dx * cell->mass / cube;
        outY += dy * cell->mass / cube;
    };
    // A leaf at the query point with the same mass is taken for the querying node itself and adds
    // nothing. A different mass means twins were merged: mass 3 queried with 1 leaves 2 as the
    // scale.
    if (cell->count == 1) {
        if (d > kEpsilon) {
            addAsOneBody();
        } else if (cell->mass != mass) {
            const float scale = cell->mass - mass;
            outX += scale * (cell->massX + jitter());
            outY += scale * (cell->massY + jitter());
        }
        return;
    }
    // Opens the cell when it is too wide for its distance: width 8 at distance 16 gives 0.5, which
    // is compared with theta. Distance 0 is tested first so that it never divides.
    if (d == 0 || (cell->maxX - cell->minX) / d > theta) {
        for (const BHQuad* child : cell->children)
            if (child != nullptr) queryCell(child, x, y, mass, outX, outY);
        return;
    }
    addAsOneBody();
}

// Reads what the last query computed and does not refresh it. After a reset without a query this
// is the middle of the root cell.
void BHTree::centreOfMass(float& x, float& y) const {
    x = rootCell != nullptr ? rootCell->massX : 0;
    y = rootCell != nullptr ? rootCell->massY : 0;
}

// The starting bounds are a square around the origin: size 100 covers -50 to 50 on both axes.
PDGraph::PDGraph(float size)
    : minX(-size / 2), minY(-size / 2), maxX(size / 2), maxY(size / 2) {
    bhTree.reset(minX, minY, maxX, maxY);
}

// The graph owns its nodes and links, in use or free, so pointers from addNode and addLink end
// here. userData is not deleted.
PDGraph::~PDGraph() {
    for (PDNode* node : nodeList) delete node;
    for (PDNode* node : freeNodes) delete node;
    for (PDLink* link : linkList) delete link;
    for (PDLink* link : freeLinks) delete link;
}

// Appends to nodeList without a lock, so it must not run while step walks that list. A non-finite
// starting point is not recorded as a place to return to.
PDNode* PDGraph::addNode(float x, float y, float mass) {
    PDNode* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(freeNodeMutex);
        if (!freeNodes.empty()) {
            node = freeNodes.back();
            freeNodes.pop_back();
        }
    }
    if (node == nullptr) node = new PDNode;
    *node = PDNode{};
    node->x = x;
    node->y = y;
    node->mass = mass;
    if (std::isfinite(x) && std::isfinite(y)) {
        node->lastFiniteX = x;
        node->lastFiniteY = y;
    }
    nodeList.push_back(node);
    return node;
}

// Both nodes must be non-null. Duplicates are not detected: each further link between the same
// pair is another spring and raises both link counts, which applySprings uses to find busy nodes.
PDLink* PDGraph::addLink(PDNode* a, PDNode* b, void* userData) {
    PDLink* link = nullptr;
    {
        std::lock_guard<std::mutex> lock(freeLinkMutex);
        if (!freeLinks.empty()) {
            link = freeLinks.back();
            freeLinks.pop_back();
        }
    }
    if (link == nullptr) link = new PDLink;
    link->a = a;
    link->b = b;
    link->userData = userData;
    a->links += 1;
    b->links += 1;
    linkList.push_back(link);
    return link;
}

void PDGraph::setFixed(PDNode* node, bool fixed) {
    node->fixed = fixed;
}

void PDGraph::recoverIfNotFinite(PDNode* node) {
    if (isFinite(*node)) {
        node->lastFiniteX = node->x;
        node->lastFiniteY = node->y;
        return;
    }
    // One non-finite node would otherwise fail every later tree insertion.
    node->x = node->lastFiniteX;
    node->y = node->lastFiniteY;
    node->vx = node->vy = 0;
    node->fx = node->fy = 0;
    // The flag is not cleared here, so a node that keeps failing is logged once and not on every
    // step.
    if (!node->reportedNotFinite) {
        node->reportedNotFinite = true;
        JV3DLogWarning("PDGraph", "node with a non-finite position or velocity returned to [%f, %f]", node->x, node->y);
    }
}

void PDGraph::step(float dt) {
    for (PDNode* node : nodeList) recoverIfNotFinite(node);
    applySprings();
    applyRepulsion();
    integrate(dt);
}

void PDGraph::applySprings() {
    uint32_t index = 0;
    for (PDLink* link : linkList) {
        ++index;
        PDNode* a = link->a;
        PDNode* b = link->b;
        const float dx = a->x - b->x;
        const float dy = a->y - b->y;
        float d = PDMath::fastLength(dx * dx + dy * dy);
        // Positive when the nodes are closer than the rest length, which pushes them apart. At
        // distance 7 it is -2, and with stiffness 40 the force on a is 80 towards b.
        const float stretch = kRestLength - d;
        if (d == 0) d = kEpsilon;
        float k = kSpringStiffness;
        // At busy nodes every other link is halved: odd indexes get 20, even ones 40.
        if (a->links >= kBusyNodeLinks || b->links >= kBusyNodeLinks) k = kSpringStiffness / static_cast<float>((index % 2) + 1);
        float forceX = dx / d * k * stretch;
        float forceY = dy / d * k * stretch;
        const float length = PDMath::fastLength(forceX * forceX + forceY * forceY);
        // Forces up to 1 are scaled by their own length, so they fade quadratically near rest: 0.5
        // becomes 0.25. The smallest are dropped.
        if (length <= 1) {
            forceX *= length;
            forceY *= length;
            if (length * length < kSmallestSpringForce) continue;
        }
        const float massA = a->mass != 0 ? a->mass : kEpsilon;
        const float massB = b->mass != 0 ? b->mass : kEpsilon;
        a->fx += forceX / massA;
        a->fy += forceY / massA;
        b->fx += forceX / massA / -massB;
        b->fy += forceY / massA / -massB;
    }
}

bool PDGraph::applyRepulsion() {
    // The box is symmetric about the origin: bounds from -3 to 7 give -7 to 7. They were measured
    // before the last move, so nodes may lie outside by now, hence the clamping below.
    const float e = std::max(std::fabs(maxX), std::fabs(minX));
    const float f = std::max(std::fabs(maxY), std::fabs(minY));
    bhTree.reset(-e, -f, e, f);
    auto clampX = [&](float x) { return std::min(std::max(x, -e), e); };
    auto clampY = [&](float y) { return std::min(std::max(y, -f), f); };
    for (PDNode* node : nodeList) {
        // All insertions precede the first query, so aborting here leaves the forces untouched by
        // repulsion, and the step goes on with the springs alone.
        if (!bhTree.insert(clampX(node->x), clampY(node->y), node->mass)) {
            JV3DLogError("PDGraph", "something is wrong, aborting. Node out of bounds?");
            return false;
        }
    }
    for (PDNode* node : nodeList) {
        float rx = 0, ry = 0;
        bhTree.query(clampX(node->x), clampY(node->y), node->mass, rx, ry);
        // The pull uses the true position, not the clamped one, and grows with distance: at x 8 it
        // is -2.
        node->fx += -repulsion * rx - kOriginPull * node->x;
        node->fy += -repulsion * ry - kOriginPull * node->y;
    }
    return true;
}

void PDGraph::integrate(float dt) {
    displacementX = displacementY = 0;
    // Starting from 0 means the bounds always include the origin. Fixed nodes count towards them
    // as well.
    minX = minY = maxX = maxY = 0;
    for (PDNode* node : nodeList) {
        minX = std::min(minX, node->x);
        minY = std::min(minY, node->y);
        maxX = std::max(maxX, node->x);
        maxY = std::max(maxY, node->y);
        if (node->fixed) {
            node->fx = node->fy = 0;
            continue;
        }
        // An infinite force is cut to the limit here, while NaN passes through and is caught by
        // the isFinite check below.
        node->vx += std::clamp(node->fx * dt, -kMaxAcceleration, kMaxAcceleration);
        node->vy += std::clamp(node->fy * dt, -kMaxAcceleration, kMaxAcceleration);
        float factor = damping;
        const float speed = PDMath::fastLength(node->vx * node->vx + node->vy * node->vy);
        // Slow nodes are braked harder so that the layout settles. With a damping of 0.8, speed
        // 0.5 gives a factor of 0.2; speed 0.2 gives 0.032, which becomes 0 and stops the node.
        if (speed < 1) {
            factor *= speed * speed;
            if (factor < kStopFactor) factor = 0;
        }
        node->fx = node->fy = 0;
        node->vx *= factor;
        node->vy *= factor;
        const float moveX = node->vx * dt;
        const float moveY = node->vy * dt;
        node->x += moveX;
        node->y += moveY;
        // The node goes back to its last finite place, and its move is left out of the
        // displacement, which would otherwise turn NaN for the whole graph.
        if (!isFinite(*node)) {
            recoverIfNotFinite(node);
            continue;
        }
        node->lastFiniteX = node->x;
        node->lastFiniteY = node->y;
        displacementX += moveX;
        displacementY += moveY;
    }
}

// The length of the summed moves, not the sum of their lengths: nodes moving in opposite
// directions cancel out.
float PDGraph::lastMotion() const {
    return PDMath::fastLength(displacementX * displacementX + displacementY * displacementY);
}

void PDGraph::centreOfMass(float& x, float& y) const {
    bhTree.centreOfMass(x, y);
}
