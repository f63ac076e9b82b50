#pragma once
// One scene: the top-level renderables, the camera, the running animations, the framebuffer
// stack and the shader and program caches of its GL context. update and draw run on the
// thread that holds the context; addAnimation / createCallbackAnimation / invokeOnNextUpdate
// may be called from any thread (the animation set has a recursive mutex).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "ostragui/engine/JV3DAnimation.h"
#include "ostragui/engine/JV3DCamera.h"

class JV3DRenderable;
class JV3DTextAtlas;
class JV3DUIText;
class JV3DShader;
class JV3DShaderProgram;

// The part clear() throws away and makes afresh.
struct alignas(16) JV3DRendererPrivate {
    std::vector<std::shared_ptr<JV3DRenderable>> renderables;
    float pixelRatio = 1.0f;
    bool initialised = false;
    int errorState = 0;  // 1 add, 2 update, 3 draw-time initialisation: final until clear()
    JV3DCamera camera;
    std::set<std::shared_ptr<JV3DAnimation>> animations;
    int64_t lastFrameTime = 0;
    glm::vec4 clearColor{0.0f};
    std::shared_ptr<JV3DTextAtlas> glyphAtlas;  // made by the draw-time initialisation
};

class alignas(16) JV3DRenderer : public std::enable_shared_from_this<JV3DRenderer> {
public:
    JV3DRenderer();
    ~JV3DRenderer();

    std::shared_ptr<JV3DRenderable> addRenderable(JV3DRenderable* renderable);
    bool update(float dtSeconds, int64_t extraMicroseconds);
    bool draw();
    bool init();
    void clear();
    JV3DCamera& camera() { return d_->camera; }
    void setViewportSize(int width, int height);
    void setPixelRatio(float ratio);
    float pixelRatio() const { return d_->pixelRatio; }
    void setClearColor(const glm::vec4& color) { d_->clearColor = color; }
    bool hasAnimations();
    // Animations that end by themselves are running (the endless per-frame followers left out).
    bool hasTimedAnimations();
    const std::vector<std::shared_ptr<JV3DRenderable>>& topLevelRenderables() const { return d_->renderables; }
    int errorState() const { return d_->errorState; }
    // The glyph atlas of this renderer's context; null before the first draw.
    std::shared_ptr<JV3DTextAtlas> textAtlas() const { return d_->glyphAtlas; }
    // Frame statistics drawn in the top-left corner, refreshed every 30th frame.
    void enableFPSOverlay(bool enable);
    std::shared_ptr<JV3DUIText> fpsOverlay() const { return fpsOverlay_; }
    bool hitTest(float sx, float sy, const glm::vec3& centre, float radius);

    void pushFramebuffer(unsigned framebuffer);
    unsigned popFramebuffer();
    unsigned currentFramebuffer() const { return framebuffers_.empty() ? 0 : framebuffers_.back(); }

    // Inserts the animation unless it is in the set already.
    void addAnimation(const std::shared_ptr<JV3DAnimation>& animation);
    // Runs once, at the next update, on the render thread, with value 1.0.
    std::shared_ptr<JV3DAnimation> createCallbackAnimation(JV3DAnimation::Callback callback);
    static void invokeOnNextUpdate(const std::weak_ptr<JV3DRenderer>& renderer, std::function<void()> function);
    // Steps every animation of the set (those started during the steps wait for the next
    // update) and drops the finished ones; true while animations are left.
    bool updateAnimations();
    std::size_t animationCount();

    // Draw calls issued in the current frame.
    int drawCalls = 0;
    uint32_t frameCounter = 0;

    // File name -> shader. The objects are shared by use count and remove their own entries.
    std::map<std::string, JV3DShader*> shaderCache;
    // (vertex file name, fragment file name) -> program: ordered names, so two pairs never
    // share an entry (the symmetric hash key could collide).
    std::map<std::pair<std::string, std::string>, JV3DShaderProgram*> programCache;

private:
    void layOutOverlay();
    void updateStatistics(int64_t frameInterval);

    std::shared_ptr<JV3DUIText> fpsOverlay_;
    // Counted from the overlay's enabling, so its first text comes on its 30th frame.
    uint32_t overlayFrames_ = 0;
    int64_t smoothedInterval_ = 0;
    std::vector<unsigned> framebuffers_;
    std::recursive_mutex animationMutex_;
    int64_t updateTimes_[60] = {};
    int64_t drawTimes_[60] = {};
    std::shared_ptr<JV3DRendererPrivate> d_;
};
