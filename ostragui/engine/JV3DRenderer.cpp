// The renderer: frame loop, error states, framebuffer stack and the animation set.
#include "ostragui/engine/JV3DRenderer.h"

#include "ostragui/engine/JV3DSpriteRenderer.h"
#include "ostragui/engine/JV3DTextAtlas.h"
#include "ostragui/engine/JV3DTextEntity.h"
#include "ostragui/engine/JV3DUIText.h"

#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <limits>
#include <vector>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderable.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"

// Runs the frame loop over a list of root renderables. update() steps the animations and then the
// trees; draw() initialises on first use, resets the GL state, uploads the glyph atlas and draws
// the trees. Both return true while something is still changing, and both stop at a nonzero error
// state until clear() swaps in new state. Each draw() also restarts the framebuffer stack that
// render targets push to and pop from, while a mutex guards the animations.
JV3DRenderer::JV3DRenderer() : d_(std::make_shared<JV3DRendererPrivate>()) {}

JV3DRenderer::~JV3DRenderer() {
    JV3DLogDebug("JV3DRenderer", "destroying");
    // Weak pointers to the renderer have already expired here, so nodes being released cannot
    // reach it through them.
    clear();
    d_.reset();
    JV3DLogDebug("JV3DRenderer", "destroyed");
}

// Takes ownership of the raw pointer. Before init() the node is only listed; afterwards its tree
// is initialised at once, which needs a current GL context. A failure stops update() and draw()
// for the whole renderer, yet the node stays listed.
std::shared_ptr<JV3DRenderable> JV3DRenderer::addRenderable(JV3DRenderable* renderable) {
    std::shared_ptr<JV3DRenderable> owned(renderable);
    d_->renderables.push_back(owned);
    if (d_->initialised && !owned->initTree()) {
        JV3DLogError("JV3DRenderer", "Failed to initialize renderable");
        d_->errorState = 1;
    }
    return owned;
}

bool JV3DRenderer::update(float dtSeconds, int64_t extraMicroseconds) {
    if (d_->errorState != 0) return false;
    const int64_t start = JV3DUtils::elapsedMicroseconds();
    bool result = updateAnimations();
    bool changed = false;
    const auto renderables = d_->renderables;
    for (const auto& renderable : renderables) {
        if (!renderable->updateTree(dtSeconds)) {
            JV3DLogError("JV3DRenderer", "Failed to init renderable on update");
            d_->errorState = 2;
            return false;
        }
        // Looking at the roots is enough, because invalidate() carries a node's flags upwards.
        if (renderable->flags() & (JV3DChanged2 | JV3DChanged4)) changed = true;
    }
    result = result || changed;
    // A ring of 60 frames: draw() advances frameCounter only after filling its own slot, so both
    // times of a frame share one index. Frame 125 writes slot 5.
    updateTimes_[frameCounter % 60] = JV3DUtils::elapsedMicroseconds() - start + extraMicroseconds;
    if (fpsOverlay_) fpsOverlay_->updateTree(dtSeconds);  // its result does not stop the frame
    return result;
}

bool JV3DRenderer::init() {
    JV3DLogInfo("JV3DRenderer", "GL_VERSION:%s", JVGL_s::getString(GL_VERSION).c_str());
    JV3DLogInfo("JV3DRenderer", "GL_SHADING_LANGUAGE_VERSION:%s", JVGL_s::getString(GL_SHADING_LANGUAGE_VERSION).c_str());
    JV3DLogInfo("JV3DRenderer", "GL_MAX_VERTEX_ATTRIBS:%d", JVGL_s::getInteger(GL_MAX_VERTEX_ATTRIBS));
    JV3DLogInfo("JV3DRenderer", "GL_MAX_FRAGMENT_UNIFORM_VECTORS:%d", JVGL_s::getInteger(GL_MAX_FRAGMENT_UNIFORM_VECTORS));
    JV3DLogInfo("JV3DRenderer", "GL_MAX_VERTEX_UNIFORM_VECTORS:%d", JVGL_s::getInteger(GL_MAX_VERTEX_UNIFORM_VECTORS));
    JV3DLogInfo("JV3DRenderer", "GL_MAX_TEXTURE_SIZE:%d", JVGL_s::getInteger(GL_MAX_TEXTURE_SIZE));
    GLint maxWidth = 0, maxHeight = 0;
    JVGL_s::getIntegerv2(GL_MAX_VIEWPORT_DIMS, maxWidth, maxHeight);
    JV3DLogInfo("JV3DRenderer", "GL_MAX_VIEWPORT_DIMS:%dx%d", maxWidth, maxHeight);
    JV3DLogInfo("JV3DRenderer", "Pixel scaling ratio:%f", static_cast<double>(d_->pixelRatio));
    // 1024 is the upper limit: a GL maximum of 4096 gives 1024, one of 512 gives 512.
    const int side = std::min(JVGL_s::getInteger(GL_MAX_TEXTURE_SIZE), 1024);
    d_->glyphAtlas = std::make_shared<JV3DTextAtlas>(weak_from_this(), side, side);
    const auto renderables = d_->renderables;
    for (const auto& renderable : renderables) {
        if (!renderable->initTree()) {
            JV3DLogError("JV3DRenderer", "Failed to initialize");
            d_->errorState = 1;
            return false;
        }
    }
    d_->lastFrameTime = JV3DUtils::elapsedMicroseconds();
    if (fpsOverlay_) layOutOverlay();
    // Set last: a renderable added by some node's init() is only listed, and its needs-init flag
    // makes the next traversal initialise it.
    d_->initialised = true;
    return true;
}

bool JV3DRenderer::draw() {
    if (d_->errorState != 0) return false;
    QOpenGLFunctions* f = currentGlFunctions();
    // Restarts the stack with the framebuffer the host has bound, which need not be 0, so that
    // balanced pushes and pops end at the right target.
    framebuffers_.clear();
    GLint bound = 0;
    if (f) f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    framebuffers_.push_back(static_cast<unsigned>(bound));
    if (!d_->initialised) {
        if (!init()) {
            JV3DLogError("JV3DRenderer", "Failed to init on draw()");
            d_->errorState = 3;
            return false;
        }
        update(0, 0);
    }
    const int64_t start = JV3DUtils::elapsedMicroseconds();
    drawCalls = 0;
    if (f) {
        // Set again each frame because other GL code in the context may change it. The depth mask
        // must be on before glClear(), or the depth buffer is not cleared.
        f->glEnable(GL_DEPTH_TEST);
        f->glDepthMask(GL_TRUE);
        f->glDepthFunc(GL_LEQUAL);
        f->glEnable(GL_BLEND);
        // Expects colours already multiplied by alpha: (0.5, 0, 0, 0.5) over white gives 0.5 + 0.5
        // = 1 for red and 0 + 0.5 = 0.5 for green.
        f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        f->glEnable(GL_CULL_FACE);
        const glm::vec4& c = d_->clearColor;
        f->glClearColor(c.r, c.g, c.b, c.a);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (d_->glyphAtlas && !d_->glyphAtlas->upload()) {
        JV3DLogFatal("JV3DRenderer", "Failed to upload text atlas");
        d_->errorState = 3;
        return false;
    }
    bool changed = false;
    const auto renderables = d_->renderables;
    for (const auto& renderable : renderables) {
        renderable->drawTree(d_->camera);
        if (renderable->flags() & (JV3DChanged2 | JV3DChanged4)) changed = true;
    }
    const int64_t now = JV3DUtils::elapsedMicroseconds();
    drawTimes_[frameCounter % 60] = now - start;
    ++frameCounter;
    if (fpsOverlay_) {
        const int64_t interval = now - d_->lastFrameTime;
        d_->lastFrameTime = now;
        // Refreshes the text on every 30th frame, before the overlay is drawn, so drawCalls and
        // the draw time leave the overlay out.
        if (++overlayFrames_ % 30 == 0) updateStatistics(interval);
        fpsOverlay_->drawTree(d_->camera);
    }
    return changed;
}

// Releases the nodes while the old state still exists, then replaces it. The camera with its
// viewport, the pixel ratio and the animations go with it, so sizes must be set again, and the
// next draw() runs init() anew. The mutex guards the swap because the animations live in that
// state.
void JV3DRenderer::clear() {
    for (const auto& renderable : d_->renderables) renderable->release();
    if (fpsOverlay_) {
        fpsOverlay_->release();
        fpsOverlay_.reset();
    }
    d_->renderables.clear();
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    d_ = std::make_shared<JV3DRendererPrivate>();
}

void JV3DRenderer::setViewportSize(int width, int height) {
    GLint maxWidth = 0, maxHeight = 0;
    JVGL_s::getIntegerv2(GL_MAX_VIEWPORT_DIMS, maxWidth, maxHeight);
    // Clamps to the GL limit and to at least 64, then rounds down to an even number: 1001 becomes
    // 1000 and 50 becomes 64.
    const int w = std::max(64, std::min(width, maxWidth)) / 2 * 2;
    const int h = std::max(64, std::min(height, maxHeight)) / 2 * 2;
    const glm::uvec2 current = d_->camera.viewportSize();
    if (current.x == static_cast<unsigned>(w) && current.y == static_cast<unsigned>(h)) return;
    d_->camera.setViewportSize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    if (fpsOverlay_)
        fpsOverlay_->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(8, h - 12, 0)));
}

void JV3DRenderer::enableFPSOverlay(bool enable) {
    if (!enable) {
        if (fpsOverlay_) fpsOverlay_->removeFromParent();
        fpsOverlay_.reset();
        return;
    }
    if (fpsOverlay_) return;
    fpsOverlay_ = makeRenderable<JV3DUIText>(weak_from_this());
    overlayFrames_ = 0;
    if (d_->initialised) layOutOverlay();
}

void JV3DRenderer::layOutOverlay() {
    // Initialises the overlay before asking for its text entity, which may not exist until then.
    fpsOverlay_->initTree();
    if (auto text = fpsOverlay_->textEntity()) {
        text->fontSize = 12.0f;
        text->anchorMode = 2;
        text->setColor(glm::vec4(0.5f, 0.0f, 0.5f, 1.0f));
    }
    const float y = static_cast<float>(d_->camera.viewportSize().y) - static_cast<float>(JV3DDensityPixels{12}.toPixels());
    fpsOverlay_->transform().setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(8, y, 0)));
}

namespace {

// Counts the node and everything below it, hidden nodes included, adding to totals shared by
// several roots.
void countTree(const std::shared_ptr<JV3DRenderable>& renderable, int& renderables, int& particles) {
    ++renderables;
    if (auto* sprites = dynamic_cast<JV3DSpriteRenderer*>(renderable.get())) particles += sprites->particleCount();
    for (const auto& child : renderable->children()) countTree(child, renderables, particles);
}

}  // namespace

void JV3DRenderer::updateStatistics(int64_t frameInterval) {
    // Seeded with the first interval: halving it against a start of 0 showed twice the real
    // frame rate on the overlay's first text.
    if (smoothedInterval_ <= 0) smoothedInterval_ = frameInterval;
    // Half old, half new: 16000 and 20000 microseconds give 18000, shown as about 55.6 fps.
    smoothedInterval_ = static_cast<int64_t>(static_cast<double>(smoothedInterval_) * 0.5 +
                                             static_cast<double>(frameInterval) * 0.5);
    // Until 60 frames have passed only the first slots are filled: after 30 frames the average
    // covers 30.
    const int64_t n = std::min<int64_t>(frameCounter, 60);
    int64_t update = 0, draw = 0;
    for (int64_t i = 0; i < n; ++i) {
        update += updateTimes_[i];
        draw += drawTimes_[i];
    }
    if (n > 0) {
        update /= n;
        draw /= n;
    }
    if (smoothedInterval_ <= 0) return;
    int renderables = 0, particles = 0;
    for (const auto& renderable : d_->renderables) countTree(renderable, renderables, particles);
    // The rate if update and draw were the only cost: 2000 + 3000 microseconds give 200 fps.
    const double potential = update + draw > 0 ? 1000000.0 / static_cast<double>(update + draw) : 0.0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "fps:%.4g potential fps:%.4g update:%.4gms draw:%.4gms renderables:%d particles:%d draws:%d",
                  1000000.0 / static_cast<double>(smoothedInterval_), potential, static_cast<double>(update) / 1000.0,
                  static_cast<double>(draw) / 1000.0, renderables, particles, drawCalls);
    if (auto entity = fpsOverlay_->textEntity()) entity->setText(text);
    JV3DLogVerbose("JV3DRenderer", "%s", text);
}

void JV3DRenderer::setPixelRatio(float ratio) {
    JV3DLogInfo("JV3DRenderer", "pixelratio:%f", static_cast<double>(ratio));
    d_->pixelRatio = ratio;
}

bool JV3DRenderer::hasAnimations() {
    return animationCount() != 0;
}

// Passes over endless animations and finished ones not yet removed, so true means a finite one is
// still pending.
bool JV3DRenderer::hasTimedAnimations() {
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    for (const auto& animation : d_->animations)
        if (!animation->endless() && animation->state() != JV3DAnimation::Finished) return true;
    return false;
}

// Tests a disc that faces the z axis, not the camera, by cutting the ray with the plane z =
// centre.z. From (0, 0, 10) along (0, 0, -1) with centre (3, 0, 0), denom is -1, t is 10 and the
// hit is the origin; its distance of 3 passes for a radius of 5.
bool JV3DRenderer::hitTest(float sx, float sy, const glm::vec3& centre, float radius) {
    JV3DCamera& camera = d_->camera;
    const glm::vec3 ray = glm::normalize(camera.screenPointToRay(sx, sy));
    const glm::vec3 normal(0, 0, 1);
    const float denom = glm::dot(ray, normal);
    if (!(denom < std::numeric_limits<float>::epsilon())) return false;
    const float t = glm::dot(centre - camera.position(), normal) / denom;
    const glm::vec3 hit = camera.position() + ray * t;
    return glm::length(hit - centre) <= radius;
}

// Each push needs a matching popFramebuffer(). The viewport is not touched, so the caller adapts
// it.
void JV3DRenderer::pushFramebuffer(unsigned framebuffer) {
    framebuffers_.push_back(framebuffer);
    JVGL.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

unsigned JV3DRenderer::popFramebuffer() {
    if (framebuffers_.empty()) return 0;
    const unsigned popped = framebuffers_.back();
    framebuffers_.pop_back();
    JVGL.bindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
    return popped;
}

void JV3DRenderer::addAnimation(const std::shared_ptr<JV3DAnimation>& animation) {
    // The mutex is recursive because a callback run by updateAnimations() already holds it on this
    // thread and may add another animation.
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    d_->animations.insert(animation);
}

std::shared_ptr<JV3DAnimation> JV3DRenderer::createCallbackAnimation(JV3DAnimation::Callback callback) {
    return std::make_shared<JV3DAnimation>(0, std::move(callback))->start(*this);
}

void JV3DRenderer::invokeOnNextUpdate(const std::weak_ptr<JV3DRenderer>& renderer, std::function<void()> function) {
    // If the renderer is gone the function is dropped. Otherwise it runs from an animation step,
    // with the animation mutex held.
    if (std::shared_ptr<JV3DRenderer> alive = renderer.lock())
        alive->createCallbackAnimation([function = std::move(function)](JV3DAnimationCallbackArgs_t&) { function(); });
}

bool JV3DRenderer::updateAnimations() {
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    // A copy: animations started from a callback first run at the next update.
    auto& animations = d_->animations;
    const std::vector<std::shared_ptr<JV3DAnimation>> stepping(animations.begin(), animations.end());
    for (const auto& animation : stepping) animation->step();
    int completed = 0;
    // Finished animations are removed in a second pass, once the steps and their callbacks are
    // over.
    for (auto it = animations.begin(); it != animations.end();) {
        if ((*it)->state() == JV3DAnimation::Finished) {
            it = animations.erase(it);
            ++completed;
        } else {
            ++it;
        }
    }
    if (completed) JV3DLogVerbose("JV3DRenderer", "%d animations completed", completed);
    // Animations started during the steps count too, as do endless ones.
    return !animations.empty();
}

std::size_t JV3DRenderer::animationCount() {
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    return d_->animations.size();
}
