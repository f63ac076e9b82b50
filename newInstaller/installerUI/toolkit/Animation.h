#pragma once
// A linear animation of one element: position, rotation, alpha (optionally toggling
// visibility at 0.001), scale and size, after a delay. end = delay + duration, at least
// 0.0001 s. The track operations take the element's own current value as the start and
// return the animation, so calls chain. GUI thread only.
#include "newInstaller/installerUI/toolkit/IAnimation.h"
#include "newInstaller/installerUI/toolkit/UITypes.h"

class Renderable;

class Animation : public IAnimation {
public:
    // A null target logs "You forgot to set renderable to Animation!" and is finished at once.
    Animation(float duration, float delay, Renderable* target);

    void start() override;
    void update(float seconds) override;
    bool isFinished() const override;

    virtual Animation* animatePosition(Vec2 to);
    virtual Animation* animateRotation(float to);
    // One full turn per duration, for ever (a loop with a 0.0001 s step back to 0).
    virtual Animation* spin();
    virtual Animation* animateScale(Vec2 to);
    virtual Animation* animateSize(Vec2 to);
    virtual Animation* animateAlpha(float to, bool toggleVisibility);

private:
    template <typename T>
    struct Track {
        bool on = false;
        T from{};
        T to{};
    };

    void takeStartValues();

    float elapsed = 0;
    float delay;
    float end;
    bool finished = false;
    Renderable* target;
    Track<Vec2> position;
    Track<float> rotation;
    Track<float> alpha;
    bool alphaTogglesVisibility = false;
    Track<Vec2> scale;
    Track<Vec2> size;
};
