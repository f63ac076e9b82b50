/*
 * Draws one graph node as two sprite particles: a disc, and a label whose transform is a child of
 * the disc's. Colours are not kept here but written into the owning renderer's arrays at the
 * particle's slot, so they need a live renderer and a valid slot. A new count is drawn into the
 * label's atlas tile, which must have been set first, and then starts a pop animation. Each
 * animation step goes through setSize, which works out the scales of disc and label together.
 */
#include "ostragui/trackers/HLXTrackerNodeEntity.h"

#include <algorithm>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DTextAtlas.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {
constexpr const char* kHLXTrackerNodeEntityTag = "HLXTrackerNodeEntity";
constexpr int64_t kPopDurationMs = 200;
}  // namespace

HLXTrackerNodeEntity::HLXTrackerNodeEntity(std::weak_ptr<JV3DSpriteRenderer> owner, int slot,
                                           std::weak_ptr<JV3DTransformNode::Matrices> storage)
    : JV3DParticle(owner, slot, std::move(storage)) {
    setBackgroundColor(HLXGraphColors::kNodeGrey);
    setForegroundColor(HLXGraphColors::kTransparent);
    // With the renderer already gone, label stays null, which is why later methods test it before
    // use.
    if (auto renderer = owner.lock()) {
        label = renderer->addParticle<JV3DParticle>(slot + 1);
        transform.addChild(&label->transform);
        writeColor(*label, false, JV3DUtils::rgbaToVec4(HLXGraphColors::kWhite));
        writeColor(*label, true, JV3DUtils::rgbaToVec4(HLXGraphColors::kTransparent));
    }
}

HLXTrackerNodeEntity::~HLXTrackerNodeEntity() = default;

void HLXTrackerNodeEntity::writeColor(JV3DParticle& particle, bool background, const glm::vec4& color) {
    auto renderer = particle.owner.lock();
    const int slot = particle.slot();
    // A particle whose renderer is gone, or whose slot lies outside the renderer's count, has no
    // array entry, so the write is dropped.
    if (!renderer || slot < 0 || slot >= renderer->particleCount()) return;
    (background ? renderer->backgroundColors : renderer->foregroundColors)[static_cast<size_t>(slot)] = color;
}

float HLXTrackerNodeEntity::uvHeight(const JV3DTextureAtlasNode& tile) {
    return tile.uv.corners[1].y - tile.uv.corners[0].y;
}

float HLXTrackerNodeEntity::uvAspect(const JV3DTextureAtlasNode& tile) {
    const float height = uvHeight(tile);
    // A tile with no height counts as square, which also avoids dividing by zero.
    return height > 0 ? (tile.uv.corners[2].x - tile.uv.corners[0].x) / height : 1.0f;
}

void HLXTrackerNodeEntity::setScale(JV3DTransformNode& node, float x, float y, float z) {
    glm::mat4 local = node.localMatrix();
    const float lengths[3] = {glm::length(glm::vec3(local[0])), glm::length(glm::vec3(local[1])),
                              glm::length(glm::vec3(local[2]))};
    const float wanted[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis keeps its direction and changes only in length, so a rotation survives: (0, 3,
        // 0) with 2 wanted becomes (0, 2, 0). An axis of length zero has lost its direction and
        // restarts from the unit axis.
        const glm::vec3 direction =
            lengths[axis] > 0 ? glm::vec3(local[axis]) / lengths[axis] : glm::vec3(axis == 0, axis == 1, axis == 2);
        local[axis] = glm::vec4(direction * wanted[axis], 0.0f);
    }
    node.setLocalMatrix(local);
}

void HLXTrackerNodeEntity::removeFromOwner(const std::shared_ptr<JV3DParticle>& particle) {
    if (!particle) return;
    if (auto renderer = particle->owner.lock()) renderer->removeParticle(particle.get());
}

void HLXTrackerNodeEntity::detach() {
    JV3DParticle::detach();
    // The label is a particle of its own in the renderer and would stay there if only the disc
    // were detached.
    removeFromOwner(label);
}

void HLXTrackerNodeEntity::setHighlighted(bool value) {
    // Only switching off changes a colour here; switching on just records the flag.
    if (!value) setBackgroundColor(HLXGraphColors::kNodeGrey);
    highlighted = value;
}

void HLXTrackerNodeEntity::setCount(uint32_t value) {
    // Zero always passes, because count starts at zero and the first setCount(0) still has to draw
    // its text.
    if (value == count && value != 0) return;
    count = value;
    // A count of zero is shown as 1.
    const std::string text = std::to_string(std::max<uint32_t>(value, 1));
    std::shared_ptr<JV3DTextureAtlasNode> tile = label ? label->getTextureNode() : nullptr;
    JV3DTextBitmapOptions options;
    options.width = tile ? tile->width : 0;
    options.height = tile ? tile->height : 0;
    options.fontFamily = "Arial";
    options.fontSize = JV3DPixels{options.height}.toDensityPixels();
    options.bold = true;
    // The text is drawn at the size of the label's tile. Without a label or tile the bitmap stays
    // empty, and the method ends below with an error in the log.
    const JV3DBitmap bitmap = tile ? JV3DUtils::renderTextBitmap(text, options) : JV3DBitmap{};
    if (!bitmap.data || bitmap.data->empty() || bitmap.width <= 0 || bitmap.height <= 0) {
        JV3DLogError(kHLXTrackerNodeEntityTag, "Failed to draw counter");
        return;
    }
    tile->allocateData();
    tile->copyBitmap(bitmap);
    // Two pops running at once would both write the size, so the older one stops first.
    if (popAnimation) popAnimation->stop();
    // Grows with the count up to a limit: 250 gives 1.25, and 1000 or more gives 2.
    const float base = 1.0f + 0.001f * static_cast<float>(std::min<uint32_t>(value, 1000));
    // The entity holds popAnimation, so a strong pointer in its callback would form a cycle and
    // keep both alive.
    std::weak_ptr<JV3DParticle> weakSelf = shared_from_this();
    auto animation = std::make_shared<JV3DAnimation>(kPopDurationMs, [weakSelf, base](JV3DAnimationCallbackArgs_t& args) {
        auto self = std::static_pointer_cast<HLXTrackerNodeEntity>(weakSelf.lock());
        if (!self) return;
        const float swing = 2.0f * args.value - 1.0f;
        // As args.value runs from 0 to 1, size goes from 1.5 to 2 and back to 1.5 times base; with
        // base 1.25 that is 1.875, 2.5, 1.875.
        self->setSize((2.0f - swing * swing * 0.5f) * base);
    });
    animation->setEasing(JV3DEasing::linear);
    auto owner = this->owner.lock();
    if (owner) animation->startOn(owner->renderer());
    popAnimation = animation;
}

void HLXTrackerNodeEntity::setSize(float value) {
    size = value;
    const float scale = 2.0f * size + extraSize;
    setScale(transform, scale, scale, 1.0f);
    if (scale > 0 && label) {
        // The label inherits the disc's scale, so dividing by it keeps the label's height at 2 *
        // labelSizeFactor however large the disc is. With size 1.5 and no extraSize, scale is 3,
        // factor is 0.667, and their product is 2.
        const float factor = labelSizeFactor / scale * 2.0f;
        const auto tile = label->getTextureNode();
        const float aspect = tile ? uvAspect(*tile) : 1.0f;
        setScale(label->transform, aspect * factor, factor, 1.0f);
    }
}

void HLXTrackerNodeEntity::setName(const std::string& value) {
    nodeName = value;
}

void HLXTrackerNodeEntity::addToRenderers(JV3DSpriteRenderer& renderer) {
    // The disc goes in before its label, so that the label has the later slot.
    renderer.insertParticle(shared_from_this(), renderer.particleCount());
    if (label) renderer.insertParticle(label, renderer.particleCount());
}

void HLXTrackerNodeEntity::setBackgroundColor(uint32_t rgba) {
    setBackgroundColor(JV3DUtils::rgbaToVec4(rgba));
}

void HLXTrackerNodeEntity::setBackgroundColor(const glm::vec4& rgba) {
    writeColor(*this, true, rgba);
}

void HLXTrackerNodeEntity::setForegroundColor(uint32_t rgba) {
    writeColor(*this, false, JV3DUtils::rgbaToVec4(rgba));
}

glm::vec4 HLXTrackerNodeEntity::backgroundColor() const {
    auto renderer = owner.lock();
    const int index = slot();
    if (!renderer || index < 0 || index >= renderer->particleCount()) return glm::vec4(0.0f);
    return renderer->backgroundColors[static_cast<size_t>(index)];
}

void HLXTrackerNodeEntity::setNodeKind(int32_t value, std::shared_ptr<JV3DTextureAtlasNode> backgroundTile) {
    // Stored before any later setLabelTile call, which reads kind to choose the label size.
    kind = value;
    setTextureNode(std::move(backgroundTile));
    if (kind == TypeUnsafe) setBackgroundColor(HLXGraphColors::kUnsafeRed);
}

void HLXTrackerNodeEntity::setLabelTile(std::shared_ptr<JV3DTextureAtlasNode> tile) {
    if (!label || !tile) return;
    label->setTextureNode(tile);
    const float height = uvHeight(*tile);
    if (height <= 0) {
        JV3DLogError(kHLXTrackerNodeEntityTag, "invalid atlas height %f", static_cast<double>(height));
        return;
    }
    // Set before the scale below, and kept for setSize, which reads it on each resize.
    if (kind == TypeUnsafe) labelSizeFactor = 0.8f;
    label->transform.scale(uvAspect(*tile) * labelSizeFactor, labelSizeFactor, 1.0f);
}
