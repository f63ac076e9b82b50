#pragma once
// A time-driven callback stepped by its renderer's update: progress from the wall clock
// (JV3DUtils::nowMs) and the duration, eased, handed to the update callback; dropped by the
// renderer once finished. Duration 0 runs once; kEndless never finishes by itself. Plus the
// easing functions and the unit helpers. start/startOn may be called from any thread; step,
// stop and finish on the render thread.
#include <cstdint>
#include <functional>
#include <memory>

class JV3DRenderer;
class JV3DAnimation;

struct JV3DAnimationCallbackArgs_t {
    std::shared_ptr<JV3DAnimation> animation;
    float value = 0;    // eased progress (1.0 when finishing)
    float elapsed = 0;  // seconds since the previous step
};

class JV3DAnimation : public std::enable_shared_from_this<JV3DAnimation> {
public:
    using Callback = std::function<void(JV3DAnimationCallbackArgs_t&)>;
    using Easing = std::function<float(float)>;
    static constexpr int64_t kEndless = 2147483647;
    enum State { Started = 0, FirstStep = 1, Running = 2, Finished = 3 };

    JV3DAnimation(int64_t durationMs, Callback callback);

    void setEasing(Easing easing) { easing_ = std::move(easing); }
    std::shared_ptr<JV3DAnimation> start(JV3DRenderer& renderer);
    std::shared_ptr<JV3DAnimation> startOn(const std::weak_ptr<JV3DRenderer>& renderer);
    void stop() { state_ = Finished; }
    void finish();
    void step();
    int state() const { return state_; }
    bool endless() const { return duration_ == kEndless; }

private:
    int64_t startTime_ = 0;
    int64_t duration_;
    int64_t lastStepTime_ = 0;
    int state_ = Started;
    Callback callback_;
    Easing easing_;
};

namespace JV3DEasing {
float linear(float t);
float quadraticIn(float t);
float quadraticOut(float t);
float quadraticInOut(float t);
float cubicOut(float t);
float backOut(float t);
}  // namespace JV3DEasing

// Units made visible in signatures; the display scale is 1.0.
struct JV3DPixels {
    int value;
    float toDensityPixels() const;
};
struct JV3DDensityPixels {
    float value;
    int toPixels() const;
};
struct JV3DDegrees {
    float value;
    float toRadians() const;
};
