#pragma once
// Places a renderable (or a particle) relative to its parent: a local matrix and a world
// matrix kept in a slot of a shared matrix vector (a renderable's own one-matrix vector, or
// its sprite renderer's instance matrices). Render thread only.
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

class alignas(16) JV3DTransformNode {
public:
    using Matrices = std::vector<glm::mat4>;

    // Own storage: one matrix, slot 0.
    JV3DTransformNode();
    // A slot in someone else's vector (particles).
    JV3DTransformNode(std::weak_ptr<Matrices> shared, int slot);
    ~JV3DTransformNode();
    JV3DTransformNode(const JV3DTransformNode&) = delete;
    JV3DTransformNode& operator=(const JV3DTransformNode&) = delete;

    void addChild(JV3DTransformNode* child);
    void removeChild(JV3DTransformNode* child);
    void removeFromParent();
    void markSubtreeDirty();
    void updateWorldTransform();
    void rotate(float radians, const glm::vec3& axis);
    void setLocalMatrix(const glm::mat4& local);
    // Multiplies the local x, y and z axes by the factors.
    void scale(float x, float y, float z);
    // Moves the local matrix by the offset expressed in its own (scaled) axes.
    void translate(const glm::vec3& offset);
    // local = local x rotation(q).
    void setRotation(const glm::quat& rotation);
    // The rotation part becomes a basis whose z axis is the direction; the translation stays.
    void lookAlong(const glm::vec3& direction);
    const glm::mat4& localMatrix() const { return local_; }
    // The matrix in the world slot; identity (and an error line) for a slot outside the vector.
    glm::mat4 worldMatrix() const;
    glm::vec3 worldPosition();
    // Moves the world matrix into another slot (copied when the current slot is valid).
    void setMatrixStorage(int slot, std::weak_ptr<Matrices> storage);
    // A renumbering within the same storage; the matrix has moved with its slot already.
    void setStorageIndex(int slot) { slot_ = slot; }
    int storageIndex() const { return slot_; }

    JV3DTransformNode* parent() const { return parent_; }
    const std::vector<JV3DTransformNode*>& children() const { return children_; }
    bool isDirty() const { return dirty_; }

private:
    glm::mat4* worldSlot() const;

    JV3DTransformNode* parent_ = nullptr;
    std::vector<JV3DTransformNode*> children_;
    bool dirty_ = true;
    glm::mat4 local_{1.0f};
    int slot_ = -1;
    std::weak_ptr<Matrices> shared_;
    std::shared_ptr<Matrices> storage_;
};
