#pragma once
// The globe view's engine side: one renderer with the earth and its flag pin, and the few
// values the view needs to skip frames. The QML-facing calls run on the GUI thread, init,
// setViewportSize, update and draw on the render thread inside the paint; every one of them
// (isIdle aside) holds the process-wide globeRenderMutex.
#include <QColor>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class JV3DRenderer;
class HLXGlobeRenderable;
class HLXFlagPinRenderable;

// Shared by every globe view: the renderables never change in the middle of a frame.
std::recursive_mutex& globeRenderMutex();

class GlobeViewRenderer {
public:
    GlobeViewRenderer();
    ~GlobeViewRenderer();
    GlobeViewRenderer(const GlobeViewRenderer&) = delete;
    GlobeViewRenderer& operator=(const GlobeViewRenderer&) = delete;

    bool init();
    void setViewportSize(int width, int height);
    void update();
    void draw();
    bool isIdle();

    void setNode(const std::string& siteId, const std::string& countryCode, float latitude, float longitude,
                 int64_t durationMS, bool force);
    void setCountryFlagUri(const std::string& countryId, const std::string& uri);
    void releaseResources();

    QColor globeBackgroundColor();
    void setGlobeBackgroundColor(const QColor& color);
    QColor globeForegroundColor();
    void setGlobeForegroundColor(const QColor& color);
    QColor globeBorderColor();
    void setGlobeBorderColor(const QColor& color);
    float globeBorderWidth();
    void setGlobeBorderWidth(float width);

    // For the view's owner and tests; read under globeRenderMutex.
    std::shared_ptr<JV3DRenderer> engine() const { return renderer_; }
    std::shared_ptr<HLXGlobeRenderable> globe() const { return globe_; }
    std::shared_ptr<HLXFlagPinRenderable> flagPin() const { return flagPin_; }

private:
    void afterPropertyWrite();

    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    // Read without the lock by the render thread's scene-graph synchronisation.
    std::atomic<bool> idle_{true};
    std::string siteId_;
    int64_t lastFrameTime_ = 0;
    std::shared_ptr<JV3DRenderer> renderer_;
    std::shared_ptr<HLXGlobeRenderable> globe_;
    std::shared_ptr<HLXFlagPinRenderable> flagPin_;
};
