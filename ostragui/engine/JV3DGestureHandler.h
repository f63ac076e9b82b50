#pragma once
// Turns pointer input sets into tap, double tap, drag and pinch gestures reported through one
// callback. No timer of its own: time comes with each call. No lock: the owner calls it from
// one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct JV3DGestureInput {
    int type = 0;  // 0 down, 1 move, 2 up
    float x = 0;
    float y = 0;
    int64_t extra64 = 0;  // carried along unchanged
    int32_t extra32 = 0;
};

struct JV3DGestureInputs {
    std::vector<JV3DGestureInput> inputs;
    int extraInt = 0;  // carried along unchanged
    std::shared_ptr<void> extraPointer;
    int extraInt2 = 0;
};

enum JV3DGestureState : int { None = 0, Tap = 1, DoubleTap = 2, SecondPress = 3, Drag = 5, Pinch = 6 };

class JV3DGestureHandler {
public:
    static constexpr int kMoveThreshold = 10;
    static constexpr int64_t kTapDelayMs = 200;
    static constexpr int64_t kExpiryMs = 1000;

    struct OnGestureArgs {
        int state = None;
        JV3DGestureInputs inputs;
        JV3DGestureInputs secondInputs;  // left empty
        float pinchChange = 0;
        float pinchDistance = 0;
    };

    void handleInputNow(const JV3DGestureInputs& inputs);
    void handleInput(const JV3DGestureInputs& inputs, int64_t timeMs);
    void updateNow();
    void update(int64_t nowMs);
    void reset();
    static std::pair<float, float> averagePosition(const JV3DGestureInputs& inputs);
    int state() const { return state_; }

    std::function<void(OnGestureArgs&)> onGesture;

private:
    JV3DGestureInputs startInputs_;
    int64_t startTime_ = 0;
    JV3DGestureInputs currentInputs_;
    int64_t lastInputTime_ = 0;
    float pinchDistance_ = 0;
    int state_ = None;
};
