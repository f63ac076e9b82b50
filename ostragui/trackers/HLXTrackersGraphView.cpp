/*
 * Builds the trackers graph scene and runs it frame by frame. Tracking updates are only queued as
 * they arrive; stepFrame applies them, then moves the camera, sets the layout's damping from the
 * age of the last change, and copies node positions into the entities' transforms. drawFrame does
 * the first GL setup, uploads changed atlases and draws. Once damping is zero the layout is no
 * longer stepped, and wantsNextFrame tells whether anything else still needs a frame. The queue of
 * changes is shared under the tracking data's mutex.
 */
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "ostragui/trackers/HLXGraphConstants.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <cmath>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DShader.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/JVGL.h"

namespace {
using HLXGraph::kTag;
using HLXGraph::kNearestCamera;
using HLXGraph::kFarthestCamera;

constexpr const char* kBasicVertex = "shaders/basic.vert";
constexpr float kStepSeconds = 0.03f;
// With kStepSeconds this advances the layout by 0.09 simulated seconds a frame, whatever time
// really passed.
constexpr int kStepsPerFrame = 3;
constexpr float kFullDamping = 0.95f;
constexpr int64_t kFullStrengthMs = 5000;
// Must stay twice kFullStrengthMs: the fade in dampingFor reaches zero at that age, and a longer
// limit would let damping go negative.
constexpr int64_t kPauseAfterMs = 10000;
constexpr float kLowMotion = 0.01f;
constexpr float kGlideDecay = 0.7f;
constexpr int64_t kPulsePeriodMs = 3000;

// The framebuffer bound now (the item's target), 0 without a context.
GLint boundFramebuffer() {
    GLint target = 0;
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    return target;
}

// Layers build their render targets with framebuffer 0 bound at the end (at the renderer's
// update or draw): the item's own target is bound again, or the frame goes to the surface.
void rebindFramebuffer(GLint target) {
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
}

int64_t monotonicMs() {
    return JV3DUtils::elapsedMicroseconds() / 1000;
}

// Sets u_resolution to amount / layer size on the pass's program.
void setResolution(JV3DRenderLayer& layer, JV3DRenderPass& pass, float amount) {
    if (pass.program == nullptr) return;
    const auto [width, height] = layer.size();
    // The size is raised to at least 1 to avoid dividing by zero. An amount of 2 on a layer 1000
    // wide gives 0.002.
    JVGL.uniform2f(pass.program->uniformLocation("u_resolution"), amount / static_cast<float>(std::max(width, 1)),
                   amount / static_cast<float>(std::max(height, 1)));
}

}  // namespace

HLXTrackersGraphViewPrivate::HLXTrackersGraphViewPrivate(HLXTrackersGraphView* owner)
    : trackingData(std::make_shared<HLXTrackingData>()), graphView(owner) {}

void HLXTrackersGraphViewPrivate::onTrackingDataUpdateStarted(HLXTrackingData& data) {
    // Taken before the new entries go in; applyPendingUpdates uses it to tell the first data from
    // a later refresh.
    wasEmpty = data.isEmpty();
}

void HLXTrackersGraphViewPrivate::onTrackingDataUpdated(HLXTrackingData&, const nlohmann::json& changes,
                                                        const HLXTrackingUpdateCounts& counts) {
    // Updates that neither added nor changed an entry are not queued. The sum is made in 64 bits
    // so that two large counts cannot wrap round to zero.
    if (static_cast<uint64_t>(counts.entriesAdded) + counts.entriesUpdated != 0) pendingChanges.push_back(changes);
}

HLXTrackersGraphView::HLXTrackersGraphView(HLXTrackersGraphViewDelegate* delegateIn,
                                           const HLXTrackersGraphViewConfig& configIn)
    : delegate(delegateIn),
      shapeAtlas(configIn.atlasSize, configIn.atlasSize, GL_LUMINANCE),
      siteAtlas(configIn.atlasSize, configIn.atlasSize, GL_LUMINANCE),
      trackerAtlas(configIn.atlasSize, configIn.atlasSize, GL_LUMINANCE) {
    priv = std::make_shared<HLXTrackersGraphViewPrivate>(this);
    priv->trackingData->setListener(priv);
    for (JV3DTextureAtlas* atlas : {&shapeAtlas, &siteAtlas, &trackerAtlas}) atlas->setMinFilter(GL_LINEAR_MIPMAP_LINEAR);

    layout = std::make_unique<PDGraph>(100.0f);
    centreNode = layout->addNode(0, 0, 1.0f);
    centreNode->mass = 2.0f;
    // The centre node is held at the origin, so the layout's forces do not carry it away.
    layout->setFixed(centreNode, true);

    renderer = std::make_shared<JV3DRenderer>();
    config = configIn;
    renderer->setPixelRatio(config.pixelRatio);
    initialized = false;
    lastFrameTimeUs = JV3DUtils::elapsedMicroseconds();
    priv->lastGraphChangeMs = monotonicMs();
    renderer->camera().translate(glm::vec3(0, 0, 30));

    m_baseLayer = std::static_pointer_cast<JV3DRenderLayer>(renderer->addRenderable(new JV3DRenderLayer(renderer)));
    m_baseLayer->name = "m_baseLayer";
    // The blur layer is a child of the base layer, so the graph inside it is also subject to the
    // base layer's passes.
    m_backgroundItemBlurLayer =
        std::static_pointer_cast<JV3DRenderLayer>(m_baseLayer->adoptChild(new JV3DRenderLayer(renderer)));
    m_backgroundItemBlurLayer->name = "m_backgroundItemBlurLayer";

    lineRenderer = addSpriteRenderer(*m_backgroundItemBlurLayer, "shaders/line.frag", "lineRenderer");
    trackerNodeRenderer = addSpriteRenderer(*m_backgroundItemBlurLayer, "shaders/circle.frag", "trackerNodeRenderer");
    siteNodeRenderer = addSpriteRenderer(*m_backgroundItemBlurLayer, "shaders/circle.frag", "siteNodeRenderer");

    m_backgroundItemBlurLayer->addPass(new JV3DRenderPass(kBasicVertex, "shaders/pass-dim.frag",
        [this](JV3DRenderLayer&, JV3DRenderPass& pass) {
            if (pass.program == nullptr) return;
            // A dimAmount of 1 gives an opacity of 0.875, and 0 leaves it at 1.
            JVGL.uniform1f(pass.program->uniformLocation("u_opacity"), 1.0f - dimAmount * 0.5f * 0.25f);
        }));
    if (config.blurEnabled) {
        // These callbacks read the amounts when the pass runs, so a changed blur or dim needs no
        // new passes.
        auto baseBlur = [this](JV3DRenderLayer& layer, JV3DRenderPass& pass) { setResolution(layer, pass, blurAmount); };
        auto dimBlur = [this](JV3DRenderLayer& layer, JV3DRenderPass& pass) { setResolution(layer, pass, dimAmount); };
        m_baseLayer->addPass(new JV3DRenderPass(kBasicVertex, "shaders/gblur-horizontal.frag", baseBlur));
        m_baseLayer->addPass(new JV3DRenderPass(kBasicVertex, "shaders/gblur-vertical.frag", baseBlur));
        m_backgroundItemBlurLayer->addPass(new JV3DRenderPass(kBasicVertex, "shaders/gblur-horizontal.frag", dimBlur));
        m_backgroundItemBlurLayer->addPass(new JV3DRenderPass(kBasicVertex, "shaders/gblur-vertical.frag", dimBlur));
    }
    blurAmount = 0;
    m_baseLayer->setVisible(false);
    dimAmount = 0;
    m_backgroundItemBlurLayer->setVisible(false);

    // The renderers for the selection hang directly on the base layer, outside the dimmed one, so
    // the dim passes leave them alone. The info cards go under infoOverlay, outside both layers.
    selectedTrackerLineRenderer = addSpriteRenderer(*m_baseLayer, "shaders/line.frag", "selectedTrackerLineRenderer");
    selectedTrackerNodeRenderer = addSpriteRenderer(*m_baseLayer, "shaders/circle.frag", "selectedTrackerNodeRenderer");
    infoOverlay = std::static_pointer_cast<JV3DEmptyEntity>(renderer->addRenderable(new JV3DEmptyEntity(renderer)));
    selectedSiteNodeRenderer = std::static_pointer_cast<JV3DSpriteRenderer>(
        m_baseLayer->adoptChild(new JV3DSpriteRenderer(renderer)));
    selectedSiteNodeRenderer->fragmentShaderFile = siteNodeRenderer->fragmentShaderFile;

    priv->siteInfoCard = std::static_pointer_cast<HLXSiteInfoEntity>(infoOverlay->adoptChild(new HLXSiteInfoEntity(renderer)));
    priv->secondSiteInfoCard =
        std::static_pointer_cast<HLXSiteInfoEntity>(infoOverlay->adoptChild(new HLXSiteInfoEntity(renderer)));
    priv->siteInfoCard->tag = 2;
    priv->secondSiteInfoCard->tag = 3;

    nodeBackgroundNode = loadBaseImage(shapeAtlas, "trackers/circlenode.png", "site-or-tracker-bg");
    unsafeBackgroundNode = loadBaseImage(shapeAtlas, "trackers/blocknode.png", "unsafe-bg");
    unsafeBugNode = loadBaseImage(siteAtlas, "trackers/bug.png", "unsafe-bug-bg");

    gestureHandler = std::make_unique<JV3DGestureHandler>();
    gestureHandler->onGesture = [this](JV3DGestureHandler::OnGestureArgs& gesture) { onGesture(gesture); };

    auto marker = siteNodeRenderer->addParticle<JV3DParticle>(siteNodeRenderer->particleCount());
    marker->setTextureNode(nodeBackgroundNode);
    const size_t slot = static_cast<size_t>(marker->slot());
    // The marker starts fully transparent and, with the zero axes below, shrunk to a point, so
    // nothing shows until something is selected.
    siteNodeRenderer->backgroundColors[slot] = glm::vec4(0.0f);
    siteNodeRenderer->foregroundColors[slot] = glm::vec4(0.0f);
    marker->transform.setLocalMatrix(glm::mat4(glm::vec4(0), glm::vec4(0), glm::vec4(0), glm::vec4(0, 0, 0, 1)));
    priv->selectionMarker = marker;
}

HLXTrackersGraphView::~HLXTrackersGraphView() {
    // The layers' render targets can only be deleted in their context; without one they are
    // forgotten with it.
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        for (JV3DRenderLayer* layer : {m_baseLayer.get(), m_backgroundItemBlurLayer.get()}) {
            GLuint texture = layer->textureA();
            if (texture != 0) context->functions()->glDeleteTextures(1, &texture);
            // The layer must not keep the name of a texture that has just been deleted.
            layer->setTexture(0, 0);
            layer->release();
        }
    }
    // Running animations hold callbacks into this view: they must not outlive it.
    for (auto* animation : {&priv->infoFadeAnimation, &cameraAnimation, &selectionAnimation, &cardAnimation,
                            &openingDimAnimation})
        if (*animation) (*animation)->stop();
    priv->infoFadeAnimation.reset();
    JV3DLogVerbose(kTag, "HLXTrackersGraphView::~HLXTrackersGraphView");
}

std::shared_ptr<JV3DSpriteRenderer> HLXTrackersGraphView::addSpriteRenderer(JV3DRenderable& parent,
                                                                            const char* fragmentShader,
                                                                            const char* name) {
    auto sprites = std::static_pointer_cast<JV3DSpriteRenderer>(parent.adoptChild(new JV3DSpriteRenderer(renderer)));
    sprites->fragmentShaderFile = fragmentShader;
    sprites->name = name;
    return sprites;
}

std::shared_ptr<JV3DTextureAtlasNode> HLXTrackersGraphView::loadBaseImage(JV3DTextureAtlas& atlas, const char* uri,
                                                                           const char* tag) {
    JV3DLoadBitmapOptions options;
    // One component per pixel, to match the GL_LUMINANCE atlases.
    options.components = 1;
    const JV3DBitmap bitmap = JV3DUtils::loadBitmapSync(uri, options);
    std::shared_ptr<JV3DTextureAtlasNode> node = atlas.addBitmap(bitmap);
    // addBitmap can give back null, which is passed on to the caller.
    if (node) node->tag = tag;
    return node;
}

// The pixel ratio takes effect here, and the new layerScale at the next resize. The atlases keep
// the size they were built with, and the blur passes stay as the constructor made them.
void HLXTrackersGraphView::setConfig(const HLXTrackersGraphViewConfig& value) {
    config = value;
    renderer->setPixelRatio(config.pixelRatio);
}

bool HLXTrackersGraphView::resize(int width, int height) {
    if (width <= 1 || height <= 1) return false;
    renderer->setViewportSize(width, height);
    const glm::uvec2 viewport = renderer->camera().viewportSize();
    // Layer sizes come from the camera's viewport and are cut to whole pixels: 801 at a scale of
    // 0.5 gives 400. When the result is too small, the method returns false with the viewport
    // already changed and the layers at their former size.
    const int w = static_cast<int>(static_cast<float>(viewport.x) * config.layerScale);
    const int h = static_cast<int>(static_cast<float>(viewport.y) * config.layerScale);
    if (w > 1 && h > 1) {
        m_baseLayer->setSize(w, h);
        m_backgroundItemBlurLayer->setSize(w, h);
        return true;
    }
    JV3DLogWarning(kTag, "Invalid size for layers");
    return false;
}

void HLXTrackersGraphView::setBlurAmount(float x) {
    blurAmount = x;
    // At zero there is nothing to blur, so the layer is switched off.
    m_baseLayer->setVisible(x > 0);
}

void HLXTrackersGraphView::setCenteringMargins(float left, float top, float right, float bottom) {
    priv->centeringMargins[0] = left;
    priv->centeringMargins[1] = top;
    priv->centeringMargins[2] = right;
    priv->centeringMargins[3] = bottom;
}

void HLXTrackersGraphView::centeringMargins(float& left, float& top, float& right, float& bottom) const {
    left = priv->centeringMargins[0];
    top = priv->centeringMargins[1];
    right = priv->centeringMargins[2];
    bottom = priv->centeringMargins[3];
}

void HLXTrackersGraphView::markGraphChanged() {
    priv->lastGraphChangeMs = monotonicMs();
}

// Only notes the time; stepFrame compares signatures and decides whether the layout wakes.
void HLXTrackersGraphView::markCountsTouched() {
    priv->countsTouched = true;
    priv->countsTouchedMs = monotonicMs();
}

uint64_t HLXTrackersGraphView::currentLayoutSignature() const {
    // FNV-1a over the node and link counts and every node's mass.
    uint64_t hash = 14695981039346656037ULL;
    // Feeds in the eight bytes, lowest first, with the XOR before the multiplication, as FNV-1a
    // requires.
    const auto mix = [&hash](uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ULL;
        }
    };
    mix(layout->nodes().size());
    mix(layout->links().size());
    for (const PDNode* node : layout->nodes()) {
        uint32_t bits = 0;
        // The raw bits are hashed because a conversion to an integer would make masses 1.0 and
        // 1.25 look equal. Positions are left out, so the layout's own movement does not change
        // the signature.
        std::memcpy(&bits, &node->mass, sizeof bits);
        mix(bits);
    }
    return hash;
}

// Needs a current GL context, and runs once, from the first drawFrame.
void HLXTrackersGraphView::firstFrame() {
    renderer->init();
    renderer->update(0, 0);
    // Restarts the frame clock, so the time spent on setup is not counted as part of the next
    // frame's elapsed time.
    lastFrameTimeUs = JV3DUtils::elapsedMicroseconds();
    initialized = true;
    const GLuint shapes = JV3DUtils::createTexture();
    // Every node renderer masks with the shapes; the selected site's too, or it shares the site
    // shader's sampler set to unit 1 with nothing bound there and draws no disc.
    for (auto* sprites : {siteNodeRenderer.get(), trackerNodeRenderer.get(), selectedTrackerNodeRenderer.get(),
                          selectedSiteNodeRenderer.get()})
        sprites->setTexture(1, shapes);
    // The overlay renderers draw from the same foreground textures as the graph's.
    selectedTrackerNodeRenderer->deleteOwnTexture();
    selectedTrackerNodeRenderer->setTexture(0, trackerNodeRenderer->ownTexture());
    selectedSiteNodeRenderer->deleteOwnTexture();
    selectedSiteNodeRenderer->setTexture(0, siteNodeRenderer->ownTexture());
    // The atlases get their textures only now, which is why drawFrame runs this before any upload.
    trackerAtlas.setTexture(GL_TEXTURE_2D, trackerNodeRenderer->ownTexture());
    siteAtlas.setTexture(GL_TEXTURE_2D, siteNodeRenderer->ownTexture());
    shapeAtlas.setTexture(GL_TEXTURE_2D, shapes);
}

void HLXTrackersGraphView::drawFrame() {
    // Read before firstFrame, whose renderer update can leave another framebuffer bound.
    const GLint target = boundFramebuffer();
    if (!initialized) firstFrame();
    for (JV3DTextureAtlas* atlas : {&trackerAtlas, &siteAtlas, &shapeAtlas})
        if (atlas->hasPending() && atlas->nodeCount() > 0) atlas->upload();
    rebindFramebuffer(target);
    renderer->draw();
}

void HLXTrackersGraphView::applyPendingUpdates() {
    // Held while all the changes are applied. The mutex is not recursive, so nothing called from
    // here may lock it again.
    std::lock_guard<std::mutex> lock(priv->trackingData->mutex());
    if (!priv->pendingChanges.empty())
        JV3DLogDebug(kTag, "%d graph data updates", static_cast<int>(priv->pendingChanges.size()));
    int applied = 0;
    for (const nlohmann::json& changes : priv->pendingChanges) applied += applyTrackingChanges(changes);
    // The opening animation needs both: no data before the update, and at least one change that
    // reached the graph.
    if (priv->wasEmpty && applied != 0) doInitialAnimation();
    priv->pendingChanges.clear();
}

// Full damping up to 5 s, then a straight fall to zero at 10 s: at 7500 ms, half is left, 0.475.
// During the fall, a layout that hardly moves is stopped early.
float HLXTrackersGraphView::dampingFor(int64_t ageMs) {
    if (ageMs <= kFullStrengthMs) return kFullDamping;
    if (ageMs > kPauseAfterMs) return 0.0f;
    if (layout->lastMotion() < kLowMotion) {
        // layout->damping still holds the last frame's value, so the pause is logged when it
        // begins and not on each frame after.
        if (layout->damping != 0) JV3DLogVerbose(kTag, "Total velocity low, pause");
        return 0.0f;
    }
    const float t = static_cast<float>(ageMs - kFullStrengthMs);
    return (1.0f - t / static_cast<float>(kFullStrengthMs)) * kFullDamping;
}

void HLXTrackersGraphView::glideCamera() {
    if (glm::length(cameraVelocity) <= FLT_EPSILON) return;
    JV3DCamera& camera = renderer->camera();
    glm::vec3 p = camera.position() + cameraVelocity;
    // The speed falls by a factor per frame, not per second: 1, 0.7, 0.49 and so on, about 3.3
    // times the starting velocity in all.
    cameraVelocity *= kGlideDecay;
    const float limit = cameraLimit(camera, *layout);
    auto clampAxis = [](float& value, float& velocity, float low, float high) {
        value = std::clamp(value, low, high);
        // clamp returns the bound itself, so the exact comparison holds. An axis that reaches its
        // limit stops, while the others glide on.
        if (value == low || value == high) velocity = 0;
    };
    clampAxis(p.x, cameraVelocity.x, -limit, limit);
    clampAxis(p.y, cameraVelocity.y, -limit, limit);
    clampAxis(p.z, cameraVelocity.z, kNearestCamera, kFarthestCamera);
    camera.setPosition(p);
    // The target stays straight below the camera, so gliding does not tilt the view.
    camera.setTarget(glm::vec3(p.x, p.y, 0));
    camera.updateView();
}

template <typename Entries>
void HLXTrackersGraphView::copyPositions(Entries& entries) {
    for (auto& [name, entry] : entries) {
        // The selected entity is left out, so the layout does not overwrite its transform. Entries
        // without an entity or layout node have nothing to copy.
        if (!entry || !entry->layoutNode || !entry->entity || entry->entity == priv->selectedEntity) continue;
        PDNode* node = entry->layoutNode;
        JV3DTransformNode& transform = entry->entity->transform;
        glm::mat4 local = transform.localMatrix();
        // For a pinned node the copy runs the other way, from entity to layout. Velocity and force
        // are cleared so that none builds up while it is held.
        if (entry->entity->pinned) {
            node->x = local[3].x;
            node->y = local[3].y;
            node->vx = node->vy = 0;
            node->fx = node->fy = 0;
        } else {
            // Only x and y change; the depth and the scale in the matrix are kept.
            local[3].x = node->x;
            local[3].y = node->y;
            transform.setLocalMatrix(local);
        }
    }
}

void HLXTrackersGraphView::pulseSelectionMarker() {
    // The remainder is taken on the integer, because a float cannot hold a full millisecond clock
    // exactly.
    const int64_t t = JV3DUtils::nowMs() % kPulsePeriodMs;
    const auto& marker = priv->selectionMarker;
    auto owner = marker ? marker->owner.lock() : nullptr;
    if (!owner || marker->slot() < 0 || marker->slot() >= owner->particleCount()) return;
    // Half a sine wave per period: alpha is 0.2 at 0 ms, 0.6 at 1500 ms and near 0.2 again at 3000
    // ms, so there is no jump when it repeats.
    owner->backgroundColors[static_cast<size_t>(marker->slot())].a =
        0.2f + 0.4f * std::sin(static_cast<float>(M_PI) * static_cast<float>(t) / static_cast<float>(kPulsePeriodMs));
}

void HLXTrackersGraphView::reportDroppedNodes() {
    if (priv->droppedSites != 0)
        JV3DLogError(kTag, "texture atlas is full, maximum site limit reached, not drawn: %d", priv->droppedSites);
    if (priv->droppedTrackers != 0)
        JV3DLogError(kTag, "texture atlas is full, maximum tracker limit reached, not drawn: %d", priv->droppedTrackers);
    priv->droppedSites = 0;
    priv->droppedTrackers = 0;
}

void HLXTrackersGraphView::stepFrame() {
    // renderer->update can rebuild the layers' targets and change the binding, so the current one
    // is kept and restored at the end.
    const GLint target = boundFramebuffer();
    const int64_t startUs = JV3DUtils::elapsedMicroseconds();
    const float elapsed = static_cast<float>(startUs - lastFrameTimeUs) / 1e6f;
    lastFrameTimeUs = startUs;
    // Comes first, so that the details, the signature and the layout below work with the new
    // nodes.
    applyPendingUpdates();
    reportDroppedNodes();
    if (priv->detailsPending) {
        // Cleared before the call, so a request made while the details are being sent is kept for
        // the next frame.
        priv->detailsPending = false;
        sendNodeDetails(priv->selectedEntity);
    }
    gestureHandler->update(JV3DUtils::nowMs());
    glideCamera();
    if (priv->countsTouched) {
        priv->countsTouched = false;
        const uint64_t signature = currentLayoutSignature();
        if (signature != priv->layoutSignature) {
            priv->layoutSignature = signature;
            // Takes the time of the touch, but never moves the last change back if
            // markGraphChanged came later.
            priv->lastGraphChangeMs = std::max(priv->lastGraphChangeMs, priv->countsTouchedMs);
        }
    }
    // The age of the last change on the monotonic clock: a wall clock set back must not keep
    // the layout running.
    layout->damping = dampingFor(monotonicMs() - priv->lastGraphChangeMs);
    // The fly-in over and the layout at rest for the first time since, the user not having
    // taken the camera yet: the opening view is aimed again at where the nodes now are.
    if (openingReframePending && layout->damping <= FLT_EPSILON &&
        (!cameraAnimation || cameraAnimation->state() == JV3DAnimation::Finished)) {
        // Cleared whatever the state, so the second aiming is tried only once.
        openingReframePending = false;
        if (priv->state == 1) {
            const glm::vec3 target = openingView();
            // A shift of half a unit or less is not worth a camera move.
            if (glm::length(target - renderer->camera().position()) > 0.5f) {
                stopCameraAnimation(nullptr);
                moveCamera(target, 600, &JV3DEasing::cubicOut, false);
            }
        }
    }
    // At zero damping neither the steps nor the copies run, so a resting graph costs little.
    if (layout->damping > FLT_EPSILON) {
        for (int i = 0; i < kStepsPerFrame; ++i) layout->step(kStepSeconds);
        copyPositions(trackers);
        copyPositions(sites);
        copyPositions(unsafeSites);
    }
    pulseSelectionMarker();
    // Measured before renderer->update, so that call's own time is not included.
    frameWorkTimeUs = JV3DUtils::elapsedMicroseconds() - startUs;
    renderer->update(elapsed, frameWorkTimeUs);
    rebindFramebuffer(target);
}

bool HLXTrackersGraphView::wantsNextFrame() {
    if (layout->damping > FLT_EPSILON || glm::length(cameraVelocity) > FLT_EPSILON) return true;
    // A selection alone keeps frames coming, because its marker pulses without end.
    if (priv->detailsPending || priv->selectedEntity) return true;
    if (gestureHandler->state() != JV3DGestureState::None) return true;
    if (renderer->hasTimedAnimations() || renderer->fpsOverlay()) return true;
    // The same test as in drawFrame: an atlas with pending data but no nodes is not uploaded
    // there, and without the node count it would ask for frames forever.
    for (JV3DTextureAtlas* atlas : {&trackerAtlas, &siteAtlas, &shapeAtlas})
        if (atlas->hasPending() && atlas->nodeCount() > 0) return true;
    // The caller must not already hold this mutex, or the call deadlocks.
    std::lock_guard<std::mutex> lock(priv->trackingData->mutex());
    return !priv->pendingChanges.empty();
}
