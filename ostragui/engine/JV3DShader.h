#pragma once
// Shader files turned into GL shader objects and shader pairs into linked programs, shared
// per renderer through its two caches by use count: one GL shader per file, one program per
// (vertex, fragment) pair. Sources come from Qt resources; `#include` lines are expanded and
// the platform defines put in front. Thread that owns the renderer's GL context only.
#include <qopengl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

class JV3DRenderer;

class JV3DShader {
public:
    static JV3DShader* getCached(const std::weak_ptr<JV3DRenderer>& renderer, GLenum type, const std::string& fileName);
    static std::string preprocess(const std::string& directory, const std::string& text);
    static void release(JV3DShader* shader);

    bool loadSource(const std::string& fileName);
    // Sees every source once it is loaded (tests check what reaches the compiler).
    static std::function<void(const JV3DShader&)> sourceLoadedHook;
    bool compile();

    std::weak_ptr<JV3DRenderer> owner;
    GLuint id = 0;
    GLenum type = 0;
    std::string source;
    std::string fileName;
    int useCount = 1;
    bool compiled = false;

private:
    JV3DShader() = default;
    ~JV3DShader() = default;
};

class JV3DShaderProgram {
public:
    enum Location {
        A_POSITION, A_UV, A_NORMAL, U_PROJECTION_MATRIX, U_MODEL_VIEW_MATRIX, S_TEXTURE1, S_TEXTURE2, S_TEXTURE3,
        S_TEXTURE4, U_RADIUS, U_UV_OFFSET, U_FOREGROUND_COLOR, U_BACKGROUND_COLOR, U_OPACITY, U_RESOLUTION,
        LOCATION_COUNT
    };
    static const char* const kLocationNames[LOCATION_COUNT];

    // Consumes one use of each shader in every outcome; null when no program could be made.
    static JV3DShaderProgram* getOrCompile(const std::weak_ptr<JV3DRenderer>& renderer, JV3DShader* vertex,
                                           JV3DShader* fragment);
    static void release(JV3DShaderProgram* program);
    // FNV-1a of the vertex file name xor that of the fragment file name.
    static uint32_t cacheKey(const JV3DShader* vertex, const JV3DShader* fragment);

    bool use();
    GLint uniformLocation(const std::string& name);
    virtual void lookupLocations();

    std::weak_ptr<JV3DRenderer> owner;
    GLuint id = 0;
    int useCount = 1;
    GLint locations[LOCATION_COUNT];
    JV3DShader* vertexShader = nullptr;
    JV3DShader* fragmentShader = nullptr;

protected:
    JV3DShaderProgram();
    virtual ~JV3DShaderProgram() = default;

private:
    bool link();
};

namespace JV3DUtils {
// Never null; an uncompiled shader when loading or compiling failed (tried again next time).
JV3DShader* loadShader(const std::weak_ptr<JV3DRenderer>& renderer, GLenum type, const std::string& fileName);
std::string readResourceText(const std::string& path);
std::string directoryOf(const std::string& path);
}  // namespace JV3DUtils
