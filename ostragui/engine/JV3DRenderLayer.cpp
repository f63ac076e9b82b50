/*
 * Draws a group of children into an off-screen texture and sends it through a chain of full-screen
 * passes, the last of which writes to the framebuffer that was bound before. Passes have to be
 * added before init(), which builds their programs and creates a second target only if there are
 * two or more. In each frame draw() comes first, then the children, then drawAfterChildren(). Both
 * frame methods test active(), so its answer must not change between them, or the framebuffer push
 * and pop no longer pair up.
 */
#include "ostragui/engine/JV3DRenderLayer.h"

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

const char* const kJV3DRenderLayerTag = "JV3DRenderLayer";

// Asked once per process: it does not change between contexts of one driver.
GLint maxTextureSize() {
    // The first call needs a current context, since its answer is kept for the rest of the
    // process.
    static const GLint size = JVGL_s::getInteger(GL_MAX_TEXTURE_SIZE);
    return size;
}

// Checks whichever framebuffer is bound at the moment. A failure is only logged and drawing goes
// on.
void checkFramebuffer() {
    QOpenGLFunctions* f = currentGlFunctions();
    if (!f) return;
    const GLenum status = f->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) JV3DLogError(kJV3DRenderLayerTag, "glCheckFramebufferStatus: 0x%X", status);
}

}  // namespace

JV3DRenderPass::JV3DRenderPass(std::string vertex, std::string fragment, Callback cb)
    : callback(std::move(cb)), vertexShaderFile(std::move(vertex)), fragmentShaderFile(std::move(fragment)) {}

JV3DRenderPass::~JV3DRenderPass() { release(); }

bool JV3DRenderPass::initProgram(const std::weak_ptr<JV3DRenderer>& renderer) {
    JV3DShader* vertex = JV3DUtils::loadShader(renderer, GL_VERTEX_SHADER, vertexShaderFile);
    JV3DShader* fragment = JV3DUtils::loadShader(renderer, GL_FRAGMENT_SHADER, fragmentShaderFile);
    // Gives up the program of an earlier init before asking for the new one, so a repeated call
    // does not keep two.
    JV3DShaderProgram::release(program);
    program = JV3DShaderProgram::getOrCompile(renderer, vertex, fragment);
    return program != nullptr;
}

void JV3DRenderPass::release() {
    // Frees whatever the callback captured. The null program set below makes drawAfterChildren()
    // skip the pass, so the emptied callback is not called.
    callback = nullptr;
    JV3DShaderProgram::release(program);
    program = nullptr;
}

JV3DRenderLayer::JV3DRenderLayer(std::weak_ptr<JV3DRenderer> renderer) : JV3DRenderable(std::move(renderer)) {
    // Takes the camera's viewport size of this moment; later changes have to come through
    // setSize().
    if (auto owner = renderer_.lock()) {
        const glm::uvec2 viewport = owner->camera().viewportSize();
        width_ = static_cast<int>(viewport.x);
        height_ = static_cast<int>(viewport.y);
    }
    textureTarget_ = GL_TEXTURE_2D;
}

JV3DRenderLayer::~JV3DRenderLayer() { releaseTargets(); }

// Takes ownership: the pointer must come from new and must not be added twice, as each call makes
// its own reference count.
std::shared_ptr<JV3DRenderPass> JV3DRenderLayer::addPass(JV3DRenderPass* pass) {
    passes_.emplace_back(pass);
    return passes_.back();
}

void JV3DRenderLayer::allocateColour(GLuint texture) const {
    QOpenGLFunctions* f = currentGlFunctions();
    JVGL.bindTexture(GL_TEXTURE_2D, texture);
    if (!f) return;
    // Null data reserves storage without filling it. With a limit of 4096, a width of 5000 becomes
    // 4096.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, std::min(width_, maxTextureSize()), std::min(height_, maxTextureSize()),
                    0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps; without this setting the texture would be
    // incomplete and could not be sampled.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    JVGL_s::checkError("JV3DRenderLayer::allocateColour");
}

void JV3DRenderLayer::allocateDepth(GLuint renderbuffer) const {
    // Renderbuffers are not clamped: only textures have the size limit.
    JVGL.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    JVGL.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width_, height_);
}

void JV3DRenderLayer::setSize(int width, int height) {
    // Rounds down to even numbers: 801 becomes 800.
    width_ = width / 2 * 2;
    height_ = height / 2 * 2;
    // Storage is replaced under the same names, so the framebuffers keep their attachments. Before
    // init() the names are 0 and only the size is stored.
    if (textures_[0]) {
        allocateDepth(depthA_);
        allocateColour(textures_[0]);
    }
    if (textureB_) {
        allocateDepth(depthB_);
        allocateColour(textureB_);
    }
    JVGL.bindTexture(GL_TEXTURE_2D, 0);
    JVGL.bindRenderbuffer(GL_RENDERBUFFER, 0);
}

// Gives the texture its storage before attaching it, since an attachment without storage leaves
// the framebuffer incomplete. It ends with framebuffer 0 bound, so a caller that was drawing
// elsewhere must bind its own again.
void JV3DRenderLayer::buildTarget(GLuint& framebuffer, GLuint texture, GLuint& depth) {
    allocateColour(texture);
    framebuffer = JVGL.createFramebuffer();
    JVGL.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    JVGL.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    checkFramebuffer();
    depth = JVGL.createRenderbuffer();
    allocateDepth(depth);
    checkFramebuffer();
    JVGL.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    checkFramebuffer();
    JVGL.bindTexture(GL_TEXTURE_2D, 0);
    JVGL.bindRenderbuffer(GL_RENDERBUFFER, 0);
    JVGL.bindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool JV3DRenderLayer::init() {
    // Size 2 spans -1 to 1, which fills the view under the identity matrices used by the passes.
    mesh_.makeQuad(2.0f, 0, 0, 0);
    createBuffers();
    textureTarget_ = GL_TEXTURE_2D;
    // Programs come first, so a pass that fails returns before any texture or framebuffer has been
    // created.
    for (const auto& pass : passes_) {
        if (!pass->initProgram(renderer_)) {
            JV3DLogError(kJV3DRenderLayerTag, "Failed to init render pass");
            return false;
        }
    }
    textures_[0] = JV3DUtils::createTexture();
    buildTarget(framebufferA_, textures_[0], depthA_);
    // A single pass reads texture A and writes outside the layer, so it needs no second target.
    if (passes_.size() >= 2) {
        textureB_ = JV3DUtils::createTexture();
        buildTarget(framebufferB_, textureB_, depthB_);
    }
    return true;
}

// Also guards the renderer_.lock() in both frame methods, which use the result without a null
// test.
bool JV3DRenderLayer::active() const { return enabled_ && !children_.empty() && !renderer_.expired(); }

void JV3DRenderLayer::draw(JV3DCamera& camera) {
    if (!active()) return;
    auto owner = renderer_.lock();
    owner->pushFramebuffer(framebufferA_);
    checkFramebuffer();
    // Saved before the camera takes the layer's size, so drawAfterChildren() can put it back. The
    // camera rebuilds its projection with the size, so the children are drawn in the layer's
    // proportions.
    savedViewport_ = camera.viewportSize();
    camera.setViewportSize(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
    if (QOpenGLFunctions* f = currentGlFunctions()) {
        // Clears to transparent black, so places no child covers keep an alpha of 0 for the
        // passes.
        f->glClearColor(0, 0, 0, 0);
        f->glEnable(GL_DEPTH_TEST);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

void JV3DRenderLayer::drawAfterChildren(JV3DCamera& camera) {
    if (!active()) return;
    auto owner = renderer_.lock();
    QOpenGLFunctions* f = currentGlFunctions();
    using P = JV3DShaderProgram;
    // Undoes the push in draw(), so the last pass lands in the framebuffer that was bound before
    // the layer.
    owner->popFramebuffer();
    GLuint source = textures_[0];
    GLuint previousTarget = framebufferA_;
    for (size_t k = 0; k < passes_.size(); ++k) {
        JV3DRenderPass& pass = *passes_[k];
        // Source and target swap in step, so no pass samples the texture it writes to. With three
        // passes the first reads A and writes B, the second reads B and writes A, and the third
        // reads A and writes outside.
        if (k > 0) source = source == textures_[0] ? textureB_ : textures_[0];
        const bool last = k + 1 == passes_.size();
        if (last) {
            // Restored ahead of the last pass's callback, so a camera size read there is that of
            // the final output; earlier passes still see the layer's size.
            camera.setViewportSize(savedViewport_.x, savedViewport_.y);
            if (f) f->glViewport(0, 0, static_cast<GLsizei>(savedViewport_.x), static_cast<GLsizei>(savedViewport_.y));
        } else {
            const GLuint target = previousTarget == framebufferA_ ? framebufferB_ : framebufferA_;
            owner->pushFramebuffer(target);
            previousTarget = target;
            if (f) {
                f->glViewport(0, 0, width_, height_);
                f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
        }
        if (pass.program) {
            // Has to come before the uniforms, which go to the program in use.
            pass.program->use();
            JVGL.uniformMatrix4fv(pass.program->locations[P::U_PROJECTION_MATRIX], GL_FALSE, glm::mat4(1.0f));
            JVGL.uniformMatrix4fv(pass.program->locations[P::U_MODEL_VIEW_MATRIX], GL_FALSE, glm::mat4(1.0f));
            // Called with the program in use, so it can set uniforms of its own. Texture unit 0 is
            // selected and bound only afterwards, so the callback cannot displace the source.
            pass.callback(*this, pass);
            JVGL.activeTexture(GL_TEXTURE0);
            JVGL.bindTexture(GL_TEXTURE_2D, source);
            JVGL.uniform1i(pass.program->locations[P::S_TEXTURE1], 0);
            const GLint position = pass.program->locations[P::A_POSITION];
            const GLint uv = pass.program->locations[P::A_UV];
            JVGL.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
            // The null pointer means offset 0 in the buffer bound just above, so each bind must
            // stay ahead of its pointer call.
            JVGL.vertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            JVGL.enableVertexAttribArray(static_cast<GLuint>(position));
            JVGL.bindBuffer(GL_ARRAY_BUFFER, uvBuffer_);
            JVGL.vertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
            JVGL.enableVertexAttribArray(static_cast<GLuint>(uv));
            JVGL.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
            // The quad has to cover its target whatever depth values are stored there; the test is
            // switched on again after the draw.
            JVGL.disable(GL_DEPTH_TEST);
            JVGL.drawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh_.indices.size()), GL_UNSIGNED_SHORT, nullptr);
            ++owner->drawCalls;
            JVGL.enable(GL_DEPTH_TEST);
            JVGL.disableVertexAttribArray(static_cast<GLuint>(position));
            JVGL.disableVertexAttribArray(static_cast<GLuint>(uv));
            JVGL.bindTexture(GL_TEXTURE_2D, 0);
            JVGL.bindBuffer(GL_ARRAY_BUFFER, 0);
            JVGL.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
        // Pairs with the push in the branch above; the last pass pushed nothing.
        if (!last) owner->popFramebuffer();
    }
    // Matters when there are no passes: the loop then never gives the camera its old size back.
    camera.setViewportSize(savedViewport_.x, savedViewport_.y);
}

// Needs a current context to delete the GL objects; without one the names are only forgotten.
// Zeroing them lets release() and then the destructor run this twice without deleting anything
// again.
void JV3DRenderLayer::releaseTargets() {
    QOpenGLFunctions* f = currentGlFunctions();
    if (f) {
        for (GLuint* fb : {&framebufferA_, &framebufferB_})
            if (*fb) f->glDeleteFramebuffers(1, fb);
        for (GLuint* rb : {&depthA_, &depthB_})
            if (*rb) f->glDeleteRenderbuffers(1, rb);
        if (textureB_) f->glDeleteTextures(1, &textureB_);
    }
    framebufferA_ = framebufferB_ = depthA_ = depthB_ = textureB_ = 0;
    // Released one by one because a caller may still hold a pass from addPass(), and clearing the
    // list would not free that one's program.
    for (const auto& pass : passes_) pass->release();
    passes_.clear();
}

// Texture A, the quad's buffers and the children go with the base release on destruction.
void JV3DRenderLayer::release() { releaseTargets(); }
