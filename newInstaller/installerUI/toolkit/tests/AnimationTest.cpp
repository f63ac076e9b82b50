// Animations on fixed time steps: delay and end, start again, visibility at 0.001, chains,
// loops and removal of the target; the updateable manager's walk.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "newInstaller/installerUI/toolkit/Animation.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/Updateable.h"

namespace {

// The smallest concrete superview: a top of the tree that is not itself an element, used to drive
// updates and removal of children.
class Root : public ISuperview {
public:
    Renderable* asRenderable() override { return nullptr; }
};

// In the first case the delay is used up after 0.05 + 0.05 s; the next 0.1 s is half of the 0.2 s
// duration, so x is 50 of 100. A further step after the end leaves x at 100 and the animation
// finished.
TEST(AnimationTimeline, DelayDurationAndEnd) {
    struct Step {
        float dt;
        float x;  // expected position x after the step
        bool finished;
    };
    struct Case {
        const char* what;
        float duration, delay;
        std::vector<Step> steps;
    } cases[] = {
        {"delay 0.1, duration 0.2",
         0.2f, 0.1f,
         {{0.05f, 0, false}, {0.05f, 0, false}, {0.1f, 50, false}, {0.1f, 100, true}, {0.1f, 100, true}}},
        {"duration 0 runs 0.0001 s", 0.0f, 0.0f, {{0.00005f, 50, false}, {0.00005f, 100, true}}},
        {"duration 0 after a delay: the end at once", 0.0f, 0.5f, {{0.4f, 0, false}, {0.1f, 100, true}}},
    };
    for (const auto& c : cases) {
        Renderable element;
        // On the heap because the element takes ownership in addAnimation and deletes it.
        auto* animation = new Animation(c.duration, c.delay, &element);
        animation->animatePosition({100, 0});
        element.addAnimation(animation);
        int index = 0;
        for (const auto& step : c.steps) {
            // The animation is stepped directly and not through updateAnimations, which would
            // delete it once finished, while the table still reads it after its end.
            animation->update(step.dt);
            EXPECT_NEAR(element.getPosition().x, step.x, 1e-3) << c.what << " step " << index;
            EXPECT_EQ(animation->isFinished(), step.finished) << c.what << " step " << index;
            ++index;
        }
    }
}

TEST(AnimationTimeline, StartRetakesFromAndWaitsTheDelayAgain) {
    Renderable element;
    // Never added to the element, so it can live on the stack.
    Animation animation(1.0f, 0.5f, &element);
    animation.animateAlpha(0.0f, false)->animateScale({3, 3});
    animation.start();
    // 1.0 s less the 0.5 s delay is half the duration: alpha goes from 1 to 0.5 and scale from 1
    // to 2 on its way to 3.
    animation.update(1.0f);  // halfway
    EXPECT_FLOAT_EQ(element.getAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(element.getScale().x, 2.0f);
    element.setScale({1, 1});
    animation.start();  // from = alpha 0.5, scale 1
    animation.update(0.4f);
    EXPECT_FLOAT_EQ(element.getAlpha(), 0.5f);  // in the delay again
    // 0.4 + 0.6 s less the 0.5 s delay is half the duration again. Alpha runs from 0.5 to 0 this
    // time, giving 0.25, and scale from the reset 1 to 3, giving 2.
    animation.update(0.6f);
    EXPECT_FLOAT_EQ(element.getAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(element.getScale().x, 2.0f);
}

TEST(AnimationTimeline, FadeTogglesVisibilityAtTheThreshold) {
    Renderable element;
    // Starts just above the 0.001 threshold, so that the crossing falls between two steps: 0.002 *
    // 0.6 = 0.0012 is still visible, 0.002 * 0.4 = 0.0008 is not.
    element.setAlpha(0.002f);
    auto* fadeOut = new Animation(1.0f, 0.0f, &element);
    fadeOut->animateAlpha(0.0f, true);
    element.addAnimation(fadeOut);
    element.updateAnimations(0.4f);  // alpha 0.0012
    EXPECT_TRUE(element.isVisible());
    element.updateAnimations(0.2f);  // 0.0008
    EXPECT_FALSE(element.isVisible());
    // The steps now add up to the full second, so the finished fade leaves the element.
    element.updateAnimations(0.4f);
    EXPECT_FALSE(element.hasAnimations());
    auto* fadeIn = new Animation(1.0f, 0.0f, &element);
    fadeIn->animateAlpha(1.0f, true);
    element.addAnimation(fadeIn);
    // One hundredth of the way from 0 to 1 is alpha 0.01, already above the threshold, so the
    // element shows again from the first step.
    element.updateAnimations(0.01f);
    EXPECT_TRUE(element.isVisible());
    EXPECT_FLOAT_EQ(element.getAlpha(), 0.01f);
}

TEST(AnimationChains, SequenceThenLoopWaitingEachDelayEveryRound) {
    Renderable element;
    // Four steps, each with delay 0.1 and duration 0.1, moving x to 1, 2, 3, 0.
    Animation* steps[4];
    for (int i = 0; i < 4; ++i) {
        steps[i] = new Animation(0.1f, 0.1f, &element);
        steps[i]->animatePosition({static_cast<float>((i + 1) % 4), 0});
        steps[i]->setTag(i + 1);
    }
    for (int i = 0; i < 3; ++i) steps[i]->setNext(steps[i + 1]);
    // Closing the ring makes each of the four a loop member; isLooping is asked of the first and
    // of one in the middle.
    steps[3]->setNext(steps[0]);
    EXPECT_TRUE(steps[0]->isLooping());
    EXPECT_TRUE(steps[2]->isLooping());
    element.addAnimation(steps[0]);

    // Two rounds, 0.05 s steps: each step waits 0.1, then moves for 0.1.
    std::vector<float> xs;
    std::vector<int> running;
    // 32 steps of 0.05 s are 1.6 s, exactly two rounds of 4 * (0.1 + 0.1) s, so the first member
    // is running again at the end.
    for (int i = 0; i < 32; ++i) {
        element.updateAnimations(0.05f);
        xs.push_back(element.getPosition().x);
    }
    // Four values per member: two in the delay holding the old x, one halfway, one at the target.
    // The last member moves from 3 to 0 and so passes 1.5.
    const std::vector<float> round = {0, 0, 0.5f, 1, 1, 1, 1.5f, 2, 2, 2, 2.5f, 3, 3, 3, 1.5f, 0};
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], round[i % round.size()], 1e-3) << "step " << i;
    EXPECT_TRUE(element.hasAnimations());
    EXPECT_EQ(element.findAnimationByTag(1), steps[0]);  // the running member after a full round
    // Deleting the element deletes the loop, each member once (ASan).
}

TEST(AnimationChains, FinishedGivesWayToItsStartedNextAndIsDeleted) {
    Renderable element;
    auto* first = new Animation(0.1f, 0.0f, &element);
    first->animatePosition({10, 0});
    auto* second = new Animation(0.1f, 0.0f, &element);
    // The start position is taken when this one starts, not when it is made. From (10, 0) x stays
    // 10 at halfway; from the element's position at construction, (0, 0), it would be 5.
    second->animatePosition({10, 20});
    second->setTag(2);
    first->setNext(second);
    EXPECT_FALSE(first->isLooping());
    element.addAnimation(first);
    element.updateAnimations(0.1f);
    EXPECT_EQ(element.findAnimationByTag(2), second);  // started now: from = (10, 0)
    element.updateAnimations(0.05f);
    EXPECT_NEAR(element.getPosition().y, 10, 1e-4);
    EXPECT_NEAR(element.getPosition().x, 10, 1e-4);
    element.updateAnimations(0.05f);
    EXPECT_FALSE(element.hasAnimations());
}

TEST(AnimationChains, SpinTurnsOncePerDurationForEver) {
    Renderable element;
    // One turn takes 1 s, so 0.5 s gives pi and, in the next round, 0.25 s gives pi / 2.
    auto* spin = (new Animation(1.0f, 0.0f, &element))->spin();
    EXPECT_TRUE(spin->isLooping());
    element.addAnimation(spin);
    element.updateAnimations(0.5f);
    EXPECT_NEAR(element.getRotation(), 3.1415927f, 1e-4);
    element.updateAnimations(0.5f);     // full turn: the short step back takes over
    element.updateAnimations(0.0001f);  // back to 0
    EXPECT_NEAR(element.getRotation(), 0, 1e-4);
    element.updateAnimations(0.25f);
    EXPECT_NEAR(element.getRotation(), 3.1415927f / 2, 1e-3);
}

TEST(AnimationChains, RemoveTargetDeletesTheElementInTheSameUpdate) {
    Root root;
    auto* element = new Renderable();
    auto* keep = new Renderable();
    root.addSubview(element);
    root.addSubview(keep);
    auto* fade = new Animation(0.2f, 0.0f, element);
    fade->animateAlpha(0.0f, true);
    fade->setRemoveTargetWhenDone(true);
    element->addAnimation(fade);
    root.update(0.1f);
    EXPECT_EQ(root.getSubviews().size(), 2u);
    // The fade ends here and its element is deleted while the root is updating its children; the
    // sibling after it must survive. The element pointer is dangling from now on.
    root.update(0.1f);
    EXPECT_EQ(root.getSubviews(), (std::vector<Renderable*>{keep}));
}

TEST(AnimationChains, ListOperationsAndNullTarget) {
    cryptotest::LogCapture log;
    Renderable element;
    auto* a = new Animation(1.0f, 0.0f, &element);
    a->setTag(5);
    auto* b = new Animation(1.0f, 0.0f, &element);
    b->setTag(5);
    element.addAnimation(a);
    element.addAnimation(b);
    // Both carry tag 5, and the one added first is found; once it is removed the same search gives
    // the other.
    EXPECT_EQ(element.findAnimationByTag(5), a);
    EXPECT_TRUE(element.removeAnimation(a));
    // Lives on the stack and was not added, so removeAnimation must refuse it and leave it alone.
    Animation stranger(1.0f, 0.0f, &element);
    EXPECT_FALSE(element.removeAnimation(&stranger));
    EXPECT_EQ(element.findAnimationByTag(5), b);
    element.removeAllAnimations();
    EXPECT_FALSE(element.hasAnimations());

    Animation orphan(1.0f, 0.0f, nullptr);
    EXPECT_TRUE(log.has("5: Animation::Animation: You forgot to set renderable to Animation!")) << log.all();
    orphan.animatePosition({1, 1});
    orphan.start();
    orphan.update(0.5f);  // nothing to move, and no crash
    // Only 0.5 s of the 1 s duration has passed: an animation without a target reports itself
    // finished anyway.
    EXPECT_TRUE(orphan.isFinished());
}

TEST(AnimationChains, SetNextDeletesTheOldLoopOnce) {
    Renderable element;
    Animation head(1.0f, 0.0f, &element);
    auto* x = new Animation(1.0f, 0.0f, &element);
    auto* y = new Animation(1.0f, 0.0f, &element);
    head.setNext(x);
    x->setNext(y);
    // Following next from head gives x, y, x, y and so on without meeting head, so code that walks
    // the chain cannot use a return to head as its stop.
    y->setNext(x);  // a loop that does not come back to head
    EXPECT_FALSE(head.isLooping());
    head.setNext(nullptr);  // x and y deleted once each (ASan)
    EXPECT_EQ(head.getNext(), nullptr);
}

// Logs each tick as its name and the step in milliseconds. The counters of a test share one log,
// which therefore also shows the order in which they ran.
class Counter : public Updateable {
public:
    explicit Counter(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void update(float seconds) override {
        // Adding 0.5 rounds to the nearest millisecond; plain truncation could turn a float just
        // under 350 into 349.
        log.push_back(name + " " + std::to_string(static_cast<int>(seconds * 1000 + 0.5f)));
        if (onUpdate) onUpdate();
    }
    bool isFinished() const override { return finished; }
    std::vector<std::string>& log;
    std::string name;
    bool finished = false;
    std::function<void()> onUpdate;
};

TEST(Updateables, IntervalsCopyWalkAndFinishing) {
    // One manager serves the whole process, so nothing from this test may stay registered when it
    // returns.
    auto& manager = UpdateableManager::instance();
    std::vector<std::string> log;
    auto* slow = new Counter(log, "slow");
    slow->interval = 0.25f;
    slow->deleteWhenFinished = true;
    Counter fast(log, "fast");
    Counter late(log, "late");
    manager.add(slow);
    manager.add(&fast);
    // Removing and adding during the walk: the removed one is skipped, the added one waits.
    Counter victim(log, "victim");
    manager.add(&victim);
    // Runs on every tick of fast: victim is gone after the first, so later removals find nothing,
    // and the contains check keeps late from being added again.
    fast.onUpdate = [&] {
        manager.remove(&victim);
        if (!manager.contains(&late)) manager.add(&late);
    };
    manager.update(0.1f);
    manager.update(0.1f);
    slow->fireNow();
    manager.update(0.1f);  // fired: the interval plus this step, then reset
    manager.update(0.1f);
    // By update: the first logs fast alone, the second fast and late, the third slow with 250 +
    // 100 ms before both, the fourth fast and late again, as slow has only 100 ms since its reset.
    EXPECT_EQ(log, (std::vector<std::string>{"fast 100", "fast 100", "late 100", "slow 350", "fast 100", "late 100",
                                             "fast 100", "late 100"}));
    slow->finished = true;
    manager.update(0.1f);  // slow ticks, finishes and is deleted (ASan)
    EXPECT_FALSE(manager.contains(slow));
    fast.finished = true;
    manager.update(0.1f);  // removed, not deleted: it lives on the stack
    EXPECT_FALSE(manager.contains(&fast));
    EXPECT_TRUE(manager.contains(&late));
    // Destroying late unregisters it.
}

}  // namespace
