#pragma once
// Many lightweight particles drawn as instances of one quad, 24 per draw call, with their
// world matrices, colours and texture rectangles in dense per-slot arrays uploaded as uniform
// arrays. Render thread only (the owner creates and removes particles under its frame lock).
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "ostragui/engine/JV3DRenderable.h"
#include "ostragui/engine/JV3DTextureAtlas.h"

class JV3DSpriteRenderer;

class alignas(16) JV3DParticle : public std::enable_shared_from_this<JV3DParticle> {
public:
    JV3DParticle(std::weak_ptr<JV3DSpriteRenderer> owner, int slot, std::weak_ptr<JV3DTransformNode::Matrices> storage);
    virtual ~JV3DParticle();
    virtual void detach();

    std::shared_ptr<JV3DTextureAtlasNode> getTextureNode() const { return textureNode; }
    // Stores the node and puts its texture rectangle into the owner's slot.
    void setTextureNode(std::shared_ptr<JV3DTextureAtlasNode> node);
    std::shared_ptr<JV3DSpriteRenderer> getRenderer() const { return owner.lock(); }
    int slot() const { return transform.storageIndex(); }

    std::weak_ptr<JV3DSpriteRenderer> owner;
    JV3DTransformNode transform;
    std::shared_ptr<JV3DTextureAtlasNode> textureNode;
};

class JV3DSpriteRenderer : public JV3DQuadEntity {
public:
    static constexpr int kInstancesPerBatch = 24;
    using Comparator = std::function<int64_t(const JV3DParticle&, const JV3DParticle&)>;

    explicit JV3DSpriteRenderer(std::weak_ptr<JV3DRenderer> renderer);
    ~JV3DSpriteRenderer() override;

    bool init() override;
    void draw(JV3DCamera&) override {}
    void drawAfterChildren(JV3DCamera& camera) override;
    bool prepareDraw() override;
    void release() override;

    // Makes a particle of kind T in a new slot at `index` (appended past the end).
    template <typename T>
    std::shared_ptr<T> addParticle(int index) {
        int slot = insertSlot(index);
        auto self = std::static_pointer_cast<JV3DSpriteRenderer>(shared_from_this());
        std::shared_ptr<T> particle(new T(self, slot, worldMatrices));
        particles[static_cast<size_t>(slot)] = particle;
        return particle;
    }
    // Moves the particle here; from another live renderer it keeps matrix, colours and rectangle.
    std::shared_ptr<JV3DParticle> insertParticle(std::shared_ptr<JV3DParticle> particle, int index);
    void insertParticleCopy(const std::shared_ptr<JV3DParticle>& particle, int index) { insertParticle(particle, index); }
    void setParticle(const std::shared_ptr<JV3DParticle>& particle, int slot);
    bool removeParticle(const JV3DParticle* particle);
    void clear();
    void sortParticles(const Comparator& comparator);
    // Opens a slot (identity matrix, transparent colours, empty rectangle) and renumbers the rest.
    int insertSlot(int index);
    int particleCount() const { return static_cast<int>(particles.size()); }
    GLuint ownTexture() const { return textures_[0]; }
    // Glyph text draws from atlas textures only: the own texture goes.
    void deleteOwnTexture();

    std::vector<std::shared_ptr<JV3DParticle>> particles;
    std::shared_ptr<JV3DTransformNode::Matrices> worldMatrices;
    std::vector<glm::vec4> foregroundColors;
    std::vector<glm::vec4> backgroundColors;
    std::shared_ptr<std::vector<JV3DQuadUVCoordinates>> uvs;

private:
    void swapSlots(size_t a, size_t b);
    void renumberFrom(size_t first);
    GLuint textureOf(size_t slot) const;

    std::vector<int> textureChanges_;
    int batchCursor_ = 0;
    int batchStart_ = 0;
    int quadIndexCount_ = 6;
    GLint viewMatrixLocation_ = -1;
    GLint modelMatrixLocation_ = -1;
    GLint backgroundColorsLocation_ = -1;
    GLint foregroundColorsLocation_ = -1;
    GLuint instanceIdBuffer_ = 0;
    GLint instanceIdLocation_ = -1;
    GLint uvLocation_ = -1;
};
