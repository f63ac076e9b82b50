// Animations, easings and unit helpers.
#include "ostragui/engine/JV3DAnimation.h"

#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {
constexpr float kDisplayScale = 1.0f;
}  // namespace

// Progress starts slowly unless setEasing replaces this default.
JV3DAnimation::JV3DAnimation(int64_t durationMs, Callback callback)
    : duration_(durationMs), callback_(std::move(callback)), easing_(&JV3DEasing::quadraticIn) {}

// The animation must already be owned by a shared_ptr, or shared_from_this throws. Resetting the
// state lets a finished animation run again; its clock starts at the first step, not here.
std::shared_ptr<JV3DAnimation> JV3DAnimation::start(JV3DRenderer& renderer) {
    state_ = Started;
    std::shared_ptr<JV3DAnimation> self = shared_from_this();
    renderer.addAnimation(self);
    return self;
}

// The locked pointer keeps the renderer alive during the call; null means it was already gone.
std::shared_ptr<JV3DAnimation> JV3DAnimation::startOn(const std::weak_ptr<JV3DRenderer>& renderer) {
    if (std::shared_ptr<JV3DRenderer> alive = renderer.lock()) return start(*alive);
    return nullptr;
}

// Jumps to the end: one last callback with 1.0, bypassing the easing. A finished animation gets no
// second one.
void JV3DAnimation::finish() {
    if (state_ == Finished) return;
    const int64_t now = JV3DUtils::nowMs();
    JV3DAnimationCallbackArgs_t args;
    args.animation = shared_from_this();
    args.value = 1.0f;
    args.elapsed = static_cast<float>(now - lastStepTime_) / 1000.0f;
    callback_(args);  // a missing callback throws std::bad_function_call, as for any caller error
    lastStepTime_ = now;
    state_ = Finished;
}

void JV3DAnimation::step() {
    if (!callback_ || state_ == Finished) return;
    if (state_ == Started) {
        state_ = FirstStep;
        startTime_ = JV3DUtils::nowMs();
        lastStepTime_ = startTime_;  // the first step reports no elapsed time
    } else if (state_ == FirstStep) {
        state_ = Running;
    }
    const int64_t now = JV3DUtils::nowMs();
    float value = 1.0f;
    // A zero duration finishes on its first step with 1.0. Endless and negative durations also
    // report 1.0, but at each step and without finishing.
    if (duration_ == 0) {
        state_ = Finished;
    } else if (duration_ != kEndless && duration_ > 0) {
        // For example, 100 ms into a duration of 400 gives t = 0.25, which the default easing
        // turns into 0.0625.
        double t = static_cast<double>(now - startTime_) / static_cast<double>(duration_);
        if (t >= 1.0) {
            state_ = Finished;
            t = 1.0;
        }
        value = easing_(static_cast<float>(t));
    }
    JV3DAnimationCallbackArgs_t args;
    args.animation = shared_from_this();
    args.value = value;
    args.elapsed = static_cast<float>(now - lastStepTime_) / 1000.0f;
    lastStepTime_ = now;
    // Called last, so a stop() made by the callback is not overwritten.
    callback_(args);
}

namespace JV3DEasing {
float linear(float t) { return t; }
float quadraticIn(float t) { return t * t; }
float quadraticOut(float t) { return t * (2 - t); }
// The halves meet at t = 0.5, where both formulas give 0.5.
float quadraticInOut(float t) { return t < 0.5f ? 2 * t * t : (4 - 2 * t) * t - 1; }
float cubicOut(float t) {
    const float u = t - 1;
    return u * u * u + 1;
}
// Overshoots before settling: t = 0.5 gives about 1.088, while t = 1 gives exactly 1.
float backOut(float t) {
    const float u = t - 1;
    return u * u * (2.70158f * u + 1.70158f) + 1;
}
}  // namespace JV3DEasing

float JV3DPixels::toDensityPixels() const { return static_cast<float>(value) / kDisplayScale; }
// The cast drops the fraction, so 2.7 becomes 2.
int JV3DDensityPixels::toPixels() const { return static_cast<int>(value * kDisplayScale); }
float JV3DDegrees::toRadians() const { return value * 0.017453292f; }
