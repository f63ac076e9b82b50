#pragma once
// A particle stretched between two transform nodes, its thickness following the camera
// distance so it keeps a nearly constant width on screen. Updated by an endless animation on
// the owner's renderer; render thread only.
#include <memory>
#include <string>

#include "ostragui/engine/JV3DSpriteRenderer.h"

class JV3DAnimation;

namespace JV3DLineMath {
// Fast inverse square root (constant 0x5F375A86, one Newton step).
float inverseSqrt(float x);
// Width x 5 x clamp(distance / 100, 0.2, 5).
float thickness(float width, float cameraDistance);
}  // namespace JV3DLineMath

class JV3DLineEntity : public JV3DParticle {
public:
    JV3DLineEntity(std::weak_ptr<JV3DSpriteRenderer> owner, int slot,
                   std::weak_ptr<JV3DTransformNode::Matrices> storage);
    ~JV3DLineEntity() override;

    void setStart(JV3DTransformNode* node) { start = node; }
    void setEnd(JV3DTransformNode* node) { end = node; }
    void setTag(const std::string& text) { tag = text; }
    void setWidth(float w) {
        if (w != width) width = w;
    }
    // One step: the matrix is rebuilt only when the length or the camera distance changed.
    void updateLine();

    JV3DTransformNode* start = nullptr;
    JV3DTransformNode* end = nullptr;
    float width = 0.05f;
    float lastCameraDistance = 0;
    float lastLength = 0;
    std::shared_ptr<JV3DAnimation> updateAnimation;
    std::string tag;
};
