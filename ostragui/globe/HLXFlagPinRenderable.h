#pragma once
// The pin that marks the chosen site on the globe: a camera-facing quad on the sphere with
// the country's flag inside a pin-shaped image. show and setCountryFlagUri run on the GUI
// thread under the globe lock; init, prepareDraw, updateModelMatrix, the animation steps and
// the apply step of a loaded flag on the render thread inside the locked paint. Flags are
// decoded on the loader's worker thread, whose completion only posts the apply step.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "ostragui/engine/JV3DAnimation.h"
#include "ostragui/engine/JV3DBitmap.h"
#include "ostragui/engine/JV3DRenderable.h"

class alignas(16) HLXFlagPinRenderable : public JV3DQuadEntity {
public:
    explicit HLXFlagPinRenderable(std::weak_ptr<JV3DRenderer> renderer);
    ~HLXFlagPinRenderable() override;

    bool init() override;
    bool prepareDraw() override;
    void draw(JV3DCamera& camera) override;
    void release() override;

    // Hides the old flag, loads the new one, then shows it at the place.
    void show(const std::string& countryCode, float latitude, float longitude, int64_t durationMS);
    void setCountryFlagUri(const std::string& countryId, const std::string& uri);
    // Places the pin on the globe, facing the camera, at the current scale (every frame).
    void updateModelMatrix();
    void startShowAnimation(float latitude, float longitude, int64_t durationMS);
    void setPosition(float latitude, float longitude);

    // Read by the view's tests and its owner under the globe lock.
    float scale() const { return scale_; }
    bool shown() const { return shown_; }
    const std::string& countryCode() const { return countryCode_; }
    const std::string& flagUri() const { return flagUri_; }
    std::shared_ptr<JV3DAnimation> hideAnimation() const { return hideAnimation_; }
    std::shared_ptr<JV3DAnimation> showAnimation() const { return showAnimation_; }

    // The show easing: a cubic Bézier over 0, 1.5, 1.25, 1 that overshoots and settles at 1.
    static float showEasing(float t);

private:
    void loadFlag(const std::string& code, bool refreshCurrentOnly);
    void applyLoadedFlag(const JV3DBitmap& bitmap, const std::string& uri, const std::string& code);
    void uploadPendingFlag();
    void hideStep(JV3DAnimationCallbackArgs_t& args);
    void showStep(JV3DAnimationCallbackArgs_t& args, float latitude, float longitude);
    std::weak_ptr<HLXFlagPinRenderable> weakSelf();

    glm::vec3 position_{0.0f};
    int64_t showDuration_ = 0;
    JV3DBitmap pendingFlag_;
    std::string countryCode_;
    std::string flagUri_;
    float latitude_ = 0.0f;
    float longitude_ = 0.0f;
    bool shown_ = false;
    bool bitmapReady_ = false;
    bool refreshCurrentOnly_ = false;
    float scale_ = 1.0f;
    std::shared_ptr<JV3DAnimation> hideAnimation_;
    std::shared_ptr<JV3DAnimation> showAnimation_;
    std::future<void> pendingLoad_;
    std::map<std::string, std::string> flagUris_;
};
