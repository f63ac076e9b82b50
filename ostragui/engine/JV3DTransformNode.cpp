// Transform nodes: local and world matrices and the node tree.
#include "ostragui/engine/JV3DTransformNode.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DLog.h"

JV3DTransformNode::JV3DTransformNode()
    : slot_(0), storage_(std::make_shared<Matrices>(1, glm::mat4(1.0f))) {
    // shared_ holds no ownership, so storage_ is what keeps this node's own matrix alive, while
    // worldSlot reads own and borrowed slots the same way.
    shared_ = storage_;
}

JV3DTransformNode::JV3DTransformNode(std::weak_ptr<Matrices> shared, int slot) : slot_(slot), shared_(std::move(shared)) {}

// Nodes do not own each other: the parent drops this pointer and the children become roots, so
// neither side keeps a dangling pointer.
JV3DTransformNode::~JV3DTransformNode() {
    removeFromParent();
    for (JV3DTransformNode* child : children_) child->parent_ = nullptr;
}

void JV3DTransformNode::addChild(JV3DTransformNode* child) {
    if (!child || child == this) return;
    child->removeFromParent();
    children_.push_back(child);
    child->parent_ = this;
    child->dirty_ = true;
    child->markSubtreeDirty();
}

void JV3DTransformNode::removeChild(JV3DTransformNode* child) {
    if (!child || child->parent_ != this) return;
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    child->parent_ = nullptr;
}

void JV3DTransformNode::removeFromParent() {
    if (parent_) parent_->removeChild(this);
}

void JV3DTransformNode::markSubtreeDirty() {
    for (JV3DTransformNode* child : children_) {
        child->dirty_ = true;
        child->markSubtreeDirty();
    }
}

// The pointer holds only while the vector's owner keeps it and does not reallocate it, so it is
// fetched anew for each use.
glm::mat4* JV3DTransformNode::worldSlot() const {
    std::shared_ptr<Matrices> matrices = shared_.lock();
    if (!matrices || slot_ < 0 || static_cast<std::size_t>(slot_) >= matrices->size()) return nullptr;
    return &(*matrices)[static_cast<std::size_t>(slot_)];
}

void JV3DTransformNode::updateWorldTransform() {
    if (!dirty_) return;
    glm::mat4 world = local_;
    if (parent_) {
        // The parent's slot must be current before it is multiplied in; the recursion climbs to
        // the first clean ancestor or the root. With plain translations, a parent at x = 10 and a
        // local x of 2 give a world x of 12.
        parent_->updateWorldTransform();
        world = parent_->worldMatrix() * local_;
    }
    if (glm::mat4* slot = worldSlot()) *slot = world;
    dirty_ = false;
}

void JV3DTransformNode::rotate(float radians, const glm::vec3& axis) {
    local_ = glm::rotate(local_, radians, axis);
    dirty_ = true;
    markSubtreeDirty();
}

void JV3DTransformNode::setLocalMatrix(const glm::mat4& local) {
    local_ = local;
    dirty_ = true;
    markSubtreeDirty();
}

void JV3DTransformNode::scale(float x, float y, float z) {
    glm::mat4 local = local_;
    local[0] *= x;
    local[1] *= y;
    local[2] *= z;
    setLocalMatrix(local);
}

void JV3DTransformNode::translate(const glm::vec3& offset) {
    glm::mat4 local = local_;
    // Column 3 is the translation, columns 0 to 2 are the axes: with an x axis scaled by 2, an
    // offset of 3 in x moves the node by 6.
    local[3] += local[0] * offset.x + local[1] * offset.y + local[2] * offset.z;
    setLocalMatrix(local);
}

glm::mat4 JV3DTransformNode::worldMatrix() const {
    if (const glm::mat4* slot = worldSlot()) return *slot;
    // Thrown through the render thread's paint this would end the program: log and go on.
    JV3DLogError("JV3DTransformNode", "World slot %d out of range", slot_);
    return glm::mat4(1.0f);
}

glm::vec3 JV3DTransformNode::worldPosition() {
    updateWorldTransform();
    return glm::vec3(worldMatrix()[3]);
}

void JV3DTransformNode::setMatrixStorage(int slot, std::weak_ptr<Matrices> storage) {
    const glm::mat4* current = worldSlot();
    // Copied by value, since resetting storage_ below may free the vector that current points
    // into.
    const glm::mat4 world = current ? *current : glm::mat4(1.0f);
    const bool valid = current != nullptr;
    slot_ = slot;
    shared_ = std::move(storage);
    storage_.reset();
    if (!valid) return;
    if (glm::mat4* target = worldSlot()) *target = world;
}

void JV3DTransformNode::setRotation(const glm::quat& rotation) {
    local_ = local_ * glm::mat4_cast(rotation);
    dirty_ = true;
    markSubtreeDirty();
}

void JV3DTransformNode::lookAlong(const glm::vec3& direction) {
    const glm::vec3 f = glm::normalize(direction);
    // The direction must be neither zero nor parallel to the y axis, where normalize would divide
    // by zero. For (0, 0, 1) the result is x = (1, 0, 0) and y = (0, 1, 0).
    const glm::vec3 x = glm::normalize(glm::cross(glm::vec3(0, 1, 0), f));
    const glm::vec3 y = glm::normalize(glm::cross(f, x));
    local_[0] = glm::vec4(x, 0.0f);
    local_[1] = glm::vec4(y, 0.0f);
    local_[2] = glm::vec4(f, 0.0f);
    dirty_ = true;
    markSubtreeDirty();
}
