// The renderer's animation set.
#include "ostragui/engine/JV3DRenderer.h"

#include <vector>

#include "ostragui/engine/JV3DLog.h"

void JV3DRenderer::addAnimation(const std::shared_ptr<JV3DAnimation>& animation) {
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    animations_.insert(animation);
}

std::shared_ptr<JV3DAnimation> JV3DRenderer::createCallbackAnimation(JV3DAnimation::Callback callback) {
    return std::make_shared<JV3DAnimation>(0, std::move(callback))->start(*this);
}

void JV3DRenderer::invokeOnNextUpdate(const std::weak_ptr<JV3DRenderer>& renderer, std::function<void()> function) {
    if (std::shared_ptr<JV3DRenderer> alive = renderer.lock())
        alive->createCallbackAnimation([function = std::move(function)](JV3DAnimationCallbackArgs_t&) { function(); });
}

bool JV3DRenderer::updateAnimations() {
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    // A copy: animations started from a callback first run at the next update.
    const std::vector<std::shared_ptr<JV3DAnimation>> stepping(animations_.begin(), animations_.end());
    for (const auto& animation : stepping) animation->step();
    int completed = 0;
    for (auto it = animations_.begin(); it != animations_.end();) {
        if ((*it)->state() == JV3DAnimation::Finished) {
            it = animations_.erase(it);
            ++completed;
        } else {
            ++it;
        }
    }
    if (completed) JV3DLogVerbose("JV3DRenderer", "%d animations completed", completed);
    return !animations_.empty();
}

std::size_t JV3DRenderer::animationCount() {
    std::lock_guard<std::recursive_mutex> lock(animationMutex_);
    return animations_.size();
}
