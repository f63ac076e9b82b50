#pragma once
// The renderer: owns the shader and program caches of its GL context. Render thread only.
#include <map>
#include <string>
#include <utility>

class JV3DShader;
class JV3DShaderProgram;

class JV3DRenderer {
public:
    // File name -> shader. The objects are shared by use count and remove their own entries.
    std::map<std::string, JV3DShader*> shaderCache;
    // (vertex file name, fragment file name) -> program: ordered names, so two pairs never
    // share an entry (the symmetric hash key could collide).
    std::map<std::pair<std::string, std::string>, JV3DShaderProgram*> programCache;
};
