#pragma once
// The process's texture cache: file textures per image name and per GL context (each window
// context has its own copy), and the text textures fonts make. GUI thread only.
#include <map>
#include <set>
#include <string>

class OpenGLTexture;
class QOpenGLContext;

class OpenGLTextureManager {
public:
    static OpenGLTextureManager& instance();

    OpenGLTextureManager() = default;
    virtual ~OpenGLTextureManager();
    OpenGLTextureManager(const OpenGLTextureManager&) = delete;
    OpenGLTextureManager& operator=(const OpenGLTextureManager&) = delete;

    // Deletes every file and text texture made under `context`.
    virtual void releaseTexturesForDC(QOpenGLContext* context);
    // Every file texture gives up its GL texture and reloads on next use.
    virtual void unloadAll();

    // The texture of `fileName` for the current context, loaded on first request; null (and
    // a warning, nothing cached) when it cannot be loaded.
    OpenGLTexture* getTexture(const std::u16string& fileName);
    // Forgets and deletes `texture` (a file or a text texture).
    void release(OpenGLTexture* texture);
    // Takes ownership of a text texture.
    void addTextTexture(OpenGLTexture* texture);

private:
    std::map<std::u16string, std::map<QOpenGLContext*, OpenGLTexture*>> fileTextures;
    std::set<OpenGLTexture*> textTextures;
};
