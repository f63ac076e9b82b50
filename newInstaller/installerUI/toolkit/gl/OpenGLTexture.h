#pragma once
// One GL texture: an image of the program's folder or its image archive (reloaded on use
// after unload), or a text texture a font made. It remembers the context that was current
// when its GL texture was made and deletes the texture in that context. GUI thread only.
#include <QOpenGLContext>
#include <QPointer>

#include <string>

class QSurface;

class OpenGLTexture {
public:
    OpenGLTexture() = default;
    virtual ~OpenGLTexture();
    OpenGLTexture(const OpenGLTexture&) = delete;
    OpenGLTexture& operator=(const OpenGLTexture&) = delete;

    // The level-0 size as GL reports it.
    virtual int getWidth() const;
    virtual int getHeight() const;
    // Loads the file again when the GL texture was unloaded; 0 = none.
    virtual unsigned getTextureName();
    // Deletes `name` (when not 0) with this texture's own context current.
    virtual void deleteGLTexture(unsigned name);
    // Gives up the GL texture of a file texture; the file name stays for the next use.
    virtual void unload();
    // The image `fileName` from the program's folder, else from the image archive there.
    virtual bool load(const std::u16string& fileName);
    // Takes over `name` (made in the current context) as a text texture.
    virtual void adoptGLTexture(unsigned name);

    QOpenGLContext* getContext() const { return context.data(); }
    const std::u16string& getFileName() const { return fileName; }

private:
    QPointer<QOpenGLContext> context;
    QSurface* surface = nullptr;
    unsigned textureName = 0;
    int width = 0;
    int height = 0;
    std::u16string fileName;
};
