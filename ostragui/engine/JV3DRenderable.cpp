// The renderable tree, its base drawing, and the entities.
#include "ostragui/engine/JV3DRenderable.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/engine/JVGL.h"

namespace {

// Keeps a tree of shared nodes and walks it to initialise, update and draw, with a parent handled
// before its children. Adding a node only links and flags it; a later traversal calls its init().
// For drawing, draw() binds a node's program, buffers and textures, then calls prepareDraw() for
// the uniforms before each draw call, where entities add their colours. Change flags climb to the
// root, and release goes down the tree, giving back programs, textures and buffers.
void deleteNames(GLuint* names, int count, bool textures) {
    QOpenGLFunctions* f = currentGlFunctions();
    for (int i = 0; i < count; ++i) {
        // Zero stands for no object. Names are zeroed below even without GL functions, so a second
        // call on them deletes nothing.
        if (names[i] == 0) continue;
        if (f) {
            if (textures) f->glDeleteTextures(1, &names[i]);
            else f->glDeleteBuffers(1, &names[i]);
        }
        names[i] = 0;
    }
}

}  // namespace

JV3DRenderable::JV3DRenderable(std::weak_ptr<JV3DRenderer> renderer) : renderer_(std::move(renderer)) {}

JV3DRenderable::~JV3DRenderable() {
    releaseBase();
}

std::shared_ptr<JV3DRenderable> JV3DRenderable::addChild(std::shared_ptr<JV3DRenderable> child) {
    if (!child) return child;
    // A node has one parent at a time. Leaving the old one also detaches its transform, so
    // onChildAdded() can attach it here, and the by-value pointer keeps the child alive meanwhile.
    if (std::shared_ptr<JV3DRenderable> old = child->parent_.lock()) removeChild(old.get(), child.get());
    children_.push_back(child);
    onChildAdded(child);
    return child;
}

std::shared_ptr<JV3DRenderable> JV3DRenderable::adoptChild(JV3DRenderable* child) {
    return addChild(std::shared_ptr<JV3DRenderable>(child));
}

void JV3DRenderable::removeChild(JV3DRenderable* parent, JV3DRenderable* child) {
    if (!parent || !child) return;
    parent->transform_.removeChild(&child->transform_);
    child->parent_.reset();
    auto& list = parent->children_;
    // Erasing may drop the last reference and destroy the child, so it comes after everything that
    // touches the child.
    list.erase(std::remove_if(list.begin(), list.end(), [child](const auto& entry) { return entry.get() == child; }),
               list.end());
}

void JV3DRenderable::removeFromParent() {
    if (std::shared_ptr<JV3DRenderable> parent = parent_.lock()) removeChild(parent.get(), this);
}

void JV3DRenderable::onChildAdded(const std::shared_ptr<JV3DRenderable>& child) {
    // Needs this node to be owned by a shared_ptr already, so children cannot be added in a
    // constructor.
    std::shared_ptr<JV3DRenderable> self = shared_from_this();
    child->parent_ = self;
    // A child whose transform already hangs under another node keeps that link, so the transform
    // tree may differ from the ownership tree.
    if (!child->transform_.parent()) transform_.addChild(&child->transform_);
    child->flags_ |= JV3DNeedsInit;
}

void JV3DRenderable::invalidate(uint32_t flags) {
    flags_ |= flags;
    // Flags climb to the root because the renderer reads only the roots' flags to learn that
    // something changed.
    if (std::shared_ptr<JV3DRenderable> parent = parent_.lock()) parent->invalidate(flags);
}

JV3DCamera& JV3DRenderable::camera() {
    return renderer_.lock()->camera();
}

bool JV3DRenderable::initTree() {
    if (flags_ & JV3DNeedsInit) {
        if (!init()) return false;
        flags_ &= ~JV3DNeedsInit;
    }
    for (const auto& child : children()) {
        if (!child->initTree()) return false;
    }
    return true;
}

bool JV3DRenderable::updateTree(float dtSeconds) {
    if (flags_ & JV3DNeedsInit) {
        if (!init()) return false;
        flags_ &= ~JV3DNeedsInit;
    }
    update(dtSeconds);
    for (const auto& child : children()) {
        if (!child->updateTree(dtSeconds)) return false;
    }
    return true;
}

void JV3DRenderable::drawTree(JV3DCamera& camera) {
    // Catches nodes added since the last update. The result is ignored, as the base draw() skips a
    // node without a program.
    if (flags_ & JV3DNeedsInit) initTree();
    // Hiding a node hides its whole subtree and skips drawAfterChildren() too.
    if (hidden) return;
    draw(camera);
    for (const auto& child : children()) {
        if (!child->hidden) child->drawTree(camera);
    }
    drawAfterChildren(camera);
}

void JV3DRenderable::createBuffers() {
    auto upload = [](GLenum target, GLuint& buffer, auto& data) {
        // The name stays 0 when there are no GL functions, and draw() takes a 0 normal or uv
        // buffer as absent.
        buffer = 0;
        if (QOpenGLFunctions* f = currentGlFunctions()) f->glGenBuffers(1, &buffer);
        JVGL.bindBuffer(target, buffer);
        JVGL.bufferData(target, data, GL_STATIC_DRAW);
        JVGL.bindBuffer(target, 0);
    };
    upload(GL_ARRAY_BUFFER, vertexBuffer_, mesh_.positions);
    upload(GL_ARRAY_BUFFER, normalBuffer_, mesh_.normals);
    upload(GL_ARRAY_BUFFER, uvBuffer_, mesh_.uvs);
    upload(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_, mesh_.indices);
    radius = mesh_.radius;
    indexCount_ = static_cast<int>(mesh_.indices.size());
}

// Sets the uniforms for the coming draw call and returns whether another call is to follow it. The
// program must already be in use, since uniforms go to the current one.
bool JV3DRenderable::prepareDraw() {
    transform_.updateWorldTransform();
    if (program_) {
        const glm::mat4 modelView = camera().viewMatrix() * transform_.worldMatrix();
        JVGL.uniformMatrix4fv(program_->locations[JV3DShaderProgram::U_MODEL_VIEW_MATRIX], GL_FALSE, modelView);
    }
    return false;
}

void JV3DRenderable::draw(JV3DCamera& camera) {
    if (!program_) return;
    using P = JV3DShaderProgram;
    program_->use();
    JVGL.uniformMatrix4fv(program_->locations[P::U_PROJECTION_MATRIX], GL_FALSE, camera.projectionMatrix());
    const GLint normal = program_->locations[P::A_NORMAL];
    const GLint uv = program_->locations[P::A_UV];
    const GLint position = program_->locations[P::A_POSITION];
    // Location -1 means the linked program has no such active input, so its setup is skipped.
    const bool useNormal = normal >= 0 && normalBuffer_ != 0;
    const bool useUv = uv >= 0 && uvBuffer_ != 0;
    if (useNormal) {
        JVGL.bindBuffer(GL_ARRAY_BUFFER, normalBuffer_);
        // The null pointer means offset 0 in the buffer bound just before. GL records that buffer
        // with the attribute, so binding another one afterwards does not disturb it.
        JVGL.vertexAttribPointer(static_cast<GLuint>(normal), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        JVGL.enableVertexAttribArray(static_cast<GLuint>(normal));
    }
    if (useUv) {
        JVGL.bindBuffer(GL_ARRAY_BUFFER, uvBuffer_);
        JVGL.vertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        JVGL.enableVertexAttribArray(static_cast<GLuint>(uv));
    }
    const bool useTexture = program_->locations[P::S_TEXTURE1] >= 0 && textures_[0] != 0;
    if (useTexture) {
        JVGL.activeTexture(GL_TEXTURE0);
        JVGL.bindTexture(textureTarget_, textures_[0]);
        JVGL.uniform1i(program_->locations[P::S_TEXTURE1], 0);
    }
    // A second sampler (the sprites' shapes) reads unit 1: left unset, it would read unit 0's
    // texture, and every node would take the shape of whatever sits there.
    const bool useSecondTexture = program_->locations[P::S_TEXTURE2] >= 0 && textures_[1] != 0;
    if (useSecondTexture) {
        JVGL.activeTexture(GL_TEXTURE1);
        JVGL.bindTexture(textureTarget_, textures_[1]);
        JVGL.uniform1i(program_->locations[P::S_TEXTURE2], 1);
        JVGL.activeTexture(GL_TEXTURE0);
    }
    if (program_->locations[P::U_UV_OFFSET] >= 0) JVGL.uniform2f(program_->locations[P::U_UV_OFFSET], 0, 0);
    if (program_->locations[P::U_RADIUS] >= 0) JVGL.uniform1f(program_->locations[P::U_RADIUS], radius);
    if (program_->locations[P::U_OPACITY] >= 0) JVGL.uniform1f(program_->locations[P::U_OPACITY], opacity);
    JVGL.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    JVGL.vertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    JVGL.enableVertexAttribArray(static_cast<GLuint>(position));
    JVGL.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    std::shared_ptr<JV3DRenderer> renderer = renderer_.lock();
    bool more = true;
    // Draws at least once; an override of prepareDraw() can return true to draw the same mesh
    // again with other uniforms. Indices are read as 16 bits, so they reach vertices 0 to 65535.
    while (more) {
        more = prepareDraw();
        JVGL.drawElements(drawMode_, indexCount_, GL_UNSIGNED_SHORT, nullptr);
        if (renderer) ++renderer->drawCalls;
    }
    JVGL.bindBuffer(GL_ARRAY_BUFFER, 0);
    JVGL.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (useTexture) JVGL.bindTexture(textureTarget_, 0);
    if (useSecondTexture) {
        JVGL.activeTexture(GL_TEXTURE1);
        JVGL.bindTexture(textureTarget_, 0);
        JVGL.activeTexture(GL_TEXTURE0);
    }
    JVGL.disableVertexAttribArray(static_cast<GLuint>(position));
    if (useNormal) JVGL.disableVertexAttribArray(static_cast<GLuint>(normal));
    if (useUv) JVGL.disableVertexAttribArray(static_cast<GLuint>(uv));
    JVGL_s::checkError("JV3DRenderable::draw");
}

// Leaves names at 0 and the child list empty, so release() followed by the destructor deletes
// nothing twice. Children are released even if others still hold them. Texture names still in the
// slots are deleted, so one handed to setTexture() belongs to this node.
void JV3DRenderable::releaseBase() {
    JV3DShaderProgram::release(program_);
    program_ = nullptr;
    transform_.removeFromParent();
    for (const auto& child : children_) {
        child->release();
        child->parent_.reset();
    }
    children_.clear();
    deleteNames(textures_, 4, true);
    GLuint buffers[4] = {vertexBuffer_, indexBuffer_, normalBuffer_, uvBuffer_};
    deleteNames(buffers, 4, false);
    vertexBuffer_ = indexBuffer_ = normalBuffer_ = uvBuffer_ = 0;
}

void JV3DRenderable::release() {
    releaseBase();
}

// ---- entities

bool JV3DEntity::init() {
    // Without both shader names the node counts as initialised but gets no program, so the base
    // draw() skips it.
    if (vertexShaderFile.empty() || fragmentShaderFile.empty()) return true;
    JV3DShader* vertex = JV3DUtils::loadShader(renderer_, GL_VERTEX_SHADER, vertexShaderFile);
    JV3DShader* fragment = JV3DUtils::loadShader(renderer_, GL_FRAGMENT_SHADER, fragmentShaderFile);
    JV3DShaderProgram::release(program_);
    program_ = JV3DShaderProgram::getOrCompile(renderer_, vertex, fragment);
    if (!program_) {
        JV3DLogError(tag_, "Failed to create shader %s %s", vertexShaderFile.c_str(), fragmentShaderFile.c_str());
        return false;
    }
    return true;
}

bool JV3DEntity::prepareDraw() {
    const bool more = JV3DRenderable::prepareDraw();
    // Cached programs can be shared and keep the uniforms of the last node drawn, so the colours
    // are set again for each call.
    if (program_) {
        if (program_->locations[JV3DShaderProgram::U_FOREGROUND_COLOR] >= 0)
            JVGL.uniform4fv(program_->locations[JV3DShaderProgram::U_FOREGROUND_COLOR], foreground_);
        if (program_->locations[JV3DShaderProgram::U_BACKGROUND_COLOR] >= 0)
            JVGL.uniform4fv(program_->locations[JV3DShaderProgram::U_BACKGROUND_COLOR], background_);
    }
    return more;
}

void JV3DEntity::setForegroundColor(const glm::vec4& color) {
    // Makes no GL call: the colour reaches the program at the next prepareDraw().
    foreground_ = color;
    invalidate(JV3DChanged2 | JV3DChanged4);
}

void JV3DEntity::setBackgroundColor(const glm::vec4& color) {
    background_ = color;
    invalidate(JV3DChanged2 | JV3DChanged4);
}

JV3DQuadEntity::JV3DQuadEntity(std::weak_ptr<JV3DRenderer> renderer) : JV3DEntity(std::move(renderer)) {
    vertexShaderFile = "shaders/basic.vert";
    fragmentShaderFile = "shaders/basic.frag";
    mesh_.makeQuad(1.0f, 0, 0, 0);
}

bool JV3DQuadEntity::init() {
    const bool result = JV3DEntity::init();
    createBuffers();
    return result;
}

void JV3DQuadEntity::draw(JV3DCamera& camera) {
    // With the depth test off the quad covers what was drawn before it and writes no depth. Both
    // states are switched on afterwards rather than restored, matching what the renderer sets at
    // the start of a frame.
    JVGL.disable(GL_DEPTH_TEST);
    JVGL.disable(GL_CULL_FACE);
    JV3DRenderable::draw(camera);
    JVGL.enable(GL_DEPTH_TEST);
    JVGL.enable(GL_CULL_FACE);
}
