/*
 * Keeps a particle stretched between two nodes. The constructor starts an endless animation whose
 * callback runs updateLine(), which reads both nodes and the camera and writes the transform. The
 * nodes are raw pointers, so they must outlive the line or be cleared first; without both of them,
 * or without a renderer, a step does nothing.
 */
#include "ostragui/engine/JV3DLineEntity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "ostragui/engine/JV3DAnimation.h"
#include "ostragui/engine/JV3DCamera.h"
#include "ostragui/engine/JV3DRenderer.h"

namespace JV3DLineMath {

// Shifting the float's bits halves its exponent for a first guess, which the last line refines.
// Meant for positive x; 0 gives a huge but finite number, so the callers' 1 / result comes out
// near 0.
float inverseSqrt(float x) {
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x5F375A86u - (bits >> 1);
    float y = 0;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

// A width of 0.05 gives 0.05 at distance 10, 0.25 at 100 and 1.25 from 500 on.
float thickness(float width, float cameraDistance) {
    return width * 5.0f * std::clamp(cameraDistance / 100.0f, 0.2f, 5.0f);
}

}  // namespace JV3DLineMath

JV3DLineEntity::JV3DLineEntity(std::weak_ptr<JV3DSpriteRenderer> renderer, int slot,
                               std::weak_ptr<JV3DTransformNode::Matrices> storage)
    : JV3DParticle(std::move(renderer), slot, std::move(storage)) {
    // The animation holds the line weakly: the owner's slot keeps it alive, not the renderer.
    JV3DLineEntity* self = this;
    updateAnimation = std::make_shared<JV3DAnimation>(JV3DAnimation::kEndless,
                                                       [self](JV3DAnimationCallbackArgs_t&) { self->updateLine(); });
    if (auto sprites = owner.lock()) updateAnimation->startOn(sprites->renderer());
}

// The callback holds a raw pointer to this line, so the animation has to stop before the line is
// gone.
JV3DLineEntity::~JV3DLineEntity() { updateAnimation->stop(); }

void JV3DLineEntity::updateLine() {
    if (!start || !end) return;
    auto sprites = owner.lock();
    std::shared_ptr<JV3DRenderer> renderer = sprites ? sprites->renderer().lock() : nullptr;
    if (!renderer) return;
    const glm::vec3 a = start->worldPosition();
    const glm::vec3 b = end->worldPosition();
    const glm::vec3 d = b - a;
    const glm::vec3 mid = (a + b) * 0.5f;
    const glm::vec3 toCamera = mid - renderer->camera().position();
    const float length = 1.0f / JV3DLineMath::inverseSqrt(glm::dot(d, d));
    const float cameraDistance = 1.0f / JV3DLineMath::inverseSqrt(glm::dot(toCamera, toCamera));
    if (cameraDistance == lastCameraDistance && length == lastLength) return;
    lastCameraDistance = cameraDistance;
    lastLength = length;
    const float thick = JV3DLineMath::thickness(width, cameraDistance);
    // Clears the last step's stretch and position before the new orientation is built.
    transform.setLocalMatrix(glm::mat4(1.0f));
    transform.lookAlong(d);
    transform.setRotation(glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0)));
    glm::mat4 local = transform.localMatrix();
    // glm stores columns: 0 and 1 are the local x and y axes, stretched to length and thickness,
    // and 3 is the position, midway between the nodes.
    local[0] *= length;
    local[1] *= thick;
    local[3] = glm::vec4(mid, 1.0f);
    transform.setLocalMatrix(local);
}
