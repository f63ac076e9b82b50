#pragma once
// A node of the trackers graph: a particle of a sprite renderer (its background tile tinted
// with the node's colour) with a label particle (count, icon or initials) drawn right after
// it. Render thread, or the GUI thread under the view's mutex; no lock of its own.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "ostragui/engine/JV3DAnimation.h"
#include "ostragui/engine/JV3DSpriteRenderer.h"

// Node kinds shared with the QML screens.
enum HLXTrackerViewNodeType : int32_t { TypeTracker = 0, TypeSite = 1, TypeUnsafe = 2 };

namespace HLXGraphColors {
constexpr uint32_t kNodeGrey = 0x999999FF;
constexpr uint32_t kTransparent = 0x00000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kUnsafeRed = 0xFB3636FF;
constexpr uint32_t kCardTitleGrey = 0x666666FF;
constexpr uint32_t kBlack = 0x000000FF;
constexpr uint32_t kCardPanel = 0xEDEDEDFF;
}  // namespace HLXGraphColors

class HLXTrackerNodeEntity : public JV3DParticle {
public:
    HLXTrackerNodeEntity(std::weak_ptr<JV3DSpriteRenderer> owner, int slot,
                         std::weak_ptr<JV3DTransformNode::Matrices> storage);
    ~HLXTrackerNodeEntity() override;

    void detach() override;
    virtual void setHighlighted(bool value);
    virtual void setCount(uint32_t value);
    virtual void setSize(float value);
    virtual void setName(const std::string& value);
    virtual void addToRenderers(JV3DSpriteRenderer& renderer);

    void setBackgroundColor(uint32_t rgba);
    void setBackgroundColor(const glm::vec4& rgba);
    void setForegroundColor(uint32_t rgba);
    glm::vec4 backgroundColor() const;
    const std::string& name() const { return nodeName; }
    void setNodeKind(int32_t kind, std::shared_ptr<JV3DTextureAtlasNode> backgroundTile);
    void setLabelTile(std::shared_ptr<JV3DTextureAtlasNode> tile);

    float labelSizeFactor = 1.0f;
    std::shared_ptr<JV3DParticle> label;
    bool highlighted = false;
    bool pinned = false;  // the user holds it: the layout follows the entity
    float extraSize = 0;
    float size = 1.0f;
    uint32_t count = 0;
    int32_t kind = TypeTracker;
    std::shared_ptr<JV3DAnimation> popAnimation;
    std::string nodeName;

protected:
    // Writes one of the owner's per-particle colour arrays for `particle`.
    static void writeColor(JV3DParticle& particle, bool background, const glm::vec4& color);
    static float uvAspect(const JV3DTextureAtlasNode& tile);
    static float uvHeight(const JV3DTextureAtlasNode& tile);
    // The local matrix with its x/y/z axes set to the given lengths, translation kept.
    static void setScale(JV3DTransformNode& transform, float x, float y, float z);
    void removeFromOwner(const std::shared_ptr<JV3DParticle>& particle);
};
