#pragma once
// A visited site or a blocked unsafe site in the trackers graph: a tracker node with a palette
// colour by name, a size by count and, for unsafe sites, a badge particle. Same threads as
// HLXTrackerNodeEntity.
#include "ostragui/trackers/HLXTrackerNodeEntity.h"

class HLXSiteNodeEntity : public HLXTrackerNodeEntity {
public:
    HLXSiteNodeEntity(std::weak_ptr<JV3DSpriteRenderer> owner, int slot,
                      std::weak_ptr<JV3DTransformNode::Matrices> storage);
    ~HLXSiteNodeEntity() override;

    void detach() override;
    void setHighlighted(bool value) override;
    void setCount(uint32_t value) override;
    void setSize(float value) override;
    void setName(const std::string& value) override;
    void addToRenderers(JV3DSpriteRenderer& renderer) override;
    void setBadge(std::shared_ptr<JV3DTextureAtlasNode> tile);

    // Entry `index` of the 14 site colours (0xRRGGBB, alpha 1).
    static glm::vec4 paletteColor(size_t index);

    std::shared_ptr<JV3DParticle> badge;
};
