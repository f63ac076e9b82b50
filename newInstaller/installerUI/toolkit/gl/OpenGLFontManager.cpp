/*
 * Looks fonts up by face and then by style key, creating a missing one on the spot, so equal
 * requests share one object.
 */
#include "newInstaller/installerUI/toolkit/gl/OpenGLFontManager.h"

#include "newInstaller/installerUI/toolkit/gl/OpenGLFont.h"

OpenGLFontManager& OpenGLFontManager::instance() {
    static OpenGLFontManager manager;
    return manager;
}

OpenGLFontManager::~OpenGLFontManager() = default;

// Destroys the fonts, so pointers handed out by getFont are dead afterwards.
void OpenGLFontManager::clear() { fonts.clear(); }

int OpenGLFontManager::styleKey(int size, bool bold, bool italic, bool underline, bool strikeout) {
    // Bold italic at 12 points gives 3 * 65536 + 12 = 196620. Keys stay distinct for sizes from 0
    // to 65535.
    return (int(bold) + 2 * int(italic) + 4 * int(underline) + 8 * int(strikeout)) * 65536 + size;
}

OpenGLFont* OpenGLFontManager::getFont(int size, bool bold, bool italic, bool underline, bool strikeout,
                                       std::string face) {
    // Replaced before the lookup, so an empty face and "Segoe UI" share their entries.
    if (face.empty()) face = "Segoe UI";
    std::unique_ptr<OpenGLFont>& font = fonts[face][styleKey(size, bold, italic, underline, strikeout)];
    if (!font) font = std::make_unique<OpenGLFont>(face, size, bold, italic, underline, strikeout);
    return font.get();
}
