/*
 * Gives a site's node its size, colour and badge on top of what the base node does. The count
 * drives the size and the name picks the colour. The badge is a particle parented to the node's
 * transform, created by the first setBadge call that finds a renderer and reused afterwards;
 * setSize fits it to its tile and to the node's scale.
 */
#include "ostragui/trackers/HLXSiteNodeEntity.h"

#include <algorithm>
#include <array>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {
constexpr const char* kHLXSiteNodeEntityTag = "HLXSiteNodeEntity";
}  // namespace

glm::vec4 HLXSiteNodeEntity::paletteColor(size_t index) {
    // Built once, on first use. The modulo below accepts any index: 15 gives entry 1.
    static const std::array<glm::vec4, 14> palette = [] {
        const uint32_t rgb[14] = {0x00EDAB, 0xAB33FF, 0x00BE5F, 0xBA66FF, 0xDE0066, 0x00BAFF, 0xFF3366,
                                  0xFFAB00, 0x0078FF, 0xFF5882, 0x66E0FF, 0x00CC87, 0x6621CC, 0xFFCC00};
        std::array<glm::vec4, 14> colors;
        for (size_t i = 0; i < colors.size(); ++i) colors[i] = JV3DUtils::colorFromRgb(rgb[i]);
        return colors;
    }();
    return palette[index % palette.size()];
}

HLXSiteNodeEntity::HLXSiteNodeEntity(std::weak_ptr<JV3DSpriteRenderer> owner, int slot,
                                     std::weak_ptr<JV3DTransformNode::Matrices> storage)
    : HLXTrackerNodeEntity(std::move(owner), slot, std::move(storage)) {
    count = 0;
    size = 2.5f;
    labelSizeFactor = 1.0f;
    kind = TypeSite;
    setBackgroundColor(HLXGraphColors::kBlack);
    setForegroundColor(HLXGraphColors::kTransparent);
}

HLXSiteNodeEntity::~HLXSiteNodeEntity() = default;

void HLXSiteNodeEntity::detach() {
    HLXTrackerNodeEntity::detach();
    removeFromOwner(badge);
}

void HLXSiteNodeEntity::setHighlighted(bool value) {
    setForegroundColor(HLXGraphColors::kTransparent);
    highlighted = value;
}

void HLXSiteNodeEntity::setCount(uint32_t value) {
    // A count of 0 is raised to 1. The size is 3.5 at a count of 100 and stops growing at 250,
    // where it reaches 5.
    count = std::max<uint32_t>(value, 1);
    setSize(std::min(5.0f, static_cast<float>(count) * 0.01f + 2.5f));
}

void HLXSiteNodeEntity::setSize(float value) {
    HLXTrackerNodeEntity::setSize(value);
    const float scale = 2.0f * size + extraSize;
    const auto tile = badge ? badge->getTextureNode() : nullptr;
    if (scale > 0 && tile && tile->height > 0) {
        // Dividing by scale cancels the scaling inherited from the node: with a labelSizeFactor of
        // 1 the factor is 0.24 at scale 5 and 0.12 at scale 10, so the badge stays 1.2 units high.
        const float factor = labelSizeFactor / scale * 2.0f * 0.6f;
        const float aspect = static_cast<float>(tile->width) / static_cast<float>(tile->height);
        setScale(badge->transform, aspect * factor, factor, 1.0f);
    }
}

void HLXSiteNodeEntity::setName(const std::string& value) {
    nodeName = value;
    if (kind != TypeSite) return;  // unsafe sites keep their red
    size_t sum = 0;
    // Unsigned bytes keep non-ASCII characters from counting as negative. Equal names get equal
    // colours: "ab" sums to 195, which is entry 13.
    for (unsigned char byte : value) sum += byte;
    setBackgroundColor(paletteColor(sum % 14));
}

void HLXSiteNodeEntity::addToRenderers(JV3DSpriteRenderer& renderer) {
    HLXTrackerNodeEntity::addToRenderers(renderer);
    // Goes in at the end, after the particles the base class has inserted.
    if (badge) renderer.insertParticle(badge, renderer.particleCount());
}

void HLXSiteNodeEntity::setBadge(std::shared_ptr<JV3DTextureAtlasNode> tile) {
    auto renderer = owner.lock();
    if (!badge) {
        if (!renderer) return;
        // The badge uses the slot right after the node's own, so that slot has to be kept for it.
        badge = renderer->addParticle<JV3DParticle>(slot() + 1);
        transform.addChild(&badge->transform);
    }
    writeColor(*badge, true, JV3DUtils::rgbaToVec4(HLXGraphColors::kTransparent));
    writeColor(*badge, false, JV3DUtils::rgbaToVec4(HLXGraphColors::kWhite));
    badge->setTextureNode(tile);
    // A null tile counts as height 0, which leaves the scale and position of badge and label
    // untouched.
    const float height = tile ? uvHeight(*tile) : 0.0f;
    if (height <= 0) {
        JV3DLogError(kHLXSiteNodeEntityTag, "invalid atlas height %f", static_cast<double>(height));
        return;
    }
    setScale(badge->transform, 0.2f, 0.2f, 1.0f);
    badge->transform.translate(glm::vec3(-1.4f, 0.0f, 0.0f));
    if (label) {
        setScale(label->transform, 0.2f, 0.2f, 1.0f);
        label->transform.translate(glm::vec3(0.66f, 0.0f, 0.0f));
    }
}
