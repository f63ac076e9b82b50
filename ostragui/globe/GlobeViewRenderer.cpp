// The globe view's renderer: frames, the QML calls and the colour properties.
#include "ostragui/globe/GlobeViewRenderer.h"

#include <glm/glm.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/globe/HLXFlagPinRenderable.h"
#include "ostragui/globe/HLXGlobeRenderable.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Runs one globe scene for a view. Calls from the GUI change the globe and pin under the
// process-wide lock and clear idle_ once the view has a size; update then sets idle_ again from
// what the renderer reports as changed. After releaseResources the pointers are null, and the
// calls return early or give default values.
glm::vec4 fromQColor(const QColor& color) {
    return JV3DUtils::colorFromArgb(color.rgba());
}

}  // namespace

// The mutex is recursive, so a thread that already holds it, for instance while using globe(), can
// still call the methods here that lock it again.
std::recursive_mutex& globeRenderMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

GlobeViewRenderer::GlobeViewRenderer() {
    renderer_ = std::make_shared<JV3DRenderer>();
    // The renderables take the renderer as a weak pointer, so the renderer can own them without a
    // reference cycle.
    globe_ = std::static_pointer_cast<HLXGlobeRenderable>(renderer_->addRenderable(new HLXGlobeRenderable(renderer_)));
    flagPin_ = std::static_pointer_cast<HLXFlagPinRenderable>(
        globe_->addChild(makeRenderable<HLXFlagPinRenderable>(renderer_)));
    // The pin composes its matrix from the globe's every frame instead of inheriting it.
    globe_->transform().removeChild(&flagPin_->transform());
    lastFrameTime_ = JV3DUtils::elapsedMicroseconds();
}

GlobeViewRenderer::~GlobeViewRenderer() {
    JV3DLogVerbose("GlobeViewRenderer", "destroy");
    releaseResources();
}

bool GlobeViewRenderer::init() {
    if (!renderer_ || !renderer_->init()) return false;
    renderer_->setClearColor(glm::vec4(0.0f));
    renderer_->setViewportSize(viewportWidth_, viewportHeight_);
    renderer_->camera().setPosition(glm::vec3(0.0f, 0.0f, -3.0f));
    // The first frame's elapsed time counts from here, not from construction.
    lastFrameTime_ = JV3DUtils::elapsedMicroseconds();
    return true;
}

void GlobeViewRenderer::setViewportSize(int width, int height) {
    // A zero dimension is ignored and the last usable size stays in force.
    if (width == 0 || height == 0 || !renderer_) return;
    renderer_->setViewportSize(width, height);
    if (width == viewportWidth_ && height == viewportHeight_) return;
    idle_ = !(viewportWidth_ != 0 && viewportHeight_ != 0);
    viewportWidth_ = width;
    viewportHeight_ = height;
}

void GlobeViewRenderer::update() {
    const int64_t now = JV3DUtils::elapsedMicroseconds();
    const int64_t elapsed = now - lastFrameTime_;
    lastFrameTime_ = now;
    if (!renderer_) return;
    // The constructor detached the pin's transform from the globe's, so without this call the pin
    // would not follow the globe as it turns.
    flagPin_->updateModelMatrix();
    // Microseconds become seconds here: 16667 gives about 0.0167.
    const bool changed = renderer_->update(static_cast<float>(elapsed) / 1000000.0f, 0);
    idle_ = !(changed && viewportWidth_ != 0 && viewportHeight_ != 0);
}

void GlobeViewRenderer::draw() {
    if (!renderer_) return;
    // Column 3 of the matrix is its translation, so the camera looks at the globe's centre.
    renderer_->camera().setTarget(glm::vec3(globe_->transform().localMatrix()[3]));
    renderer_->draw();
}

bool GlobeViewRenderer::isIdle() {
    // Runs without the lock. The atomic load takes a reference of its own, so a releaseResources
    // on another thread cannot destroy the renderer during the call. With no renderer the answer
    // is false.
    std::shared_ptr<JV3DRenderer> renderer = std::atomic_load(&renderer_);
    return idle_ && renderer && !renderer->hasAnimations();
}

void GlobeViewRenderer::setNode(const std::string& siteId, const std::string& countryCode, float latitude,
                                float longitude, int64_t durationMS, bool force) {
    Lock lock(globeRenderMutex());
    // The comparison covers the site id alone; new coordinates or a new country for the same site
    // need force.
    if (siteId == siteId_ && !force) return;
    siteId_ = siteId;
    if (!globe_) return;
    globe_->rotateTo(latitude, longitude, durationMS);
    // The pin gets half the globe's time: with a turn of 1000 ms it shrinks away in 500 ms,
    // leaving the second half for its return.
    flagPin_->show(countryCode, latitude, longitude, durationMS / 2);
    idle_ = !(viewportWidth_ != 0 && viewportHeight_ != 0);
}

void GlobeViewRenderer::setCountryFlagUri(const std::string& countryId, const std::string& uri) {
    Lock lock(globeRenderMutex());
    if (!flagPin_) return;
    flagPin_->setCountryFlagUri(countryId, uri);
    afterPropertyWrite();
}

void GlobeViewRenderer::afterPropertyWrite() {
    // Without a viewport size the view stays idle, since there is nothing to paint yet.
    idle_ = !(viewportWidth_ != 0 && viewportHeight_ != 0);
}

void GlobeViewRenderer::releaseResources() {
    Lock lock(globeRenderMutex());
    globe_.reset();
    flagPin_.reset();
    if (renderer_) renderer_->clear();
    // Pairs with the atomic load in isIdle. A second call, such as the destructor's after an
    // explicit release, finds null pointers and changes nothing.
    std::atomic_store(&renderer_, std::shared_ptr<JV3DRenderer>());
}

QColor GlobeViewRenderer::globeBackgroundColor() {
    Lock lock(globeRenderMutex());
    // With no globe the result is a default QColor, which isValid() reports as invalid.
    return globe_ ? JV3DUtils::toQColor(globe_->backgroundColor()) : QColor();
}

void GlobeViewRenderer::setGlobeBackgroundColor(const QColor& color) {
    Lock lock(globeRenderMutex());
    if (!globe_) return;
    // rgba() carries 8 bits per channel, so a finer colour reads back at that precision.
    globe_->setBackgroundColor(fromQColor(color));
    afterPropertyWrite();
}

QColor GlobeViewRenderer::globeForegroundColor() {
    Lock lock(globeRenderMutex());
    return globe_ ? JV3DUtils::toQColor(globe_->foregroundColor()) : QColor();
}

void GlobeViewRenderer::setGlobeForegroundColor(const QColor& color) {
    Lock lock(globeRenderMutex());
    if (!globe_) return;
    globe_->setForegroundColor(fromQColor(color));
    afterPropertyWrite();
}

QColor GlobeViewRenderer::globeBorderColor() {
    Lock lock(globeRenderMutex());
    return globe_ ? JV3DUtils::toQColor(globe_->borderColor()) : QColor();
}

void GlobeViewRenderer::setGlobeBorderColor(const QColor& color) {
    Lock lock(globeRenderMutex());
    if (!globe_) return;
    globe_->setBorderColor(fromQColor(color));
    afterPropertyWrite();
}

float GlobeViewRenderer::globeBorderWidth() {
    Lock lock(globeRenderMutex());
    // Zero can mean either a border of no width or no globe.
    return globe_ ? globe_->borderWidth() : 0.0f;
}

void GlobeViewRenderer::setGlobeBorderWidth(float width) {
    Lock lock(globeRenderMutex());
    if (!globe_) return;
    globe_->setBorderWidth(width);
    afterPropertyWrite();
}
