// Gesture timelines on explicit times (no clock): taps, double taps, drags, pinches, expiry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostragui/engine/JV3DGestureHandler.h"
#include "ostragui/testsupport/EngineLogCapture.h"

namespace {

// One step: pointers ("d" down, "m" move, "u" up, with positions) at a time, or an update.
struct Step {
    int64_t time;
    // Since empty means an update, a table step cannot express input without pointers; the last
    // test calls handleInput directly for that.
    std::vector<JV3DGestureInput> pointers;  // empty: an update
};

// The first number is the kind of event: 0 down, 1 move, 2 up.
JV3DGestureInput down(float x, float y = 0) { return {0, x, y}; }
JV3DGestureInput move(float x, float y = 0) { return {1, x, y}; }
JV3DGestureInput up(float x, float y = 0) { return {2, x, y}; }
Step at(int64_t time, std::vector<JV3DGestureInput> pointers) { return {time, std::move(pointers)}; }
Step update(int64_t time) { return {time, {}}; }

// The gestures reported, as "state@time" and, for a pinch, "(change,distance)".
std::string run(const std::vector<Step>& steps, JV3DGestureHandler& handler) {
    std::string out;
    // The time of the current step, kept here so that the callback can stamp each report with it.
    int64_t now = 0;
    // The callback refers to locals of this function, so the handler must not be fed again after
    // run returns unless onGesture is replaced.
    handler.onGesture = [&](JV3DGestureHandler::OnGestureArgs& args) {
        out += std::to_string(args.state) + "@" + std::to_string(now);
        if (args.state == Pinch)
            out += "(" + std::to_string(static_cast<int>(args.pinchChange)) + "," +
                   std::to_string(static_cast<int>(args.pinchDistance)) + ")";
        out += " ";
    };
    for (const Step& step : steps) {
        now = step.time;
        if (step.pointers.empty()) handler.update(step.time);
        else handler.handleInput(JV3DGestureInputs{step.pointers}, step.time);
    }
    return out;
}

TEST(GestureHandler, TimelineTable) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string reported;
        std::string logged;  // a line that must appear, or empty
    };
    // Reports come only from updates. The tap is due at 200, not at 199, and expiry strikes at
    // 1000, not at 999. A move by (6, 8) has length exactly 10 and stays a tap. Moves of up to 10
    // do not shift the stored position, so 9 followed by 18 is measured from 0 and drags. For the
    // pinch, the first report fixes the base distance of 100 with change 0; at 130 the change is
    // 30.
    const std::vector<Case> cases = {
        {"tap waits for its delay", {at(0, {down(5)}), at(150, {up(5)}), update(199), update(200), update(210)}, "1@200 ", ""},
        {"tap left too long expires", {at(0, {down(5)}), at(150, {up(5)}), update(1000)}, "", "5 JV3DGestureHandler: gesture expired:1"},
        {"double tap, no tap",
         {at(0, {down(5)}), at(50, {up(5)}), update(100), at(150, {down(5)}), update(300), at(400, {up(5)}), update(450), update(900)},
         "2@450 ", ""},
        {"second press held expires", {at(0, {down(5)}), at(50, {up(5)}), at(100, {down(5)}), update(999), update(1000)}, "",
         "5 JV3DGestureHandler: gesture expired:3"},
        {"a move of 10 px is no drag", {at(0, {down(0)}), at(10, {move(6, 8)}), update(20), at(30, {up(0)}), update(300)}, "1@300 ", ""},
        {"a move of 10.01 px drags", {at(0, {down(0)}), at(10, {move(10.01f)}), update(20), at(30, {move(40)}), update(40)},
         "5@20 5@40 ", ""},
        {"small moves are not stored", {at(0, {down(0)}), at(10, {move(9)}), at(20, {move(18)}), update(30)}, "5@30 ", ""},
        {"a drag ends on release", {at(0, {down(0)}), at(10, {move(50)}), at(20, {up(50)}), update(30)}, "", ""},
        {"a first move is ignored", {at(0, {move(3)}), at(10, {up(3)}), update(300)}, "", ""},
        {"pinch starts at change 0",
         {at(0, {down(0), down(100)}), at(10, {move(0), move(100)}), update(20), at(30, {move(0), move(130)}), update(40)},
         "6@20(0,100) 6@40(30,130) ", ""},
        {"a third pointer resets",
         {at(0, {down(0), down(100)}), at(10, {move(0), move(100)}), at(20, {move(0), move(100), down(50)}), update(30)}, "", ""},
        {"two pointers, one up", {at(0, {down(0), down(100)}), at(10, {move(0), up(100)}), update(20)}, "",
         "6 JV3DGestureHandler: not all down"},
    };
    for (const Case& c : cases) {
        jvguitest::EngineLogCapture log;
        // A new handler for each case, so no pending gesture reaches the next one.
        JV3DGestureHandler handler;
        // The whole string is compared, trailing spaces included, so an extra or repeated report
        // fails as surely as a missing one.
        EXPECT_EQ(run(c.steps, handler), c.reported) << c.name;
        if (!c.logged.empty()) EXPECT_TRUE(log.has(c.logged)) << c.name << "\n" << log.all();
    }
}

TEST(GestureHandler, EmptyInputIsLoggedAndAveragesAreMeans) {
    jvguitest::EngineLogCapture log;
    JV3DGestureHandler handler;
    handler.handleInput(JV3DGestureInputs{}, 0);
    EXPECT_TRUE(log.has("3 JV3DGestureHandler: No inputs!")) << log.all();
    // Input without pointers is logged and leaves the handler idle.
    EXPECT_EQ(handler.state(), None);
    // Each axis is averaged by itself: (0 + 20) / 2 = 10 and (10 + 30) / 2 = 20.
    EXPECT_EQ(JV3DGestureHandler::averagePosition(JV3DGestureInputs{{down(0, 10), down(20, 30)}}),
              std::make_pair(10.0f, 20.0f));
    // No pointers gives the origin, where a plain mean would divide zero by zero.
    EXPECT_EQ(JV3DGestureHandler::averagePosition(JV3DGestureInputs{}), std::make_pair(0.0f, 0.0f));
}

}  // namespace
