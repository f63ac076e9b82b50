/*
 * Turns an image file, or a GL texture made elsewhere, into one owned GL texture, and deletes that
 * texture in the context it belongs to. Loading tries the disk first, then the archive, and ends
 * in adoptGLTexture, which records the current context and surface. deleteGLTexture later relies
 * on these two, so a context must be current when a texture is loaded or adopted.
 */
#include "newInstaller/installerUI/toolkit/gl/OpenGLTexture.h"

#include <GL/gl.h>
#include <SOIL/SOIL.h>

#include <QOpenGLContext>

#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "newInstaller/installerUI/toolkit/gl/ImageArchive.h"

// In a destructor the virtual call resolves to this class's version, even when a derived object is
// being destroyed.
OpenGLTexture::~OpenGLTexture() { deleteGLTexture(textureName); }

int OpenGLTexture::getWidth() const { return width; }

int OpenGLTexture::getHeight() const { return height; }

unsigned OpenGLTexture::getTextureName() {
    if (textureName == 0 && !fileName.empty()) load(fileName);
    return textureName;
}

void OpenGLTexture::deleteGLTexture(unsigned name) {
    // A context already gone took its textures with it.
    if (name == 0 || !context) return;
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    // Without its own context current the name could belong to another context's texture, so a
    // failed switch deletes nothing.
    if (previous != context.data() && !context->makeCurrent(surface)) return;
    const GLuint glName = name;
    glDeleteTextures(1, &glName);
    if (previous == context.data()) return;
    // Leaves the caller with the context and surface it had, or with none if none was current.
    if (previous) previous->makeCurrent(previousSurface);
    else context->doneCurrent();
}

void OpenGLTexture::unload() {
    if (textureName == 0 || fileName.empty()) return;
    deleteGLTexture(textureName);
    textureName = 0;
}

bool OpenGLTexture::load(const std::u16string& name) {
    const std::string utf8Name = HLXStringUtils::wideToUtf8(name);
    // Only the program's own folder: an image planted in the current directory is never read.
    const std::string diskPath = imagearchive::programFolder() + "/" + utf8Name;
    unsigned made = SOIL_load_OGL_texture(diskPath.c_str(), SOIL_LOAD_AUTO, SOIL_CREATE_NEW_ID, SOIL_FLAG_INVERT_Y);
    if (made == 0) {
        std::vector<unsigned char> bytes;
        const imagearchive::ReadResult result = imagearchive::readEntry(imagearchive::archivePath(), utf8Name, bytes);
        if (result == imagearchive::ReadResult::ArchiveNotOpened) {
            HLXLogLine(JV::LogLevel::Debug, "OpenGLTexture::load") << "Texture loading error: can't open file " << utf8Name;
            return false;
        }
        // With no bytes SOIL is not called again, so the reason logged below is still that of the
        // disk attempt.
        if (!bytes.empty())
            made = SOIL_load_OGL_texture_from_memory(bytes.data(), static_cast<int>(bytes.size()), SOIL_LOAD_AUTO,
                                                     SOIL_CREATE_NEW_ID, SOIL_FLAG_INVERT_Y);
    }
    if (made == 0) {
        const char* reason = SOIL_last_result();
        HLXLogLine(JV::LogLevel::Debug, "OpenGLTexture::load")
            << "Texture loading error: '" << (reason ? reason : "") << "' for '" << utf8Name << "'";
        return false;
    }
    adoptGLTexture(made);
    fileName = name;
    return true;
}

void OpenGLTexture::adoptGLTexture(unsigned name) {
    fileName.clear();
    // Must run before context and surface are overwritten, because the old texture is deleted in
    // the old context.
    deleteGLTexture(textureName);
    context = QOpenGLContext::currentContext();
    surface = context ? context->surface() : nullptr;
    textureName = name;
    // The size queries below read the bound texture; it stays bound afterwards.
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0;
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    width = w;
    height = h;
}
