/*
 * Draws many textured quads in batches, each batch filling per-instance uniform arrays that the
 * vertex shader picks from by instance id. A particle's slot is its index in five parallel arrays:
 * particles, world matrices, UVs, foreground and background colours. Inserting, removing and
 * sorting must change all five together and then renumber the transforms, which find their matrix
 * by that index. drawAfterChildren updates the matrices and notes where the texture changes;
 * prepareDraw then uploads one batch per call. Drawing follows slot order.
 */
#include "ostragui/engine/JV3DSpriteRenderer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>

#include "ostragui/engine/JV3DCamera.h"
#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"

namespace {

const char* const kJV3DSpriteRendererTag = "JV3DSpriteRenderer";

}  // namespace

// The particle knows its slot through the transform, which is given the shared matrix array and an
// index into it. Constructing it doesn't enter it in the renderer's particle list; insertParticle
// or setParticle does that.
JV3DParticle::JV3DParticle(std::weak_ptr<JV3DSpriteRenderer> renderer, int slot,
                           std::weak_ptr<JV3DTransformNode::Matrices> storage)
    : owner(std::move(renderer)), transform(std::move(storage), slot) {}

JV3DParticle::~JV3DParticle() { transform.removeFromParent(); }

// Leaves the transform tree only. The particle keeps its slot in the renderer until removeParticle
// or clear.
void JV3DParticle::detach() { transform.removeFromParent(); }

// Stores the node even when no renderer is alive; setParticle copies its UVs later. A null node
// leaves the slot's UVs unchanged.
void JV3DParticle::setTextureNode(std::shared_ptr<JV3DTextureAtlasNode> node) {
    textureNode = std::move(node);
    auto renderer = owner.lock();
    const int slot = transform.storageIndex();
    if (!renderer || !textureNode) return;
    // A removed particle has slot -1 but may still reach its former renderer through owner, so the
    // index is checked before the array is written.
    if (slot < 0 || slot >= renderer->particleCount()) {
        JV3DLogError(kJV3DSpriteRendererTag, "Particle slot %d out of range", slot);
        return;
    }
    (*renderer->uvs)[static_cast<size_t>(slot)] = textureNode->uv;
}

// The matrices and UVs sit behind shared pointers; particles are handed the matrix array itself,
// so it must be changed in place rather than replaced. The shader file name is set here because
// the base class's init has to find it.
JV3DSpriteRenderer::JV3DSpriteRenderer(std::weak_ptr<JV3DRenderer> renderer)
    : JV3DQuadEntity(std::move(renderer)),
      worldMatrices(std::make_shared<JV3DTransformNode::Matrices>()),
      uvs(std::make_shared<std::vector<JV3DQuadUVCoordinates>>()) {
    tag_ = kJV3DSpriteRendererTag;
    vertexShaderFile = "shaders/spriterenderer.vert";
}

JV3DSpriteRenderer::~JV3DSpriteRenderer() {
    if (instanceIdBuffer_) {
        if (QOpenGLFunctions* f = currentGlFunctions()) f->glDeleteBuffers(1, &instanceIdBuffer_);
    }
}

// Repeats the base class's quad kInstancesPerBatch times in the static buffers, so one draw call
// can cover a whole batch. A smaller batch uses the front part of the same buffers.
bool JV3DSpriteRenderer::init() {
    if (!JV3DQuadEntity::init()) return false;
    textureTarget_ = GL_TEXTURE_2D;
    // While this texture exists it serves all particles and the atlas textures are ignored.
    // deleteOwnTexture switches to the textures of the particles' nodes.
    if (!textures_[0]) textures_[0] = JV3DUtils::createTexture();
    const JV3DMesh quad = mesh_;
    const size_t vertices = quad.positions.size() / 3;
    quadIndexCount_ = static_cast<int>(quad.indices.size());
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    std::vector<float> ids;
    for (int i = 0; i < kInstancesPerBatch; ++i) {
        positions.insert(positions.end(), quad.positions.begin(), quad.positions.end());
        // Indices are shifted to their own copy of the vertices: with 4 vertices per quad, index 2
        // of instance 1 becomes 2 + 1 * 4 = 6. The highest one must fit in 16 bits, which limits
        // kInstancesPerBatch.
        for (uint16_t index : quad.indices) indices.push_back(static_cast<uint16_t>(index + i * vertices));
        // All vertices of a quad carry the same id, so 4 vertices give 0, 0, 0, 0, 1, 1, 1, 1 and
        // so on.
        ids.insert(ids.end(), vertices, static_cast<float>(i));
    }
    // Zeros only give the UV buffer its full size; prepareDraw writes the real coordinates for
    // each batch.
    const std::vector<float> texcoords(vertices * 2 * kInstancesPerBatch, 0.0f);
    JVGL.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    JVGL.bufferData(GL_ARRAY_BUFFER, positions, GL_STATIC_DRAW);
    JVGL.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    JVGL.bufferData(GL_ELEMENT_ARRAY_BUFFER, indices, GL_STATIC_DRAW);
    JVGL.bindBuffer(GL_ARRAY_BUFFER, uvBuffer_);
    JVGL.bufferData(GL_ARRAY_BUFFER, texcoords, GL_DYNAMIC_DRAW);
    if (QOpenGLFunctions* f = currentGlFunctions()) {
        if (!instanceIdBuffer_) f->glGenBuffers(1, &instanceIdBuffer_);
    }
    JVGL.bindBuffer(GL_ARRAY_BUFFER, instanceIdBuffer_);
    JVGL.bufferData(GL_ARRAY_BUFFER, ids, GL_STATIC_DRAW);
    JVGL.bindBuffer(GL_ARRAY_BUFFER, 0);
    JVGL.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Needs the program, so it comes after the base class's init. Names the program lacks give -1,
    // which the drawing code tests before use.
    if (QOpenGLFunctions* f = currentGlFunctions(); f && program_) {
        instanceIdLocation_ = f->glGetAttribLocation(program_->id, "a_instanceId");
        uvLocation_ = f->glGetAttribLocation(program_->id, "a_uv");
        viewMatrixLocation_ = f->glGetUniformLocation(program_->id, "u_viewMatrix");
        modelMatrixLocation_ = f->glGetUniformLocation(program_->id, "u_modelMatrix");
        backgroundColorsLocation_ = f->glGetUniformLocation(program_->id, "u_backgroundColors");
        foregroundColorsLocation_ = f->glGetUniformLocation(program_->id, "u_foregroundColors");
    }
    indexCount_ = quadIndexCount_ * kInstancesPerBatch;
    return true;
}

void JV3DSpriteRenderer::deleteOwnTexture() {
    if (!textures_[0]) return;
    if (QOpenGLFunctions* f = currentGlFunctions()) f->glDeleteTextures(1, &textures_[0]);
    textures_[0] = 0;
}

// Returns 0 when the particle has no node or the node no atlas. The slot must hold a particle.
GLuint JV3DSpriteRenderer::textureOf(size_t slot) const {
    const auto& node = particles[slot]->textureNode;
    return node && node->atlas ? node->atlas->texture() : 0;
}

// Prepares the state common to all batches, then lets the base class draw. Each slot must hold a
// particle by now, since they are dereferenced without a test.
void JV3DSpriteRenderer::drawAfterChildren(JV3DCamera& camera) {
    if (particles.empty() || !program_) return;
    QOpenGLFunctions* f = currentGlFunctions();
    program_->use();
    // Without depth writes no sprite's depth can block a later one, so overlap follows slot order.
    // Culling is off so that quads turned away from the camera still show. Both are set back to on
    // afterwards, whatever they were before.
    if (f) f->glDepthMask(GL_FALSE);
    JVGL.disable(GL_CULL_FACE);
    if (instanceIdLocation_ >= 0) {
        JVGL.bindBuffer(GL_ARRAY_BUFFER, instanceIdBuffer_);
        JVGL.vertexAttribPointer(static_cast<GLuint>(instanceIdLocation_), 1, GL_FLOAT, GL_FALSE, 0, nullptr);
        JVGL.enableVertexAttribArray(static_cast<GLuint>(instanceIdLocation_));
        // The attribute keeps the buffer it was given by vertexAttribPointer, so unbinding here
        // doesn't detach it.
        JVGL.bindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (viewMatrixLocation_ >= 0) JVGL.uniformMatrix4fv(viewMatrixLocation_, GL_FALSE, camera.viewMatrix());
    // prepareDraw advances these from batch to batch, so they must start afresh for each draw.
    batchStart_ = 0;
    batchCursor_ = 0;
    textureChanges_.clear();
    GLuint lastTexture = 0;
    for (size_t slot = 0; slot < particles.size(); ++slot) {
        particles[slot]->transform.updateWorldTransform();
        if (textures_[0] != 0) continue;
        const GLuint texture = textureOf(slot);
        // Records the first slot of each run of equal textures. A particle without a texture
        // doesn't end a run: textures 5, 5, 0, 7 give the changes 0 and 3.
        if (texture != 0 && texture != lastTexture) {
            textureChanges_.push_back(static_cast<int>(slot));
            lastTexture = texture;
        }
    }
    JV3DRenderable::draw(camera);
    JVGL.bindTexture(GL_TEXTURE_2D, 0);
    if (f) f->glDepthMask(GL_TRUE);
    JVGL.enable(GL_CULL_FACE);
    if (instanceIdLocation_ >= 0) JVGL.disableVertexAttribArray(static_cast<GLuint>(instanceIdLocation_));
    if (uvLocation_ >= 0) JVGL.disableVertexAttribArray(static_cast<GLuint>(uvLocation_));
}

// Uploads the next batch, sets indexCount_ to match and returns true while slots are left. With
// five particles, changes at 0 and 3 and a batch limit of at least 5, the first call binds slot
// 0's texture and cuts the count from 5 to 3; the second binds slot 3's, takes the other 2 and
// returns false.
bool JV3DSpriteRenderer::prepareDraw() {
    const int slotCount = particleCount();
    int count = std::min(slotCount - batchStart_, kInstancesPerBatch);
    if (batchCursor_ < static_cast<int>(textureChanges_.size())) {
        if (textureChanges_[static_cast<size_t>(batchCursor_)] == batchStart_) {
            JVGL.activeTexture(GL_TEXTURE0);
            JVGL.bindTexture(GL_TEXTURE_2D, textureOf(static_cast<size_t>(batchStart_)));
            JVGL.uniform1i(program_->locations[JV3DShaderProgram::S_TEXTURE1], 0);
            ++batchCursor_;
        }
        // A batch never spans two textures.
        if (batchCursor_ < static_cast<int>(textureChanges_.size())) {
            const int change = textureChanges_[static_cast<size_t>(batchCursor_)];
            // The change lies beyond batchStart_, as one at batchStart_ was consumed above, so the
            // count stays at least 1.
            if (change < batchStart_ + count) count = std::min(change - batchStart_, kInstancesPerBatch);
        }
    }
    const size_t start = static_cast<size_t>(batchStart_);
    JVGL.bindBuffer(GL_ARRAY_BUFFER, uvBuffer_);
    // Passing null gives the buffer fresh storage, so the driver needn't wait for a draw that
    // still reads the previous batch. The 32 bytes must equal the size of one
    // JV3DQuadUVCoordinates, because the source pointer advances by whole elements.
    JVGL.bufferDataBytes(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 32, nullptr, GL_DYNAMIC_DRAW);
    if (QOpenGLFunctions* f = currentGlFunctions()) {
        f->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * 32, uvs->data() + start);
        if (foregroundColorsLocation_ >= 0)
            f->glUniform4fv(foregroundColorsLocation_, count, &foregroundColors[start][0]);
        if (backgroundColorsLocation_ >= 0)
            f->glUniform4fv(backgroundColorsLocation_, count, &backgroundColors[start][0]);
        // The matrices go up as one contiguous block, which is why they live in a shared array
        // ordered by slot and not inside the particles.
        if (modelMatrixLocation_ >= 0)
            f->glUniformMatrix4fv(modelMatrixLocation_, count, GL_FALSE, &(*worldMatrices)[start][0][0]);
    }
    JVGL_s::checkError("JV3DSpriteRenderer::prepareDraw");
    batchStart_ += count;
    indexCount_ = count * quadIndexCount_;
    return batchStart_ < slotCount;
}

void JV3DSpriteRenderer::release() {
    JV3DQuadEntity::release();
    if (instanceIdBuffer_) {
        if (QOpenGLFunctions* f = currentGlFunctions()) f->glDeleteBuffers(1, &instanceIdBuffer_);
        // Zero keeps the destructor from deleting the buffer again and makes a later init create a
        // new one.
        instanceIdBuffer_ = 0;
    }
    instanceIdLocation_ = uvLocation_ = -1;
    viewMatrixLocation_ = modelMatrixLocation_ = backgroundColorsLocation_ = foregroundColorsLocation_ = -1;
}

// Opens a gap in all five arrays and returns its position. A negative index or one past the end
// appends: with 3 particles, index 1 gives slot 1, while -1 or 7 gives slot 3. The new slot holds
// a null particle, so setParticle must fill it before the next draw or sort.
int JV3DSpriteRenderer::insertSlot(int index) {
    const size_t slot = index < 0 || static_cast<size_t>(index) >= particles.size() ? particles.size()
                                                                                       : static_cast<size_t>(index);
    particles.insert(particles.begin() + static_cast<std::ptrdiff_t>(slot), nullptr);
    worldMatrices->insert(worldMatrices->begin() + static_cast<std::ptrdiff_t>(slot), glm::mat4(1.0f));
    foregroundColors.insert(foregroundColors.begin() + static_cast<std::ptrdiff_t>(slot), glm::vec4(0.0f));
    backgroundColors.insert(backgroundColors.begin() + static_cast<std::ptrdiff_t>(slot), glm::vec4(0.0f));
    uvs->insert(uvs->begin() + static_cast<std::ptrdiff_t>(slot), JV3DQuadUVCoordinates{});
    // Starts after the new slot, whose particle gets its index in setParticle.
    renumberFrom(slot + 1);
    return static_cast<int>(slot);
}

void JV3DSpriteRenderer::renumberFrom(size_t first) {
    for (size_t i = first; i < particles.size(); ++i)
        if (particles[i]) particles[i]->transform.setStorageIndex(static_cast<int>(i));
}

// Expects a non-null particle and an existing slot. The renderer must already be owned by a
// shared_ptr, since shared_from_this is used for the back reference.
void JV3DSpriteRenderer::setParticle(const std::shared_ptr<JV3DParticle>& particle, int slot) {
    if (slot < 0 || slot >= particleCount()) {
        JV3DLogError(kJV3DSpriteRendererTag, "Particle slot %d out of range", slot);
        return;
    }
    particles[static_cast<size_t>(slot)] = particle;
    particle->owner = std::static_pointer_cast<JV3DSpriteRenderer>(shared_from_this());
    particle->transform.setMatrixStorage(slot, worldMatrices);
    if (particle->textureNode) (*uvs)[static_cast<size_t>(slot)] = particle->textureNode->uv;
}

// Inserts a new particle, or moves one that already sits in this or another renderer along with
// its matrix, UVs and colours.
std::shared_ptr<JV3DParticle> JV3DSpriteRenderer::insertParticle(std::shared_ptr<JV3DParticle> particle, int index) {
    if (!particle) return nullptr;
    std::shared_ptr<JV3DSpriteRenderer> from = particle->owner.lock();
    const int oldSlot = particle->transform.storageIndex();
    // The stored index alone isn't proof of membership; the slot must really hold this particle
    // for it to count as a move.
    if (from && oldSlot >= 0 && oldSlot < from->particleCount() &&
        from->particles[static_cast<size_t>(oldSlot)] == particle) {
        const size_t o = static_cast<size_t>(oldSlot);
        // These values are copied first because removeParticle erases them from the old renderer's
        // arrays.
        const glm::mat4 world = (*from->worldMatrices)[o];
        const JV3DQuadUVCoordinates uv = (*from->uvs)[o];
        const glm::vec4 foreground = from->foregroundColors[o];
        const glm::vec4 background = from->backgroundColors[o];
        // Removal comes before insertion, so within one renderer the index counts positions
        // without the particle: moving A to index 2 in A, B, C gives B, C, A.
        from->removeParticle(particle.get());
        const int slot = insertSlot(index);
        const size_t s = static_cast<size_t>(slot);
        (*worldMatrices)[s] = world;
        (*uvs)[s] = uv;
        foregroundColors[s] = foreground;
        backgroundColors[s] = background;
        setParticle(particle, slot);
        return particles[s];
    }
    const int slot = insertSlot(index);
    setParticle(particle, slot);
    return particles[static_cast<size_t>(slot)];
}

bool JV3DSpriteRenderer::removeParticle(const JV3DParticle* particle) {
    for (size_t i = 0; i < particles.size(); ++i) {
        if (particles[i].get() != particle) continue;
        const auto at = static_cast<std::ptrdiff_t>(i);
        // Holding a reference keeps the particle alive after the erase, so its slot can still be
        // set to -1 below.
        std::shared_ptr<JV3DParticle> removed = particles[i];
        particles.erase(particles.begin() + at);
        worldMatrices->erase(worldMatrices->begin() + at);
        foregroundColors.erase(foregroundColors.begin() + at);
        backgroundColors.erase(backgroundColors.begin() + at);
        uvs->erase(uvs->begin() + at);
        removed->transform.setStorageIndex(-1);
        // The next particle has moved into position i, so renumbering starts there and not at i +
        // 1.
        renumberFrom(i);
        return true;
    }
    return false;
}

void JV3DSpriteRenderer::clear() {
    // The indices are reset first, while the particles can still be reached through the list. The
    // shared arrays are then emptied in place, so transforms that refer to them keep the same
    // array.
    for (const auto& particle : particles)
        if (particle) particle->transform.setStorageIndex(-1);
    particles.clear();
    worldMatrices->clear();
    foregroundColors.clear();
    backgroundColors.clear();
    uvs->clear();
}

// Leaves the transforms' storage indices untouched; the caller renumbers once it has finished
// swapping.
void JV3DSpriteRenderer::swapSlots(size_t a, size_t b) {
    std::swap(particles[a], particles[b]);
    std::swap((*worldMatrices)[a], (*worldMatrices)[b]);
    std::swap(foregroundColors[a], foregroundColors[b]);
    std::swap(backgroundColors[a], backgroundColors[b]);
    std::swap((*uvs)[a], (*uvs)[b]);
}

// Selection sort; a negative comparator result puts the first argument earlier. Order 3, 1, 2
// becomes 1, 3, 2 and then 1, 2, 3. It does at most one swap of the five arrays per position, but
// equal particles may change their relative order. Storage indices are out of date until the final
// renumbering, so the comparator must not depend on them.
void JV3DSpriteRenderer::sortParticles(const Comparator& comparator) {
    for (size_t i = 0; i < particles.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < particles.size(); ++j)
            if (comparator(*particles[j], *particles[best]) < 0) best = j;
        if (best != i) swapSlots(i, best);
    }
    renumberFrom(0);
}
