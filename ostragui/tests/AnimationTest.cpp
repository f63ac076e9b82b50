// Animations on the settable clock (time is stepped, never slept), easings and unit helpers,
// and animations started from another thread while frames run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ostragui/engine/JV3DAnimation.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {

// Runs animations frame by frame under a fake clock: a test starts them on the fixture's renderer,
// moves the clock and calls updateAnimations, then compares the values, elapsed seconds and states
// its callbacks recorded. updateAnimations returns whether something is left to run, so its result
// is checked as closely as the calls. The renderer is shared within a test, so what one phase
// leaves in it would show up in the counts of the next. The threaded test leaves the clock still,
// and the last test needs neither clock nor renderer.
class Animations : public ::testing::Test {
protected:
    void SetUp() override {
        // nowMs_ counts milliseconds and the clock sources deliver nanoseconds, hence the factor
        // of 1000000.
        JV3DUtils::setClockSource({[this] { return nowMs_.load() * 1000000; }, [this] { return nowMs_.load() * 1000000; }});
    }
    // The installed lambdas hold the fixture's this, so they must be replaced before the fixture
    // is destroyed.
    void TearDown() override { JV3DUtils::setClockSource({}); }
    void advance(int64_t ms) { nowMs_ += ms; }

    std::atomic<int64_t> nowMs_{1700000000000};
    std::shared_ptr<JV3DRenderer> renderer_ = std::make_shared<JV3DRenderer>();
};

// A copy of what one callback saw; the state is taken during the call because the animation's own
// state moves on afterwards.
struct Call {
    float value;
    float elapsed;
    int state;
};

TEST_F(Animations, TimedZeroEndlessStoppedAndDoubleStarted) {
    std::vector<Call> calls;
    auto record = [&](JV3DAnimationCallbackArgs_t& args) {
        calls.push_back({args.value, args.elapsed, args.animation->state()});
    };

    // 1000 ms, default easing t*t.
    auto timed = std::make_shared<JV3DAnimation>(1000, record);
    timed->start(*renderer_);
    EXPECT_TRUE(renderer_->updateAnimations());  // first step at t = 0
    advance(500);
    EXPECT_TRUE(renderer_->updateAnimations());
    ASSERT_EQ(calls.size(), 2u);
    // Half of 1000 ms gives t = 0.5, and t*t = 0.25; elapsed is in seconds, so 0.5 as well.
    EXPECT_NEAR(calls[1].value, 0.25f, 0.01f);
    EXPECT_FLOAT_EQ(calls[1].elapsed, 0.5f);
    advance(500);
    // The update that makes the final call already returns false, and the callback sees the state
    // as Finished.
    EXPECT_FALSE(renderer_->updateAnimations());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].value, 1.0f);
    EXPECT_EQ(calls[2].state, JV3DAnimation::Finished);
    advance(500);
    renderer_->updateAnimations();
    EXPECT_EQ(calls.size(), 3u);  // one final call only

    // Zero duration: once, with 1.0, gone after that update.
    calls.clear();
    renderer_->createCallbackAnimation(record);
    EXPECT_FALSE(renderer_->updateAnimations());
    EXPECT_FALSE(renderer_->updateAnimations());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 1.0f);

    // Endless until stopped.
    calls.clear();
    auto endless = std::make_shared<JV3DAnimation>(JV3DAnimation::kEndless, record);
    endless->start(*renderer_);
    for (int i = 0; i < 5; ++i) {
        // Each step is 1000 seconds; an endless animation still gets one call per update, with the
        // value 1.0.
        advance(1000000);
        EXPECT_TRUE(renderer_->updateAnimations());
    }
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back().value, 1.0f);
    endless->stop();
    EXPECT_FALSE(renderer_->updateAnimations());
    EXPECT_EQ(calls.size(), 5u);

    // Stopped before its first step: never called. Started twice: one entry.
    calls.clear();
    auto stopped = std::make_shared<JV3DAnimation>(100, record);
    stopped->start(*renderer_);
    stopped->stop();
    renderer_->updateAnimations();
    EXPECT_TRUE(calls.empty());
    auto twice = std::make_shared<JV3DAnimation>(100, record);
    twice->start(*renderer_);
    twice->start(*renderer_);
    // The count of 1 also shows that the update above dropped the entry of the stopped animation.
    EXPECT_EQ(renderer_->animationCount(), 1u);
    renderer_->updateAnimations();
    EXPECT_EQ(calls.size(), 1u);

    // finish: one call with 1.0 and state 3; a second finish calls nothing.
    calls.clear();
    advance(250);
    twice->finish();
    twice->finish();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 1.0f);
    // No time passed between start and first step, so elapsed is the 250 ms advanced above; it is
    // not cut to the 100 ms duration.
    EXPECT_FLOAT_EQ(calls[0].elapsed, 0.25f);
    EXPECT_EQ(twice->state(), JV3DAnimation::Finished);
}

TEST_F(Animations, StartedFromACallbackRunsAtTheNextUpdate) {
    int inner = 0;
    renderer_->createCallbackAnimation([&](JV3DAnimationCallbackArgs_t&) {
        renderer_->createCallbackAnimation([&](JV3DAnimationCallbackArgs_t&) { ++inner; });
    });
    // True although the outer animation is done: the one its callback added counts as left to run.
    EXPECT_TRUE(renderer_->updateAnimations());  // the new one waits
    EXPECT_EQ(inner, 0);
    EXPECT_FALSE(renderer_->updateAnimations());
    EXPECT_EQ(inner, 1);

    int invoked = 0;
    std::weak_ptr<JV3DRenderer> weak = renderer_;
    JV3DRenderer::invokeOnNextUpdate(weak, [&] { ++invoked; });
    renderer_->updateAnimations();
    EXPECT_EQ(invoked, 1);
    // Without the fixture's reference the weak pointer has expired: the callback is dropped and
    // startOn returns null.
    renderer_.reset();
    JV3DRenderer::invokeOnNextUpdate(weak, [&] { ++invoked; });
    auto late = std::make_shared<JV3DAnimation>(10, [](JV3DAnimationCallbackArgs_t&) {});
    EXPECT_EQ(late->startOn(weak), nullptr);
    EXPECT_EQ(invoked, 1);
}

TEST_F(Animations, ThousandCallbacksFromAnotherThreadWhileFramesRun) {
    constexpr int kCount = 1000;
    // Sized at construction because atomics cannot be copied or moved; each animation has its own
    // counter, so a lost or repeated call shows by index.
    std::vector<std::atomic<int>> calls(kCount);
    std::atomic<bool> done{false};
    std::thread starter([&] {
        for (int i = 0; i < kCount; ++i)
            renderer_->createCallbackAnimation([&calls, i](JV3DAnimationCallbackArgs_t&) { ++calls[i]; });
        // Set after the last add, so once the frame loop sees it, every animation has been handed
        // over.
        done = true;
    });
    // Frames run while the other thread adds; then until every animation has run.
    while (!done.load()) renderer_->updateAnimations();
    starter.join();
    // Runs what was added after the last frame of the loop above; these have zero duration, so the
    // loop ends.
    while (renderer_->updateAnimations()) {
    }
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
    EXPECT_EQ(renderer_->animationCount(), 0u);
}

TEST(EngineUnits, EasingsAndUnits) {
    struct Case {
        float (*easing)(float);
        float at0, atHalf, at1;
    };
    // Worked at 0.5: quadraticOut is 1 - 0.5^2 = 0.75, cubicOut is 1 - 0.5^3 = 0.875; backOut
    // passes 1 before it settles there.
    const Case cases[] = {
        {JV3DEasing::linear, 0, 0.5f, 1},     {JV3DEasing::quadraticIn, 0, 0.25f, 1},
        {JV3DEasing::quadraticOut, 0, 0.75f, 1}, {JV3DEasing::quadraticInOut, 0, 0.5f, 1},
        {JV3DEasing::cubicOut, 0, 0.875f, 1},  {JV3DEasing::backOut, 0, 1.0876975f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.easing(0), c.at0, 1e-6f);
        EXPECT_NEAR(c.easing(0.5f), c.atHalf, 1e-6f);
        EXPECT_NEAR(c.easing(1), c.at1, 1e-6f);
    }
    // At 0.5 this easing equals linear; at 0.25 it gives 2 * 0.25^2 = 0.125 and tells them apart.
    EXPECT_NEAR(JV3DEasing::quadraticInOut(0.25f), 0.125f, 1e-6f);
    EXPECT_NEAR(JV3DDegrees{60}.toRadians(), 1.0471975f, 1e-6f);
    // The fraction is cut, not rounded: 12.9 becomes 12.
    EXPECT_EQ(JV3DDensityPixels{12.9f}.toPixels(), 12);
    EXPECT_EQ(JV3DPixels{7}.toDensityPixels(), 7.0f);
}

}  // namespace
