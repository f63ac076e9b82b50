#pragma once
// The renderer: owns the shader and program caches of its GL context and steps its
// animations. Render thread, except addAnimation / createCallbackAnimation /
// invokeOnNextUpdate, which any thread may call (the animation set has a recursive mutex).
#include <glm/glm.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "ostragui/engine/JV3DAnimation.h"

class JV3DShader;
class JV3DShaderProgram;

// The camera's matrices as the renderables read them.
struct JV3DCamera {
    glm::mat4 projection{1.0f};
    glm::mat4 view{1.0f};
    const glm::mat4& projectionMatrix() const { return projection; }
    const glm::mat4& viewMatrix() const { return view; }
};

class JV3DRenderer {
public:
    JV3DCamera camera;
    // Draw calls issued in the current frame.
    int drawCalls = 0;

    // Inserts the animation unless it is in the set already.
    void addAnimation(const std::shared_ptr<JV3DAnimation>& animation);
    // Runs once, at the next update, on the render thread, with value 1.0.
    std::shared_ptr<JV3DAnimation> createCallbackAnimation(JV3DAnimation::Callback callback);
    static void invokeOnNextUpdate(const std::weak_ptr<JV3DRenderer>& renderer, std::function<void()> function);
    // Steps every animation of the set (those started during the steps wait for the next
    // update) and drops the finished ones; true while animations are left.
    bool updateAnimations();
    std::size_t animationCount();
    // File name -> shader. The objects are shared by use count and remove their own entries.
    std::map<std::string, JV3DShader*> shaderCache;
    // (vertex file name, fragment file name) -> program: ordered names, so two pairs never
    // share an entry (the symmetric hash key could collide).
    std::map<std::pair<std::string, std::string>, JV3DShaderProgram*> programCache;

private:
    std::recursive_mutex animationMutex_;
    std::set<std::shared_ptr<JV3DAnimation>> animations_;
};
