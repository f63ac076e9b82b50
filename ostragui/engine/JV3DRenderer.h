#pragma once
// The renderer: owns the shader and program caches of its GL context. Render thread only.
#include <glm/glm.hpp>

#include <map>
#include <string>
#include <utility>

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
    // File name -> shader. The objects are shared by use count and remove their own entries.
    std::map<std::string, JV3DShader*> shaderCache;
    // (vertex file name, fragment file name) -> program: ordered names, so two pairs never
    // share an entry (the symmetric hash key could collide).
    std::map<std::pair<std::string, std::string>, JV3DShaderProgram*> programCache;
};
