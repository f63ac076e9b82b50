/*
 * Recognises gestures with a state machine split in two: handleInput() changes the state and
 * update() reports it through onGesture, so nothing is heard until an update follows the input.
 * Taps wait for time to pass, while a drag or pinch is reported on every update as long as it
 * lasts. A change in the number of pointers drops the running gesture and starts afresh. Both
 * calls must take their times from the same clock.
 */
#include "ostragui/engine/JV3DGestureHandler.h"

#include <cmath>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {

const char* const kJV3DGestureHandlerTag = "JV3DGestureHandler";

float distance(const JV3DGestureInput& a, const JV3DGestureInput& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

void JV3DGestureHandler::handleInputNow(const JV3DGestureInputs& inputs) { handleInput(inputs, JV3DUtils::nowMs()); }

void JV3DGestureHandler::updateNow() { update(JV3DUtils::nowMs()); }

void JV3DGestureHandler::reset() {
    // An empty set marks that no gesture is running, so the next input is taken as a first press.
    currentInputs_ = JV3DGestureInputs{};
    startTime_ = 0;
    startInputs_ = currentInputs_;
    state_ = None;
    pinchDistance_ = 0;
}

std::pair<float, float> JV3DGestureHandler::averagePosition(const JV3DGestureInputs& inputs) {
    // Keeps n from being zero. Otherwise (10, 20) and (30, 40) give (20, 30).
    if (inputs.inputs.empty()) return {0.0f, 0.0f};
    float x = 0, y = 0;
    for (const auto& input : inputs.inputs) {
        x += input.x;
        y += input.y;
    }
    const float n = static_cast<float>(inputs.inputs.size());
    return {x / n, y / n};
}

void JV3DGestureHandler::handleInput(const JV3DGestureInputs& inputs, int64_t timeMs) {
    if (inputs.inputs.size() != currentInputs_.inputs.size()) reset();
    if (inputs.inputs.empty()) {
        JV3DLogWarning(kJV3DGestureHandlerTag, "No inputs!");
        return;
    }
    if (currentInputs_.inputs.empty()) {
        if (inputs.inputs[0].type == 1) return;  // a move cannot start a gesture
        // The first set is only stored; the state can leave None from the second set on.
        currentInputs_ = startInputs_ = inputs;
        startTime_ = timeMs;
        state_ = None;
        return;
    }
    const int oldState = state_;
    if (inputs.inputs.size() == 1) {
        const JV3DGestureInput& n = inputs.inputs[0];
        const JV3DGestureInput& s = currentInputs_.inputs[0];
        // A double tap runs None, Tap, SecondPress, DoubleTap, and startTime_ stays that of the
        // first press throughout.
        if (state_ == Tap && n.type == 0) {
            state_ = SecondPress;
        } else if (state_ == SecondPress && n.type == 2) {
            state_ = DoubleTap;
        } else if (state_ == None && s.type == 0) {
            if (n.type == 2) {
                state_ = Tap;
            } else if (n.type == 1) {
                // Small moves are jitter: not stored, so the press position stays the reference.
                if (distance(n, s) <= static_cast<float>(kMoveThreshold)) return;
                // From a press at (100, 100), (106, 108) is 10 away and ignored, while (109, 112)
                // is 15 away and starts the drag.
                state_ = Drag;
            }
        } else if (state_ == Drag) {
            if (n.type != 1) {
                // Returns before the set is stored, so the release is not taken for the start of a
                // new gesture.
                reset();
                return;
            }
        }
    } else if (inputs.inputs.size() == 2) {
        if (inputs.inputs[0].type != 2 && inputs.inputs[1].type != 2) {
            state_ = Pinch;
        } else {
            JV3DLogVerbose(kJV3DGestureHandlerTag, "not all down");
            state_ = None;
        }
    }
    // Taken only on entering the pinch; from then on update() moves the reference.
    if (state_ == Pinch && oldState != Pinch) pinchDistance_ = distance(inputs.inputs[0], inputs.inputs[1]);
    currentInputs_ = inputs;
    lastInputTime_ = timeMs;
}

// onGesture must be set, since calling an empty std::function throws.
void JV3DGestureHandler::update(int64_t nowMs) {
    if (state_ == None) return;
    OnGestureArgs args;
    args.state = state_;
    args.inputs = currentInputs_;
    switch (state_) {
    case Tap:
    case DoubleTap:
    case SecondPress: {
        const int64_t elapsed = nowMs - startTime_;
        // Tested first, so a slow tap is dropped unreported. Pressed at 0 and released at 150, a
        // tap waits at 180 and is reported at 210; if the first update comes at 1000, it is lost.
        if (elapsed >= kExpiryMs) {
            JV3DLogDebug(kJV3DGestureHandlerTag, "gesture expired:%d", state_);
            reset();
        } else if (state_ == SecondPress || (state_ == Tap && elapsed < kTapDelayMs)) {
            // wait: a second press may still come, or is still down
        } else {
            onGesture(args);
            reset();
        }
        break;
    }
    case Drag:
        onGesture(args);
        break;
    case Pinch: {
        const float d = distance(currentInputs_.inputs[0], currentInputs_.inputs[1]);
        // The change since the last report: going from 100 to 130 gives 30, and the next update
        // without movement gives 0.
        args.pinchChange = d - pinchDistance_;
        args.pinchDistance = d;
        onGesture(args);
        pinchDistance_ = d;
        break;
    }
    default:
        break;
    }
}
