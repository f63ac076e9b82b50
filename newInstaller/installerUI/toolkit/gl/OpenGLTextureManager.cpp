/*
 * Caches and owns the installer's textures. getTexture looks up the file name, then the current
 * context, and loads on a miss, while text textures are handed in ready made. Pointers given out
 * stay owned here until release, releaseTexturesForDC or the destructor deletes them, so callers
 * must not delete them.
 */
#include "newInstaller/installerUI/toolkit/gl/OpenGLTextureManager.h"

#include <QOpenGLContext>

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLTexture.h"

OpenGLTextureManager& OpenGLTextureManager::instance() {
    static OpenGLTextureManager manager;
    return manager;
}

OpenGLTextureManager::~OpenGLTextureManager() {
    for (auto& file : fileTextures)
        for (auto& copy : file.second) delete copy.second;
    for (OpenGLTexture* texture : textTextures) delete texture;
}

void OpenGLTextureManager::releaseTexturesForDC(QOpenGLContext* context) {
    for (auto file = fileTextures.begin(); file != fileTextures.end();) {
        auto copy = file->second.find(context);
        if (copy != file->second.end()) {
            delete copy->second;
            file->second.erase(copy);
        }
        // Drops a file's entry once its last copy is gone; erase returns the next entry, so the
        // loop advances exactly once either way.
        file = file->second.empty() ? fileTextures.erase(file) : std::next(file);
    }
    for (auto text = textTextures.begin(); text != textTextures.end();) {
        // Call this before the context is destroyed: getContext reads a QPointer, which is null
        // afterwards and would no longer match.
        if ((*text)->getContext() == context) {
            delete *text;
            text = textTextures.erase(text);
        } else {
            ++text;
        }
    }
}

void OpenGLTextureManager::unloadAll() {
    // The objects and their map entries stay, so pointers already handed out remain valid.
    for (auto& file : fileTextures)
        for (auto& copy : file.second) copy.second->unload();
}

OpenGLTexture* OpenGLTextureManager::getTexture(const std::u16string& fileName) {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    auto file = fileTextures.find(fileName);
    if (file != fileTextures.end()) {
        auto copy = file->second.find(current);
        if (copy != file->second.end()) return copy->second;
    }
    auto* texture = new OpenGLTexture;
    if (!texture->load(fileName)) {
        HLXLogLine(JV::LogLevel::Warning, "OpenGLTextureManager::getTexture")
            << "Failed to load texture for file: " << HLXStringUtils::wideToUtf8(fileName);
        delete texture;
        return nullptr;
    }
    // The inner map is created only after a successful load, so a failure leaves no empty entry.
    fileTextures[fileName][texture->getContext()] = texture;
    return texture;
}

void OpenGLTextureManager::release(OpenGLTexture* texture) {
    if (!texture) return;
    for (auto file = fileTextures.begin(); file != fileTextures.end();) {
        for (auto copy = file->second.begin(); copy != file->second.end(); ++copy) {
            if (copy->second == texture) {
                file->second.erase(copy);
                // The erased iterator must not be advanced, so the inner loop ends here.
                break;
            }
        }
        file = file->second.empty() ? fileTextures.erase(file) : std::next(file);
    }
    // Does nothing for a file texture, which the loop above has already forgotten.
    textTextures.erase(texture);
    delete texture;
}

void OpenGLTextureManager::addTextTexture(OpenGLTexture* texture) {
    if (texture) textTextures.insert(texture);
}
